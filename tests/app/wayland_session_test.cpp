// The player on a Wayland compositor (weston, headless) through Qt's
// Wayland platform plugin: it starts, shows its scene without a warning,
// answers on the bus and ends with code 0 when asked to quit.
#include "app/mpris_service.h"
#include "support/process_ending.h"
#include "support/private_session.h"
#include "support/temp_folder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

using test_support::Private_Bus;
using test_support::Temp_Folder;

// The limit on every wait for the compositor or the player to reach a state.
constexpr int patience_ms = 60000;

TEST(Wayland_Session, player_runs_on_a_wayland_compositor_and_quits_cleanly)
{
    Temp_Folder runtime;
    // A runtime directory is expected to be accessible to its owner only.
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.path().string()));
    // Without DISPLAY the player cannot end up on an X server instead of the compositor.
    environment.remove("DISPLAY");

    QProcess compositor;
    compositor.setProcessEnvironment(environment);
    // --idle-time=0 stops weston from idling the output while the test runs.
    compositor.start("weston", {"--backend=headless-backend.so", "--socket=ormelin-test", "--width=1920",
                                   "--height=1080", "--idle-time=0"});
    ASSERT_TRUE(compositor.waitForStarted(10000));
    const std::filesystem::path socket = runtime.path() / "ormelin-test";
    QElapsedTimer timer;
    timer.start();
    // Polls every 100 ms until the socket appears, the limit runs out or weston ends.
    while (!std::filesystem::exists(socket) && timer.elapsed() < patience_ms && compositor.state() == QProcess::Running)
        QThread::msleep(100);
    ASSERT_TRUE(std::filesystem::exists(socket)) << compositor.readAllStandardError().toStdString();

    // A private bus keeps the player's well-known name apart from any desktop session.
    Private_Bus bus;
    ASSERT_TRUE(bus.ready());
    Temp_Folder folder;
    QProcess player;
    environment.insert("WAYLAND_DISPLAY", "ormelin-test");
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    player.setProcessEnvironment(environment);
    player.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    player.start(qEnvironmentVariable("ORMELIN_BINARY_DIR") + "/ormelin", QStringList());
    ASSERT_TRUE(player.waitForStarted(10000));

    // The connection name is reused by disconnectFromBus at the end.
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "wayland-client");
    ASSERT_TRUE(client.isConnected());
    timer.restart();
    while (!client.interface()->isServiceRegistered(Mpris_Service::bus_name()).value() && timer.elapsed() < patience_ms
        && player.state() == QProcess::Running)
        player.waitForFinished(100);
    ASSERT_EQ(player.state(), QProcess::Running) << player.readAllStandardError().toStdString();
    // Let the scene load and draw before asking the player to quit.
    player.waitForFinished(2000);
    // Blocks for up to 20 s on the MPRIS Quit call, which is what should end the player with code
    // 0.
    client.call(QDBusMessage::createMethodCall(Mpris_Service::bus_name(), Mpris_Service::object_path(),
                    "org.mpris.MediaPlayer2", "Quit"),
        QDBus::Block, 20000);
    EXPECT_TRUE(player.waitForFinished(patience_ms));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
    const QString errors = QString::fromUtf8(player.readAllStandardError());
    // Case-insensitive, so "QML" and "Wayland" in any spelling count as warnings.
    EXPECT_FALSE(errors.contains("qml", Qt::CaseInsensitive)) << errors.toStdString();
    EXPECT_FALSE(errors.contains("wayland", Qt::CaseInsensitive)) << errors.toStdString();
    // The player is ended first, then the bus connection is closed, and the compositor it drew on
    // goes last.
    test_support::end_process(player);
    QDBusConnection::disconnectFromBus("wayland-client");
    test_support::end_process(compositor);
}

} // namespace
