/*
 * Runs a private PipeWire audio stack for tests and queries it through PipeWire's command-line
 * tools. The constructor first creates runtime and home folders inside a temporary root and writes
 * an .asoundrc. It then starts a private bus, pipewire and wireplumber in that order, creates a
 * null sink and waits for it to become the default, keeping the first failure as text. Every tool
 * call goes through run with environment(), so it reaches only this server. Sink_Recorder captures
 * a sink's monitor into a WAV file, and read_float_wav reads the samples back.
 */
#include "sound_server.h"
#include "process_ending.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/prctl.h>

namespace test_support {

namespace {

// Bound for each wait on a daemon, sink, link or default to appear, and for freeze and thaw to see
// the process state change.
constexpr int start_timeout_ms = 30000;

// Polls `done` every 50 ms until it holds or the time is up.
template <typename Condition>
bool wait_until(Condition done, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true at once,
    // even with a zero timeout.
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

QString quoted(const QString& text)
{
    // Builds the quoted JSON value that wait_for_node looks for, e.g. "test-sink" in "node.name":
    // "test-sink".
    return QStringLiteral("\"") + text + QStringLiteral("\"");
}

// A daemon that dies with the test, even one left frozen when a crash or
// the test's time limit ended it.
class Daemon_Process final : public QProcess {
protected:
    // Runs in the child between fork and exec. The kernel then sends SIGKILL when the starting
    // thread ends, and SIGKILL also ends a process held by SIGSTOP.
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

// The state letter of /proc/<pid>/stat: 'T' while stopped by a signal.
char process_state(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name before it is in parentheses and may hold any character.
    const std::size_t name_end = line.rfind(')');
    // The last ')' closes the name, one space follows, then the state. In "812 (a) b) T 1 ..." the
    // letter is 'T'. A missing or short file gives '?', which counts as not stopped.
    return name_end != std::string::npos && name_end + 2 < line.size() ? line[name_end + 2] : '?';
}

void signal_and_wait(QProcess* process, int signal_number, bool stopped)
{
    // Null or already ended processes are skipped, so freeze and thaw after kill_server do
    // nothing.
    if (!process || process->state() != QProcess::Running)
        return;
    const qint64 pid = process->processId();
    ::kill(static_cast<pid_t>(pid), signal_number);
    // Waits for 'T' after SIGSTOP and for any other letter after SIGCONT. The result is ignored,
    // so after the timeout the call returns anyway.
    wait_until([&] { return (process_state(pid) == 'T') == stopped; }, start_timeout_ms);
}

} // namespace

Sound_Server::Sound_Server(int sink_rate)
{
    runtime_folder = root.path() / "runtime";
    home_folder = root.path() / "home";
    std::filesystem::create_directories(runtime_folder);
    std::filesystem::create_directories(home_folder);
    // Mode 0700: only the owner may enter the runtime folder that holds the server's socket.
    std::filesystem::permissions(runtime_folder, std::filesystem::perms::owner_all);
    // With empty text this writes only the default lines that send ALSA's default PCM and control
    // to PipeWire.
    add_alsa_configuration({});
    // Each later step runs only while failure is still empty, so failure keeps the first error and
    // ready() reports it.
    failure = start();
    if (failure.isEmpty() && !add_sink(QStringLiteral("test-sink"), sink_rate))
        failure = QStringLiteral("the null sink did not appear");
    // Creating the sink does not make it the default; the session manager chooses it, so this
    // polls until it has.
    if (failure.isEmpty() && !wait_until([this] { return is_default(QStringLiteral("test-sink")); }, start_timeout_ms))
        failure = QStringLiteral("the session manager did not make the null sink the default");
}

Sound_Server::~Sound_Server()
{
    // Members are destroyed in reverse order after this, so the daemons die here before the bus
    // and the temporary root go.
    kill_server();
}

QString Sound_Server::start()
{
    // Checking all four tools first gives a named reason for a missing one instead of a later
    // timeout.
    for (const char* program : {"pipewire", "wireplumber", "pw-cli", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QString::fromLatin1(program));
    }
    bus = std::make_unique<Private_Bus>();
    if (!bus->ready())
        return QStringLiteral("no private D-Bus session bus");
    // pipewire comes first because wireplumber and pw-cli connect through its socket in the
    // runtime folder.
    server = start_daemon(QStringLiteral("pipewire"));
    const auto socket = runtime_folder / "pipewire-0";
    // The wait also ends if pipewire exits. The second state check tells that crash apart from the
    // socket appearing, and the crash's standard error is returned.
    if (!wait_until([&] { return std::filesystem::exists(socket) || server->state() != QProcess::Running; },
            start_timeout_ms)
        || server->state() != QProcess::Running)
        return QStringLiteral("pipewire did not start: ") + QString::fromUtf8(server->readAllStandardError());
    manager = start_daemon(QStringLiteral("wireplumber"));
    // The session manager has started when it is listed as a client.
    if (!wait_until([this] { return run(QStringLiteral("pw-cli"), {QStringLiteral("ls"), QStringLiteral("Client")})
                                        .contains(QStringLiteral("WirePlumber")); },
            start_timeout_ms))
        return QStringLiteral("wireplumber did not start");
    // An empty text means every daemon is up.
    return {};
}

std::unique_ptr<QProcess> Sound_Server::start_daemon(const QString& program)
{
    std::unique_ptr<QProcess> process = std::make_unique<Daemon_Process>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Only standard output is discarded; standard error stays in a pipe so start() can quote it
    // after a crash.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(program, QStringList());
    // The result is ignored: a daemon that failed to start shows up as not Running in start()'s
    // waits.
    process->waitForStarted(10000);
    return process;
}

QProcessEnvironment Sound_Server::environment() const
{
    // Starts from this process's own environment, so PATH and the like carry over.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_folder.string()));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home_folder.string()));
    // Dropping these leaves ALSA and PipeWire clients with only the XDG_RUNTIME_DIR and HOME set
    // here, so they find this server and its .asoundrc.
    environment.remove(QStringLiteral("ALSA_CONFIG_PATH"));
    environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    environment.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
    // No desktop of its own: the session manager must not look for one.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Before start() has made the bus, any inherited bus address is left as it is.
    if (bus)
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    return environment;
}

void Sound_Server::enter() const
{
    // Changes this process's environment for clients created afterwards; nothing here restores the
    // old values.
    setenv("XDG_RUNTIME_DIR", runtime_folder.c_str(), 1);
    setenv("HOME", home_folder.c_str(), 1);
    unsetenv("PIPEWIRE_REMOTE");
    unsetenv("PIPEWIRE_RUNTIME_DIR");
    if (bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8().constData(), 1);
}

void Sound_Server::add_alsa_configuration(const std::string& text)
{
    // The first call, the constructor's with empty text, seeds the default lines; later calls
    // append after them.
    if (alsa_text.empty())
        alsa_text = "pcm.!default { type pipewire }\nctl.!default { type pipewire }\n";
    alsa_text += text;
    // The file is rewritten whole each time, so it always holds everything added so far.
    std::ofstream(home_folder / ".asoundrc", std::ios::trunc) << alsa_text;
}

bool Sound_Server::add_sink(const QString& name, int rate)
{
    // object.linger keeps the node after the pw-cli that created it exits; the sink has two
    // channels at `rate` Hz.
    const QString properties = QStringLiteral(
        "{ factory.name=support.null-audio-sink node.name=%1 media.class=Audio/Sink object.linger=true "
        "audio.position=[ FL FR ] audio.rate=%2 monitor.channel-volumes=true }")
                                   .arg(name)
                                   .arg(rate);
    // Starts at -1 so that, unless run reports exit code 0, the sink counts as not added.
    int status = -1;
    run(QStringLiteral("pw-cli"), {QStringLiteral("create-node"), QStringLiteral("adapter"), properties}, &status);
    // Success also needs the node in pw-dump, e.g. "node.name": "test-sink".
    return status == 0 && wait_for_node(QStringLiteral("\"node.name\": ") + quoted(name));
}

bool Sound_Server::make_default(const QString& name)
{
    int status = -1;
    // Writes the configured default in metadata object 0. is_default reads default.audio.sink
    // instead, so the wait lasts until the session manager has acted on this choice.
    run(QStringLiteral("pw-metadata"),
        {QStringLiteral("0"), QStringLiteral("default.configured.audio.sink"),
            QStringLiteral("{ \"name\": \"%1\" }").arg(name), QStringLiteral("Spa:String:JSON")},
        &status);
    return status == 0 && wait_until([&] { return is_default(name); }, start_timeout_ms);
}

bool Sound_Server::is_default(const QString& name) const
{
    // Matches the value with no space after the colon, e.g. "name":"test-sink".
    return run(QStringLiteral("pw-metadata"), {QStringLiteral("0"), QStringLiteral("default.audio.sink")})
        .contains(QStringLiteral("\"name\":\"%1\"").arg(name));
}

QString Sound_Server::nodes() const
{
    // --no-colors keeps terminal escape codes out of the text that callers search.
    return run(QStringLiteral("pw-dump"), {QStringLiteral("--no-colors")});
}

bool Sound_Server::wait_for_node(const QString& pattern, int timeout_ms) const
{
    // Runs a full pw-dump on each 50 ms poll.
    return wait_until([&] { return nodes().contains(pattern); }, timeout_ms);
}

QString Sound_Server::sink_of(const QString& application) const
{
    // pw-link prints blocks: an output port line followed by "|-> input".
    const QString links = run(QStringLiteral("pw-link"), {QStringLiteral("--links")});
    // Holds the most recent output-port line, the one the "|->" lines below it belong to.
    QString current;
    for (const QString& line : links.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.isEmpty())
            continue;
        // For "app:output_FL" followed by "|-> test-sink:playback_FL" the result is "test-sink".
        // The ':' check keeps "app" from matching "app2:...", and "|<-" lines are passed over. The
        // first match wins.
        if (!text.startsWith(QStringLiteral("|")))
            current = text;
        else if (text.startsWith(QStringLiteral("|->")) && current.startsWith(application + QLatin1Char(':')))
            return text.mid(3).trimmed().section(QLatin1Char(':'), 0, 0);
    }
    return {};
}

void Sound_Server::kill_server()
{
    // The manager dies before the server; SIGKILL also ends a process stopped by freeze().
    for (auto* process : {manager.get(), server.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
            process->waitForFinished(10000);
        }
    }
    // Null pointers make later freeze, thaw and kill_server calls do nothing; nothing restarts the
    // daemons.
    manager.reset();
    server.reset();
}

void Sound_Server::freeze()
{
    // The manager stops first and thaw resumes in reverse order, server first.
    signal_and_wait(manager.get(), SIGSTOP, true);
    signal_and_wait(server.get(), SIGSTOP, true);
}

void Sound_Server::thaw()
{
    signal_and_wait(server.get(), SIGCONT, false);
    signal_and_wait(manager.get(), SIGCONT, false);
}

QString Sound_Server::run(const QString& program, const QStringList& arguments, int* status) const
{
    // Every tool gets environment(), so it talks only to this private server and bus.
    return run_and_read(program, arguments, environment(), status);
}

Sink_Recorder::Sink_Recorder(const Sound_Server& server, const QString& sink, const std::string& wav_path, int rate)
    : recorder(std::make_unique<QProcess>())
{
    recorder->setProcessEnvironment(server.environment());
    recorder->setStandardOutputFile(QProcess::nullDevice());
    // stream.capture.sink=true makes pw-record capture the sink's monitor; f32 stereo at `rate` is
    // the layout read_float_wav expects.
    recorder->start(QStringLiteral("pw-record"),
        {QStringLiteral("--target"), sink, QStringLiteral("-P"), QStringLiteral("{ stream.capture.sink=true }"),
            QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--channels"), QStringLiteral("2"),
            QStringLiteral("--format"), QStringLiteral("f32"), QString::fromStdString(wav_path)});
    recorder->waitForStarted(10000);
    // Recording has begun once its stream is linked to the sink's monitor.
    wait_until([&] {
        return server.run(QStringLiteral("pw-link"), {QStringLiteral("--links")}).contains(QStringLiteral("pw-record"));
    }, start_timeout_ms);
}

Sink_Recorder::~Sink_Recorder()
{
    finish();
}

bool Sink_Recorder::running() const
{
    return recorder && recorder->state() == QProcess::Running;
}

void Sink_Recorder::finish()
{
    // A recorder that has already exited is skipped, so the destructor after finish() does nothing
    // more.
    if (running())
        end_process(*recorder);
}

std::vector<float> read_float_wav(const std::string& path, int* rate)
{
    std::vector<float> samples;
    std::ifstream in(path, std::ios::binary);
    char riff[12];
    // The 12-byte RIFF header must read "RIFF", a size, then "WAVE"; otherwise the result is
    // empty.
    if (!in.read(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return samples;
    char header[8];
    while (in.read(header, 8)) {
        uint32_t size = 0;
        // Each chunk starts with a four-letter id and a 32-bit size, copied in host byte order.
        std::memcpy(&size, header + 4, 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            std::vector<char> fmt(size);
            in.read(fmt.data(), size);
            // Bytes 4 to 7 of the fmt chunk hold the sample rate. Only the rate is read; the
            // samples are taken as 32-bit floats.
            if (rate && size >= 8)
                std::memcpy(rate, fmt.data() + 4, 4);
        } else if (std::memcmp(header, "data", 4) == 0) {
            // A recording ended abruptly may leave the size unwritten.
            const std::streampos start = in.tellg();
            in.seekg(0, std::ios::end);
            const auto available = static_cast<uint64_t>(in.tellg() - start);
            // A size of 0 or one past the file's end falls back to what is there. For example,
            // size 0 with 96000 bytes left gives 24000 floats, or 12000 stereo frames.
            const uint64_t bytes = size == 0 || size > available ? available : size;
            in.seekg(start);
            // A trailing partial float is dropped.
            samples.resize(static_cast<std::size_t>(bytes / sizeof(float)));
            in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
            return samples;
        } else {
            // Chunks are padded to even length, so a 7-byte chunk skips 8 bytes.
            in.seekg(size + (size & 1u), std::ios::cur);
        }
    }
    // A file without a data chunk gives no samples.
    return samples;
}

} // namespace test_support
