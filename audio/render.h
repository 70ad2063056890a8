#pragma once
#include "audio/dither.h"
#include "audio/sample_feed.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class Audio_Output;
class Stop_Signal;

// State of the render pass shared with the playback controller. Fields the
// controller touches are atomic; the rest belong to the render thread.
struct Render_State {
    // Written by the pass alone: true from the moment it renders until it
    // ends, however it ends. Stopping a pass is the stop signal's job.
    std::atomic<bool> render_running{false};
    std::atomic<bool> seek_requested{false};
    // Stored before seek_requested is raised.
    std::atomic<uint64_t> seek_target{0};
    // The next pass starts the track at frame 0 instead of at position.
    std::atomic<bool> restart_track{false};
    // Next frame to render; survives between passes. A stop sets it back to
    // the frame the listener heard last, so play resumes there.
    std::atomic<uint64_t> position{0};
    // The frame the listener hears: frames written less the device's delay.
    std::atomic<uint64_t> heard_position{0};
    // Set by the controller that plays a queue: a track that ends by itself
    // leaves the stream open (its last frames still playing) for the next
    // track or for finish_stream.
    std::atomic<bool> keep_stream_open{false};
    // Tests and benchmarks with free-running endpoints keep normal priority.
    std::atomic<bool> realtime_priority{true};
    // Set by the thread that renders, before a pass of a track that follows
    // the last one in the open stream: called once the device holds no more
    // of the last track (its first frame is heard), or when the pass ends
    // or seeks before that. No progress is published until then.
    std::function<void()> on_first_heard;
    // Set with it for a track that joins the last one: the dither goes on
    // as if the two were one track.
    bool continue_dither = false;

    uint64_t period_start = 0;
    uint64_t period_frames = 0;
    // First frame written since the stream was opened or flushed: the device
    // holds no earlier frame of this track.
    uint64_t pass_origin = 0;
    uint32_t consecutive_failures = 0;
    // Monotonic seconds of the first failure of the current run of failures.
    double first_failure_time = 0.0;
    // Seconds of the monotonic clock; 0 before the first update.
    double last_progress_time = 0.0;
    // A streamed track's samples for the period being written.
    std::vector<double> period_left;
    std::vector<double> period_right;
    Channel_Dither dither[2];
    int dither_method = -1;
    uint32_t dither_rate = 0;
};

// The decoded track: two channels of 64-bit floats at the stream rate,
// held whole (left and right) or converted as it plays (feed).
struct Pcm_Track {
    const double* left = nullptr;
    const double* right = nullptr;
    uint64_t sample_count = 0;
    // libswresample dither number chosen from "Dithering Mode"; 0 for none.
    int dither_method = dither_none;
    // The source file's rate, for the exclusive rate search; 0 reuses the
    // rate of the output's last open_stream.
    int song_rate = 0;
    // The rate the samples were converted to. A stream left open at this
    // rate in the same mode plays the track without reopening; 0 always
    // opens a new stream.
    uint32_t rate = 0;
    // The samples are an integer source's own, unchanged: they go to the
    // device scaled to 24 bits exactly, with no dither.
    bool exact = false;
    // Set for a track converted as it plays; left and right are then null.
    Sample_Feed* feed = nullptr;
};

class Progress_Sink {
public:
    virtual ~Progress_Sink() = default;
    // heard position / sample_count; called every progress interval while
    // rendering.
    virtual void publish_progress(float progress) = 0;
};

// Plays track from state.position until it ends or `stop` is raised;
// throws std::runtime_error on failure. The device
// is kept full with whatever room it has, one period at a time. A track
// that ends by itself is played out to its last frame with no silence
// after it (or, with keep_stream_open, left playing in the open stream); a
// stop drops what the device still holds at once and sets position to the
// frame heard last. A seek drops what the device holds too. A stop raised
// before the pass started leaves at once without opening the stream. Every
// way out but keep_stream_open releases the stream; every way out clears
// the seek request.
void render_track(Audio_Output& output, Render_State& state, const Pcm_Track& track, Progress_Sink& progress,
                  bool exclusive, const Stop_Signal& stop);

// Writes `frames` of silence into the open stream as the device takes them
// (the pause between two tracks); false when `stop` ended it first.
bool render_silence(Audio_Output& output, uint64_t frames, const Stop_Signal& stop);

// Lets the open stream play out what it holds (unless `stop` is raised)
// and releases it.
void finish_stream(Audio_Output& output, const Stop_Signal& stop);

// Minimum time between two progress updates: ten and more a second.
constexpr double progress_interval_seconds = 0.05;
// Failed buffer requests in a row that shared mode tolerates.
constexpr uint32_t buffer_failure_limit = 300;
// A device that takes no audio for this long fails the pass the same way,
// however few requests that took.
constexpr double buffer_stall_limit_seconds = 4.0;
