// Time from playQueueTrack to the first period of audio written, for a
// five-minute 44.1 kHz FLAC played at 48000 Hz, next to the fixed pause plus
// the time preparing the same track takes on its own.
#include "audio/forwarding_endpoint.h"
#include "audio/simulated_endpoint.h"
#include "decoding/decoder.h"
#include "interface/folder_opener.h"
#include "interface/qml_interface.h"
#include "interface/scene_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Passes every call through to the simulated endpoint and notes when the
// first buffer of real audio is handed over.
class Timing_Endpoint final : public Forwarding_Endpoint {
public:
    Timing_Endpoint(std::unique_ptr<Endpoint> wrapped, std::atomic<int64_t>& first_audio)
        : Forwarding_Endpoint(std::move(wrapped)), first_audio_ns(first_audio) {}

    bool release_buffer(uint32_t frames, bool silent) override
    {
        if (!silent && first_audio_ns.load() == 0)
            first_audio_ns = Clock::now().time_since_epoch().count();
        return Forwarding_Endpoint::release_buffer(frames, silent);
    }

private:
    std::atomic<int64_t>& first_audio_ns;
};

double milliseconds_since(Clock::time_point start, int64_t end_ns)
{
    return static_cast<double>(end_ns - start.time_since_epoch().count()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    const QString track_path = folder.path() + "/music/Artist/Album/long.flac";
    QDir().mkpath(folder.path() + "/music/Artist/Album");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100:duration=300", "-ac", "2", "-sample_fmt", "s16",
        "-metadata", "ARTIST=Artist", "-metadata", "ALBUM=Album", "-metadata", "TITLE=Long", track_path});
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
        std::cerr << "ffmpeg could not generate the track\n";
        return 1;
    }

    // The same preparation on its own; the fastest of three runs, so a warm
    // file cache favours the reference, not the engine.
    double prepare_ms = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto prepare_start = Clock::now();
        Decoder decoder;
        decoder.open_file(track_path.toStdString());
        decoder.prepare_conversion(48000, "Shibata");
        decoder.decode_track();
        decoder.normalize_track();
        prepare_ms = std::min(prepare_ms, std::chrono::duration<double, std::milli>(Clock::now() - prepare_start).count());
    }

    Simulated_Device device;
    device.config().engine_rate = 48000;
    device.config().record = false;
    std::atomic<int64_t> first_audio_ns{0};
    Endpoint_Factory endpoints = [&] { return std::make_unique<Timing_Endpoint>(device.open(), first_audio_ns); };

    QML_Interface interface_object;
    Desktop_Folder_Opener folders;
    std::ostringstream diagnostics;
    Scene_Engine engine(interface_object, endpoints, diagnostics, folders);
    interface_object.set_engine(&engine);
    engine.controller().render_state().realtime_priority = false;
    auto library = std::make_shared<Library>();
    library->load_library((folder.path() + "/music/").toStdString(), "Removed");
    engine.browse(library);
    engine.playback().install_library(library);
    engine.playback().flush().wait();
    // Another track is loaded so that the play below really changes track.
    engine.queue().replace({engine.queue().track_at(0), engine.queue().track_at(0)});
    engine.controller().forget_loaded_track();

    const auto change_start = Clock::now();
    interface_object.playQueueTrack(0);
    while (first_audio_ns.load() == 0) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double change_ms = milliseconds_since(change_start, first_audio_ns.load());
    engine.shut_down();

    const double reference_ms = 200.0 + prepare_ms;
    std::printf("%-40s %10.1f ms\n", "playQueueTrack to first period", change_ms);
    std::printf("%-40s %10.1f ms\n", "200 ms pause + prepare alone", reference_ms);
    std::printf("%-40s %10.1f ms (target <= 50)\n", "overhead", change_ms - reference_ms);
    std::printf("track_change_overhead_ms: %.1f\n", change_ms - reference_ms);
    return 0;
}
