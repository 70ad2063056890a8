#pragma once
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace test_support {

// A private X server with a small window manager, for tests that drive the
// real player as a person would: pointer and keyboard through xdotool,
// screenshots through FFmpeg's X11 grabber.
class X_Session {
public:
    X_Session(int width, int height);
    ~X_Session();
    X_Session(const X_Session&) = delete;
    X_Session& operator=(const X_Session&) = delete;

    // False when Xvfb or openbox could not be started (not installed).
    bool ready() const { return started; }
    const QString& display() const { return display_name; }
    // `base` with DISPLAY pointing at this server.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // Runs xdotool; returns its standard output, or an empty text when it
    // failed or took longer than `timeout_ms`.
    QString xdotool(const QStringList& arguments, int timeout_ms = 20000) const;
    void click(int x, int y, int button = 1) const;
    void type_text(const QString& text) const;
    void key(const QString& name) const;
    // Waits for a visible window whose name matches `pattern`; 0 when none.
    unsigned long wait_for_window(const QString& pattern, int timeout_s = 20) const;
    // The same for a visible window of process `pid`; empty when none came.
    QString wait_for_window_of(qint64 pid, int timeout_s = 30) const;

    // Saves the whole screen as PNG at `path` and returns it as an image
    // (null when the grab failed).
    QImage screenshot(const QString& path) const;

private:
    bool started = false;
    int screen_width;
    int screen_height;
    QString display_name;
    QProcess server;
    QProcess window_manager;
};

} // namespace test_support
