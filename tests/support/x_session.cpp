/*
 * Starts Xvfb, reads the display number it chose, then starts openbox on that display, and counts
 * as ready once openbox answers a desktop-count query. Pointer, keyboard and window lookups each
 * run a separate xdotool process against the display, and screenshots run FFmpeg. The destructor
 * ends the window manager before the X server.
 */
#include "x_session.h"
#include "process_ending.h"
#include "window_wait.h"

#include <QThread>

namespace test_support {

X_Session::X_Session(int width, int height) : screen_width(width), screen_height(height)
{
    // Xvfb picks a free display itself and writes its number to standard
    // output once it accepts connections. Its warnings (one batch per
    // keymap change xdotool makes) go nowhere: a pipe nobody drains would
    // stop the server once full.
    server.setStandardErrorFile(QProcess::nullDevice());
    // -displayfd 1 makes Xvfb print its display number on standard output.
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", QString("%1x%2x24").arg(width).arg(height),
        "-nolisten", "tcp"});
    if (!server.waitForStarted(10000))
        return;
    // Reads until a whole line is there, or until 10 s pass with no new data.
    while (!server.canReadLine() && server.waitForReadyRead(10000)) {
    }
    const QString number = QString::fromUtf8(server.readLine()).trimmed();
    // With no number, display_name stays empty and ready() stays false.
    if (number.isEmpty())
        return;
    display_name = ":" + number;

    // environment() relies on display_name, so openbox connects to the new server.
    window_manager.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    window_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    window_manager.setStandardOutputFile(QProcess::nullDevice());
    window_manager.start("openbox", {"--sm-disable"});
    if (!window_manager.waitForStarted(10000))
        return;
    // The desktop count is an EWMH property: it answers once openbox manages
    // the screen.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Up to 100 tries, each up to 2 s plus a 100 ms rest.
        if (!xdotool({"get_num_desktops"}, 2000).trimmed().isEmpty()) {
            started = true;
            return;
        }
        QThread::msleep(100);
    }
}

X_Session::~X_Session()
{
    end_process(window_manager);
    end_process(server);
}

QProcessEnvironment X_Session::environment(QProcessEnvironment base) const
{
    // With WAYLAND_DISPLAY gone, clients use the X server named by DISPLAY.
    base.insert("DISPLAY", display_name);
    base.remove("WAYLAND_DISPLAY");
    return base;
}

QString X_Session::xdotool(const QStringList& arguments, int timeout_ms) const
{
    QProcess process;
    process.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    process.start("xdotool", arguments);
    if (!process.waitForStarted(10000))
        return {};
    if (!process.waitForFinished(timeout_ms)) {
        // A timed-out xdotool is killed so it does not go on acting on the display.
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

void X_Session::click(int x, int y, int button) const
{
    xdotool({"mousemove", "--sync", QString::number(x), QString::number(y)});
    // A short rest lets the scene see the pointer arrive before the press.
    QThread::msleep(100);
    xdotool({"click", QString::number(button)});
}

void X_Session::type_text(const QString& text) const
{
    // At 20 ms per character, the 60 s limit allows about 3000 characters.
    xdotool({"type", "--delay", "20", text}, 60000);
}

void X_Session::key(const QString& name) const
{
    xdotool({"key", name});
}

unsigned long X_Session::wait_for_window(const QString& pattern, int timeout_s) const
{
    // Makes timeout_s × 5 tries, 200 ms apart plus each search's own time; with several matches
    // the last id listed is returned.
    for (int attempt = 0; attempt < timeout_s * 5; ++attempt) {
        const QStringList ids = xdotool({"search", "--onlyvisible", "--name", pattern}, 5000)
                                    .split('\n', Qt::SkipEmptyParts);
        if (!ids.isEmpty())
            return ids.last().toULong();
        QThread::msleep(200);
    }
    return 0;
}

QString X_Session::wait_for_window_of(qint64 pid, int timeout_s) const
{
    return QString::fromStdString(
        window_of_process(pid, environment(QProcessEnvironment::systemEnvironment()), timeout_s));
}

QImage X_Session::screenshot(const QString& path) const
{
    QProcess grabber;
    grabber.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Grabs one frame of the whole screen at the session's size; -y overwrites an existing file at
    // `path`.
    grabber.start("ffmpeg", {"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab",
        "-video_size", QString("%1x%2").arg(screen_width).arg(screen_height), "-i", display_name,
        "-frames:v", "1", path});
    if (!grabber.waitForStarted(10000) || !grabber.waitForFinished(30000) || grabber.exitCode() != 0)
        return {};
    // Converting to RGB32 gives every caller the same pixel format to compare.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

} // namespace test_support
