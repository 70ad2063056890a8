#pragma once
// A session bus for tests of code that reaches it through libdbus.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <memory>

namespace test_support {

// A dbus-daemon at this process's one test-bus address, which the
// constructor also makes this process's session bus. libdbus reads
// DBUS_SESSION_BUS_ADDRESS once per process and keeps it, so every bus a
// process starts (the next test of the binary, a test run again with
// --gtest_repeat) must listen where the first one did. While none runs,
// the address refuses connections: a process without a session bus.
class Fixed_Address_Bus {
public:
    Fixed_Address_Bus();
    ~Fixed_Address_Bus();
    Fixed_Address_Bus(const Fixed_Address_Bus&) = delete;
    Fixed_Address_Bus& operator=(const Fixed_Address_Bus&) = delete;

    bool ready() const { return listening; }
    static QString address();
    // Points this process's session bus at the address, whether a bus runs
    // there or not.
    static void use_in_this_process();
    // This process's environment with the session bus pointed there, for
    // the programs a test starts on it.
    static QProcessEnvironment environment();

private:
    std::unique_ptr<QProcess> daemon;
    bool listening = false;
};

// The unique name (":1.N") of the connection that owns `name` on the
// session bus of `environment`; empty when none does.
QString name_owner(const QProcessEnvironment& environment, const QString& name);

} // namespace test_support
