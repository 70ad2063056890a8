/*
 * Polls xdotool for the first visible window of a process, starting a fresh search every 200 ms
 * until one prints an id or the time runs out.
 */
#include "support/window_wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace test_support {

std::string window_of_process(qint64 pid, const QProcessEnvironment& environment, int timeout_s)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_s * 1000LL) {
        QProcess search;
        search.setProcessEnvironment(environment);
        search.start(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
        // Only a normal exit with code 0 counts; a search that finds nothing ends otherwise and is
        // simply retried.
        if (search.waitForFinished(5000) && search.exitStatus() == QProcess::NormalExit && search.exitCode() == 0) {
            const QString first = QString::fromUtf8(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
            if (!first.trimmed().isEmpty())
                return first.trimmed().toStdString();
        } else if (search.state() != QProcess::NotRunning) {
            // A search still running after 5 s is killed so it does not linger alongside the next
            // one.
            search.kill();
            search.waitForFinished(1000);
        }
        QThread::msleep(200);
    }
    return {};
}

} // namespace test_support
