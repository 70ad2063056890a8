/*
 * Models an output device in memory. A Simulated_Device holds the configuration, per-call
 * counters, recorded bytes and heard spans, and every Simulated_Endpoint opened on it writes into
 * that shared state. initialize sizes one period's block, get_buffer and release_buffer hand it
 * over and record it, and start dates the frames queued before it. In real-time pacing a stream's
 * clock is origin plus played_base, and note_written, cut_queue and start keep the spans' times
 * consistent with it under the device's timing mutex.
 */
#include "audio/simulated_endpoint.h"

#include "audio/rate_search.h"
#include "audio/stop_signal.h"

#include <algorithm>
#include <cstring>
#include <thread>

Simulated_Device::Simulated_Device(Simulated_Device_Config config) : settings(std::move(config)) {}

Endpoint_Factory Simulated_Device::factory()
{
    // The lambda captures this, so the device must outlive the factory and every endpoint it
    // opens.
    return [this]() { return open(); };
}

std::unique_ptr<Endpoint> Simulated_Device::open()
{
    return std::make_unique<Simulated_Endpoint>(*this);
}

bool Simulated_Device::count_and_check(Endpoint_Call call)
{
    // Counts are 1-based and rise even when fail_when makes the call fail.
    const uint64_t count = ++counts[static_cast<int>(call)];
    return !(settings.fail_when && settings.fail_when(call, count));
}

Simulated_Endpoint::Simulated_Endpoint(Simulated_Device& owner) : device(owner) {}

uint32_t Simulated_Endpoint::engine_rate()
{
    return device.settings.engine_rate;
}

bool Simulated_Endpoint::activate()
{
    initialized = false;
    {
        // A new client: what the last one queued and was not heard is gone,
        // and the next stream starts from nothing.
        std::lock_guard lock(device.timing);
        // A running stream loses its unheard frames from the spans, while one that never started
        // loses every span it queued from pending_span on.
        if (running)
            cut_queue(Clock::now());
        else if (pending_span != no_span)
            device.spans.resize(pending_span);
        running = false;
        dropped = false;
        written_frames = 0;
        played_base = 0;
        idle_expected = true;
        pending_span = no_span;
    }
    // The reset comes before the failure check, so a failing activate still leaves a fresh stream.
    return device.count_and_check(Endpoint_Call::activate);
}

bool Simulated_Endpoint::set_client_properties()
{
    return device.count_and_check(Endpoint_Call::set_client_properties);
}

Format_Query Simulated_Endpoint::is_format_supported(bool, const Stream_Format& query)
{
    if (device.settings.queries_fail_otherwise)
        return Format_Query::other_error;
    const auto& accepted = device.settings.accepted_formats;
    const bool found = std::any_of(accepted.begin(), accepted.end(), [&](const Stream_Format& f) {
        // Only rate and container width are compared; the mode is ignored, so both modes accept
        // the same list.
        return f.rate == query.rate && f.container_bits == query.container_bits;
    });
    return found ? Format_Query::accepted : Format_Query::refused;
}

Initialize_Result Simulated_Endpoint::initialize(bool exclusive, int64_t duration, const Stream_Format& query)
{
    // Recorded before the failure checks, so initialize_durations also lists calls that fail.
    device.durations.push_back(duration);
    if (!device.count_and_check(Endpoint_Call::initialize))
        return Initialize_Result::failed;
    if (device.settings.in_use)
        return Initialize_Result::in_use;
    format = query;
    frames = duration_frames(duration, query.rate);
    const uint32_t aligned = device.settings.aligned_frames;
    // On a mismatch initialized stays false but frames keeps the aligned size, so buffer_size
    // reports the size to retry with.
    if (exclusive && aligned != 0 && frames != aligned) {
        frames = aligned;
        return Initialize_Result::not_aligned;
    }
    initialized = true;
    // One period, zero-filled; get_buffer hands out this same memory on every call.
    block.assign(static_cast<std::size_t>(frames) * format.block_align(), 0);
    {
        const std::lock_guard lock(path_mutex);
        path.known = true;
        path.device = "Simulated device";
        path.format = format.container_bits == 32 ? "S32_LE" : "S24_3LE";
        path.rate = format.rate;
        path.channels = 2;
    }
    return Initialize_Result::ok;
}

Device_Path Simulated_Endpoint::device_path()
{
    const std::lock_guard lock(path_mutex);
    return path;
}

uint32_t Simulated_Endpoint::buffer_size()
{
    return frames;
}

bool Simulated_Endpoint::get_render_client()
{
    return device.count_and_check(Endpoint_Call::get_render_client) && initialized;
}

bool Simulated_Endpoint::create_event()
{
    return device.count_and_check(Endpoint_Call::create_event);
}

void Simulated_Endpoint::wait_event(const Stop_Signal& stop)
{
    if (!real_time())
        return;
    // Example: 480-frame periods and periods_held 4 give a capacity of 1920 frames.
    const uint64_t capacity = static_cast<uint64_t>(frames) * device.settings.periods_held;
    Clock::time_point until;
    {
        std::lock_guard lock(device.timing);
        const uint64_t queued = written_frames - played(Clock::now());
        if (!running || queued + frames <= capacity)
            return;
        // Room for a period once enough of what is queued has been heard.
        until = origin + frames_time(written_frames + frames - capacity - played_base);
    }
    // Continuing the example with written_frames 2000 and played_base 0: the wait ends 560 frames
    // after origin, about 11.7 ms at 48000 Hz, when 1440 frames remain queued and a period fits.
    stop.sleep_until(until);
}

Buffer_Request Simulated_Endpoint::get_buffer(uint32_t count)
{
    // Read before count_and_check increments it, so call is the same 1-based number fail_when
    // sees.
    const uint64_t call = device.counts[static_cast<int>(Endpoint_Call::get_buffer)] + 1;
    if (!device.count_and_check(Endpoint_Call::get_buffer) || count > frames)
        return {Buffer_Status::failed, nullptr};
    if (device.settings.recover_when && device.settings.recover_when(call))
        return {Buffer_Status::recovered, nullptr};
    return {Buffer_Status::ok, block.data()};
}

bool Simulated_Endpoint::release_buffer(uint32_t count, bool silent)
{
    if (!device.count_and_check(Endpoint_Call::release_buffer) || count > frames)
        return false;
    const std::size_t size = static_cast<std::size_t>(count) * format.block_align();
    if (silent) {
        // Zeroed here, so a silent buffer is recorded as silence whatever the block held.
        std::memset(block.data(), 0, size);
        ++device.silent_count;
    } else {
        ++device.filled_count;
    }
    // frame_count is never reset, so first_frame indexes frames across every stream opened on the
    // device.
    const uint64_t first_frame = device.frame_count;
    device.frame_count += count;
    device.shared_frame_count.fetch_add(count);
    if (dropped)
        device.after_drop_count.fetch_add(1);
    // record_to replaces written() when set; with record off neither gets the bytes, but counts
    // and spans are still kept.
    if (device.settings.record && device.settings.record_to)
        device.settings.record_to(block.data(), size);
    else if (device.settings.record)
        device.bytes.insert(device.bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
    note_written(count, first_frame);
    return true;
}

void Simulated_Endpoint::note_written(uint32_t count, uint64_t first_frame)
{
    std::lock_guard lock(device.timing);
    if (real_time() && !running) {
        // Heard once the stream starts.
        if (pending_span == no_span)
            pending_span = device.spans.size();
        device.spans.push_back({Clock::time_point{}, first_frame, count, format.rate, device.flush_count.load()});
    } else if (real_time()) {
        const Clock::time_point now = Clock::now();
        // Example: if the queue ran out 5 ms before now, that counts as an underrun unless a
        // flush, drop or activate came since the last write; either way playing resumes at now.
        if (played(now) == written_frames) {
            // Ran dry: playing resumes with these frames.
            if (!idle_expected && origin + frames_time(written_frames - played_base) < now)
                ++device.underrun_count;
            origin = now;
            played_base = written_frames;
        }
        const Clock::time_point heard_at = origin + frames_time(written_frames - played_base);
        device.spans.push_back({heard_at, first_frame, count, format.rate, device.flush_count.load()});
    }
    idle_expected = false;
    written_frames += count;
}

std::chrono::nanoseconds Simulated_Endpoint::frames_time(uint64_t count) const noexcept
{
    if (format.rate == 0)
        return std::chrono::nanoseconds(0);
    // Integer division truncates: 480 frames at 48000 Hz give exactly 10 ms, and one frame at
    // 44100 Hz gives 22675 ns.
    return std::chrono::nanoseconds(static_cast<int64_t>(count * 1000000000ULL / format.rate));
}

uint64_t Simulated_Endpoint::played(Clock::time_point now) const noexcept
{
    if (!running || now <= origin)
        return played_base;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - origin).count();
    // Capped at written_frames, because the model never plays frames it was not given.
    const uint64_t heard = played_base + static_cast<uint64_t>(elapsed) * format.rate / 1000000000ULL;
    return std::min(heard, written_frames);
}

uint32_t Simulated_Endpoint::delay()
{
    std::lock_guard lock(device.timing);
    if (!real_time())
        return static_cast<uint32_t>(std::min<uint64_t>(device.settings.delay_frames, written_frames - played_base));
    return static_cast<uint32_t>(written_frames - played(Clock::now()));
}

uint32_t Simulated_Endpoint::delay_past_drop()
{
    return std::min(device.settings.delay_past_drop_frames, delay());
}

void Simulated_Endpoint::cut_queue(Clock::time_point now)
{
    const uint64_t heard = played(now);
    if (real_time()) {
        // Frames queued but not heard never reach the listener.
        uint64_t dropped_frames = written_frames - heard;
        // Trims from the newest span back: 300 unheard frames remove a final 200-frame span and
        // take 100 frames off the one before.
        while (dropped_frames > 0 && !device.spans.empty()) {
            Heard_Span& last = device.spans.back();
            const uint64_t cut = std::min(dropped_frames, last.frames);
            last.frames -= cut;
            dropped_frames -= cut;
            if (last.frames == 0)
                device.spans.pop_back();
        }
    }
    // The clock restarts at now with nothing queued, and the next write is not an underrun.
    origin = now;
    played_base = written_frames;
    idle_expected = true;
}

void Simulated_Endpoint::flush()
{
    // Counted before the cut, so spans written after it carry the higher flush count.
    device.flush_count.fetch_add(1);
    std::lock_guard lock(device.timing);
    cut_queue(Clock::now());
}

void Simulated_Endpoint::drain(const Stop_Signal& stop)
{
    if (!real_time())
        return;
    Clock::time_point until;
    {
        std::lock_guard lock(device.timing);
        until = origin + frames_time(written_frames - played_base);
    }
    // What was handed over is heard to its last frame.
    stop.sleep_until(until);
}

void Simulated_Endpoint::drop()
{
    // Only activate clears this, so every later buffer of this stream counts as after the drop.
    dropped = true;
    device.drop_count.fetch_add(1);
    std::lock_guard lock(device.timing);
    cut_queue(Clock::now());
}

bool Simulated_Endpoint::start()
{
    {
        std::lock_guard lock(device.timing);
        // The silent buffer queued before start plays first.
        running = true;
        origin = Clock::now();
        played_base = 0;
        // Frames queued before the start are heard from now on.
        uint64_t offset = 0;
        // Example at 48000 Hz: three pending 480-frame spans start at origin, +10 ms and +20 ms;
        // with pending_span at no_span the loop does not run.
        for (std::size_t i = pending_span; i < device.spans.size(); ++i) {
            device.spans[i].start = origin + frames_time(offset);
            offset += device.spans[i].frames;
        }
        pending_span = no_span;
    }
    // running is already set, so a failing start still leaves the clock running.
    return device.count_and_check(Endpoint_Call::start);
}

std::vector<Heard_Span> Simulated_Device::heard() const
{
    std::lock_guard lock(timing);
    return spans;
}

uint64_t Simulated_Device::underruns() const
{
    std::lock_guard lock(timing);
    return underrun_count;
}
