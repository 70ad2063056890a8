/*
 * Starts a dbus-daemon on an abstract socket address built from this process's id, and points this
 * process and the programs a test starts at it. The constructor waits for the daemon to print its
 * address to learn that it listens, the destructor ends it, and name_owner asks the bus through
 * dbus-send.
 */
#include "fixed_address_bus.h"
#include "private_session.h"
#include "process_ending.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

namespace test_support {

Fixed_Address_Bus::Fixed_Address_Bus()
    : daemon(std::make_unique<QProcess>())
{
    // Set before the daemon starts, so the variable is in place even when the daemon never comes
    // up.
    use_in_this_process();
    daemon->setStandardErrorFile(QProcess::nullDevice());
    daemon->start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--address=") + address(), QStringLiteral("--print-address=1")});
    if (!daemon->waitForStarted(10000))
        return;
    // The daemon prints its address once it listens.
    QElapsedTimer timer;
    timer.start();
    // Polls in 200 ms steps for up to 30 seconds, and stops early once the daemon has exited.
    while (!daemon->canReadLine() && timer.elapsed() < 30000 && daemon->state() == QProcess::Running)
        daemon->waitForReadyRead(200);
    listening = daemon->canReadLine();
}

Fixed_Address_Bus::~Fixed_Address_Bus()
{
    end_process(*daemon);
}

QString Fixed_Address_Bus::address()
{
    // Abstract: nothing on disk to clean up, and gone with the daemon.
    return QStringLiteral("unix:abstract=ormelin-test-bus-") + QString::number(QCoreApplication::applicationPid());
}

void Fixed_Address_Bus::use_in_this_process()
{
    setenv("DBUS_SESSION_BUS_ADDRESS", address().toUtf8().constData(), 1);
}

QProcessEnvironment Fixed_Address_Bus::environment()
{
    QProcessEnvironment result = QProcessEnvironment::systemEnvironment();
    result.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address());
    return result;
}

QString name_owner(const QProcessEnvironment& environment, const QString& name)
{
    // The reply line reads like string ":1.5"; the text between the first two quotes is the owner,
    // and output without quotes gives an empty string.
    return run_and_read(QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.GetNameOwner"),
            QStringLiteral("string:") + name},
        environment)
        .section(QLatin1Char('"'), 1, 1);
}

} // namespace test_support
