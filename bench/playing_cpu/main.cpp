// CPU the whole player process uses while a track plays and nothing else
// happens, the library page shown: the real player under the X display this
// runs in (xvfb-run), playing a generated 4-minute track (a song's length;
// the progress bar then moves a pixel about every 0.75 s) into an ALSA file
// PCM read back at a device's pace, started over MPRIS on a private D-Bus
// session. CPU while paused afterwards is printed beside it for reference,
// and the same build again without the right to real-time scheduling, as
// most desktop users run it. Where PipeWire is installed, both are measured
// again through a headless PipeWire server of the benchmark's own (with
// WirePlumber and a null sink), which is how a desktop user's player sounds,
// and PipeWire's own player (pw-play) at the same graph cycle beside them.
//
//   bench_playing_cpu [--seconds N] [--reference OTHER_PLAYER]
//
// --reference runs another build of the player (an older one, say) in the
// same run, so both figures stand side by side.
#include "common/child_processes.h"
#include "process_cpu.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the player sends a shared "default" device: 48 kHz, two channels of
// packed 24-bit samples.
constexpr std::size_t device_bytes_per_second = 48000 * 6;

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Reads a named pipe at a device's pace, so the player renders in real time.
class Paced_Sink {
public:
    explicit Paced_Sink(std::string fifo) : path(std::move(fifo))
    {
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error("cannot create " + path);
        reader = std::thread([this] { run(); });
    }
    ~Paced_Sink()
    {
        stopping = true;
        const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
        reader.join();
    }
    std::size_t taken() const { return total; }

private:
    void run()
    {
        char chunk[4096];
        while (!stopping) {
            const int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0)
                return;
            const auto opened = Clock::now();
            std::size_t this_opening = 0;
            while (!stopping) {
                const double elapsed = std::chrono::duration<double>(Clock::now() - opened).count();
                if (static_cast<double>(this_opening) >= (elapsed + 0.1) * device_bytes_per_second) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                const ssize_t count = read(fd, chunk, sizeof chunk);
                if (count <= 0)
                    break;
                this_opening += static_cast<std::size_t>(count);
                total += static_cast<std::size_t>(count);
            }
            close(fd);
        }
    }

    std::string path;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> total{0};
    std::thread reader;
};


enum class Device {
    // An ALSA file PCM read back at a device's pace.
    paced_file,
    // A headless PipeWire server: the player's native stream to a null sink.
    sound_server,
};

// The MPRIS position of the player on the bus of `environment`, in seconds;
// negative when it does not answer.
double mpris_position(const QProcessEnvironment& environment)
{
    QString reply;
    if (!run_ok("dbus-send", {"--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.ormelin3",
                    "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                    "string:org.mpris.MediaPlayer2.Player", "string:Position"}, environment, &reply))
        return -1.0;
    const int at = reply.indexOf("int64 ");
    return at < 0 ? -1.0 : reply.mid(at + 6).trimmed().toDouble() / 1e6;
}

struct Figures {
    double paused_percent = 0.0;
    double playing_percent = 0.0;
    double playing_precise_percent = 0.0;
    // Per thread while playing, in % of a core.
    std::string playing_threads;
    // A thread of the player ran with a real-time policy while it played.
    bool realtime = false;
};


// PipeWire's own player (pw-play) through the same kind of headless server,
// at the graph cycle our stream asks for (1,024 frames): what any client
// playing at that cycle costs on this machine.
Figures measure_pw_play(double seconds)
{
    QTemporaryDir scratch;
    const std::string root = scratch.path().toStdString();
    for (const char* sub : {"/home", "/runtime"})
        std::filesystem::create_directories(root + sub);
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    const QString tone = QString::fromStdString(root + "/tone.wav");
    if (!run_ok("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                   QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds + 10.0), "-ac", "2", "-c:a",
                   "pcm_s24le", tone},
            QProcessEnvironment::systemEnvironment()))
        throw std::runtime_error("ffmpeg could not write the tone");
    QProcess bus;
    const QProcessEnvironment environment = private_environment(root, bus);
    Figures figures;
    {
        Headless_Pipewire sound_server(environment, root + "/runtime");
        QProcess play;
        play.setProcessEnvironment(environment);
        play.setStandardOutputFile(QProcess::nullDevice());
        play.setStandardErrorFile(QProcess::nullDevice());
        play.start("pw-play", {"--latency=1024", tone});
        if (!play.waitForStarted(10000))
            throw std::runtime_error("pw-play did not start");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const Cpu_Use use = cpu_use_over(play.processId(), seconds);
        figures.playing_percent = use.percent;
        figures.playing_precise_percent = use.precise_percent;
        figures.playing_threads = use.threads;
        figures.realtime = has_realtime_thread(play.processId());
        end(play);
    }
    end(bus);
    return figures;
}

// `realtime_right`: false starts the player without the right to real-time
// scheduling, as a desktop user without rtkit or an audio group runs it;
// true leaves it with whatever this benchmark has (root has the right).
Figures measure(const std::string& player_path, double seconds, bool realtime_right = true,
    Device device = Device::paced_file)
{
    QTemporaryDir scratch;
    const std::string root = scratch.path().toStdString();
    for (const char* sub : {"/home", "/work", "/runtime", "/library/Artist/Album"})
        std::filesystem::create_directories(root + sub);
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    const std::string track = root + "/library/Artist/Album/01.flac";
    if (!run_ok("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=240",
                   "-ac", "2", "-metadata", "ARTIST=Artist", "-metadata", "ALBUM=Album", "-metadata", "TITLE=Tone",
                   "-metadata", "TRACK=1", QString::fromStdString(track)},
            QProcessEnvironment::systemEnvironment()))
        throw std::runtime_error("ffmpeg could not write the track");
    write_text(root + "/work/Settings.dat", "Library Directory\n" + root + "/library/\n");
    std::unique_ptr<Paced_Sink> sink;
    if (device == Device::paced_file) {
        const std::string pipe = root + "/device.pcm";
        sink = std::make_unique<Paced_Sink>(pipe);
        write_text(root + "/home/.asoundrc", "pcm.!default {\n  type file\n  slave.pcm \"discard\"\n  file \""
                + pipe + "\"\n  format \"raw\"\n}\npcm.discard { type null }\n");
    }

    QProcess bus;
    const QProcessEnvironment environment = private_environment(root, bus);
    std::unique_ptr<Headless_Pipewire> sound_server;
    if (device == Device::sound_server)
        sound_server = std::make_unique<Headless_Pipewire>(environment, root + "/runtime");
    // Seconds of music the device has taken so far.
    const auto played = [&] {
        return sink ? static_cast<double>(sink->taken()) / device_bytes_per_second : mpris_position(environment);
    };

    QProcess player;
    player.setProcessEnvironment(environment);
    player.setWorkingDirectory(QString::fromStdString(root + "/work"));
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.setStandardOutputFile(QProcess::nullDevice());
    if (realtime_right)
        player.start(QString::fromStdString(player_path), QStringList());
    else
        player.start(QStringLiteral("setpriv"), {QStringLiteral("--bounding-set=-sys_nice"),
            QStringLiteral("--inh-caps=-sys_nice"), QString::fromStdString(player_path)});
    if (!player.waitForStarted(10000))
        throw std::runtime_error("the player did not start: " + player_path);

    // Play is dropped while the library loads and the first entry is
    // prepared, and a play that came before the load ends is stopped by it:
    // ask until the device is fed steadily, at its pace.
    const QStringList play = {"--session", "--type=method_call", "--dest=org.mpris.MediaPlayer2.ormelin3",
        "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player.Play"};
    const auto deadline = Clock::now() + std::chrono::seconds(180);
    const auto fed_steadily = [&] {
        const double before = played();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return before >= 0.0 && played() - before >= 1.5;
    };
    Figures figures;
    while (!fed_steadily()) {
        if (Clock::now() > deadline || player.state() != QProcess::Running)
            throw std::runtime_error("the player never started playing");
        run_ok("dbus-send", play, environment);
    }
    // Past the start of the track.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double played_before = played();
    const Cpu_Use playing_use = cpu_use_over(player.processId(), seconds);
    figures.playing_percent = playing_use.percent;
    figures.playing_precise_percent = playing_use.precise_percent;
    figures.playing_threads = playing_use.threads;
    figures.realtime = has_realtime_thread(player.processId());
    if (played() - played_before < seconds * 0.9)
        std::cerr << "warning: the device was fed less than real time\n";

    // Paused, for reference: the track stays loaded, nothing moves.
    QStringList pause = play;
    pause.last() = "org.mpris.MediaPlayer2.Player.Pause";
    run_ok("dbus-send", pause, environment);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    figures.paused_percent = cpu_use_over(player.processId(), std::min(seconds, 10.0)).percent;

    end(player);
    sound_server.reset();
    end(bus);
    return figures;
}

std::string own_folder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 20;
    std::string reference;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (option == "--reference")
            reference = argv[i + 1];
    }
    if (!std::getenv("DISPLAY")) {
        std::cerr << "needs an X display: run under xvfb-run -a -s \"-screen 0 1920x1080x24\"\n";
        return 1;
    }
    // The player built beside this benchmark (build/<dir>/ormelin).
    const std::string player = std::filesystem::path(own_folder()).parent_path().string() + "/ormelin";
    try {
        std::cout << std::fixed << std::setprecision(1);
        std::cout << "Whole-process CPU over " << seconds << " s of one playing track, library page shown ("
                  << "% of one core; paused: up to 10 s after pausing)\n";
        const auto print = [](const std::string& label, const Figures& figures) {
            std::cout << "  " << label << ": paused " << figures.paused_percent << " %, playing "
                      << figures.playing_percent << " % (precise " << figures.playing_precise_percent
                      << " %)  (render thread "
                      << (figures.realtime ? "real-time" : "normal") << ")\n    threads while playing: "
                      << figures.playing_threads << "\n";
        };
        Figures reference_figures{};
        if (!reference.empty()) {
            reference_figures = measure(reference, seconds);
            print("reference " + reference, reference_figures);
        }
        std::cout << "Target: playing <= 3 %.\n";
        const Figures figures = measure(player, seconds);
        print("this build " + player, figures);
        // Most desktop users have no right to real-time scheduling: the
        // same build as they run it.
        const Figures as_user = measure(player, seconds, false);
        print("this build without the real-time right", as_user);
        // Through the desktop's sound server, where it is installed.
        std::optional<Figures> server_figures;
        std::optional<Figures> server_as_user;
        std::optional<Figures> pw_play;
        if (!QStandardPaths::findExecutable("pipewire").isEmpty()
            && !QStandardPaths::findExecutable("wireplumber").isEmpty()) {
            server_figures = measure(player, seconds, true, Device::sound_server);
            print("this build through PipeWire", *server_figures);
            server_as_user = measure(player, seconds, false, Device::sound_server);
            print("this build through PipeWire without the real-time right", *server_as_user);
            pw_play = measure_pw_play(seconds);
            std::cout << "  reference pw-play --latency=1024 through PipeWire: playing " << pw_play->playing_percent
                      << " % (precise " << pw_play->playing_precise_percent << " %)  (its data thread "
                      << (pw_play->realtime ? "real-time" : "normal") << ")\n    threads while playing: "
                      << pw_play->playing_threads << "\n";
        } else {
            std::cout << "  (no PipeWire here: the sound-server figures are left out)\n";
        }
        std::cout << std::setprecision(2);
        if (!reference.empty())
            std::cout << "reference_playing_cpu_percent: " << reference_figures.playing_percent << "\n";
        std::cout << "paused_cpu_percent: " << figures.paused_percent << "\n";
        std::cout << "playing_cpu_percent: " << figures.playing_percent << "\n";
        std::cout << "playing_cpu_percent_without_realtime: " << as_user.playing_percent << "\n";
        if (server_figures && server_as_user && pw_play) {
            std::cout << "pipewire_playing_cpu_percent: " << server_figures->playing_percent << "\n";
            std::cout << "pipewire_playing_cpu_percent_without_realtime: " << server_as_user->playing_percent << "\n";
            std::cout << "pw_play_playing_cpu_percent: " << pw_play->playing_percent << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "bench_playing_cpu: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
