// The server's side of a shared stream's path, read back from a real
// PipeWire server (headless, with WirePlumber and null sinks of the test's
// own) while streams of the test's own play into it.
#include "audio/pipewire_path_watch.h"

#include "support/sound_server.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <thread>

using namespace test_support;

void PrintTo(const Device_Path& path, std::ostream* out)
{
    *out << "{known " << path.known << ", device \"" << path.device << "\", format \"" << path.format << "\", rate "
         << path.rate << ", channels " << path.channels << ", volume " << path.volume << ", muted " << path.muted
         << ", other streams " << path.other_streams << "}";
}

namespace {

using Steady = std::chrono::steady_clock;

// How long a state the server reaches by itself may take on a loaded
// machine; a state is awaited, never a time.
constexpr auto state_bound = std::chrono::seconds(20);

double milliseconds_since(Steady::time_point start)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

::testing::AssertionResult eventually(const Pipewire_Path_Watch& watch, const std::function<bool(const Device_Path&)>& holds)
{
    const auto deadline = Steady::now() + state_bound;
    for (;;) {
        const Device_Path path = watch.facts();
        if (holds(path))
            return ::testing::AssertionSuccess();
        if (Steady::now() > deadline)
            return ::testing::AssertionFailure() << "the facts stayed " << ::testing::PrintToString(path);
        QThread::msleep(20);
    }
}

bool known(const Device_Path& path)
{
    return path.known;
}

// A playback stream of the test's own, as the player makes it: 32-bit
// silence at `rate` into the sink named `target`, with node.rate set when
// `node_rate` is not empty.
class Test_Stream {
public:
    Test_Stream(const std::string& name, uint32_t rate, const std::string& target, const std::string& node_rate = {})
    {
        pw_init(nullptr, nullptr);
        loop = pw_thread_loop_new("test-stream", nullptr);
        pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
            PW_KEY_MEDIA_ROLE, "Music", PW_KEY_NODE_NAME, name.c_str(), PW_KEY_TARGET_OBJECT, target.c_str(), nullptr);
        if (!node_rate.empty())
            pw_properties_set(properties, PW_KEY_NODE_RATE, node_rate.c_str());
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.process = on_process;
        stream_events = events;

        uint8_t pod_space[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, pod_space, sizeof pod_space);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_S32_LE;
        info.rate = rate;
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};

        pw_thread_loop_start(loop);
        pw_thread_loop_lock(loop);
        stream = pw_stream_new_simple(pw_thread_loop_get_loop(loop), name.c_str(), properties, &stream_events, this);
        connected_at = Steady::now();
        if (stream) {
            const auto flags = static_cast<pw_stream_flags>(
                PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
            pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
        }
        pw_thread_loop_unlock(loop);
    }
    ~Test_Stream()
    {
        pw_thread_loop_lock(loop);
        if (stream)
            pw_stream_destroy(stream);
        pw_thread_loop_unlock(loop);
        pw_thread_loop_stop(loop);
        pw_thread_loop_destroy(loop);
    }
    Test_Stream(const Test_Stream&) = delete;
    Test_Stream& operator=(const Test_Stream&) = delete;

    // SPA_ID_INVALID until the server made the stream's node.
    uint32_t node_id() const
    {
        pw_thread_loop_lock(loop);
        const uint32_t id = stream ? pw_stream_get_node_id(stream) : SPA_ID_INVALID;
        pw_thread_loop_unlock(loop);
        return id;
    }
    bool playing() const { return first_rate.load() != 0; }
    // The graph's rate in the stream's first cycle, as its own clock says.
    uint32_t rate_at_first_cycle() const { return first_rate.load(); }
    double milliseconds_to_first_cycle() const
    {
        return std::chrono::duration<double, std::milli>(Steady::duration(first_cycle.load()) - connected_at.time_since_epoch())
            .count();
    }
    Steady::time_point connected() const { return connected_at; }

private:
    static void on_process(void* data)
    {
        auto& self = *static_cast<Test_Stream*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self.stream);
        if (!buffer)
            return;
        spa_data& target = buffer->buffer->datas[0];
        constexpr uint32_t stride = 8;
        uint32_t frames = target.maxsize / stride;
        if (buffer->requested)
            frames = std::min<uint32_t>(frames, static_cast<uint32_t>(buffer->requested));
        if (target.data)
            std::memset(target.data, 0, static_cast<std::size_t>(frames) * stride);
        target.chunk->offset = 0;
        target.chunk->stride = stride;
        target.chunk->size = frames * stride;
        pw_stream_queue_buffer(self.stream, buffer);
        pw_time time{};
        if (self.first_rate.load() == 0 && pw_stream_get_time_n(self.stream, &time, sizeof time) == 0
            && time.rate.num == 1 && time.rate.denom != 0) {
            self.first_cycle.store(Steady::now().time_since_epoch().count());
            self.first_rate.store(time.rate.denom);
        }
    }

    pw_thread_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    pw_stream_events stream_events{};
    Steady::time_point connected_at;
    std::atomic<uint32_t> first_rate{0};
    std::atomic<Steady::rep> first_cycle{0};
};

// The server's process, stopped (SIGSTOP) as a hung server is, and let run
// again when this ends.
class Frozen_Server {
public:
    explicit Frozen_Server(const Sound_Server& server)
    {
        const std::string runtime = "XDG_RUNTIME_DIR="
            + server.environment().value(QStringLiteral("XDG_RUNTIME_DIR")).toStdString();
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream name(entry.path() / "comm");
            std::string command;
            std::getline(name, command);
            if (command != "pipewire")
                continue;
            std::ifstream environment(entry.path() / "environ");
            for (std::string variable; std::getline(environment, variable, '\0');) {
                if (variable == runtime)
                    pid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
            }
        }
        if (pid > 0)
            ::kill(pid, SIGSTOP);
    }
    ~Frozen_Server()
    {
        if (pid > 0)
            ::kill(pid, SIGCONT);
    }
    Frozen_Server(const Frozen_Server&) = delete;
    Frozen_Server& operator=(const Frozen_Server&) = delete;

    bool found() const { return pid > 0; }

private:
    pid_t pid = -1;
};

// Runs `work` on a thread of its own; true when it ended within the bound.
// A thread that did not is left behind, so the test fails instead of hanging.
bool ends_in_time(std::function<void()> work)
{
    auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
    std::future<void> done = task->get_future();
    std::thread thread([task] { (*task)(); });
    if (done.wait_for(state_bound) != std::future_status::ready) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

TEST(Desktop_Volume, CubeRootOfTheLoudestChannelTimesTheSoftMaster)
{
    struct Case {
        std::vector<float> channels;
        float master;
        double shown;
    };
    const Case cases[] = {
        {{1.0f, 1.0f}, 1.0f, 1.0},
        {{0.125f, 0.125f}, 1.0f, 0.5},
        // A balance to one side: the louder channel is what the desktop shows.
        {{0.125f, 0.008f}, 1.0f, 0.5},
        {{0.008f, 0.125f}, 1.0f, 0.5},
        {{1.0f, 1.0f}, 0.125f, 0.5},
        {{0.125f, 0.125f}, 0.125f, 0.25},
        {{0.0f, 0.0f}, 1.0f, 0.0},
        {{}, 1.0f, -1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(desktop_volume(c.channels, c.master), c.shown, 1e-6) << ::testing::PrintToString(c.channels)
                                                                        << " master " << c.master;
}

TEST(Pipewire_Path_Watch_Alone, NoServerLeavesTheFactsUnknown)
{
    // A server name nobody listens on: the connection fails at once.
    qputenv("PIPEWIRE_REMOTE", "ormelin-test-no-such-server");
    const Pipewire_Path_Watch watch;
    qunsetenv("PIPEWIRE_REMOTE");
    const Device_Path path = watch.facts();
    EXPECT_FALSE(path.known);
    EXPECT_EQ(path.volume, -1.0);
    EXPECT_EQ(path.other_streams, -1);
}

class Path_Watch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The server may run its graph at either rate, as users set it up for
        // bit-perfect playback; its configuration is read from here.
        configuration = new Temp_Folder;
        const auto drop_ins = configuration->path() / "pipewire" / "pipewire.conf.d";
        std::filesystem::create_directories(drop_ins);
        std::ofstream(drop_ins / "rates.conf") << "context.properties = { default.clock.allowed-rates = [ 44100 48000 ] }\n";
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configuration->path().string()));
        server = new Sound_Server(48000);
        if (!server->ready())
            return;
        server->enter();
        add_sink("{ node.name=described-sink node.description=\"Described Output\" node.nick=\"Described Nick\" }");
        add_sink("{ node.name=nicked-sink node.nick=\"Nicked Output\" }");
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
        delete configuration;
        configuration = nullptr;
    }
    void SetUp() override
    {
        if (!server->ready())
            GTEST_SKIP() << "PipeWire cannot start here: " << server->why().toStdString();
        ASSERT_TRUE(server->make_default(QStringLiteral("test-sink")));
    }

    // A null sink at 48 kHz with the node properties in `properties`.
    static void add_sink(const std::string& properties)
    {
        QString text = QString::fromStdString(properties);
        text.replace(QStringLiteral("{ "), QStringLiteral("{ factory.name=support.null-audio-sink media.class=Audio/Sink "
                                                           "object.linger=true audio.position=[ FL FR ] audio.rate=48000 "));
        server->run(QStringLiteral("pw-cli"), {QStringLiteral("create-node"), QStringLiteral("adapter"), text});
        const QString name = text.section(QStringLiteral("node.name="), 1).section(QLatin1Char(' '), 0, 0);
        server->wait_for_node(QStringLiteral("\"node.name\": \"%1\"").arg(name));
    }
    static int run(const QStringList& command)
    {
        int status = -1;
        server->run(command.first(), command.mid(1), &status);
        return status;
    }

    static Sound_Server* server;
    static Temp_Folder* configuration;
};

Sound_Server* Path_Watch::server = nullptr;
Temp_Folder* Path_Watch::configuration = nullptr;

// With no stream to follow the watch shows the default sink, named as the
// desktop names it, and moves with it when the user picks another.
TEST_F(Path_Watch, ShowsTheDefaultSinkByTheNameTheDesktopShows)
{
    const Pipewire_Path_Watch watch;
    struct Case {
        const char* sink;
        const char* shown;
    };
    const Case cases[] = {
        {"described-sink", "Described Output"},
        {"nicked-sink", "Nicked Output"},
        {"test-sink", "test-sink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        ASSERT_TRUE(server->make_default(QString::fromLatin1(c.sink)));
        // The name comes with the node's info and the volume with its
        // properties, which a loaded server may send a while later.
        EXPECT_TRUE(eventually(watch, [&](const Device_Path& path) {
            // Nothing plays: the graph does not run.
            return path.known && path.device == c.shown && path.through_server && path.channels == 2
                && std::abs(path.volume - 1.0) < 0.01 && !path.muted && path.other_streams == 0 && path.rate == 0u;
        }));
    }
}

// Our stream plays into a sink that is not the default: the watch follows
// its links there, whether it knows the stream by name or by node id, and
// goes back to the default sink once the stream is gone.
TEST_F(Path_Watch, FollowsTheSinkItsStreamIsLinkedTo)
{
    for (const bool by_id : {false, true}) {
        SCOPED_TRACE(by_id ? "by node id" : "by node name");
        Pipewire_Path_Watch watch(by_id ? "" : "path-watch-ours");
        {
            const Test_Stream ours("path-watch-ours", 48000, "described-sink");
            if (by_id) {
                const auto deadline = Steady::now() + state_bound;
                while (ours.node_id() == SPA_ID_INVALID && Steady::now() < deadline)
                    QThread::msleep(20);
                ASSERT_NE(ours.node_id(), SPA_ID_INVALID);
                watch.follow_node(ours.node_id());
            }
            ASSERT_TRUE(eventually(watch, [](const Device_Path& path) {
                return path.known && path.device == "Described Output" && path.format == "S32LE" && path.rate == 48000;
            }));
            EXPECT_EQ(watch.facts().other_streams, 0);
        }
        ASSERT_TRUE(eventually(watch, [](const Device_Path& path) { return path.known && path.device == "test-sink"; }));
        EXPECT_EQ(watch.facts().format, "");
    }
}

// wpctl sets the channel volumes as desktops do (the cube of what they
// show); the soft master volume scales them once more.
TEST_F(Path_Watch, ReadsTheVolumeAndMuteTheDesktopShows)
{
    const Pipewire_Path_Watch watch;
    const QString sink = QStringLiteral("@DEFAULT_AUDIO_SINK@");
    const QStringList reset[] = {
        {QStringLiteral("wpctl"), QStringLiteral("set-volume"), sink, QStringLiteral("1.0")},
        {QStringLiteral("wpctl"), QStringLiteral("set-mute"), sink, QStringLiteral("0")},
        {QStringLiteral("pw-cli"), QStringLiteral("set-param"), QStringLiteral("test-sink"), QStringLiteral("Props"),
            QStringLiteral("{ volume: 1.0 }")},
    };
    struct Case {
        QStringList command;
        double volume;
        bool muted;
    };
    const Case cases[] = {
        {{QStringLiteral("wpctl"), QStringLiteral("set-volume"), sink, QStringLiteral("0.5")}, 0.5, false},
        {{QStringLiteral("wpctl"), QStringLiteral("set-volume"), sink, QStringLiteral("0.25")}, 0.25, false},
        {{QStringLiteral("wpctl"), QStringLiteral("set-mute"), sink, QStringLiteral("1")}, 1.0, true},
        {{QStringLiteral("pw-cli"), QStringLiteral("set-param"), QStringLiteral("test-sink"), QStringLiteral("Props"),
             QStringLiteral("{ volume: 0.125 }")},
            0.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command.join(QLatin1Char(' ')).toStdString());
        for (const QStringList& command : reset)
            ASSERT_EQ(run(command), 0);
        ASSERT_TRUE(eventually(watch, [](const Device_Path& path) {
            return path.known && std::abs(path.volume - 1.0) < 0.01 && !path.muted;
        }));
        ASSERT_EQ(run(c.command), 0);
        ASSERT_TRUE(eventually(watch, [&](const Device_Path& path) {
            return path.known && std::abs(path.volume - c.volume) < 0.01 && path.muted == c.muted;
        }));
    }
    for (const QStringList& command : reset)
        run(command);
}

// Streams mixed into our sink count, ours and those into other sinks do not.
TEST_F(Path_Watch, CountsTheOtherStreamsMixedIntoTheSink)
{
    const Pipewire_Path_Watch watch("path-watch-ours");
    const Pipewire_Path_Watch elsewhere("path-watch-elsewhere");
    const Test_Stream ours("path-watch-ours", 48000, "test-sink");
    ASSERT_TRUE(eventually(watch, [](const Device_Path& path) {
        return path.known && path.format == "S32LE" && path.other_streams == 0;
    }));
    {
        const Test_Stream other("path-watch-other", 48000, "test-sink");
        ASSERT_TRUE(eventually(watch, [](const Device_Path& path) { return path.other_streams == 1; }));
        const Test_Stream into_another_sink("path-watch-elsewhere", 48000, "described-sink");
        ASSERT_TRUE(eventually(elsewhere, [](const Device_Path& path) {
            return path.device == "Described Output" && path.rate != 0;
        }));
        EXPECT_EQ(watch.facts().other_streams, 1);
        EXPECT_EQ(elsewhere.facts().other_streams, 0);
    }
    ASSERT_TRUE(eventually(watch, [](const Device_Path& path) { return path.other_streams == 0; }));
}

// A stream asks the graph for its own rate with node.rate = 1/<rate>; the
// server takes it when the rate is allowed and the sink is idle. Without
// it the graph runs at its default rate, and while another stream plays
// it keeps the rate it runs at: either way our stream is converted.
TEST_F(Path_Watch, ReadsTheRateTheGraphRunsAt)
{
    struct Case {
        uint32_t stream_rate;
        const char* node_rate;
        bool another_plays;
        uint32_t graph_rate;
    };
    const Case cases[] = {
        {44100, "1/44100", false, 44100},
        {44100, "", false, 48000},
        {48000, "1/48000", false, 48000},
        {44100, "1/44100", false, 44100},
        {44100, "1/44100", true, 48000},
    };
    const Pipewire_Path_Watch watch("path-watch-ours");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stream_rate) + " node.rate=" + c.node_rate + (c.another_plays ? " busy" : ""));
        ASSERT_TRUE(eventually(watch, [](const Device_Path& path) { return path.known && path.rate == 0; }));
        std::unique_ptr<Test_Stream> other;
        if (c.another_plays) {
            other = std::make_unique<Test_Stream>("path-watch-other", 48000, "test-sink", "1/48000");
            ASSERT_TRUE(eventually(watch, [](const Device_Path& path) {
                return path.rate == 48000 && path.other_streams == 1;
            }));
        }
        const Test_Stream ours("path-watch-ours", c.stream_rate, "test-sink", c.node_rate);
        const auto deadline = Steady::now() + state_bound;
        while (!ours.playing() && Steady::now() < deadline)
            QThread::msleep(20);
        ASSERT_TRUE(ours.playing());
        ASSERT_TRUE(eventually(watch, [](const Device_Path& path) { return path.format == "S32LE" && path.rate != 0; }));
        const double reported_ms = milliseconds_since(ours.connected());
        const Device_Path path = watch.facts();
        EXPECT_EQ(path.rate, c.graph_rate);
        EXPECT_EQ(ours.rate_at_first_cycle(), c.graph_rate);
        EXPECT_EQ(path.other_streams, c.another_plays ? 1 : 0);
        std::printf("[ measured ] stream at %u Hz, node.rate \"%s\"%s: its first cycle ran at %u Hz, %.0f ms after it "
                    "connected; the watch said %u Hz after %.0f ms (the sink's device at %u Hz)\n",
            c.stream_rate, c.node_rate, c.another_plays ? ", another stream playing" : "", ours.rate_at_first_cycle(),
            ours.milliseconds_to_first_cycle(), path.rate, reported_ms, watch.sink_format_rate());
    }
}

// A hung server turns the facts unknown within the answer time; a watch
// made meanwhile gives up on it, and none waits on it to end. Once the
// server runs again the facts come back.
TEST_F(Path_Watch, AServerThatStopsAnsweringLeavesTheFactsUnknown)
{
    const Pipewire_Path_Watch watch;
    ASSERT_TRUE(eventually(watch, known));
    {
        const Frozen_Server frozen(*server);
        ASSERT_TRUE(frozen.found());
        const auto frozen_at = Steady::now();
        ASSERT_TRUE(eventually(watch, [](const Device_Path& path) { return !path.known; }));
        std::printf("[ measured ] facts unknown %.0f ms after the server froze\n", milliseconds_since(frozen_at));

        // Shared with the thread, which may outlive the test if it hangs.
        const auto late = std::make_shared<std::unique_ptr<Pipewire_Path_Watch>>();
        ASSERT_TRUE(ends_in_time([late] { *late = std::make_unique<Pipewire_Path_Watch>(); }))
            << "making a watch waited on the frozen server";
        EXPECT_FALSE((*late)->facts().known);
        ASSERT_TRUE(ends_in_time([late] { late->reset(); })) << "ending a watch waited on the frozen server";
    }
    ASSERT_TRUE(eventually(watch, known));
}

} // namespace
