#pragma once
// Measures a recorded sine the way a listener's ear would notice faults:
// where it starts and ends, its pitch and level, and any break in it.
#include <cstddef>
#include <vector>

namespace test_support {

struct Tone_Measure {
    // First and last frame louder than the threshold; both 0 when none is.
    std::size_t first = 0;
    std::size_t last = 0;
    double frequency = 0.0;
    double peak = 0.0;
    // Largest deviation from the sine's own recurrence
    // x[n+1] = 2 cos(w) x[n] - x[n-1] inside the tone: near the sample
    // resolution for a clean sine, far above it at any dropout or jump.
    double worst_break = 0.0;
    std::size_t worst_break_frame = 0;
};

// `samples` are interleaved with `channels` channels; channel 0 is measured.
// `skip` frames after the start and before the end are left out of
// worst_break (the tone's own onset and end).
Tone_Measure measure_tone(const std::vector<float>& samples, int channels, double rate, double threshold = 0.01,
    std::size_t skip = 4);

// A sine of `frequency` Hz at `amplitude`, `frames` long, at `rate`.
std::vector<double> sine(double frequency, double amplitude, double rate, std::size_t frames);

} // namespace test_support
