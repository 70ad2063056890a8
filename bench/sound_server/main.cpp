// What the desktop's sound server costs and gives, measured on a private
// session bus and a headless PipeWire of the benchmark's own:
//  - exclusive_handover_ms: play to the first period of music handed to the
//    card, through the playback engine in exclusive mode on a simulated
//    card, with a holder at -20 (WirePlumber's priority) less with the card
//    free. The reservation step alone is printed beside it.
//  - click_to_sound_ms and dropouts over 60 s for our native PipeWire stream,
//    next to pw-play in the same run, both heard at the sink with pw-record;
//    and seek_to_sound_ms for our stream, heard the same way.
#include "audio/audio_output.h"
#include "audio/device_reservation.h"
#include "audio/forwarding_endpoint.h"
#include "audio/render.h"
#include "audio/routed_endpoint.h"
#include "audio/simulated_endpoint.h"
#include "audio/stop_signal.h"
#include "common/quiet_listener.h"
#include "library/library.h"
#include "playback/playback_engine.h"
#include "settings/settings_store.h"

#include <dbus/dbus.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A child process with its output discarded (or its first line read).
struct Child {
    pid_t pid = -1;
    int out = -1;
    Child(const std::vector<std::string>& arguments, bool read_output = false)
    {
        int pipe_fds[2] = {-1, -1};
        if (read_output && pipe(pipe_fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            const int null_fd = open("/dev/null", O_WRONLY);
            dup2(read_output ? pipe_fds[1] : null_fd, 1);
            dup2(null_fd, 2);
            std::vector<char*> argv;
            for (const auto& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (read_output) {
            close(pipe_fds[1]);
            out = pipe_fds[0];
        }
    }
    std::string first_line() const
    {
        std::string line;
        char c = 0;
        while (out >= 0 && read(out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    bool running() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    void wait() const
    {
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
    ~Child()
    {
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            close(out);
    }
};

template <typename Condition>
bool wait_for(Condition done, int timeout_ms = 30000)
{
    const auto start = Clock::now();
    while (!done()) {
        if (ms_since(start) > timeout_ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool name_has_owner(const char* name)
{
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
    if (!connection)
        return false;
    const bool owned = dbus_bus_name_has_owner(connection, name, nullptr);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return owned;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double acquire_ms()
{
    Device_Reservation reservation("Ormelin 3", 100, [] {});
    Stop_Signal cancel;
    const auto start = Clock::now();
    const auto result = reservation.acquire(0, cancel);
    const double elapsed = ms_since(start);
    if (result.outcome != Device_Reservation::Outcome::acquired)
        std::cerr << "the card was not acquired\n";
    return elapsed;
}

// Notes when the first period of music, not the opening silence, is handed
// to the card.
class First_Period_Watch final : public Forwarding_Endpoint {
public:
    First_Period_Watch(std::unique_ptr<Endpoint> card, std::atomic<bool>& sounded_flag, Clock::time_point& at)
        : Forwarding_Endpoint(std::move(card)), sounded(sounded_flag), sounded_at(at)
    {
    }
    bool release_buffer(uint32_t frames, bool silent) override
    {
        if (!silent && !sounded.load()) {
            sounded_at = Clock::now();
            sounded = true;
        }
        return Forwarding_Endpoint::release_buffer(frames, silent);
    }

private:
    std::atomic<bool>& sounded;
    Clock::time_point& sounded_at;
};

// Exclusive playback through the engine: from the play command to the first
// period of music on the card, the track loaded already, the card free or
// held by another program at -20.
double play_to_first_period_ms(const std::string& music_folder, bool held)
{
    Simulated_Device device;
    device.config().accepted_formats = {{48000, 24}};
    device.config().record = false;
    std::atomic<bool> sounded{false};
    Clock::time_point sounded_at;
    const Endpoint_Factory card = device.factory();
    Quiet_Listener listener;
    Settings_Store settings;
    settings.load_settings();
    settings.store_setting("Exclusive Mode", "On");
    std::ostringstream diagnostics;
    Playback_Engine engine(listener, settings,
        [&] { return std::make_unique<First_Period_Watch>(card(), sounded, sounded_at); }, diagnostics);
    auto library = std::make_shared<Library>();
    library->load_library(music_folder, "Removed");
    engine.install_library(library);
    engine.flush().wait();
    // Loading the track reserved the card: it goes back, and the other
    // program takes it.
    engine.controller().give_back_card();
    wait_for([] { return !name_has_owner("org.freedesktop.ReserveDevice1.Audio0"); });
    std::unique_ptr<Child> holder;
    if (held) {
        holder = std::make_unique<Child>(std::vector<std::string>{"pw-reserve", "-n", "Audio0", "-a", "WirePlumber", "-p", "-20"});
        wait_for([] { return name_has_owner("org.freedesktop.ReserveDevice1.Audio0"); });
    }
    const auto click = Clock::now();
    engine.play();
    if (!wait_for([&] { return sounded.load(); }))
        std::cerr << "exclusive playback never started: " << diagnostics.str() << '\n';
    const double elapsed = std::chrono::duration<double, std::milli>(sounded_at - click).count();
    engine.pause();
    engine.flush().wait();
    engine.shut_down();
    return elapsed;
}

// Float samples of the left channel recorded so far (header skipped).
std::vector<float> recorded(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto data = bytes.find("data");
    std::vector<float> left;
    if (data == std::string::npos)
        return left;
    for (std::size_t at = data + 8; at + 8 <= bytes.size(); at += 8) {
        float value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        left.push_back(value);
    }
    return left;
}

bool sounding(const std::string& path)
{
    const auto left = recorded(path);
    return std::any_of(left.begin(), left.end(), [](float x) { return std::fabs(x) > 0.01f; });
}

// Breaks in a recorded sine: places where the sine's own recurrence fails,
// counted once per 10 ms.
int dropouts(const std::string& path, double frequency, double rate)
{
    const auto x = recorded(path);
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        if (std::fabs(x[n]) > 0.01f) {
            if (first == 0)
                first = n;
            last = n;
        }
    }
    const double twice_cos = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
    int breaks = 0;
    std::size_t last_break = 0;
    for (std::size_t n = first + 4; n + 4 < last; ++n) {
        const double error = std::fabs(x[n + 1] - twice_cos * x[n] + x[n - 1]);
        if (error > 1e-3 && (last_break == 0 || n - last_break > static_cast<std::size_t>(rate / 100))) {
            ++breaks;
            last_break = n;
        }
    }
    return breaks;
}

struct Quiet_Progress final : Progress_Sink {
    void publish_progress(float) override {}
};

// Records what the bench sink plays into `wav` with pw-record, from the
// moment it is built until it is destroyed.
struct Sink_Recording {
    Child recorder;
    explicit Sink_Recording(const std::string& wav)
        : recorder({"pw-record", "--target", "bench-sink", "-P", "{ stream.capture.sink=true }", "--rate", "48000",
              "--channels", "2", "--format", "f32", wav})
    {
        wait_for([&] { return fs::exists(wav) && fs::file_size(wav) > 4096; });
    }
};

// Plays `track` through our native stream on a thread of its own, from the
// moment it is built; destroying it waits for the pass to end.
class Stream_Player {
public:
    explicit Stream_Player(const Pcm_Track& track)
        : thread([this, track] {
              try {
                  output.open_endpoint();
                  render_track(output, state, track, progress, false, stop);
              } catch (const std::exception& error) {
                  std::cerr << "our stream failed: " << error.what() << '\n';
              }
          })
    {
    }
    ~Stream_Player() { thread.join(); }

    Render_State state;
    Stop_Signal stop;

private:
    std::ostringstream diagnostics;
    Audio_Output output{desktop_endpoint_factory(), diagnostics};
    Quiet_Progress progress;
    std::thread thread;
};

} // namespace

int main()
{
    const fs::path root = fs::temp_directory_path() / ("ormelin-bench-sound-" + std::to_string(getpid()));
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    unsetenv("DISPLAY");

    Child bus({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, true);
    const std::string address = bus.first_line();
    if (address.empty()) {
        std::cerr << "no dbus-daemon\n";
        return 1;
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // Handover.
    constexpr int rounds = 5;
    std::vector<double> free_ms;
    std::vector<double> held_ms;
    for (int i = 0; i < rounds; ++i) {
        free_ms.push_back(acquire_ms());
        Child holder({"pw-reserve", "-n", "Audio0", "-a", "WirePlumber", "-p", "-20"});
        wait_for([] { return name_has_owner("org.freedesktop.ReserveDevice1.Audio0"); });
        held_ms.push_back(acquire_ms());
    }
    std::printf("reservation of a free card: %.2f ms (median of %d)\n", median(free_ms), rounds);
    std::printf("reservation from a holder at -20: %.2f ms (median of %d)\n", median(held_ms), rounds);

    // The same through the engine, play to the first period on the card.
    const std::string music = (root / "music").string() + "/";
    fs::create_directories(music);
    Child make_track({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
        "sine=frequency=1000:sample_rate=48000:duration=5", "-ac", "2", "-metadata", "ARTIST=Artist", "-metadata",
        "ALBUM=Album", "-metadata", "TITLE=Tone", "-metadata", "TRACK=1", music + "1.flac"});
    make_track.wait();
    std::vector<double> free_play_ms;
    std::vector<double> held_play_ms;
    for (int i = 0; i < rounds; ++i) {
        free_play_ms.push_back(play_to_first_period_ms(music, false));
        held_play_ms.push_back(play_to_first_period_ms(music, true));
    }
    std::printf("play to the first period, exclusive, card free: %.2f ms (median of %d)\n", median(free_play_ms),
        rounds);
    std::printf("play to the first period, exclusive, holder at -20: %.2f ms (median of %d)\n",
        median(held_play_ms), rounds);

    // PipeWire.
    Child pipewire({"pipewire"});
    if (!wait_for([&] { return fs::exists(root / "runtime" / "pipewire-0"); })) {
        std::cerr << "PipeWire did not start\n";
        return 1;
    }
    Child wireplumber({"wireplumber"});
    std::this_thread::sleep_for(std::chrono::milliseconds(0));
    Child sink({"pw-cli", "create-node", "adapter",
        "{ factory.name=support.null-audio-sink node.name=bench-sink media.class=Audio/Sink object.linger=true "
        "audio.position=[ FL FR ] audio.rate=48000 monitor.channel-volumes=true }"});
    sink.wait();
    const bool ready = wait_for([] {
        FILE* pipe = popen("pw-metadata 0 default.audio.sink 2>/dev/null", "r");
        char buffer[512] = {};
        std::string text;
        while (pipe && fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        if (pipe)
            pclose(pipe);
        return text.find("bench-sink") != std::string::npos;
    });
    if (!ready) {
        std::cerr << "the null sink did not become the default\n";
        return 1;
    }

    constexpr double seconds = 60.0;
    constexpr double rate = 48000.0;
    constexpr double frequency = 1000.0;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> tone(frames);
    for (std::size_t n = 0; n < frames; ++n)
        tone[n] = 0.5 * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / rate);

    // Ours.
    const std::string ours_wav = (root / "ours.wav").string();
    double ours_click = 0.0;
    {
        const Sink_Recording recorder(ours_wav);
        const auto click = Clock::now();
        const Stream_Player player(Pcm_Track{tone.data(), tone.data(), frames, dither_none, 48000, 48000});
        wait_for([&] { return sounding(ours_wav); }, 20000);
        ours_click = ms_since(click);
    }
    const int ours_dropouts = dropouts(ours_wav, frequency, rate);

    // Seek to sound: a track of 10 s of silence and then 10 s of tone,
    // played from its start; a seek into the tone once the silence is
    // heard, timed to the first frame of tone at the sink.
    double seek_to_sound = -1.0;
    {
        const std::string seek_wav = (root / "seek.wav").string();
        const Sink_Recording recorder(seek_wav);
        const auto half = static_cast<std::size_t>(10.0 * rate);
        std::vector<double> silence_then_tone(2 * half, 0.0);
        std::copy(tone.begin(), tone.begin() + static_cast<std::ptrdiff_t>(half),
            silence_then_tone.begin() + static_cast<std::ptrdiff_t>(half));
        Stream_Player player(Pcm_Track{
            silence_then_tone.data(), silence_then_tone.data(), silence_then_tone.size(), dither_none, 48000, 48000});
        // A second of the silence heard first.
        wait_for([&] { return player.state.heard_position.load() > static_cast<uint64_t>(rate); }, 20000);
        player.state.seek_target.store(half + static_cast<std::size_t>(5.0 * rate));
        const auto seek = Clock::now();
        player.state.seek_requested.store(true);
        if (wait_for([&] { return sounding(seek_wav); }, 20000))
            seek_to_sound = ms_since(seek);
        player.stop.raise();
    }

    // pw-play, the server's own client.
    const std::string tone_wav = (root / "tone.wav").string();
    Child make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
        "sine=frequency=1000:sample_rate=48000:duration=60", "-af", "volume=0.5", "-ac", "2", "-c:a", "pcm_f32le",
        tone_wav});
    make.wait();
    const std::string reference_wav = (root / "pw-play.wav").string();
    double reference_click = 0.0;
    {
        const Sink_Recording recorder(reference_wav);
        const auto click = Clock::now();
        // At the cycle our stream asks for, so both play in the same graph:
        // pw-play's own default (100 ms) runs the graph four times slower,
        // which hides the cycles a busy machine drops.
        Child play({"pw-play", "--latency=1024", tone_wav});
        wait_for([&] { return sounding(reference_wav); }, 20000);
        reference_click = ms_since(click);
        play.wait();
    }
    const int reference_dropouts = dropouts(reference_wav, frequency, rate);

    std::printf("click to sound: ours %.1f ms, pw-play %.1f ms\n", ours_click, reference_click);
    std::printf("dropouts over %.0f s: ours %d, pw-play %d\n", seconds, ours_dropouts, reference_dropouts);
    std::printf("seek to sound: ours %.1f ms (pw-play cannot seek)\n", seek_to_sound);
    std::printf("exclusive_handover_ms: %.2f\n", median(held_play_ms) - median(free_play_ms));
    std::printf("reservation_handover_ms: %.2f\n", median(held_ms) - median(free_ms));
    std::printf("click_to_sound_ms: %.1f\n", ours_click);
    std::printf("pw_play_click_to_sound_ms: %.1f\n", reference_click);
    std::printf("dropouts_60s: %d\n", ours_dropouts);
    std::printf("seek_to_sound_ms: %.1f\n", seek_to_sound);
    std::printf("pw_play_dropouts_60s: %d\n", reference_dropouts);
    fs::remove_all(root);
    return 0;
}
