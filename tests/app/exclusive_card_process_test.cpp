// Exclusive mode as a desktop user meets it: the real player with
// "Exclusive Mode" on, the card's hw device redefined in the test HOME's
// .asoundrc as a file PCM read back at a device's pace (no sound card
// needed), a holder of the card at the session manager's priority on a
// private session bus, and the player driven through its media controls.
#include "support/audio_fixtures.h"
#include "support/paced_capture.h"
#include "support/private_session.h"
#include "support/process_ending.h"
#include "support/temp_folder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace test_support;

namespace {

constexpr int track_rate = 44100;

// Every hw:CARD,DEV the player may open ends in the capture's pipe.
std::string hw_as_file_pcm(const std::string& pipe)
{
    return "pcm.!hw {\n"
           "  @args [ CARD DEV SUBDEV ]\n"
           "  @args.CARD { type string default \"0\" }\n"
           "  @args.DEV { type integer default 0 }\n"
           "  @args.SUBDEV { type integer default -1 }\n"
           "  type file\n"
           "  slave.pcm \"discard\"\n"
           "  file \""
        + pipe
        + "\"\n"
          "  format \"raw\"\n"
          "}\n"
          "pcm.discard { type null }\n";
}

class Exclusive_Card : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ready());
        ASSERT_TRUE(display.ready());
        for (const char* sub : {"home/.config", "home/.cache", "runtime", "work"})
            std::filesystem::create_directories(folder.path() / sub);
        std::filesystem::permissions(folder.path() / "runtime", std::filesystem::perms::owner_all);
        make_library();
        write_file(folder.file("work/Settings.dat"),
            "Library Directory\n" + folder.file("library") + "/\nExclusive Mode\nOn\n" + extra_settings());
        // 24-bit stereo at the track's rate, the format the rate search
        // offers first; a wider container only plays a little faster.
        capture = std::make_unique<Paced_Capture>(folder.file("card.pcm"), track_rate * 6);
        write_file(folder.file("home/.asoundrc"), hw_as_file_pcm(folder.file("card.pcm")));

        // The session manager's hold on the card, as WirePlumber keeps it.
        manager.setProcessEnvironment(bus.environment());
        manager.start(QStringLiteral("pw-reserve"),
            {QStringLiteral("-n"), QStringLiteral("Audio0"), QStringLiteral("-a"), QStringLiteral("WirePlumber"),
                QStringLiteral("-p"), QStringLiteral("-20")});
        ASSERT_TRUE(manager.waitForStarted(10000));
        ASSERT_TRUE(wait_until([&] { return holder() == QStringLiteral("WirePlumber"); }));

        QProcessEnvironment environment = bus.environment();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(folder.file("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(folder.file("home/.config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(folder.file("home/.cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(folder.file("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        environment.remove(QStringLiteral("ALSA_CONFIG_PATH"));
        // No sound server: exclusive mode is asked for, shared mode is ALSA's.
        environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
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
        if (manager.state() != QProcess::NotRunning)
            end_process(manager);
    }

    virtual void make_library()
    {
        Audio_Spec spec;
        spec.seconds = 30.0;
        spec.sample_rate = track_rate;
        spec.tags = {{"ARTIST", "Tester"}, {"ALBUM", "Tones"}, {"TITLE", "T1"}, {"TRACK", "1"}};
        make_audio_file(folder.file("library/Tester/Tones/1.flac"), spec);
    }
    virtual std::string extra_settings() const { return {}; }

    QString holder() const { return reservation_holder(bus.environment()); }
    QString control(const QStringList& arguments) const
    {
        QStringList all{QStringLiteral("--player=ormelin3")};
        all << arguments;
        return run_and_read(QStringLiteral("playerctl"), all, bus.environment()).trimmed();
    }
    template <typename Condition>
    static bool wait_until(Condition done, int timeout_ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeout_ms)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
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

    Private_Bus bus;
    Private_Display display{false};
    Temp_Folder folder;
    std::unique_ptr<Paced_Capture> capture;
    QProcess manager;
    QProcess player;
};

TEST_F(Exclusive_Card, SessionManagerGivesWayTheCardPlaysAndGoesBackAfterAPauseAndAtQuit)
{
    ASSERT_TRUE(command_until("play", QStringLiteral("Playing")));
    EXPECT_TRUE(wait_until([&] { return holder() == QStringLiteral("Ormelin 3"); }))
        << player.readAllStandardError().toStdString();
    // The card's device takes the track at its pace.
    const std::size_t before = capture->size();
    EXPECT_TRUE(wait_until([&] { return capture->size() > before + track_rate * 6; }))
        << player.readAllStandardError().toStdString();

    // Paused, the card goes back after the grace time.
    ASSERT_TRUE(command_until("pause", QStringLiteral("Paused")));
    EXPECT_TRUE(wait_until([&] { return holder() != QStringLiteral("Ormelin 3"); }));

    // Played again, it is asked for again; at quit it goes back at once.
    ASSERT_TRUE(command_until("play", QStringLiteral("Playing")));
    EXPECT_TRUE(wait_until([&] { return holder() == QStringLiteral("Ormelin 3"); }));
    end_process(player);
    EXPECT_NE(holder(), QStringLiteral("Ormelin 3"));
}

// Two tracks of pink noise that clip at both full-scale ends, 16-bit and
// 24-bit, played with "Bit-Perfect" on: the card must receive each file's
// own integers, every one of them.
class Exclusive_Card_Bit_Perfect : public Exclusive_Card {
protected:
    void make_library() override
    {
        for (const int bits : {16, 24}) {
            const std::string number = bits == 16 ? "1" : "2";
            const std::string noise = "anoisesrc=color=pink:amplitude=1:duration=1.5:sample_rate=44100:seed=";
            std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y", "-filter_complex",
                noise + number + "[a];" + noise + number + "9[b];[a][b]amerge=inputs=2,volume=4", "-c:a", "flac",
                "-metadata", "ARTIST=Tester", "-metadata", "ALBUM=Noise", "-metadata", "TITLE=T" + number,
                "-metadata", "TRACK=" + number};
            if (bits == 16)
                command.insert(command.end(), {"-sample_fmt", "s16"});
            else
                command.insert(command.end(), {"-sample_fmt", "s32", "-bits_per_raw_sample", "24"});
            const std::string path = folder.file("library/Tester/Noise/" + number + ".flac");
            std::filesystem::create_directories(folder.file("library/Tester/Noise"));
            command.push_back(path);
            ASSERT_EQ(run_program(command), 0);
            // The file's integers as 24-bit frames: a 16-bit k is 256k.
            const std::string raw = folder.file("expected" + number + ".s24");
            ASSERT_EQ(run_program({"ffmpeg", "-v", "error", "-y", "-i", path, "-c:a", "pcm_s24le", "-f", "s24le", raw}), 0);
            expected.push_back(read_file(raw));
        }
    }
    std::string extra_settings() const override { return "Bit-Perfect\nOn\n"; }

    std::vector<std::string> expected;
};

TEST_F(Exclusive_Card_Bit_Perfect, TheCardReceivesEachFilesOwnIntegers)
{
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_TRUE(command_until("play", QStringLiteral("Playing")));
    const std::size_t whole = expected[0].size() + expected[1].size();
    ASSERT_TRUE(wait_until([&] { return capture->size() > whole + track_rate * 6; }))
        << player.readAllStandardError().toStdString();
    const std::vector<unsigned char> bytes = capture->bytes();
    const std::string received(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "16-bit" : "24-bit");
        // Both full-scale ends are in the file.
        const std::string top = i == 0 ? std::string("\x00\xff\x7f", 3) : std::string("\xff\xff\x7f", 3);
        EXPECT_NE(expected[i].find(top), std::string::npos);
        EXPECT_NE(expected[i].find(std::string("\x00\x00\x80", 3)), std::string::npos);
        EXPECT_NE(received.find(expected[i]), std::string::npos);
    }
}

} // namespace
