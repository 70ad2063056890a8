#include "audio/render.h"

#include "audio/audio_output.h"
#include "audio/sample_encoding.h"
#include "audio/stop_signal.h"
#include "audio/thread_priority.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

double monotonic_seconds() noexcept
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint64_t playable_frames(const Pcm_Track& track) noexcept
{
    return track.left && track.right ? track.sample_count : 0;
}

void update_progress(const Render_State& state, const Pcm_Track& track, Progress_Sink& progress)
{
    const uint64_t count = playable_frames(track);
    const float value = count == 0 ? 0.0f
                                   : static_cast<float>(state.position.load(std::memory_order_relaxed))
            / static_cast<float>(count);
    progress.publish_progress(value);
}

void prepare_dither(Render_State& state, const Pcm_Track& track, uint32_t rate) noexcept
{
    const uint64_t position = state.position.load(std::memory_order_relaxed);
    if (position != 0 && state.dither_method == track.dither_method && state.dither_rate == rate)
        return;
    const Dither_Plan plan = plan_dither(track.dither_method, rate);
    state.dither[0].reset(plan, dither_seeds[0]);
    state.dither[1].reset(plan, dither_seeds[1]);
    state.dither_method = track.dither_method;
    state.dither_rate = rate;
}

// Writes the current period into block and pads a short last period with
// silence.
void fill_buffer(Render_State& state, const Pcm_Track& track, const Audio_Output& output, uint8_t* block,
                 Progress_Sink& progress)
{
    const uint32_t stride = output.block_align();
    const int bits = output.container_bits();
    const uint64_t end = state.period_start + state.period_frames;
    uint64_t position = state.position.load(std::memory_order_relaxed);
    uint8_t* frame = block;
    for (; position < end; ++position, frame += stride) {
        store_sample(state.dither[0].quantize(track.left[position]), bits, frame);
        store_sample(state.dither[1].quantize(track.right[position]), bits, frame + stride / 2);
    }
    state.position.store(position, std::memory_order_relaxed);
    if (state.period_frames < output.buffer_frames()) {
        const std::size_t used = static_cast<std::size_t>(state.period_frames) * stride;
        const std::size_t total = static_cast<std::size_t>(output.buffer_frames()) * stride;
        std::memset(block + used, 0, total - used);
    }
    const double now = monotonic_seconds();
    if (now - state.last_progress_time > progress_interval_seconds) {
        state.last_progress_time = now;
        update_progress(state, track, progress);
    }
}

void count_failure(Render_State& state)
{
    const double now = monotonic_seconds();
    if (state.consecutive_failures == 0)
        state.first_failure_time = now;
    if (++state.consecutive_failures > buffer_failure_limit
        || now - state.first_failure_time > buffer_stall_limit_seconds)
        throw std::runtime_error("The maximum number of consecutive audio buffer failures was exceeded.");
}

// One period: wait, request the whole buffer, fill and hand it over.
void render_period(Audio_Output& output, Render_State& state, const Pcm_Track& track, Progress_Sink& progress,
                   const Stop_Signal& stop)
{
    Endpoint& endpoint = *output.endpoint();
    endpoint.wait_event(stop);
    // A stop that woke the wait writes nothing more.
    if (stop.raised())
        return;
    const Buffer_Request request = endpoint.get_buffer(output.buffer_frames());
    if (request.status == Buffer_Status::failed) {
        if (output.exclusive())
            throw std::runtime_error("Could not get an audio buffer.");
        count_failure(state);
        return;
    }
    if (request.status == Buffer_Status::recovered) {
        // A repaired underrun skips the period in both modes.
        count_failure(state);
        return;
    }
    state.consecutive_failures = 0;
    if (!request.block)
        return;
    fill_buffer(state, track, output, request.block, progress);
    if (!endpoint.release_buffer(output.buffer_frames(), false))
        throw std::runtime_error("Could not release an audio buffer.");
}

// Ends every pass, however it leaves: no seek waits for the next one and
// the stream is released, so an exclusive device is free for others.
class Pass_Closer {
public:
    Pass_Closer(Audio_Output& output_ref, Render_State& state_ref) noexcept : output(output_ref), state(state_ref) {}
    ~Pass_Closer()
    {
        state.seek_requested.store(false);
        state.seek_target.store(0);
        state.render_running.store(false);
        if (Endpoint* endpoint = output.endpoint(); endpoint && !finished)
            endpoint->drop();
        output.release_stream();
    }
    Pass_Closer(const Pass_Closer&) = delete;
    Pass_Closer& operator=(const Pass_Closer&) = delete;

    // The track ended by itself and the device has played it out.
    void mark_finished() noexcept { finished = true; }

private:
    Audio_Output& output;
    Render_State& state;
    bool finished = false;
};

// One buffer of silence ends the stream, then what is queued is heard;
// the results do not matter.
void play_out(Audio_Output& output, const Stop_Signal& stop)
{
    Endpoint& endpoint = *output.endpoint();
    endpoint.wait_event(stop);
    if (stop.raised())
        return;
    if (endpoint.get_buffer(output.buffer_frames()).status == Buffer_Status::ok)
        endpoint.release_buffer(output.buffer_frames(), true);
    endpoint.drain(stop);
}

} // namespace

void render_track(Audio_Output& output, Render_State& state, const Pcm_Track& track, Progress_Sink& progress,
                  bool exclusive, const Stop_Signal& stop)
{
    state.period_start = 0;
    if (state.restart_track.load())
        state.position.store(0);
    state.render_running.store(true);
    // The controller raises the stop before it clears render_running, so a
    // stop made while the track was loading is seen here.
    if (stop.raised()) {
        state.render_running.store(false);
        return;
    }
    const Realtime_Priority priority(state.realtime_priority.load());
    Pass_Closer closer(output, state);
    output.open_stream(exclusive, track.song_rate > 0 ? track.song_rate : output.song_rate());
    prepare_dither(state, track, output.stream_rate());
    state.consecutive_failures = 0;
    state.last_progress_time = monotonic_seconds();
    update_progress(state, track, progress);

    const uint64_t frames = playable_frames(track);
    while (state.render_running.load() && !stop.raised()) {
        if (state.seek_requested.exchange(false, std::memory_order_acq_rel))
            state.position.store(state.seek_target.load(std::memory_order_acquire));
        const uint64_t position = state.position.load(std::memory_order_relaxed);
        const uint64_t left = position < frames ? frames - position : 0;
        state.period_frames = left < output.buffer_frames() ? left : output.buffer_frames();
        state.period_start = position;
        if (state.period_frames == 0)
            break;
        render_period(output, state, track, progress, stop);
    }
    if (!state.render_running.load() || stop.raised())
        return;
    play_out(output, stop);
    if (!stop.raised())
        closer.mark_finished();
}
