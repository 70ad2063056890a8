// Soak run: plays 500 short tracks through a free-running simulated device
// while the UI thread makes random queue edits, and reports whether memory
// stays flat and every stop returned.
#include "audio/simulated_endpoint.h"
#include "interface/folder_opener.h"
#include "interface/qml_interface.h"
#include "interface/scene_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

// Takes the second field of /proc/self/statm, the resident page count, and counts each page as 4
// KiB, so 1000 pages reads as 4000 KiB; if the file cannot be read, both fields stay 0 and the
// result is 0.
long resident_kilobytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// Runs one ffmpeg per track and waits for it, stopping at the first failure or after 60 s on one
// track. Track i is a 0.3 s sine at 200 + i Hz, written to root/<i/10>/<i>.flac; for example, i =
// 23 gives 223 Hz, Album 2, track number 4, in folder 2.
bool generate_tracks(const QString& root, int count)
{
    for (int i = 0; i < count; ++i) {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            QString("sine=frequency=%1:sample_rate=44100:duration=0.3").arg(200 + i), "-ac", "2",
            "-metadata", "ARTIST=Soak", "-metadata", QString("ALBUM=Album %1").arg(i / 10),
            "-metadata", QString("TITLE=Track %1").arg(i), "-metadata", QString("TRACK=%1").arg(i % 10 + 1),
            QString("%1/%2/%3.flac").arg(root).arg(i / 10).arg(i)});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    // Relative paths used by the engine now resolve inside the temporary folder.
    QDir::setCurrent(folder.path());
    const QString root = folder.path() + "/music";
    // Five folders hold the 50 tracks, ten per album, matching i / 10 in generate_tracks.
    for (int album = 0; album < 5; ++album)
        QDir().mkpath(QString("%1/%2").arg(root).arg(album));
    if (!generate_tracks(root, 50)) {
        std::fprintf(stderr, "ffmpeg could not generate the tracks\n");
        return 1;
    }

    Simulated_Device device;
    device.config().engine_rate = 48000;
    device.config().record = false;
    QML_Interface interface_object;
    Desktop_Folder_Opener folders;
    std::ostringstream diagnostics;
    Scene_Engine engine(interface_object, device.factory(), diagnostics, folders);
    interface_object.set_engine(&engine);
    engine.controller().set_load_pause(std::chrono::milliseconds(0));
    engine.controller().render_state().realtime_priority = false;
    auto library = std::make_shared<Library>();
    library->load_library((root + "/").toStdString(), "Removed");
    engine.browse(library);
    engine.playback().install_library(library);
    // Blocks until the engine has taken the library, so the first play command finds the queue.
    engine.playback().flush().wait();

    int loads = 0;
    // Every change of the queue index counts as one loaded track; the loop ends at 500 of them.
    QObject::connect(&interface_object, &QML_Interface::queue_index_changed, [&] { ++loads; });
    // A fixed seed replays the same sequence of edits on every run.
    std::mt19937 random(12345);
    interface_object.playQueueTrack(0);
    long resident_after_warm_up = 0;
    int edits = 0;
    QElapsedTimer clock;
    clock.start();
    while (loads < 500) {
        QCoreApplication::processEvents();
        // The warm-up figure is sampled once, on the first pass after 100 loads, and growth is
        // measured from it.
        if (loads >= 100 && resident_after_warm_up == 0)
            resident_after_warm_up = resident_kilobytes();
        // A random edit every few milliseconds; commands dropped during a
        // track switch are dropped exactly as the scene's would be.
        switch (random() % 9) {
        // random() % 9 picks one of nine edits, so each case runs on about one pass in nine. Case
        // 8 falls to the default and plays one of the 50 tracks.
        case 0: interface_object.addTrackToQueue(static_cast<int>(random() % 10)); break;
        // Removes the entry just after the one now playing.
        case 1: interface_object.removeFromQueue(interface_object.property("queueIndex").toInt() + 1); break;
        case 2: interface_object.next(); break;
        case 3: interface_object.previous(); break;
        case 4: interface_object.pause(); interface_object.play(); break;
        case 5: interface_object.seek(0.5f); break;
        case 6: interface_object.setProperty("selectedAlbumIndex", static_cast<int>(random() % 5)); break;
        // Shuffles on about one pass in 180, one in nine times one in twenty.
        case 7: if (random() % 20 == 0) interface_object.shuffleQueue(), interface_object.play(); break;
        default: interface_object.playQueueTrack(static_cast<int>(random() % 50)); break;
        }
        ++edits;
        // Ten minutes without reaching 500 loads counts as a failure.
        if (clock.elapsed() > 600000) {
            std::fprintf(stderr, "soak did not reach 500 tracks in 10 minutes\n");
            return 1;
        }
        // The 2 ms sleep paces the edits, so each track meets several of them.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    engine.shut_down();
    const long resident_at_end = resident_kilobytes();
    std::printf("%-32s %d\n", "tracks loaded", loads);
    std::printf("%-32s %d\n", "queue edits", edits);
    std::printf("%-32s %.1f s\n", "wall time", static_cast<double>(clock.elapsed()) / 1000.0);
    std::printf("%-32s %ld KiB\n", "resident after 100 tracks", resident_after_warm_up);
    std::printf("%-32s %ld KiB\n", "resident after 500 tracks", resident_at_end);
    // Prints a negative number if resident memory shrank between the two samples.
    std::printf("soak_resident_growth_kib: %ld\n", resident_at_end - resident_after_warm_up);
    return 0;
}
