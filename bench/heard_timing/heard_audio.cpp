/*
 * Turns what a listener heard into timings. from_device unpacks the device's bytes into 24-bit
 * left-channel values and pairs them with its heard spans. heard_at and frame_at map frames to
 * clock times and back through those spans. first_sound, first_silence and find locate content by
 * value, and gap_ms combines them.
 */
#include "heard_timing/heard_audio.h"

#include <cmath>
#include <cstring>
#include <limits>

Heard_Audio::Heard_Audio(std::vector<int32_t> left_channel, std::vector<Heard_Span> heard_spans)
    : left(std::move(left_channel)), spans(std::move(heard_spans))
{
}

Heard_Audio Heard_Audio::from_device(const Simulated_Device& device)
{
    const auto& bytes = device.written();
    const uint64_t frames = device.frames_handed_over();
    // Bytes per frame; with no frames the loop never runs, and 8 only avoids dividing by zero.
    const std::size_t stride = frames ? bytes.size() / frames : 8;
    std::vector<int32_t> left(frames);
    for (uint64_t n = 0; n < frames; ++n) {
        int32_t value = 0;
        // Eight-byte frames hold 32-bit samples whose top 24 bits are the value; any other stride
        // is read as three little-endian bytes, the third sign-extending.
        if (stride == 8) {
            std::memcpy(&value, &bytes[n * stride], 4);
            value >>= 8;
        } else {
            value = static_cast<int32_t>(static_cast<uint32_t>(bytes[n * stride]) | (bytes[n * stride + 1] << 8)
                | (static_cast<uint32_t>(static_cast<int8_t>(bytes[n * stride + 2])) << 16));
        }
        left[n] = value;
    }
    return Heard_Audio(std::move(left), device.heard());
}

bool Heard_Audio::heard_at(uint64_t frame, Clock::time_point& when) const
{
    for (const Heard_Span& span : spans) {
        if (frame >= span.first_frame && frame < span.first_frame + span.frames) {
            // Offset in nanoseconds: frame 24000 into a 48000 Hz span is heard 500 ms after the
            // span's start.
            when = span.start + std::chrono::nanoseconds((frame - span.first_frame) * 1000000000ULL / span.rate);
            return true;
        }
    }
    return false;
}

bool Heard_Audio::frame_at(Clock::time_point when, uint64_t& frame) const
{
    // Between spans, the last frame heard before `when`.
    const Heard_Span* before = nullptr;
    for (const Heard_Span& span : spans) {
        // Empty spans, and spans that begin after `when`, neither match nor count as before.
        if (span.frames == 0 || when < span.start)
            continue;
        const auto end = span.start + std::chrono::nanoseconds(span.frames * 1000000000ULL / span.rate);
        if (when < end) {
            frame = span.first_frame
                + static_cast<uint64_t>(std::chrono::duration<double>(when - span.start).count() * span.rate);
            return true;
        }
        // Among spans already over, keep the one that started latest; the result is false only
        // when `when` precedes every non-empty span.
        if (!before || span.start > before->start)
            before = &span;
    }
    if (!before)
        return false;
    frame = before->first_frame + before->frames - 1;
    return true;
}

uint64_t Heard_Audio::first_sound(uint64_t from) const
{
    Clock::time_point ignored;
    for (uint64_t n = from; n < left.size(); ++n)
        if (left[n] != 0 && heard_at(n, ignored))
            return n;
    return left.size();
}

uint64_t Heard_Audio::first_silence(uint64_t from, uint64_t count) const
{
    uint64_t run = 0;
    for (uint64_t n = from; n < left.size(); ++n) {
        // With count 3 and zeros at 10, 11 and 12, reaching n = 12 returns 10; no such run gives
        // size().
        run = left[n] == 0 ? run + 1 : 0;
        if (run == count)
            return n + 1 - count;
    }
    return left.size();
}

uint64_t Heard_Audio::find(uint64_t at, uint64_t length, uint64_t begin, uint64_t end) const
{
    return find(*this, at, length, begin, end);
}

uint64_t Heard_Audio::find(const Heard_Audio& other, uint64_t at, uint64_t length, uint64_t begin, uint64_t end) const
{
    uint64_t best = begin;
    double best_difference = std::numeric_limits<double>::max();
    // Sum of absolute differences at each offset; when no window fits, begin is returned, and ties
    // keep the earliest offset.
    for (uint64_t n = begin; n + length <= end; ++n) {
        double difference = 0.0;
        // Stop summing once this offset can no longer beat the best.
        for (uint64_t i = 0; i < length && difference < best_difference; ++i)
            difference += std::abs(static_cast<double>(left[n + i]) - static_cast<double>(other.left[at + i]));
        if (difference < best_difference) {
            best_difference = difference;
            best = n;
        }
    }
    return best;
}

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double gap_ms(const Heard_Audio& audio, uint64_t from, uint64_t min_silence, uint64_t& next_start)
{
    const uint64_t silence = audio.first_silence(from, min_silence);
    next_start = audio.first_sound(silence);
    Clock::time_point last_heard;
    Clock::time_point next_heard;
    if (silence == 0 || !audio.heard_at(silence - 1, last_heard) || !audio.heard_at(next_start, next_heard))
        return -1.0;
    const auto span_rate = audio.heard().empty() ? 48000u : audio.heard().front().rate;
    // heard_at gives each frame's start, so one frame period (about 0.02 ms at 48000 Hz) is taken
    // off to leave only the silence; the first span's rate stands for all spans.
    return ms_between(last_heard, next_heard) - 1000.0 / span_rate;
}
