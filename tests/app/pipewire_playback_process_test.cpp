// The player as a user runs it on a PipeWire desktop: a headless server with
// WirePlumber and a null sink of the test's own, the player driven through
// its media controls (playerctl), and what reaches the sink recorded with
// pw-record and measured.
#include "support/audio_fixtures.h"
#include "support/private_session.h"
#include "support/process_ending.h"
#include "support/sound_server.h"
#include "support/temp_folder.h"
#include "support/tone_analysis.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace test_support;

namespace {

constexpr double sink_rate = 48000.0;

struct Segment {
    std::size_t first = 0;
    std::size_t last = 0;
};

// Stretches of sound separated by at least `min_silence` frames of silence.
std::vector<Segment> sounding_segments(const std::vector<float>& samples, std::size_t min_silence)
{
    std::vector<Segment> segments;
    const std::size_t frames = samples.size() / 2;
    std::size_t quiet = min_silence;
    for (std::size_t n = 0; n < frames; ++n) {
        if (std::fabs(samples[2 * n]) > 1e-4) {
            if (quiet >= min_silence)
                segments.push_back({n, n});
            segments.back().last = n;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return segments;
}

std::vector<float> slice(const std::vector<float>& samples, const Segment& segment)
{
    return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(2 * segment.first),
        samples.begin() + static_cast<std::ptrdiff_t>(2 * (segment.last + 1)));
}

class Pipewire_Player : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.ready())
            GTEST_SKIP() << "PipeWire cannot start here: " << server.why().toStdString();
        ASSERT_TRUE(display.ready());
        make_library();
        if (HasFatalFailure())
            return;
        write_file(folder.file("work/Settings.dat"),
            "Library Directory\n" + folder.file("library") + "/\n" + extra_settings());
        QProcessEnvironment environment = server.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        player.setProcessEnvironment(environment);
        player.setWorkingDirectory(QString::fromStdString(folder.file("work")));
        player.start(qEnvironmentVariable("ORMELIN_BINARY_DIR") + QStringLiteral("/ormelin"), QStringList());
        ASSERT_TRUE(player.waitForStarted(10000));
        // Ready once the library has loaded its first track.
        ASSERT_TRUE(wait_until([&] { return control({"metadata", "xesam:title"}) == QStringLiteral("T1"); }))
            << player.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        if (player.state() != QProcess::NotRunning)
            end_process(player);
    }

    virtual void make_library()
    {
        // Two tracks at the sink's rate, so nothing is resampled: a
        // 1000 Hz tone and a 1500 Hz one.
        for (const auto& [number, frequency, seconds] :
            {std::tuple{1, 1000.0, 2.0}, std::tuple{2, 1500.0, 3.0}}) {
            Audio_Spec spec;
            spec.seconds = seconds;
            spec.sample_rate = 48000;
            spec.frequency = frequency;
            spec.amplitude = 0.5;
            spec.sample_format = "s32";
            spec.tags = {{"ARTIST", "Tester"}, {"ALBUM", "Tones"}, {"TITLE", "T" + std::to_string(number)},
                {"TRACK", std::to_string(number)}};
            make_audio_file(folder.file("library/Tester/Tones/" + std::to_string(number) + ".flac"), spec);
        }
    }
    virtual std::string extra_settings() const { return {}; }

    QString control(const QStringList& arguments) const
    {
        QStringList all{QStringLiteral("--player=ormelin3")};
        all << arguments;
        return server.run(QStringLiteral("playerctl"), all).trimmed();
    }
    template <typename Condition>
    bool wait_until(Condition done, int timeout_ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeout_ms || player.state() != QProcess::Running)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    double position() const { return control({"position"}).toDouble(); }
    // Commands sent while a track is being loaded are dropped: send again
    // until the player is in the state asked for.
    bool command_until(const char* command, const QString& status)
    {
        return wait_until([&] {
            if (control({"status"}) == status)
                return true;
            control({command});
            return control({"status"}) == status;
        });
    }

    Sound_Server server;
    Private_Display display{false};
    Temp_Folder folder;
    QProcess player;
};

TEST_F(Pipewire_Player, TracksArriveExactWithThePauseBetweenThemAndResumeWhereTheyStopped)
{
    const std::string wav = folder.file("heard.wav");
    Sink_Recorder recorder(server, QStringLiteral("test-sink"), wav);
    ASSERT_TRUE(recorder.running());

    ASSERT_TRUE(command_until("play", QStringLiteral("Playing")));
    // Into the second track, then a pause and a resume in its middle.
    ASSERT_TRUE(wait_until([&] { return control({"metadata", "xesam:title"}) == QStringLiteral("T2"); }));
    ASSERT_TRUE(wait_until([&] { return position() > 1.0; }));
    ASSERT_TRUE(command_until("pause", QStringLiteral("Paused")));
    ASSERT_TRUE(command_until("play", QStringLiteral("Playing")));
    // The queue wraps to the first track after the second has played out.
    ASSERT_TRUE(wait_until([&] { return control({"metadata", "xesam:title"}) == QStringLiteral("T1"); }));
    ASSERT_TRUE(command_until("pause", QStringLiteral("Paused")));
    recorder.finish();

    int rate = 0;
    const std::vector<float> heard = read_float_wav(wav, &rate);
    ASSERT_EQ(rate, 48000);
    // T1, T2 up to the pause, T2 after it (a pause leaves more than 50 ms).
    const auto segments = sounding_segments(heard, 2400);
    ASSERT_GE(segments.size(), 3u);

    const Tone_Measure first = measure_tone(slice(heard, segments[0]), 2, sink_rate);
    EXPECT_NEAR(first.frequency, 1000.0, 0.01);
    EXPECT_LT(first.worst_break, 1e-3) << "break at " << first.worst_break_frame;
    EXPECT_NEAR(static_cast<double>(segments[0].last - segments[0].first + 1), 2.0 * sink_rate, 48.0);

    // The pause between tracks, and nothing else.
    const double gap_ms = static_cast<double>(segments[1].first - segments[0].last - 1) * 1000.0 / sink_rate;
    EXPECT_GE(gap_ms, 150.0);
    EXPECT_LE(gap_ms, 260.0);

    const Tone_Measure before = measure_tone(slice(heard, segments[1]), 2, sink_rate);
    const Tone_Measure after = measure_tone(slice(heard, segments[2]), 2, sink_rate);
    EXPECT_NEAR(before.frequency, 1500.0, 0.01);
    EXPECT_NEAR(after.frequency, 1500.0, 0.01);
    EXPECT_LT(before.worst_break, 1e-3) << "break at " << before.worst_break_frame;
    EXPECT_LT(after.worst_break, 1e-3) << "break at " << after.worst_break_frame;
    // Resumed where it was heard to stop: nothing skipped, nothing twice.
    const auto played = static_cast<double>(segments[1].last - segments[1].first + segments[2].last - segments[2].first + 2);
    EXPECT_NEAR(played, 3.0 * sink_rate, 0.010 * sink_rate);
}

// "Gapless Playback" on: one 44.1 kHz tone split into three files, cut
// between the points where its samples meet the sink's 48 kHz.
class Pipewire_Gapless_Player : public Pipewire_Player {
protected:
    void make_library() override
    {
        Audio_Spec spec;
        spec.seconds = 3.0;
        spec.frequency = 1000.0;
        spec.amplitude = 0.5;
        spec.sample_format = "s16";
        const std::string whole = make_audio_file(folder.file("whole.flac"), spec);
        std::vector<std::map<std::string, std::string>> tags;
        std::vector<std::string> parts;
        for (int i = 1; i <= 3; ++i) {
            const std::string number = std::to_string(i);
            tags.push_back({{"ARTIST", "Tester"}, {"ALBUM", "Tones"}, {"TITLE", "T" + number}, {"TRACK", number}});
            parts.push_back(folder.file("library/Tester/Tones/" + number + ".flac"));
        }
        split_audio_file(whole, {0, 44101, 90001}, parts, tags);
    }
    std::string extra_settings() const override { return "Gapless Playback\nOn\n"; }
};

TEST_F(Pipewire_Gapless_Player, TheSplitToneArrivesWithoutABreakAtItsJoins)
{
    const std::string wav = folder.file("heard.wav");
    Sink_Recorder recorder(server, QStringLiteral("test-sink"), wav);
    ASSERT_TRUE(recorder.running());
    ASSERT_TRUE(command_until("play", QStringLiteral("Playing")));
    ASSERT_TRUE(wait_until([&] { return control({"metadata", "xesam:title"}) == QStringLiteral("T3"); }));
    ASSERT_TRUE(wait_until([&] { return position() > 0.5; }));
    ASSERT_TRUE(command_until("pause", QStringLiteral("Paused")));
    recorder.finish();

    int rate = 0;
    const std::vector<float> heard = read_float_wav(wav, &rate);
    ASSERT_EQ(rate, 48000);
    const auto segments = sounding_segments(heard, 240);
    ASSERT_GE(segments.size(), 1u);
    // The first two files and the start of the third, as one sound.
    EXPECT_GE(static_cast<double>(segments[0].last - segments[0].first + 1), 2.4 * sink_rate);
    // Away from where the sound starts and stops, which the resampler
    // rounds off.
    const Segment inner{segments[0].first + 480, segments[0].last - 480};
    const Tone_Measure tone = measure_tone(slice(heard, inner), 2, sink_rate);
    EXPECT_NEAR(tone.frequency, 1000.0, 0.01);
    EXPECT_LT(tone.worst_break, 1e-3) << "break at " << tone.worst_break_frame;
}

TEST_F(Pipewire_Player, StreamShowsThePlayerAndEachTrackServerThatVanishesLeavesItUsable)
{
    ASSERT_TRUE(command_until("play", QStringLiteral("Playing")));
    ASSERT_TRUE(server.wait_for_node(QStringLiteral("\"media.name\": \"Tester - Tones - T1\"")))
        << control({"status"}).toStdString() << "\n" << player.readAllStandardError().toStdString();
    const QString nodes = server.nodes();
    EXPECT_TRUE(nodes.contains(QStringLiteral("\"application.name\": \"Ormelin 3\"")));
    EXPECT_TRUE(nodes.contains(QStringLiteral("\"media.role\": \"Music\"")));
    // T1 ends by itself; T2 plays on in the same open stream, which now
    // shows T2.
    EXPECT_TRUE(server.wait_for_node(QStringLiteral("\"media.name\": \"Tester - Tones - T2\"")))
        << control({"metadata", "xesam:title"}).toStdString();

    server.kill_server();
    ASSERT_TRUE(wait_until([&] { return control({"status"}) != QStringLiteral("Playing"); }));
    // Still answering commands.
    EXPECT_TRUE(wait_until([&] {
        if (control({"metadata", "xesam:title"}) == QStringLiteral("T2"))
            return true;
        control({"next"});
        return false;
    }));
    EXPECT_EQ(player.state(), QProcess::Running);
}

} // namespace
