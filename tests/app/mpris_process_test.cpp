// The player itself on a session bus, and without one.
#include "app/mpris_service.h"
#include "support/process_ending.h"
#include "support/private_session.h"
#include "support/temp_folder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

using test_support::Private_Bus;
using test_support::Private_Display;
using test_support::Temp_Folder;

QString player_path()
{
    return qEnvironmentVariable("ORMELIN_BINARY_DIR") + QStringLiteral("/ormelin");
}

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

    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    QElapsedTimer timer;
    timer.start();
    while (!client.interface()->isServiceRegistered(Mpris_Service::bus_name()).value() && timer.elapsed() < 60000
        && player.state() == QProcess::Running)
        player.waitForFinished(100);
    ASSERT_TRUE(client.interface()->isServiceRegistered(Mpris_Service::bus_name()).value())
        << player.readAllStandardError().toStdString();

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
    start_player(player, folder, display.display(), "unix:path=" + QString::fromStdString(folder.file("no-bus")));
    ASSERT_TRUE(player.waitForStarted(10000));
    QString errors;
    QElapsedTimer timer;
    timer.start();
    while (!errors.contains("D-Bus") && timer.elapsed() < 60000 && player.state() == QProcess::Running) {
        player.waitForReadyRead(200);
        errors += QString::fromUtf8(player.readAllStandardError());
    }
    // Give a repeated line the chance to show, then check the player is
    // still up.
    player.waitForFinished(1000);
    errors += QString::fromUtf8(player.readAllStandardError());
    EXPECT_EQ(player.state(), QProcess::Running) << errors.toStdString();
    EXPECT_EQ(errors.count("D-Bus"), 1) << errors.toStdString();
    EXPECT_EQ(errors.count("no D-Bus session bus"), 1) << errors.toStdString();
    test_support::end_process(player);
}

} // namespace
