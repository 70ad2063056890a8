// Render pass throughput: a 5-minute 44.1 kHz track through a free-running
// simulated endpoint, as a multiple of real time per CPU second.
#include "audio/audio_output.h"
#include "audio/render.h"
#include "audio/stop_signal.h"
#include "audio/simulated_endpoint.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <vector>

namespace {

constexpr uint32_t rate = 44100;
constexpr double track_seconds = 300.0;
// Only printed, next to the Shibata figure; nothing checks it.
constexpr double target_multiple = 300.0;

// Discards render progress so that reporting costs nothing in the measurement.
struct No_Progress final : Progress_Sink {
    void publish_progress(float) override {}
};

// Processor time of the whole process, so time spent on any rendering worker threads counts as
// well.
double cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double realtime_multiple(const std::vector<double>& left, const std::vector<double>& right, int dither_method)
{
    Simulated_Device device;
    // The simulated device accepts only 44100 Hz at 24 bits and does not record. The render
    // therefore keeps the track's rate and writes nothing to memory for later inspection.
    device.config().accepted_formats = {{rate, 24}};
    device.config().record = false;
    std::ostringstream lines;
    // Output lines go to a string stream that is never read, keeping console writes out of the
    // timing.
    Audio_Output output(device.factory(), lines);
    Render_State state;
    state.realtime_priority = false;
    No_Progress progress;
    Stop_Signal stop;
    const Pcm_Track track{left.data(), right.data(), left.size(), dither_method, static_cast<int>(rate)};

    const double start = cpu_seconds();
    render_track(output, state, track, progress, true, stop);
    const double spent = cpu_seconds() - start;
    // For example, 300 seconds of audio rendered with 1.5 CPU seconds gives a multiple of 200.
    return track_seconds / spent;
}

} // namespace

int main()
{
    // 300 × 44100 = 13,230,000 frames, about 106 MB of doubles per channel.
    const auto frames = static_cast<std::size_t>(track_seconds * rate);
    std::vector<double> left(frames);
    std::vector<double> right(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / rate;
        left[n] = 0.5 * std::sin(2.0 * 3.141592653589793 * 440.0 * t);
        right[n] = 0.3 * std::sin(2.0 * 3.141592653589793 * 1000.0 * t);
    }

    // The same input is rendered three times, changing only the dither method, so the differences
    // between the figures come from dithering.
    const double none = realtime_multiple(left, right, dither_none);
    const double triangular = realtime_multiple(left, right, dither_triangular);
    const double shibata = realtime_multiple(left, right, dither_shibata);

    std::printf("%-12s %14s %14s\n", "dither", "x real time", "target");
    std::printf("%-12s %14.1f %14s\n", "none", none, "-");
    std::printf("%-12s %14.1f %14s\n", "triangular", triangular, "-");
    std::printf("%-12s %14.1f %14.1f\n", "shibata", shibata, target_multiple);
    std::printf("render_realtime_multiple_none: %.1f\n", none);
    std::printf("render_realtime_multiple_triangular: %.1f\n", triangular);
    std::printf("render_realtime_multiple_shibata: %.1f\n", shibata);
    return 0;
}
