// How long each command of the interface object keeps the UI thread, with
// two ten-minute 44.1 kHz FLACs played at 48000 Hz on a simulated device
// paced in real time; each command is called while stopped, while a track
// loads and while one plays. Also how long after a pause the device stops
// receiving audio (the moment it drops what it holds).
#include "audio/forwarding_endpoint.h"
#include "audio/simulated_endpoint.h"
#include "audio/stop_signal.h"
#include "interface/folder_opener.h"
#include "interface/qml_interface.h"
#include "interface/scene_engine.h"
#include "playback/shuffle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t now_ns()
{
    return Clock::now().time_since_epoch().count();
}

// Passes every call to the simulated endpoint and notes when it dropped
// what it held.
class Timing_Endpoint final : public Forwarding_Endpoint {
public:
    Timing_Endpoint(std::unique_ptr<Endpoint> wrapped, std::atomic<int64_t>& dropped)
        : Forwarding_Endpoint(std::move(wrapped)), dropped_ns(dropped) {}

    void drop() override
    {
        dropped_ns = now_ns();
        Forwarding_Endpoint::drop();
    }

private:
    std::atomic<int64_t>& dropped_ns;
};

bool run_ffmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y"} + arguments);
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitCode() == 0;
}

template <typename Predicate>
bool wait_until(Predicate done, int timeout_ms = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::processEvents();
    return true;
}

enum class State { stopped, loading, playing };
const char* const state_names[] = {"stopped", "loading", "playing"};

struct Bench {
    QML_Interface& object;
    std::unique_ptr<Scene_Engine>& engine;

    void settle()
    {
        std::future<void> done = engine->playback().flush();
        wait_until([&] {
            return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready && !engine->loader().busy()
                && !object.track_changing.load();
        });
    }

    void enter(State state)
    {
        settle();
        object.pause();
        settle();
        if (state == State::stopped)
            return;
        if (state == State::loading)
            engine->controller().forget_loaded_track();
        object.play();
        if (state == State::loading) {
            wait_until([&] { return object.track_changing.load(); });
            return;
        }
        wait_until([&] {
            return engine->controller().render_state().render_running.load() && !object.track_changing.load();
        });
    }

    double time_call(const std::function<void()>& call)
    {
        const auto start = Clock::now();
        call();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    // Seeded before anything is timed, as the player does at start-up.
    shuffle_engine();
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    const QString album = folder.path() + "/music/Artist/Album";
    QDir().mkpath(album);
    if (!run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=600", "-ac", "2",
            "-sample_fmt", "s16", "-metadata", "ARTIST=Artist", "-metadata", "ALBUM=Album", "-metadata",
            "TITLE=Long 1", "-metadata", "TRACK=1", album + "/1.flac"})
        || !run_ffmpeg({"-i", album + "/1.flac", "-c", "copy", "-metadata", "TITLE=Long 2", "-metadata", "TRACK=2",
            album + "/2.flac"})) {
        std::fprintf(stderr, "ffmpeg could not generate the tracks\n");
        return 1;
    }

    Simulated_Device device;
    device.config().engine_rate = 48000;
    device.config().record = false;
    device.config().pacing = Event_Pacing::real_time;
    std::atomic<int64_t> dropped_ns{0};
    Endpoint_Factory endpoints = [&] { return std::make_unique<Timing_Endpoint>(device.open(), dropped_ns); };

    QML_Interface object;
    Desktop_Folder_Opener folders;
    std::ostringstream diagnostics;
    auto engine = std::make_unique<Scene_Engine>(object, endpoints, diagnostics, folders);
    object.set_engine(engine.get());
    engine->controller().render_state().realtime_priority = false;
    object.setSetting("Library Directory", folder.path() + "/music/");
    object.loadLibrary();
    wait_until([&] { return !engine->loader().busy() && !object.property("loading").toBool(); });
    const QString queue_file = folder.path() + "/queue.o3p";
    object.saveQueue(queue_file);

    Bench bench{object, engine};
    // What the landed engine measured for the same track, where it was taken.
    const std::map<std::string, const char*> before = {{"pause", "861"}, {"next", "1339"},
        {"playTrackSolo", "1812"}, {"engine tear-down", "1187"}};
    const std::vector<std::pair<std::string, std::function<void()>>> commands = {
        {"pause", [&] { object.pause(); }},
        {"play", [&] { object.play(); }},
        {"next", [&] { object.next(); }},
        {"previous", [&] { object.previous(); }},
        {"seek", [&] { object.seek(0.5f); }},
        {"playQueueTrack", [&] { object.playQueueTrack(1); }},
        {"playTrackSolo", [&] { object.playTrackSolo(0); }},
        {"removeFromQueue", [&] { object.removeFromQueue(0); }},
        {"clearQueue", [&] { object.clearQueue(); }},
        {"shuffleQueue", [&] { object.shuffleQueue(); }},
        {"loadQueue", [&] { object.loadQueue(queue_file); }},
        {"loadLibrary", [&] { object.loadLibrary(); }},
    };

    double block_max = 0.0;
    // While a track loads, the commands that a track switch blocks are
    // dropped at once; loadLibrary and the tear-down still act.
    std::printf("%-18s %10s %10s %10s %12s\n", "command (ms)", "stopped", "loading", "playing", "before");
    for (const auto& [name, call] : commands) {
        double column[3] = {};
        for (int s = 0; s < 3; ++s) {
            bench.enter(static_cast<State>(s));
            // Lists the edits changed are restored for the next state.
            column[s] = bench.time_call(call);
            block_max = std::max(block_max, column[s]);
            bench.settle();
            if (engine->queue().size() < 2) {
                object.loadQueue(queue_file);
                bench.settle();
            }
        }
        const auto reference = before.find(name);
        std::printf("%-18s %10.3f %10.3f %10.3f %12s\n", name.c_str(), column[0], column[1], column[2],
            reference == before.end() ? "-" : reference->second);
    }

    // Pause while playing, several times: when does the device stop
    // receiving audio?
    double silence_max = 0.0;
    for (int trial = 0; trial < 5; ++trial) {
        bench.enter(State::playing);
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 170 * trial));
        dropped_ns = 0;
        const int64_t pause_ns = now_ns();
        object.pause();
        bench.settle();
        if (dropped_ns.load() == 0) {
            std::fprintf(stderr, "the device was never told to drop its audio\n");
            return 1;
        }
        silence_max = std::max(silence_max, static_cast<double>(dropped_ns.load() - pause_ns) / 1e6);
    }

    // Tear-down in the middle of a long preparation.
    bench.enter(State::loading);
    object.set_engine(nullptr);
    const double teardown_ms = bench.time_call([&] { engine.reset(); });
    block_max = std::max(block_max, teardown_ms);
    std::printf("%-18s %10s %10.3f %10s %12s\n", "engine tear-down", "-", teardown_ms, "-", before.at("engine tear-down"));
    std::printf("%-18s %10.3f ms (before: 861 ms of pause, then up to two periods still heard)\n", "pause to silence",
        silence_max);
    std::printf("ui_thread_block_ms_max: %.3f\n", block_max);
    std::printf("pause_to_silence_ms: %.3f\n", silence_max);
    return 0;
}
