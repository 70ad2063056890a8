#pragma once
// What a listener heard, frame by frame (the left channel as 24-bit values),
// and when each frame was heard: from the simulated device, which notes it
// for every frame, or from a recording of a sound server's sink.
#include "audio/simulated_endpoint.h"

#include <chrono>
#include <cstdint>
#include <vector>

using Clock = std::chrono::steady_clock;

class Heard_Audio {
public:
    Heard_Audio(std::vector<int32_t> left_channel, std::vector<Heard_Span> heard_spans);
    // Every frame handed to the device in order, with the spans it heard;
    // frames dropped unheard are in `left` but in no span.
    static Heard_Audio from_device(const Simulated_Device& device);

    // Time the frame was heard; none when it was dropped unheard.
    bool heard_at(uint64_t frame, Clock::time_point& when) const;
    // The frame heard at `when`, or the last one heard before it.
    bool frame_at(Clock::time_point when, uint64_t& frame) const;
    // First heard frame from `from` on that is not silent.
    uint64_t first_sound(uint64_t from) const;
    // First frame from `from` on that starts a run of `count` silent ones.
    uint64_t first_silence(uint64_t from, uint64_t count) const;
    // Where `length` frames from `at` appear between `begin` and `end`.
    uint64_t find(uint64_t at, uint64_t length, uint64_t begin, uint64_t end) const;
    // The same for `length` frames from `at` of `other`.
    uint64_t find(const Heard_Audio& other, uint64_t at, uint64_t length, uint64_t begin, uint64_t end) const;

    const std::vector<Heard_Span>& heard() const { return spans; }
    uint64_t size() const { return left.size(); }
    int32_t sample(uint64_t frame) const { return left[frame]; }

private:
    std::vector<int32_t> left;
    std::vector<Heard_Span> spans;
};

double ms_between(Clock::time_point from, Clock::time_point to);

// The silence between the last sounding frame before the first run of
// `min_silence` silent frames from `from` on, and the next sounding frame,
// as heard; `next_start` is that next frame. Negative when not found.
double gap_ms(const Heard_Audio& audio, uint64_t from, uint64_t min_silence, uint64_t& next_start);
