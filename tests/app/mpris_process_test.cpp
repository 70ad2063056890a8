// The player itself on a session bus, and without one.
#include "app/mpris_service.h"
#include "support/audio_fixtures.h"
#include "support/process_ending.h"
#include "support/private_session.h"
#include "support/temp_folder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using test_support::Private_Bus;
using test_support::Private_Display;
using test_support::Temp_Folder;

// The binary is found through ORMELIN_BINARY_DIR in the test's own environment.
QString player_path()
{
    return qEnvironmentVariable("ORMELIN_BINARY_DIR") + QStringLiteral("/ormelin");
}

// The X display and session bus come from the caller, and xcb is forced so the player opens on the
// private display. The temp folder is the working directory, so each test's files there are what
// the player sees.
void start_player(QProcess& player, const Temp_Folder& folder, const QString& display, const QString& bus_address)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", display);
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus_address);
    player.setProcessEnvironment(environment);
    player.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    player.start(player_path(), QStringList());
}

// The loop polls the bus name until it appears, at most 60 s, stopping early if the process has
// died. waitForFinished(100) serves both as a pause and as a way to notice an early exit.
TEST(Mpris_Process, player_takes_its_name_on_the_bus_and_quits_when_asked)
{
    Private_Display display(false);
    ASSERT_TRUE(display.ready());
    Private_Bus bus;
    ASSERT_TRUE(bus.ready());
    Temp_Folder folder;
    QProcess player;
    start_player(player, folder, display.display(), bus.address());
    ASSERT_TRUE(player.waitForStarted(10000));

    // A named connection is used so it can be closed by that name at the end and the name reused
    // by later tests.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    QElapsedTimer timer;
    timer.start();
    while (!client.interface()->isServiceRegistered(Mpris_Service::bus_name()).value() && timer.elapsed() < 60000
        && player.state() == QProcess::Running)
        player.waitForFinished(100);
    ASSERT_TRUE(client.interface()->isServiceRegistered(Mpris_Service::bus_name()).value())
        << player.readAllStandardError().toStdString();

    // The reply is not checked: only the process ending normally with code 0 shows that Quit
    // worked.
    client.call(QDBusMessage::createMethodCall(Mpris_Service::bus_name(), Mpris_Service::object_path(),
                    QStringLiteral("org.mpris.MediaPlayer2"), QStringLiteral("Quit")),
        QDBus::Block, 20000);
    const bool ended = player.waitForFinished(60000);
    EXPECT_TRUE(ended);
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0) << player.readAllStandardError().toStdString();
    test_support::end_process(player);
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

TEST(Mpris_Process, without_a_bus_the_player_says_so_once_and_runs)
{
    Private_Display display(false);
    ASSERT_TRUE(display.ready());
    Temp_Folder folder;
    QProcess player;
    // The address names a socket file in the temp folder that is never created, so the player
    // cannot reach a session bus.
    start_player(player, folder, display.display(), "unix:path=" + QString::fromStdString(folder.file("no-bus")));
    ASSERT_TRUE(player.waitForStarted(10000));
    QString errors;
    QElapsedTimer timer;
    timer.start();
    // Standard error is gathered in 200 ms reads until "D-Bus" appears, 60 s pass or the process
    // stops.
    while (!errors.contains("D-Bus") && timer.elapsed() < 60000 && player.state() == QProcess::Running) {
        player.waitForReadyRead(200);
        errors += QString::fromUtf8(player.readAllStandardError());
    }
    // Give a repeated line the chance to show, then check the player is
    // still up.
    player.waitForFinished(1000);
    errors += QString::fromUtf8(player.readAllStandardError());
    EXPECT_EQ(player.state(), QProcess::Running) << errors.toStdString();
    // Both counts must be exactly one: the player reports the missing bus once, not on every
    // retry.
    EXPECT_EQ(errors.count("D-Bus"), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("no D-Bus session bus"), 1) << errors.toStdString();
    test_support::end_process(player);
}

// What a desktop panel shows, read with playerctl as a panel would.
TEST(Mpris_Process, a_panel_reads_the_track_tags_its_file_and_the_loop_status)
{
    Private_Display display(false);
    ASSERT_TRUE(display.ready());
    Private_Bus bus;
    ASSERT_TRUE(bus.ready());
    Temp_Folder folder;
    // A folder name that is not UTF-8 (byte E9 alone).
    const std::string track_path = folder.file("music/Caf\xE9/03 Song.flac");
    // A 5 s file is enough for the metadata to load; no playback is checked.
    test_support::Audio_Spec spec;
    spec.seconds = 5.0;
    spec.tags = {{"ARTIST", "Singer"}, {"ALBUM_ARTIST", "Band"}, {"ALBUM", "Album"}, {"TITLE", "Song"},
        {"TRACK", "3"}, {"DISC", "2"}, {"DATE", "1999-05-01"}};
    // ffmpeg is given a UTF-8 name; the file is moved into place by bytes.
    test_support::make_audio_file(folder.file("song.flac"), spec);
    // Directory creation and rename work on the raw byte string, so the E9 byte reaches the file
    // system unchanged.
    std::filesystem::create_directories(std::filesystem::path(track_path).parent_path());
    std::filesystem::rename(folder.file("song.flac"), track_path);
    // The settings file names the music folder as the library, so the player finds this one track
    // at start.
    test_support::write_file(folder.file("Settings.dat"), "Library Directory\n" + folder.file("music") + "/\n");
    // Whatever the player sends to the sound card is discarded.
    test_support::write_file(folder.file("home/.asoundrc"), "pcm.!default { type null }\n");

    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", display.display());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // HOME points into the temp folder so the .asoundrc written above is the user config read.
    // ALSA_CONFIG_PATH is removed so an inherited value cannot override the usual config lookup.
    environment.insert("HOME", QString::fromStdString(folder.file("home")));
    environment.remove("ALSA_CONFIG_PATH");
    player.setProcessEnvironment(environment);
    player.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    player.start(player_path(), QStringList());
    ASSERT_TRUE(player.waitForStarted(10000));

    // playerctl targets the player by the part of its bus name after org.mpris.MediaPlayer2.
    const QStringList target = {QStringLiteral("--player=ormelin3")};
    // The optional status receives playerctl's exit status. Output is trimmed of its trailing
    // newline before comparison.
    auto playerctl = [&](const QStringList& arguments, int* status = nullptr) {
        return test_support::run_and_read(QStringLiteral("playerctl"), target + arguments, environment, status).trimmed();
    };
    QElapsedTimer timer;
    timer.start();
    // The title reads "Song" only once the library is scanned and the track loaded, so this polls
    // every 200 ms for up to 60 s.
    while (playerctl({"metadata", "xesam:title"}) != "Song" && timer.elapsed() < 60000
        && player.state() == QProcess::Running)
        player.waitForFinished(200);
    ASSERT_EQ(playerctl({"metadata", "xesam:title"}), "Song") << player.readAllStandardError().toStdString();

    // The expected URL is built from the raw path bytes, percent-encoding everything but "/", so
    // E9 becomes %E9 and the space %20.
    const QString expected_url = "file://" + QString::fromLatin1(QByteArray::fromStdString(track_path).toPercentEncoding("/"));
    // The DATE tag 1999-05-01 is expected as 1999-01-01: only the year reaches the desktop.
    EXPECT_EQ(playerctl({"metadata", "--format",
                  "{{xesam:trackNumber}}|{{xesam:discNumber}}|{{xesam:albumArtist}}|{{xesam:contentCreated}}"}),
        "3|2|Band|1999-01-01T00:00:00Z");
    EXPECT_EQ(playerctl({"metadata", "xesam:url"}), expected_url);
    EXPECT_TRUE(expected_url.contains("/Caf%E9/03%20Song.flac")) << expected_url.toStdString();

    EXPECT_EQ(playerctl({"loop"}), "Playlist");
    // The queue always repeats: a panel cannot switch that off.
    int status = 0;
    // The exit status is collected but not asserted; only the loop status read afterwards matters.
    playerctl({"loop", "None"}, &status);
    EXPECT_EQ(playerctl({"loop"}), "Playlist");

    test_support::end_process(player);
}

} // namespace
