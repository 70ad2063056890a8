#include "private_session.h"
#include "process_ending.h"

#include <QElapsedTimer>
#include <QThread>

namespace test_support {

namespace {

// Reads the first line the process prints, waiting up to `timeout_ms`.
QString first_line(QProcess& process, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!process.canReadLine() && timer.elapsed() < timeout_ms && process.state() == QProcess::Running)
        process.waitForReadyRead(200);
    return process.canReadLine() ? QString::fromUtf8(process.readLine()).trimmed() : QString();
}

// Whether a client gets onto `environment`'s display within `timeout_ms`.
bool display_answers(const QProcessEnvironment& environment, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        int status = -1;
        run_and_read(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-len"), QStringLiteral("0")},
            environment, &status, 5000);
        if (status == 0)
            return true;
        if (timer.elapsed() > timeout_ms)
            return false;
        QThread::msleep(100);
    }
}

} // namespace

Private_Display::Private_Display(bool window_manager)
{
    // Now and then a fresh server could not be reached, or openbox on it
    // never took charge: such a display is started again, up to 3 times.
    for (int attempt = 0; attempt < 3 && name.isEmpty(); ++attempt) {
        if (manager)
            end_process(*manager);
        if (server)
            end_process(*server);
        manager.reset();
        name = start_display(window_manager);
    }
}

QString Private_Display::start_display(bool window_manager)
{
    server = std::make_unique<QProcess>();
    // -displayfd picks a free display and prints its number. Its warnings
    // go nowhere: a pipe nobody drains would stop the server once full.
    server->setProcessChannelMode(QProcess::SeparateChannels);
    server->setStandardErrorFile(QProcess::nullDevice());
    server->start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server->waitForStarted(10000))
        return {};
    const QString number = first_line(*server, 30000);
    if (number.isEmpty())
        return {};
    const QString display = QStringLiteral(":") + number;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    if (!display_answers(environment, 10000))
        return {};
    if (!window_manager)
        return display;
    manager = std::make_unique<QProcess>();
    manager->setProcessEnvironment(environment);
    manager->setStandardOutputFile(QProcess::nullDevice());
    manager->setStandardErrorFile(QProcess::nullDevice());
    manager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!manager->waitForStarted(10000))
        return {};
    // The manager is in charge once it has announced itself on the root
    // window; it takes a fraction of a second.
    QElapsedTimer timer;
    timer.start();
    while (!run_and_read(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
        environment)
                .contains(QStringLiteral("window id"))) {
        if (timer.elapsed() > 15000 || manager->state() != QProcess::Running)
            return {};
        QThread::msleep(100);
    }
    return display;
}

Private_Display::~Private_Display()
{
    if (manager)
        end_process(*manager);
    if (server)
        end_process(*server);
}

Private_Bus::Private_Bus()
    : daemon(std::make_unique<QProcess>())
{
    daemon->start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1")});
    if (!daemon->waitForStarted(10000))
        return;
    bus_address = first_line(*daemon, 30000);
}

Private_Bus::~Private_Bus()
{
    end_process(*daemon);
}

QString run_and_read(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
    int* status, int timeout_ms)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A start that timed out ran nothing yet: on a loaded machine another
    // try is worth more than reading its silence as an answer.
    bool started = process.waitForStarted(10000);
    for (int tries = 1; !started && process.error() == QProcess::Timedout && tries < 3; ++tries) {
        end_process(process);
        process.start(program, arguments);
        started = process.waitForStarted(10000);
    }
    const bool finished = started && process.waitForFinished(timeout_ms);
    if (!finished) {
        end_process(process);
        if (status)
            *status = -1;
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    if (status)
        *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString reservation_holder(const QProcessEnvironment& environment, const QString& device)
{
    return run_and_read(QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
            QStringLiteral("--dest=org.freedesktop.ReserveDevice1.") + device,
            QStringLiteral("/org/freedesktop/ReserveDevice1/") + device,
            QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.freedesktop.ReserveDevice1"),
            QStringLiteral("string:ApplicationName")},
        environment)
        .section(QLatin1Char('"'), 1, 1);
}

QProcessEnvironment Private_Bus::environment() const
{
    QProcessEnvironment result = QProcessEnvironment::systemEnvironment();
    result.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_address);
    return result;
}

} // namespace test_support
