#include "decoding/track_stream.h"

#include "decoding/decoder.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sched.h>

namespace {

// Frames asked of the decoder at a time: few enough that a seek or a stop
// is answered soon, enough that the lock is taken rarely.
constexpr std::size_t step_frames = 8192;
// A read this many steps past what is held starts the conversion over
// there rather than wait for it to get there.
constexpr std::uint64_t far_ahead_steps = 4;
// How often a read waiting for samples looks at its stop flag.
constexpr auto stop_check_interval = std::chrono::milliseconds(2);

// The thread may have been started by the render pass (real-time):
// converting ahead is ordinary work. A lowered nice value cannot be raised
// back without privileges, so a stream is never started from a lowered
// thread (the prefetch starts it from its own, unlowered one).
void run_as_ordinary_thread() noexcept
{
    sched_param parameters{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
}

} // namespace

Track_Stream::Track_Stream(Source chosen)
    : source(std::move(chosen))
    , ahead_frames(static_cast<std::uint64_t>(ahead_seconds * source.rate))
    , behind_frames(static_cast<std::uint64_t>(behind_seconds * source.rate))
{
    worker = std::thread([this] { produce(); });
    // Named before anyone can look, so that a thread list shows which
    // thread converts a long track.
    pthread_setname_np(worker.native_handle(), "track stream");
}

Track_Stream::~Track_Stream()
{
    {
        const std::lock_guard lock(mutex);
        quitting = true;
        abandon = true;
    }
    stop_scanning = true;
    wanted.notify_all();
    worker.join();
    // Started by the converting thread, which has ended.
    if (place_scanner.joinable())
        place_scanner.join();
}

std::uint64_t Track_Stream::window_bytes(std::uint32_t rate)
{
    // Both channels of the window and of a few steps in flight, and room for
    // what the demuxer, the codec and the resampler hold.
    const double frames = (ahead_seconds + behind_seconds) * rate + 4.0 * step_frames;
    constexpr std::uint64_t decoder_allowance = 16u << 20;
    return static_cast<std::uint64_t>(frames * 2.0 * sizeof(double)) + decoder_allowance;
}

int Track_Stream::restarts() const
{
    const std::lock_guard lock(mutex);
    return restart_count;
}

void Track_Stream::produce()
{
    run_as_ordinary_thread();
    Decoder decoder;
    bool opened = false;
    std::exception_ptr failure;
    try {
        decoder.set_parallel_conversion(false);
        decoder.set_cancel_flag(&abandon);
        decoder.open_file(source.path);
        decoder.set_span(source.span_start, source.span_end);
        decoder.prepare_conversion(source.rate, source.dithering_mode);
        decoder.start_stream(0);
        opened = true;
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock lock(mutex);
    if (!opened) {
        // The file went or changed since its peak was found: there is
        // nothing to wait for, whatever place is read.
        unreadable = failure;
        source_ended = true;
        produced.notify_all();
        wanted.wait(lock, [&] { return quitting; });
        return;
    }
    if (decoder.seeks_by_reading()) {
        place_scanner = std::thread([this, index = decoder.stream_index()] {
            std::vector<Packet_Place> places = scan_packet_places(source.path, index, stop_scanning);
            const std::lock_guard scanned(mutex);
            found_places = std::move(places);
            places_found = true;
            wanted.notify_all();
        });
    }
    convert_ahead(decoder, lock);
}

void Track_Stream::convert_ahead(Decoder& decoder, std::unique_lock<std::mutex>& lock)
{
    std::vector<double> left;
    std::vector<double> right;
    for (;;) {
        wanted.wait(lock, [&] {
            return quitting || restart_pending || places_found
                || (!source_ended && window_end < last_read + ahead_frames);
        });
        if (quitting)
            return;
        if (places_found) {
            const std::vector<Packet_Place> places = std::move(found_places);
            places_found = false;
            lock.unlock();
            decoder.add_seek_points(places);
            lock.lock();
            continue;
        }
        if (restart_pending) {
            const std::uint64_t at = restart_at;
            restart_pending = false;
            abandon = false;
            lock.unlock();
            bool started = true;
            try {
                decoder.start_stream(at);
            } catch (...) {
                started = false;
            }
            lock.lock();
            if (!started && !restart_pending)
                source_ended = true;
            produced.notify_all();
            continue;
        }
        lock.unlock();
        bool more = false;
        bool failed = false;
        try {
            more = decoder.convert_more(step_frames);
            decoder.take_converted(left, right);
        } catch (...) {
            failed = true;
        }
        if (source.normalized && !failed) {
            for (double& sample : left)
                sample *= source.gain;
            for (double& sample : right)
                sample *= source.gain;
        }
        lock.lock();
        // What was converted before a seek belongs to the old place.
        if (restart_pending || quitting)
            continue;
        if (!left.empty() && !failed) {
            Block block;
            block.first = window_end;
            block.left = std::move(left);
            block.right = std::move(right);
            window_end = block.end();
            blocks.push_back(std::move(block));
        }
        left.clear();
        right.clear();
        // A file that breaks now ends the track where it broke.
        if (!more || failed)
            source_ended = true;
        drop_behind();
        produced.notify_all();
    }
}

void Track_Stream::drop_behind()
{
    const std::uint64_t keep_from = last_read > behind_frames ? last_read - behind_frames : 0;
    while (!blocks.empty() && blocks.front().end() <= keep_from)
        blocks.pop_front();
    window_start = blocks.empty() ? window_end : blocks.front().first;
}

void Track_Stream::copy_out(std::uint64_t position, uint32_t count, double* left, double* right) const
{
    const std::uint64_t to = position + count;
    for (const Block& block : blocks) {
        if (block.end() <= position || block.first >= to)
            continue;
        const std::uint64_t from = std::max(position, block.first);
        const std::uint64_t through = std::min(to, block.end());
        const auto offset = static_cast<std::ptrdiff_t>(from - block.first);
        const auto length = static_cast<std::ptrdiff_t>(through - from);
        std::copy(block.left.begin() + offset, block.left.begin() + offset + length, left + (from - position));
        std::copy(block.right.begin() + offset, block.right.begin() + offset + length, right + (from - position));
    }
}

uint32_t Track_Stream::read(uint64_t position, uint32_t count, double* left, double* right,
    const std::atomic<bool>& stop)
{
    if (position >= source.frames || count == 0)
        return 0;
    count = static_cast<uint32_t>(std::min<std::uint64_t>(count, source.frames - position));
    const std::uint64_t to = position + count;
    std::unique_lock lock(mutex);
    if (unreadable)
        std::rethrow_exception(unreadable);
    const bool far = position < window_start || position > window_end + far_ahead_steps * step_frames;
    if (far && !(restart_pending && restart_at == position)) {
        restart_pending = true;
        restart_at = position;
        ++restart_count;
        abandon = true;
        blocks.clear();
        window_start = window_end = position;
        source_ended = false;
    }
    last_read = position;
    wanted.notify_all();
    while (!stop.load(std::memory_order_acquire)) {
        if (unreadable)
            std::rethrow_exception(unreadable);
        if (!restart_pending && (window_end >= to || source_ended))
            break;
        produced.wait_for(lock, stop_check_interval);
    }
    if (stop.load(std::memory_order_acquire))
        return 0;
    const std::uint64_t available = window_end > position ? std::min(to, window_end) - position : 0;
    copy_out(position, static_cast<uint32_t>(available), left, right);
    last_read = position + available;
    drop_behind();
    wanted.notify_all();
    return static_cast<uint32_t>(available);
}
