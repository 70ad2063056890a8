#pragma once
// The helper programs a benchmark runs: one-shot commands, a private
// session bus, and a headless PipeWire server of its own.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <string>
#include <thread>

// Runs `program` to its end; true when it exited with 0. With `output`,
// its standard output is kept there and its errors are dropped (the caller
// judges the answer); without, its errors go to ours.
bool run_ok(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
    QString* output = nullptr);

template <typename Condition>
bool wait_for(Condition done, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Asks `process` to end, then makes it.
void end(QProcess& process);

// The environment of a private desktop session under `root` (its home and
// runtime folders), with a session bus of its own that `bus` runs.
QProcessEnvironment private_environment(const std::string& root, QProcess& bus);

// A PipeWire server with WirePlumber and one null sink, the default, in the
// runtime folder and on the session bus of `environment`.
class Headless_Pipewire {
public:
    Headless_Pipewire(QProcessEnvironment environment, const std::string& runtime_folder);
    ~Headless_Pipewire();

private:
    QProcess server;
    QProcess manager;
};
