// Bit-perfect through a headless PipeWire whose graph may run at 44.1 or
// 48 kHz: a 44.1 kHz 24-bit file's stream asks for its rate, the graph
// follows, and the sink receives the file's own samples; the path read
// back names what stands in the way (the sink's volume, its own format).
#include "audio/audio_output.h"
#include "audio/pipewire_endpoint.h"
#include "audio/render.h"
#include "audio/stop_signal.h"
#include "decoding/decoder.h"
#include "playback/signal_path.h"
#include "support/audio_fixtures.h"
#include "support/sound_server.h"
#include "support/temp_folder.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace test_support;

namespace {

// Drops every progress value, so render_track can run without a listener.
struct Ignored_Progress final : Progress_Sink {
    void publish_progress(float) override {}
};

template <typename Condition>
bool eventually(Condition done)
{
    // Polls `done` every 20 ms and gives up after 30 seconds. The graph and the path read back
    // change some time after a request, so the checks retry instead of reading once.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// Both tests share one PipeWire server and its configuration, held in static members. Each test
// gets its own temporary folder, output and stop signal.
class Pipewire_Bit_Perfect : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A desktop set up for bit-perfect playback lets its graph run at
        // either rate.
        configuration = new Temp_Folder;
        // The drop-in file is written and XDG_CONFIG_HOME is pointed at it before the server is
        // made. This way the server that starts can see the allowed rates of 44100 and 48000.
        const auto drop_ins = configuration->path() / "pipewire" / "pipewire.conf.d";
        std::filesystem::create_directories(drop_ins);
        std::ofstream(drop_ins / "rates.conf") << "context.properties = { default.clock.allowed-rates = [ 44100 48000 ] }\n";
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configuration->path().string()));
        server = new Sound_Server(48000);
        // When the server cannot start, no sinks are added. SetUp then skips each test and gives
        // the server's reason.
        if (!server->ready())
            return;
        server->enter();
        // A sink that runs at whatever rate the graph runs at.
        add_sink("free-sink", "support.null-audio-sink", "monitor.channel-volumes=true");
        // Sound cards that take 16- and 32-bit integers: ALSA's null device,
        // which takes any format, held to one.
        add_sink("narrow-card", "api.alsa.pcm.sink", "api.alsa.path=\"null\" audio.format=S16LE");
        add_sink("wide-card", "api.alsa.pcm.sink", "api.alsa.path=\"null\" audio.format=S32LE");
    }
    static void add_sink(const char* name, const char* factory, const char* properties)
    {
        // object.linger keeps the node after pw-cli exits. Waiting until the node is listed lets a
        // later make_default find it.
        server->run(QStringLiteral("pw-cli"), {QStringLiteral("create-node"), QStringLiteral("adapter"),
            QStringLiteral("{ factory.name=%1 node.name=%2 media.class=Audio/Sink object.linger=true "
                           "audio.position=[ FL FR ] %3 }")
                .arg(QLatin1String(factory), QLatin1String(name), QLatin1String(properties))});
        server->wait_for_node(QStringLiteral("\"node.name\": \"%1\"").arg(QLatin1String(name)));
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
        // free-sink is made the default again for every test, because the format test leaves one
        // of the card sinks as the default.
        ASSERT_TRUE(server->make_default(QStringLiteral("free-sink")));
    }

    static Sound_Server* server;
    static Temp_Folder* configuration;
    Temp_Folder folder;
    std::ostringstream diagnostics;
    // `diagnostics` is declared before `output`, and members are built in the order they are
    // declared. So the stream exists when the output is given it.
    Audio_Output output{[] { return std::unique_ptr<Endpoint>(Pipewire_Endpoint::connect()); }, diagnostics};
    Stop_Signal stop;
};

Sound_Server* Pipewire_Bit_Perfect::server = nullptr;
Temp_Folder* Pipewire_Bit_Perfect::configuration = nullptr;

TEST_F(Pipewire_Bit_Perfect, TheSinkReceivesTheFilesSamplesAndTheVerdictNamesTheVolume)
{
    Audio_Spec spec;
    spec.seconds = 1.0;
    spec.sample_rate = 44100;
    spec.sample_format = "s32";
    spec.extra_arguments = {"-bits_per_raw_sample", "24"};
    spec.amplitude = 0.6;
    const std::string flac = make_audio_file(folder.file("tone24.flac"), spec);
    // The file's samples as 32-bit integers: k << 8 for a 24-bit k.
    const std::string raw = folder.file("tone24.s32");
    ASSERT_EQ(run_program({"ffmpeg", "-v", "error", "-y", "-i", flac, "-f", "s32le", raw}), 0);
    const std::string raw_bytes = read_file(raw);
    // The byte count divided by 4 gives the number of 32-bit samples. The memcpy then fills
    // exactly that many.
    std::vector<int32_t> source(raw_bytes.size() / 4);
    std::memcpy(source.data(), raw_bytes.data(), source.size() * 4);

    Decoder decoder;
    decoder.open_file(flac);
    // The wish is set before the stream opens, so the stream asks for 44100. The test stops unless
    // the graph is running at that rate before decoding starts.
    output.set_shared_rate_wish(44100);
    output.open_stream(false, decoder.sample_rate());
    ASSERT_EQ(output.stream_rate(), 44100u);
    ASSERT_TRUE(output.graph_follows_wish(stop));
    // The track is converted to 44100, the rate it already has. plays_unchanged must agree that
    // nothing alters the samples before anything is recorded.
    decoder.prepare_conversion(44100, "Shibata");
    decoder.decode_track();
    decoder.normalize_track();
    ASSERT_TRUE(plays_unchanged(source_facts(decoder), 44100, 1.0));

    const std::string wav = folder.file("sink.wav");
    {
        // The recorder lives only in this block. The WAV file is read after the recorder has
        // finished and gone.
        Sink_Recorder recorder(*server, QStringLiteral("free-sink"), wav, 44100);
        ASSERT_TRUE(recorder.running());
        Render_State state;
        state.realtime_priority = false;
        state.restart_track = true;
        Pcm_Track track;
        track.left = decoder.channel_buffer(0).data();
        track.right = decoder.channel_buffer(1).data();
        track.sample_count = static_cast<uint64_t>(decoder.sample_count());
        // With no dither, the exact flag set and the song rate equal to the stream rate, the
        // samples are handed over as decoded.
        track.dither_method = dither_none;
        track.song_rate = 44100;
        track.rate = 44100;
        track.exact = true;
        Ignored_Progress progress;
        render_track(output, state, track, progress, false, stop);
        recorder.finish();
    }
    int rate = 0;
    const std::vector<float> recorded = read_float_wav(wav, &rate);
    ASSERT_EQ(rate, 44100);
    // 24-bit samples are exact in a float: k << 8 read as a fraction of 2^31.
    std::vector<float> expected(source.size());
    std::transform(source.begin(), source.end(), expected.begin(),
        [](int32_t v) { return static_cast<float>(static_cast<double>(v) / 2147483648.0); });
    // std::search looks for the whole expected sequence as one unbroken run. This allows silence
    // before and after it in the recording.
    const auto found = std::search(recorded.begin(), recorded.end(), expected.begin(), expected.end());
    EXPECT_NE(found, recorded.end()) << "the file's samples were not recorded unchanged";

    // The sink at half volume: the path read back says so.
    int status = -1;
    // The default sink here is free-sink. `status` receives wpctl's exit code, which must be 0
    // before the verdict is checked.
    server->run(QStringLiteral("wpctl"),
        {QStringLiteral("set-volume"), QStringLiteral("@DEFAULT_AUDIO_SINK@"), QStringLiteral("0.5")}, &status);
    ASSERT_EQ(status, 0);
    // The stream is opened again so that device_path reads the sink after the volume change. The
    // verdict is polled until it names the 50 % volume.
    output.open_stream(false, decoder.sample_rate());
    Player_Steps steps;
    steps.stream_rate = 44100;
    steps.exact = true;
    std::string verdict;
    EXPECT_TRUE(eventually([&] {
        verdict = signal_path_verdict(source_facts(decoder), steps, output.device_path());
        return verdict == "Not bit-perfect: volume is 50 %";
    })) << verdict << "\n" << describe_signal_path(source_facts(decoder), steps, output.device_path());
    // Puts the shared free-sink back at full volume after the stream is released.
    output.release_stream();
    server->run(QStringLiteral("wpctl"), {QStringLiteral("set-volume"), QStringLiteral("@DEFAULT_AUDIO_SINK@"),
        QStringLiteral("1.0")});
}

// The server converts the mix to the sink's own format: a 24-bit file
// reaches a 16-bit sink's device without its low 8 bits.
TEST_F(Pipewire_Bit_Perfect, TheVerdictComparesTheFileWithTheSinksOwnFormat)
{
    Audio_Spec spec;
    spec.seconds = 0.2;
    spec.sample_rate = 44100;
    spec.sample_format = "s32";
    spec.extra_arguments = {"-bits_per_raw_sample", "24"};
    Decoder decoder;
    decoder.open_file(make_audio_file(folder.file("tone24.flac"), spec));
    // Without a 24-bit source, both verdicts below would compare a different width.
    ASSERT_EQ(source_facts(decoder).bits, 24);
    Player_Steps steps;
    steps.stream_rate = 44100;
    steps.exact = true;
    struct Case {
        const char* sink;
        const char* verdict;
    };
    // A 24-bit file loses its low 8 bits on the S16LE card, so that verdict names 16 bits. S32LE
    // holds all 24 bits, so that verdict is bit-perfect.
    const Case cases[] = {
        {"narrow-card", "Not bit-perfect: the device takes 16-bit samples"},
        {"wide-card", "Bit-perfect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sink);
        // For each card: make it the default, set the rate wish again and open a fresh stream, so
        // the path read back is that card's. The stream is released before the next card.
        ASSERT_TRUE(server->make_default(QString::fromLatin1(c.sink)));
        output.set_shared_rate_wish(44100);
        output.open_stream(false, decoder.sample_rate());
        ASSERT_TRUE(output.graph_follows_wish(stop));
        std::string verdict;
        EXPECT_TRUE(eventually([&] {
            verdict = signal_path_verdict(source_facts(decoder), steps, output.device_path());
            return verdict == c.verdict;
        })) << verdict << "\n" << describe_signal_path(source_facts(decoder), steps, output.device_path());
        output.release_stream();
    }
}

} // namespace
