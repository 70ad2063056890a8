#include "long_track/engine_play.h"

#include "audio/forwarding_endpoint.h"
#include "audio/simulated_endpoint.h"
#include "common/quiet_listener.h"
#include "library/library.h"
#include "library/peak_store.h"
#include "playback/playback_engine.h"
#include "settings/settings_store.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// When periods of music reached the device: the first one, and the first
// one after the first flush past a mark (a seek flushes the device before
// the new place's first period).
struct Period_Times {
    std::atomic<int64_t> first_ns{0};
    std::atomic<uint64_t> flushes{0};
    std::atomic<uint64_t> flushes_at_mark{UINT64_MAX};
    std::atomic<int64_t> after_mark_ns{0};

    void mark() { flushes_at_mark = flushes.load(); }
};

int64_t now_ns()
{
    return Clock::now().time_since_epoch().count();
}

class Period_Watch final : public Forwarding_Endpoint {
public:
    Period_Watch(std::unique_ptr<Endpoint> wrapped, Period_Times& times_ref)
        : Forwarding_Endpoint(std::move(wrapped)), times(times_ref)
    {
    }
    bool release_buffer(uint32_t frames, bool silent) override
    {
        if (!silent) {
            if (times.first_ns.load() == 0)
                times.first_ns = now_ns();
            if (times.flushes.load() > times.flushes_at_mark.load() && times.after_mark_ns.load() == 0)
                times.after_mark_ns = now_ns();
        }
        return Forwarding_Endpoint::release_buffer(frames, silent);
    }
    void flush() override
    {
        Forwarding_Endpoint::flush();
        ++times.flushes;
    }

private:
    Period_Times& times;
};

// True once `value` is set; false when `timeout_seconds` passed first, or
// when `given_up` says it will not come.
template <typename Given_Up>
bool wait_for_time(const std::atomic<int64_t>& value, double timeout_seconds, Given_Up given_up)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (value.load() == 0) {
        if (Clock::now() > deadline || given_up())
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

double ms_since(int64_t start_ns, int64_t end_ns)
{
    return static_cast<double>(end_ns - start_ns) / 1e6;
}

long peak_resident_kib()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long value = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            value = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return value;
}

} // namespace

int play_in_engine(const Engine_Play_Request& request)
{
    // The MP3 decoder warns at every seek that it could not place the
    // samples it skips; only errors are worth a line here.
    av_log_set_level(AV_LOG_ERROR);
    Simulated_Device device;
    device.config().engine_rate = request.rate;
    device.config().pacing = Event_Pacing::real_time;
    device.config().record = false;
    if (request.exclusive)
        device.config().accepted_formats = {{request.rate, 24}, {request.rate, 32}};
    Period_Times times;
    const Endpoint_Factory card = device.factory();

    Quiet_Listener listener;
    Settings_Store settings;
    settings.load_settings();
    if (request.exclusive)
        settings.store_setting("Exclusive Mode", "On");
    std::ostringstream diagnostics;
    Playback_Engine engine(listener, settings,
        [&] { return std::make_unique<Period_Watch>(card(), times); }, diagnostics);
    auto library = std::make_shared<Library>();
    library->load_library(request.music_folder, "Removed");
    if (library->track_count() != 2) {
        std::cerr << "expected two tracks in " << request.music_folder << '\n';
        return 1;
    }
    // Installing loads track 1, the short one; the memo comes after, so
    // that nothing but the play below can fill it.
    engine.install_library(library);
    engine.flush().wait();
    engine.set_peak_memo(std::make_shared<Peak_Store>(request.tag_cache));

    listener.arm();
    const int64_t play_ns = now_ns();
    engine.play_queue_position(1);
    // A load that failed ends without a period; a prepared track sounds
    // within a few periods of its load's end.
    const auto load_failed = [&] {
        return listener.loaded.load() && Clock::now() - listener.loaded_at > std::chrono::seconds(10);
    };
    if (!wait_for_time(times.first_ns, request.timeout_seconds, load_failed)) {
        std::cerr << "the long track never sounded: " << diagnostics.str() << '\n';
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));

    times.mark();
    const int64_t seek_ns = now_ns();
    engine.seek(0.5f);
    if (!wait_for_time(times.after_mark_ns, 60.0, [] { return false; })) {
        std::cerr << "the seek never sounded: " << diagnostics.str() << '\n';
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long peak_kib = peak_resident_kib();
    const uint64_t underruns = device.underruns();
    engine.pause();
    engine.flush().wait();
    engine.shut_down();

    std::printf("first_period_ms: %.1f\n", ms_since(play_ns, times.first_ns.load()));
    std::printf("seek_ms: %.1f\n", ms_since(seek_ns, times.after_mark_ns.load()));
    std::printf("peak_kib: %ld\n", peak_kib);
    std::printf("underruns: %llu\n", static_cast<unsigned long long>(underruns));
    return 0;
}

std::map<std::string, double> parse_figures(const std::string& output)
{
    std::map<std::string, double> figures;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        try {
            figures[line.substr(0, colon)] = std::stod(line.substr(colon + 2));
        } catch (const std::exception&) {
        }
    }
    return figures;
}
