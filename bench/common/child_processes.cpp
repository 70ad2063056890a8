/*
 * Runs a benchmark's helper processes through QProcess. run_ok runs one command to its end and end
 * stops a running one. private_environment starts a session bus and builds an environment whose
 * home, config, cache and runtime folders lie under a root. Headless_Pipewire takes such an
 * environment, starts pipewire and then wireplumber, creates a null sink and waits until it is the
 * default; its destructor stops both. The caller keeps the bus process and ends it itself.
 */
#include "common/child_processes.h"

#include <filesystem>
#include <stdexcept>

bool run_ok(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
    QString* output)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // A caller that reads the answer judges it, errors included.
    if (output)
        process.setStandardErrorFile(QProcess::nullDevice());
    else
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // A timeout, a program that never started, a crash or a nonzero code all give false; output is
    // filled either way.
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return ok;
}

void end(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    // The process gets 10 s to end after the request, then is killed and waited on for up to 5 s
    // more.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QProcessEnvironment private_environment(const std::string& root, QProcess& bus)
{
    // --print-address=1 makes dbus-daemon write its address on standard output, and
    // waitForReadyRead waits for it; --nofork keeps the daemon the child that `bus` controls.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus.waitForStarted(10000) || !bus.waitForReadyRead(10000))
        throw std::runtime_error("no D-Bus session bus (dbus-daemon)");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(root + "/home"));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/home/.config"));
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(root + "/home/.cache"));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(root + "/runtime"));
    // Only the first line is read, and trimmed drops its newline; an empty result is checked by
    // measure_gapless_joins.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus.readLine()).trimmed());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // These are dropped so that child processes find PipeWire under the new XDG_RUNTIME_DIR rather
    // than where the caller's variables point.
    environment.remove("ALSA_CONFIG_PATH");
    environment.remove("PIPEWIRE_REMOTE");
    environment.remove("PIPEWIRE_RUNTIME_DIR");
    return environment;
}

Headless_Pipewire::Headless_Pipewire(QProcessEnvironment environment, const std::string& runtime_folder)
{
    // Only the server and manager lose the display variables; `environment` is a copy, so the
    // caller's stays whole.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    for (const auto& [process, program] : {std::pair{&server, "pipewire"}, std::pair{&manager, "wireplumber"}}) {
        process->setProcessEnvironment(environment);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QString::fromLatin1(program), QStringList());
        if (!process->waitForStarted(10000))
            throw std::runtime_error(std::string(program) + " did not start");
        // wireplumber starts only once the server's socket pipewire-0 exists in the runtime
        // folder.
        if (process == &server
            && !wait_for([&] { return std::filesystem::exists(runtime_folder + "/pipewire-0"); },
                std::chrono::seconds(30)))
            throw std::runtime_error("PipeWire did not start");
    }
    // pw-cli is retried every 50 ms for up to 30 s, since it fails until the server accepts
    // clients; object.linger keeps the node after pw-cli exits.
    const bool sink_made = wait_for([&] {
        return run_ok("pw-cli", {"create-node", "adapter",
            "{ factory.name=support.null-audio-sink node.name=bench-sink media.class=Audio/Sink "
            "object.linger=true audio.position=[ FL FR ] audio.rate=48000 }"}, environment);
    }, std::chrono::seconds(30));
    QString default_sink;
    // The sink counts only once pw-metadata names it as default; default_sink is overwritten on
    // each try.
    if (!sink_made || !wait_for([&] {
            return run_ok("pw-metadata", {"0", "default.audio.sink"}, environment, &default_sink)
                && default_sink.contains("bench-sink");
        }, std::chrono::seconds(30)))
        throw std::runtime_error("the null sink did not become the default");
}

Headless_Pipewire::~Headless_Pipewire()
{
    // The manager ends before the server it is connected to.
    end(manager);
    end(server);
}
