#include "audio/render.h"

#include "audio/audio_output.h"
#include "audio/sample_encoding.h"
#include "audio/stop_signal.h"
#include "audio/thread_priority.h"

#include <algorithm>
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
    return track.feed || (track.left && track.right) ? track.sample_count : 0;
}

// A streamed track's samples for the current period, into the state's
// period buffers; false when a stop came first. Frames the stream no longer
// has at the track's end are silence.
bool fetch_period(Render_State& state, const Pcm_Track& track, const Stop_Signal& stop)
{
    const auto count = static_cast<uint32_t>(state.period_frames);
    state.period_left.resize(count);
    state.period_right.resize(count);
    const uint32_t copied = track.feed->read(
        state.period_start, count, state.period_left.data(), state.period_right.data(), stop.raised_flag());
    if (stop.raised())
        return false;
    std::fill(state.period_left.begin() + copied, state.period_left.end(), 0.0);
    std::fill(state.period_right.begin() + copied, state.period_right.end(), 0.0);
    return true;
}

// The frame the listener hears: what was written less what the device
// still holds, never before the first frame written since the device was
// last emptied.
uint64_t heard_frame(Endpoint& endpoint, const Render_State& state) noexcept
{
    const uint64_t written = state.position.load(std::memory_order_relaxed);
    const uint64_t held = std::min<uint64_t>(endpoint.delay(), written - std::min(written, state.pass_origin));
    return written - held;
}

void publish_heard(Render_State& state, const Pcm_Track& track, Progress_Sink& progress, uint64_t heard)
{
    state.heard_position.store(heard, std::memory_order_relaxed);
    // A seek made meanwhile has published its own target; this value
    // belongs to the audio it drops.
    if (state.seek_requested.load(std::memory_order_acquire))
        return;
    const uint64_t count = playable_frames(track);
    const float value = count == 0 ? 0.0f : static_cast<float>(heard) / static_cast<float>(count);
    progress.publish_progress(value);
}

void prepare_dither(Render_State& state, const Pcm_Track& track, uint32_t rate) noexcept
{
    const uint64_t position = state.position.load(std::memory_order_relaxed);
    const bool goes_on = position != 0 || state.continue_dither;
    state.continue_dither = false;
    if (goes_on && state.dither_method == track.dither_method && state.dither_rate == rate)
        return;
    const Dither_Plan plan = plan_dither(track.dither_method, rate);
    state.dither[0].reset(plan, dither_seeds[0]);
    state.dither[1].reset(plan, dither_seeds[1]);
    state.dither_method = track.dither_method;
    state.dither_rate = rate;
}

// Writes the current period into block.
void fill_buffer(Render_State& state, const Pcm_Track& track, const Audio_Output& output, uint8_t* block)
{
    const uint32_t stride = output.block_align();
    const int bits = output.container_bits();
    const uint64_t end = state.period_start + state.period_frames;
    const uint64_t position = state.position.load(std::memory_order_relaxed);
    const std::size_t count = end > position ? static_cast<std::size_t>(end - position) : 0;
    // A streamed track's period lies in the period buffers from index 0.
    const double* left = track.feed ? state.period_left.data() : track.left + position;
    const double* right = track.feed ? state.period_right.data() : track.right + position;
    uint8_t* frame = block;
    if (track.exact) {
        for (std::size_t i = 0; i < count; ++i, frame += stride) {
            store_sample(encode_exact(left[i]), bits, frame);
            store_sample(encode_exact(right[i]), bits, frame + stride / 2);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i, frame += stride) {
            store_sample(state.dither[0].quantize(left[i]), bits, frame);
            store_sample(state.dither[1].quantize(right[i]), bits, frame + stride / 2);
        }
    }
    state.position.store(position + count, std::memory_order_relaxed);
}

void tell_first_heard(Render_State& state)
{
    if (!state.on_first_heard)
        return;
    const std::function<void()> tell = std::move(state.on_first_heard);
    state.on_first_heard = nullptr;
    tell();
}

// Tells of the track the first time the device holds nothing written
// before this pass; false until then.
bool first_heard_told(Render_State& state, Endpoint& endpoint)
{
    if (!state.on_first_heard)
        return true;
    const uint64_t written = state.position.load(std::memory_order_relaxed);
    if (endpoint.delay() > written - std::min(written, state.pass_origin))
        return false;
    tell_first_heard(state);
    state.last_progress_time = 0.0;
    return true;
}

// Whatever way a pass ends, what waited for its first frame is told.
class First_Heard_Closer {
public:
    explicit First_Heard_Closer(Render_State& state_ref) noexcept : state(state_ref) {}
    ~First_Heard_Closer()
    {
        try {
            tell_first_heard(state);
        } catch (...) {
        }
    }
    First_Heard_Closer(const First_Heard_Closer&) = delete;
    First_Heard_Closer& operator=(const First_Heard_Closer&) = delete;

private:
    Render_State& state;
};

void update_progress_when_due(Render_State& state, const Pcm_Track& track, Endpoint& endpoint,
                              Progress_Sink& progress)
{
    if (!first_heard_told(state, endpoint))
        return;
    const double now = monotonic_seconds();
    if (now - state.last_progress_time <= progress_interval_seconds)
        return;
    state.last_progress_time = now;
    publish_heard(state, track, progress, heard_frame(endpoint, state));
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

// One period: wait for room, request a period's block, fill and hand over
// the frames the track has left for it.
void render_period(Audio_Output& output, Render_State& state, const Pcm_Track& track, Progress_Sink& progress,
                   const Stop_Signal& stop)
{
    Endpoint& endpoint = *output.endpoint();
    // A streamed track's samples are at hand before the device's buffer is
    // taken, so that a wait for them never holds the buffer.
    if (track.feed && !fetch_period(state, track, stop))
        return;
    endpoint.wait_event(stop);
    // A stop that woke the wait writes nothing more.
    if (stop.raised())
        return;
    const auto count = static_cast<uint32_t>(state.period_frames);
    const Buffer_Request request = endpoint.get_buffer(count);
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
    fill_buffer(state, track, output, request.block);
    if (!endpoint.release_buffer(count, false))
        throw std::runtime_error("Could not release an audio buffer.");
    update_progress_when_due(state, track, endpoint, progress);
}

// Ends every pass, however it leaves: no seek waits for the next one and
// the stream is released, so an exclusive device is free for others. A
// track that ended by itself may leave the stream open for the next one.
class Pass_Closer {
public:
    Pass_Closer(Audio_Output& output_ref, Render_State& state_ref) noexcept : output(output_ref), state(state_ref) {}
    ~Pass_Closer()
    {
        state.seek_requested.store(false);
        state.seek_target.store(0);
        state.render_running.store(false);
        if (kept_open)
            return;
        if (Endpoint* endpoint = output.endpoint(); endpoint && !finished)
            endpoint->drop();
        output.release_stream();
    }
    Pass_Closer(const Pass_Closer&) = delete;
    Pass_Closer& operator=(const Pass_Closer&) = delete;

    // The track ended by itself and the device has played it out.
    void mark_finished() noexcept { finished = true; }
    // The track ended by itself; its last frames play on in the open stream.
    void keep_open() noexcept { kept_open = true; }

private:
    Audio_Output& output;
    Render_State& state;
    bool finished = false;
    bool kept_open = false;
};

// A stop: the frames the device holds are dropped, so the next pass starts
// after the last frame heard: the one heard now, or a later one where the
// device plays part of what it holds in spite of the drop.
void rewind_to_heard(Render_State& state, Endpoint& endpoint, const Pcm_Track& track, Progress_Sink& progress)
{
    const uint64_t written = state.position.load(std::memory_order_relaxed);
    const uint64_t last_heard = std::min(written, heard_frame(endpoint, state) + endpoint.delay_past_drop());
    state.position.store(last_heard, std::memory_order_relaxed);
    publish_heard(state, track, progress, last_heard);
}

void apply_seek(Render_State& state, Audio_Output& output)
{
    const uint64_t target = state.seek_target.load(std::memory_order_acquire);
    output.endpoint()->flush();
    state.position.store(target, std::memory_order_relaxed);
    state.pass_origin = target;
    state.heard_position.store(target, std::memory_order_relaxed);
}

bool stream_fits(const Audio_Output& output, const Pcm_Track& track, bool exclusive) noexcept
{
    return track.rate != 0 && output.streaming() && output.exclusive() == exclusive
        && output.stream_rate() == track.rate;
}

} // namespace

void render_track(Audio_Output& output, Render_State& state, const Pcm_Track& track, Progress_Sink& progress,
                  bool exclusive, const Stop_Signal& stop)
{
    const First_Heard_Closer first_heard(state);
    state.period_start = 0;
    if (state.restart_track.load())
        state.position.store(0);
    // A stop made while the track was loading is seen here: the pass
    // leaves before it opens anything.
    if (stop.raised()) {
        if (!state.keep_stream_open.load())
            output.release_stream();
        return;
    }
    const Realtime_Priority priority(state.realtime_priority.load());
    Pass_Closer closer(output, state);
    state.render_running.store(true);
    if (!stream_fits(output, track, exclusive))
        output.open_stream(exclusive, track.song_rate > 0 ? track.song_rate : output.song_rate());
    prepare_dither(state, track, output.stream_rate());
    state.consecutive_failures = 0;
    state.pass_origin = state.position.load();
    state.last_progress_time = monotonic_seconds();
    if (!state.on_first_heard)
        publish_heard(state, track, progress, state.pass_origin);

    const uint64_t frames = playable_frames(track);
    while (!stop.raised()) {
        if (state.seek_requested.load(std::memory_order_acquire)) {
            // The seek drops what the device holds of the last track too.
            tell_first_heard(state);
            apply_seek(state, output);
            state.seek_requested.store(false, std::memory_order_release);
            publish_heard(state, track, progress, state.pass_origin);
        }
        const uint64_t position = state.position.load(std::memory_order_relaxed);
        const uint64_t left = position < frames ? frames - position : 0;
        state.period_frames = left < output.buffer_frames() ? left : output.buffer_frames();
        state.period_start = position;
        if (state.period_frames == 0)
            break;
        render_period(output, state, track, progress, stop);
    }
    if (stop.raised()) {
        rewind_to_heard(state, *output.endpoint(), track, progress);
        return;
    }
    state.heard_position.store(frames, std::memory_order_relaxed);
    if (state.keep_stream_open.load()) {
        closer.keep_open();
        return;
    }
    output.endpoint()->drain(stop);
    if (!stop.raised())
        closer.mark_finished();
}

bool render_silence(Audio_Output& output, uint64_t frames, const Stop_Signal& stop)
{
    Endpoint& endpoint = *output.endpoint();
    while (frames > 0) {
        endpoint.wait_event(stop);
        if (stop.raised())
            return false;
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(frames, output.buffer_frames()));
        const Buffer_Request request = endpoint.get_buffer(count);
        if (request.status == Buffer_Status::failed) {
            if (output.exclusive())
                throw std::runtime_error("Could not get an audio buffer.");
            // Shared mode: the next track's pass counts the device's
            // failures; the pause ends here.
            break;
        }
        if (request.status != Buffer_Status::ok || !request.block)
            continue;
        if (!endpoint.release_buffer(count, true))
            throw std::runtime_error("Could not release an audio buffer.");
        frames -= count;
    }
    return !stop.raised();
}

void finish_stream(Audio_Output& output, const Stop_Signal& stop)
{
    if (Endpoint* endpoint = output.endpoint(); endpoint && output.streaming()) {
        endpoint->drain(stop);
        if (stop.raised())
            endpoint->drop();
    }
    output.release_stream();
}
