#pragma once
#include "audio/dither.h"

#include <atomic>
#include <cstdint>

class Audio_Output;
class Stop_Signal;

// State of the render pass shared with the playback controller. Fields the
// controller touches are atomic; the rest belong to the render thread.
struct Render_State {
    std::atomic<bool> render_running{false};
    std::atomic<bool> seek_requested{false};
    // Stored before seek_requested is raised.
    std::atomic<uint64_t> seek_target{0};
    // The next pass starts the track at frame 0 instead of at position.
    std::atomic<bool> restart_track{false};
    // Next frame to render; survives between passes.
    std::atomic<uint64_t> position{0};
    // Tests and benchmarks with free-running endpoints keep normal priority.
    std::atomic<bool> realtime_priority{true};

    uint64_t period_start = 0;
    uint64_t period_frames = 0;
    uint32_t consecutive_failures = 0;
    // Monotonic seconds of the first failure of the current run of failures.
    double first_failure_time = 0.0;
    // Seconds of the monotonic clock; 0 before the first update.
    double last_progress_time = 0.0;
    Channel_Dither dither[2];
    int dither_method = -1;
    uint32_t dither_rate = 0;
};

// The decoded track: two channels of 64-bit floats at the stream rate.
struct Pcm_Track {
    const double* left = nullptr;
    const double* right = nullptr;
    uint64_t sample_count = 0;
    // libswresample dither number chosen from "Dithering Mode"; 0 for none.
    int dither_method = dither_none;
    // The source file's rate, for the exclusive rate search; 0 reuses the
    // rate of the output's last open_stream.
    int song_rate = 0;
};

class Progress_Sink {
public:
    virtual ~Progress_Sink() = default;
    // position / sample_count; called at most every 0.3 s while rendering.
    virtual void publish_progress(float progress) = 0;
};

// Plays track from state.position until it ends or `stop` is raised (or
// render_running cleared); throws std::runtime_error on failure. A track
// that ends by itself is played out to its last frame; a stop drops what
// the device still holds at once. A stop raised before the pass started
// leaves at once without opening the stream. Every way out releases the
// stream and clears the seek request.
void render_track(Audio_Output& output, Render_State& state, const Pcm_Track& track, Progress_Sink& progress,
                  bool exclusive, const Stop_Signal& stop);

// Minimum time between two progress updates.
constexpr double progress_interval_seconds = 0.3;
// Failed buffer requests in a row that shared mode tolerates.
constexpr uint32_t buffer_failure_limit = 300;
// A device that takes no audio for this long fails the pass the same way,
// however few requests that took.
constexpr double buffer_stall_limit_seconds = 4.0;
