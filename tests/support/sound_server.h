#pragma once
// A desktop sound server of the test's own: a private D-Bus session bus,
// PipeWire and WirePlumber in a fresh XDG_RUNTIME_DIR, and null sinks to
// play into. Nothing here touches the machine's own sound set-up: the
// player reaches the server through an .asoundrc in the test's HOME only.
// The daemons die with the thread that started them, so make it on a thread
// that outlives it (the test's main thread).
#include "private_session.h"
#include "temp_folder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <memory>
#include <string>

namespace test_support {

class Sound_Server {
public:
    // Starts the bus, the server and the session manager, and one null sink
    // named "test-sink" at `sink_rate` Hz that becomes the default.
    explicit Sound_Server(int sink_rate = 48000);
    ~Sound_Server();
    Sound_Server(const Sound_Server&) = delete;
    Sound_Server& operator=(const Sound_Server&) = delete;

    // False (with why() telling) when PipeWire could not be started here.
    bool ready() const { return failure.isEmpty(); }
    const QString& why() const { return failure; }

    // For child processes: the private bus, runtime folder and HOME.
    QProcessEnvironment environment() const;
    // Points this process's own PipeWire and D-Bus clients at the server.
    void enter() const;
    const std::filesystem::path& home() const { return home_folder; }
    // Adds text to the HOME's .asoundrc (after the default PCM).
    void add_alsa_configuration(const std::string& text);

    bool add_sink(const QString& name, int rate);
    // Makes `name` the default sink, as a user choosing an output does.
    bool make_default(const QString& name);
    // True once `name` is the sink the session manager plays to.
    bool is_default(const QString& name) const;
    // Waits until an object whose properties match `pattern` (a line of
    // pw-dump's JSON, e.g. "application.name": "Ormelin 3") exists.
    bool wait_for_node(const QString& pattern, int timeout_ms = 30000) const;
    // Every object with its properties, as pw-dump prints them.
    QString nodes() const;
    // Which sink a playback stream whose application.name is `application` is
    // linked to; empty when none.
    QString sink_of(const QString& application) const;

    // Ends the server (and its session manager) at once, as a crash would.
    void kill_server();
    // Stops the server and its session manager (SIGSTOP), as a hung server
    // would; returns once both are stopped.
    void freeze();
    // Lets every frozen process run on (SIGCONT); returns once they run.
    // kill_server and the destructor end frozen processes too.
    void thaw();

    QString run(const QString& program, const QStringList& arguments, int* status = nullptr) const;

private:
    QString start();
    std::unique_ptr<QProcess> start_daemon(const QString& program);

    Temp_Folder root;
    std::filesystem::path runtime_folder;
    std::filesystem::path home_folder;
    std::string alsa_text;
    std::unique_ptr<Private_Bus> bus;
    std::unique_ptr<QProcess> server;
    std::unique_ptr<QProcess> manager;
    QString failure;
};

// Records what a sink plays (its monitor) with pw-record into a WAV file.
class Sink_Recorder {
public:
    Sink_Recorder(const Sound_Server& server, const QString& sink, const std::string& wav_path, int rate = 48000);
    ~Sink_Recorder();
    Sink_Recorder(const Sink_Recorder&) = delete;
    Sink_Recorder& operator=(const Sink_Recorder&) = delete;

    bool running() const;
    // Ends the recording; the file is complete afterwards.
    void finish();

private:
    std::unique_ptr<QProcess> recorder;
};

// Samples of a 2-channel float WAV written by Sink_Recorder, interleaved.
std::vector<float> read_float_wav(const std::string& path, int* rate = nullptr);

} // namespace test_support
