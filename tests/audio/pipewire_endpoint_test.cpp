// The shared output as a native stream of a real PipeWire server (headless,
// with WirePlumber and null sinks of the test's own), recorded at the sink.
#include "audio/audio_output.h"
#include "audio/pipewire_endpoint.h"
#include "audio/rate_search.h"
#include "audio/render.h"
#include "audio/routed_endpoint.h"
#include "audio/stop_signal.h"
#include "audio/stream_title.h"
#include "audio/thread_priority.h"

#include "support/sound_server.h"
#include "support/temp_folder.h"
#include "support/tone_analysis.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sched.h>
#include <sstream>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using namespace test_support;

namespace {

// The highest real-time priority among this process's threads; 0 when none
// runs real-time.
int highest_realtime_priority()
{
    int highest = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const auto thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
        // Real-time threads may also carry the reset-on-fork flag.
        const int policy = sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
        sched_param param{};
        if ((policy == SCHED_FIFO || policy == SCHED_RR) && sched_getparam(thread, &param) == 0)
            highest = std::max(highest, param.sched_priority);
    }
    return highest;
}

bool realtime_permitted()
{
    bool raised = false;
    std::thread([&] { raised = Realtime_Priority().raised(); }).join();
    return raised;
}

// Far longer than a stop takes to end a wait, far shorter than a wait on
// the server may last: a call still busy after it was waiting for the server.
constexpr auto hang_limit = std::chrono::seconds(2);
static_assert(hang_limit < server_answer_time);

double milliseconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// True while `thread` sleeps in the kernel waiting on descriptors: a wait
// on the server has begun, which only an answer, a stop or its deadline ends.
bool sleeps_on_descriptors(pid_t thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    // A running thread shows "running" instead of a number.
    long number = -1;
    if (!(in >> number))
        return false;
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

// A call on the server made on a thread of its own, so that the test can
// see it wait and stop it. True when the server answered.
class Server_Call {
public:
    explicit Server_Call(std::function<bool()> call)
        : result(std::async(std::launch::async, [this, call = std::move(call)] {
            thread.store(gettid());
            return call();
        }))
    {
    }
    // Returns once the call waits on descriptors (true) or has returned (false).
    bool wait_until_waiting()
    {
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            const pid_t id = thread.load();
            if (id != 0 && sleeps_on_descriptors(id))
                return true;
        }
        return false;
    }
    bool returned_within(std::chrono::steady_clock::duration limit) const
    {
        return result.wait_for(limit) == std::future_status::ready;
    }
    bool answered() { return result.get(); }

private:
    std::atomic<pid_t> thread{0};
    std::future<bool> result;
};

struct Ignored_Progress final : Progress_Sink {
    void publish_progress(float) override {}
};

struct Tone_Track {
    std::vector<double> left;
    std::vector<double> right;
    Tone_Track(double frequency, double amplitude, double rate, double seconds)
        : left(sine(frequency, amplitude, rate, static_cast<std::size_t>(rate * seconds))), right(left)
    {
    }
    Pcm_Track view() const { return {left.data(), right.data(), left.size(), dither_none, 0}; }
};

class Pipewire_Output : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new Sound_Server(48000);
        if (server->ready())
            server->enter();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server->ready())
            GTEST_SKIP() << "PipeWire cannot start here: " << server->why().toStdString();
        ASSERT_TRUE(server->make_default(QStringLiteral("test-sink")));
        state.realtime_priority = false;
    }

    // Plays `track` on a thread of its own; the result is the pass's error text.
    std::future<std::string> play(const Tone_Track& track)
    {
        return std::async(std::launch::async, [this, &track] {
            try {
                output.open_endpoint();
                render_track(output, state, track.view(), progress, false, stop);
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
            return std::string();
        });
    }
    // Until the pass's track is heard: its stream is open and the server
    // plays it. Lower heard_position before the pass starts.
    bool wait_until_heard()
    {
        QElapsedTimer timer;
        timer.start();
        while (state.heard_position.load() == 0) {
            if (timer.elapsed() > 30000)
                return false;
            QThread::msleep(10);
        }
        return true;
    }
    bool wait_for_stream_on(const QString& sink)
    {
        QElapsedTimer timer;
        timer.start();
        while (server->sink_of(QString::fromLatin1(stream_application_name)) != sink) {
            if (timer.elapsed() > 30000)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // Plays a 1 kHz tone at half scale, `seconds` long, records the sink and
    // checks it arrived at its pitch and level, every frame once, without a
    // break. `node_shows`, when given, must appear in the server's nodes
    // while it plays.
    void expect_tone_arrives_whole(double seconds, const QString& node_shows = {})
    {
        output.open_endpoint();
        ASSERT_EQ(output.engine_rate(), 48000u);
        const Tone_Track tone(1000.0, 0.5, 48000.0, seconds);
        const std::string wav = folder.file("tone.wav");
        Sink_Recorder recorder(*server, QStringLiteral("test-sink"), wav);
        ASSERT_TRUE(recorder.running());
        auto pass = play(tone);
        if (!node_shows.isEmpty()) {
            EXPECT_TRUE(server->wait_for_node(node_shows)) << node_shows.toStdString();
        }
        EXPECT_EQ(pass.get(), "");
        recorder.finish();

        int rate = 0;
        const std::vector<float> recorded = read_float_wav(wav, &rate);
        ASSERT_EQ(rate, 48000);
        const Tone_Measure measure = measure_tone(recorded, 2, 48000.0);
        EXPECT_NEAR(measure.frequency, 1000.0, 0.01);
        EXPECT_NEAR(measure.peak, 0.5, 0.001);
        // Every frame of the track arrived, in order, once.
        EXPECT_NEAR(static_cast<double>(measure.last - measure.first + 1), static_cast<double>(tone.left.size()), 48.0);
        EXPECT_LT(measure.worst_break, 1e-3) << "break at frame " << measure.worst_break_frame - measure.first;
    }

    // How far an endpoint gets with the server running before it is frozen,
    // and so which wait is made on the frozen server: the first question to
    // a new connection, a stream's connection, or a track's end.
    enum class Stage { connecting, opening, draining };
    struct Frozen_Wait {
        const char* name;
        Stage stage;
    };
    static constexpr Frozen_Wait frozen_waits[] = {
        {"the first question to a new connection", Stage::connecting},
        {"a stream's connection", Stage::opening},
        {"the wait for a track's last frames", Stage::draining},
    };

    // Thaws the suite's server however a test ends. Declared after what
    // waits on the server, so it thaws before they are waited for.
    struct Thaw_At_End {
        ~Thaw_At_End() { server->thaw(); }
    };

    // Makes the wait `wait` names on a frozen server. With `raise_stop` the
    // stop is raised once the wait has begun and must end it at once;
    // without, the wait gives up at its deadline. Either way the server did
    // not answer, and the endpoint goes without waiting for the server.
    void expect_frozen_wait_ends(const Frozen_Wait& wait, bool raise_stop)
    {
        SCOPED_TRACE(wait.name);
        Stream_Format format;
        format.rate = 48000;
        std::unique_ptr<Pipewire_Endpoint> endpoint;
        if (wait.stage != Stage::connecting) {
            endpoint = Pipewire_Endpoint::connect();
            ASSERT_NE(endpoint, nullptr);
            ASSERT_EQ(endpoint->engine_rate(), 48000u);
        }
        if (wait.stage == Stage::draining) {
            ASSERT_EQ(endpoint->initialize(false, duration_units(shared_buffer_seconds), format),
                Initialize_Result::ok);
            ASSERT_TRUE(endpoint->start());
        }
        Stop_Signal wait_stop;
        std::optional<Server_Call> call;
        std::future<void> teardown;
        const Thaw_At_End thaw;
        server->freeze();
        // Connecting itself waits for nothing: the first question does.
        if (wait.stage == Stage::connecting) {
            endpoint = Pipewire_Endpoint::connect();
            ASSERT_NE(endpoint, nullptr);
        }
        // Filled once frozen, so that the server cannot have played it.
        const uint32_t period = endpoint->buffer_size();
        if (wait.stage == Stage::draining) {
            while (endpoint->get_buffer(period).status == Buffer_Status::ok)
                ASSERT_TRUE(endpoint->release_buffer(period, false));
        }
        endpoint->set_stop(&wait_stop);
        const auto started = std::chrono::steady_clock::now();
        call.emplace([&device = *endpoint, &wait_stop, format, period, stage = wait.stage] {
            switch (stage) {
            case Stage::connecting:
                return device.engine_rate() != 0;
            case Stage::opening:
                return device.initialize(false, duration_units(shared_buffer_seconds), format) == Initialize_Result::ok;
            case Stage::draining:
                device.drain(wait_stop);
                // The ring emptied: room for a period again.
                return device.get_buffer(period).status == Buffer_Status::ok;
            }
            return true;
        });
        if (raise_stop) {
            ASSERT_TRUE(call->wait_until_waiting()) << "the call returned before the stop";
            const auto raised = std::chrono::steady_clock::now();
            wait_stop.raise();
            ASSERT_TRUE(call->returned_within(hang_limit)) << "the stop did not end the wait";
            std::printf("[ measured ] %s: stop to return %.2f ms\n", wait.name, milliseconds_since(raised));
        } else {
            ASSERT_TRUE(call->returned_within(4 * server_answer_time)) << "the wait has no deadline";
            if (wait.stage != Stage::draining) {
                EXPECT_GE(std::chrono::steady_clock::now() - started, server_answer_time);
            }
        }
        EXPECT_FALSE(call->answered()) << "the frozen server answered";
        // A server that did not answer in time is given up: the next open
        // connects anew rather than waiting on it again.
        if (!raise_stop && wait.stage != Stage::draining) {
            EXPECT_FALSE(endpoint->activate());
        }
        const auto dropped = std::chrono::steady_clock::now();
        teardown = std::async(std::launch::async, [&endpoint] { endpoint.reset(); });
        EXPECT_EQ(teardown.wait_for(hang_limit), std::future_status::ready) << "dropping the endpoint waits";
        std::printf("[ measured ] %s: endpoint dropped in %.2f ms\n", wait.name, milliseconds_since(dropped));
    }

    static Sound_Server* server;
    std::ostringstream lines;
    Audio_Output output{desktop_endpoint_factory(), lines};
    Render_State state;
    Ignored_Progress progress;
    Stop_Signal stop;
    Temp_Folder folder;
};

Sound_Server* Pipewire_Output::server = nullptr;

TEST_F(Pipewire_Output, StreamCarriesTheProgramsNamesAndTheTrackText)
{
    set_stream_title("Ada Example - A Tone");
    output.open_stream(false, 44100);
    ASSERT_TRUE(server->wait_for_node(QStringLiteral("\"media.name\": \"Ada Example - A Tone\"")));
    const QString nodes = server->nodes();
    for (const char* property : {"\"application.name\": \"Ormelin 3\"",
             "\"application.icon-name\": \"audio.tessaro.Ormelin3\"", "\"media.role\": \"Music\"",
             "\"media.class\": \"Stream/Output/Audio\""})
        EXPECT_TRUE(nodes.contains(QString::fromLatin1(property))) << property << "\n" << nodes.toStdString();
    output.release_stream();
    set_stream_title({});
}

TEST_F(Pipewire_Output, OffersTheRateTheDefaultSinkRunsAt)
{
    struct Case {
        const char* sink;
        int rate;
    };
    for (const Case& sink : {Case{"sink-44100", 44100}, Case{"sink-96000", 96000}, Case{"test-sink", 48000}}) {
        if (QString::fromLatin1(sink.sink) != QStringLiteral("test-sink")) {
            ASSERT_TRUE(server->add_sink(QString::fromLatin1(sink.sink), sink.rate));
        }
        ASSERT_TRUE(server->make_default(QString::fromLatin1(sink.sink)));
        output.open_stream(false, 44100);
        EXPECT_EQ(output.stream_rate(), static_cast<uint32_t>(sink.rate)) << sink.sink;
        EXPECT_EQ(output.engine_rate(), static_cast<uint32_t>(sink.rate)) << sink.sink;
        output.release_stream();
    }
}

// A track's stream opens on the connection its preparation made: still the
// rate of the sink that is the default by then, as a new connection finds.
TEST_F(Pipewire_Output, AKeptConnectionFollowsTheDefaultSink)
{
    int made = 0;
    const Endpoint_Factory desktop = desktop_endpoint_factory();
    Audio_Output kept_output([&] { ++made; return desktop(); }, lines);
    ASSERT_TRUE(server->add_sink(QStringLiteral("kept-88200"), 88200));
    for (const auto& [sink, rate] : {std::pair{"kept-88200", 88200u}, std::pair{"test-sink", 48000u}}) {
        kept_output.open_stream(false, 44100);
        kept_output.set_aside_stream();
        ASSERT_TRUE(server->make_default(QString::fromLatin1(sink)));
        kept_output.open_stream(false, 44100);
        EXPECT_EQ(kept_output.stream_rate(), rate) << sink;
        EXPECT_EQ(made, 1) << sink;
        kept_output.set_aside_stream();
    }
    kept_output.release_stream();
}

TEST_F(Pipewire_Output, ToneArrivesAtExactPitchAndLevelWithoutABreak)
{
    expect_tone_arrives_whole(5.0);
}

// Over half a minute at the cycle PipeWire's own players use by default
// (100 ms asked, 4096 frames run): every frame arrives, in order, once. At
// our usual 21-ms cycle a busy two-core machine now and then repeats or drops
// a whole graph cycle for any client, pw-play included.
TEST_F(Pipewire_Output, HalfAMinuteArrivesWithoutABreak)
{
    // Read by every stream PipeWire makes in this process, ours too.
    struct Asked_Latency {
        Asked_Latency() { setenv("PIPEWIRE_LATENCY", "4096/48000", 1); }
        ~Asked_Latency() { unsetenv("PIPEWIRE_LATENCY"); }
    } asked_latency;
    expect_tone_arrives_whole(30.0, QStringLiteral("\"node.latency\": \"4096/48000\""));
}

// Users who want fewer wake-ups raise the server's quantum: each cycle then
// asks for more frames than our usual fill. Every cycle but the track's last
// must still be handed whole, not topped up with silence.
TEST_F(Pipewire_Output, AGraphCycleLongerThanTheUsualFillIsHandedWhole)
{
    const auto force_quantum = [](const char* frames) {
        server->run(QStringLiteral("pw-metadata"), {QStringLiteral("-n"), QStringLiteral("settings"),
            QStringLiteral("0"), QStringLiteral("clock.force-quantum"), QString::fromLatin1(frames)});
    };
    force_quantum("8192");
    Pipewire_Endpoint* endpoint = nullptr;
    Audio_Output own_output([&]() -> std::unique_ptr<Endpoint> {
        auto connected = Pipewire_Endpoint::connect();
        endpoint = connected.get();
        return connected;
    }, lines);
    const Tone_Track tone(1000.0, 0.5, 48000.0, 3.0);
    // The stream stays open after the track, so its counts can be read.
    state.keep_stream_open = true;
    std::string error;
    uint64_t underruns = 0;
    try {
        own_output.open_endpoint();
        render_track(own_output, state, tone.view(), progress, false, stop);
        if (own_output.endpoint() == endpoint && endpoint)
            underruns = endpoint->underruns();
        else
            error = "the stream's endpoint changed";
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    own_output.release_stream();
    force_quantum("0");
    EXPECT_EQ(error, "");
    ASSERT_NE(endpoint, nullptr);
    EXPECT_LE(underruns, 1u);
}

TEST_F(Pipewire_Output, FollowsTheDefaultSinkWhileItPlays)
{
    ASSERT_TRUE(server->add_sink(QStringLiteral("other-sink"), 48000));
    const Tone_Track tone(440.0, 0.25, 48000.0, 60.0);
    auto pass = play(tone);
    ASSERT_TRUE(wait_for_stream_on(QStringLiteral("test-sink")));
    ASSERT_TRUE(server->make_default(QStringLiteral("other-sink")));
    EXPECT_TRUE(wait_for_stream_on(QStringLiteral("other-sink")));
    stop.raise();
    EXPECT_EQ(pass.get(), "");
}

// The stream's data thread must meet every graph cycle's deadline, so it
// runs above the render thread (which only keeps the ring full) and does
// not inherit that thread's priority when the render thread opens the
// stream.
TEST_F(Pipewire_Output, DataThreadRunsAboveTheRenderThread)
{
    if (!realtime_permitted())
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    state.realtime_priority = true;
    const Tone_Track tone(440.0, 0.25, 48000.0, 60.0);
    auto pass = play(tone);
    ASSERT_TRUE(wait_for_stream_on(QStringLiteral("test-sink")));
    QElapsedTimer timer;
    timer.start();
    while (highest_realtime_priority() <= render_thread_priority && timer.elapsed() < 30000)
        QThread::msleep(20);
    EXPECT_GT(highest_realtime_priority(), render_thread_priority);
    stop.raise();
    EXPECT_EQ(pass.get(), "");
}

// A seek drops what the ring holds. The writer, waiting for room in a full
// ring, must hear of the room at once, not at its own wake-up timeout, else
// the seek is heard late.
TEST_F(Pipewire_Output, DroppingWhatTheRingHoldsWakesTheWriter)
{
    auto endpoint = Pipewire_Endpoint::connect();
    ASSERT_NE(endpoint, nullptr);
    Stream_Format format;
    format.rate = 48000;
    // Periods of a second: the writer's own timeout is then four seconds.
    ASSERT_EQ(endpoint->initialize(false, duration_units(1.0), format), Initialize_Result::ok);
    const uint32_t period = endpoint->buffer_size();
    while (endpoint->get_buffer(period).status == Buffer_Status::ok)
        ASSERT_TRUE(endpoint->release_buffer(period, false));

    Stop_Signal writer_stop;
    std::atomic<bool> woken{false};
    std::thread writer([&] {
        endpoint->wait_event(writer_stop);
        woken.store(true);
    });
    endpoint->flush();
    QElapsedTimer timer;
    timer.start();
    while (!woken.load() && timer.elapsed() < 2000)
        QThread::msleep(5);
    EXPECT_TRUE(woken.load()) << "the writer still waits " << timer.elapsed() << " ms after the drop";
    writer_stop.raise();
    writer.join();
}

// A server that stops answering (a hung process) must not freeze the player:
// a stop ends a wait on it at once, and without one the wait gives up at its
// deadline. Once the server runs again, a new stream plays whole.
TEST_F(Pipewire_Output, AStopEndsAWaitOnAFrozenServer)
{
    for (const Frozen_Wait& wait : frozen_waits)
        expect_frozen_wait_ends(wait, true);
    expect_tone_arrives_whole(1.0);
}

TEST_F(Pipewire_Output, AWaitOnAFrozenServerGivesUpWithoutAStop)
{
    for (const Frozen_Wait& wait : frozen_waits)
        expect_frozen_wait_ends(wait, false);
    expect_tone_arrives_whole(1.0);
}

// While it plays, the render pass waits for room that a frozen server never
// makes. A stop ends the pass at once, its stream closed; without one the
// pass fails as it does for a device that takes no audio.
TEST_F(Pipewire_Output, AStopEndsPlaybackOnAFrozenServer)
{
    // Every pass plays its track from the start, whatever the last one left.
    state.restart_track = true;
    for (const bool raise_stop : {true, false}) {
        SCOPED_TRACE(raise_stop ? "stopped" : "not stopped");
        stop.clear();
        state.heard_position = 0;
        const Tone_Track tone(440.0, 0.25, 48000.0, 60.0);
        std::future<std::string> pass;
        // However the test leaves, the pass is stopped before it is waited for.
        struct Stop_At_End {
            Stop_Signal& signal;
            ~Stop_At_End() { signal.raise(); }
        } stop_at_end{stop};
        const Thaw_At_End thaw;
        pass = play(tone);
        ASSERT_TRUE(wait_until_heard());
        server->freeze();
        if (raise_stop) {
            const auto raised = std::chrono::steady_clock::now();
            stop.raise();
            ASSERT_EQ(pass.wait_for(hang_limit), std::future_status::ready) << "the stop did not end the pass";
            std::printf("[ measured ] playing: stop to the pass's end, stream closed, %.2f ms\n",
                milliseconds_since(raised));
            EXPECT_EQ(pass.get(), "");
        } else {
            ASSERT_EQ(pass.wait_for(std::chrono::seconds(60)), std::future_status::ready);
            EXPECT_EQ(pass.get(), "The maximum number of consecutive audio buffer failures was exceeded.");
        }
    }
    stop.clear();
    expect_tone_arrives_whole(1.0);
}

// The server may vanish between the render thread taking a block and handing
// it back. The block still goes into our ring; the next request reports the
// lost server, so the pass ends as it does for any failed device rather than
// with a release failure.
TEST_F(Pipewire_Output, ABlockHandedBackAsTheServerVanishesIsTaken)
{
    // A server of its own, so the suite's server lives on.
    Sound_Server own_server(48000);
    ASSERT_TRUE(own_server.ready()) << own_server.why().toStdString();
    own_server.enter();
    struct Back_To_Suite_Server {
        ~Back_To_Suite_Server() { server->enter(); }
    } back_to_suite_server;
    ASSERT_TRUE(own_server.make_default(QStringLiteral("test-sink")));
    auto endpoint = Pipewire_Endpoint::connect();
    ASSERT_NE(endpoint, nullptr);
    Stream_Format format;
    format.rate = 48000;
    ASSERT_EQ(endpoint->initialize(false, duration_units(shared_buffer_seconds), format), Initialize_Result::ok);
    const uint32_t period = endpoint->buffer_size();
    ASSERT_EQ(endpoint->get_buffer(period).status, Buffer_Status::ok);

    own_server.kill_server();
    QElapsedTimer timer;
    timer.start();
    while (endpoint->get_buffer(period).status != Buffer_Status::failed && timer.elapsed() < 30000)
        QThread::msleep(10);
    ASSERT_EQ(endpoint->get_buffer(period).status, Buffer_Status::failed);
    EXPECT_TRUE(endpoint->release_buffer(period, false));
}

// Last: it ends the suite's server.
TEST_F(Pipewire_Output, ZVanishedServerEndsThePassAsAFailedDeviceDoes)
{
    const Tone_Track tone(440.0, 0.25, 48000.0, 60.0);
    auto pass = play(tone);
    // Heard, not only linked: a server killed while the stream connects
    // fails the open instead.
    ASSERT_TRUE(wait_until_heard());
    server->kill_server();
    ASSERT_EQ(pass.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(pass.get(), "The maximum number of consecutive audio buffer failures was exceeded.");
    // With no server left the next open finds none.
    EXPECT_EQ(Pipewire_Endpoint::connect(), nullptr);
}

} // namespace
