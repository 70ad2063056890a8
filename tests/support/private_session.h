#pragma once
// Private desktop services for process tests, each started by the test and
// ended with it: an X server of its own (so tests running side by side
// never share a screen or a window manager) and a D-Bus session bus.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <memory>

namespace test_support {

// Xvfb on a free display number, optionally with openbox managing it.
class Private_Display {
public:
    explicit Private_Display(bool window_manager);
    ~Private_Display();
    Private_Display(const Private_Display&) = delete;
    Private_Display& operator=(const Private_Display&) = delete;

    bool ready() const { return !name.isEmpty(); }
    // ":N"
    const QString& display() const { return name; }

private:
    // Starts the server (and the manager); its name, or empty when either
    // did not come up.
    QString start_display(bool window_manager);

    std::unique_ptr<QProcess> server;
    std::unique_ptr<QProcess> manager;
    QString name;
};

// A dbus-daemon with a session configuration.
class Private_Bus {
public:
    Private_Bus();
    ~Private_Bus();
    Private_Bus(const Private_Bus&) = delete;
    Private_Bus& operator=(const Private_Bus&) = delete;

    bool ready() const { return !bus_address.isEmpty(); }
    const QString& address() const { return bus_address; }
    // This process's environment with the session bus pointed here, for
    // the programs a test starts on it.
    QProcessEnvironment environment() const;

private:
    std::unique_ptr<QProcess> daemon;
    QString bus_address;
};

// Runs `program` with `arguments` to its end (at most `timeout_ms`) and
// returns its standard output; the exit status goes to `status`.
QString run_and_read(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
    int* status = nullptr, int timeout_ms = 30000);

// The ApplicationName that the holder of the sound card `device` (as
// "Audio0") tells on the session bus of `environment`; empty when the name
// is free.
QString reservation_holder(const QProcessEnvironment& environment, const QString& device = QStringLiteral("Audio0"));

} // namespace test_support
