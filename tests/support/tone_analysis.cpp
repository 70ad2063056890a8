/*
 * Measures a test tone on channel 0 of interleaved float samples in three passes. The first finds
 * the span above the threshold. The second finds the pitch from rising zero crossings and the peak
 * inside that span. The third checks each frame against the sine recurrence for that pitch to find
 * the worst break. sine builds the matching reference tone.
 */
#include "tone_analysis.h"

#include <cmath>

namespace test_support {

Tone_Measure measure_tone(const std::vector<float>& samples, int channels, double rate, double threshold,
    std::size_t skip)
{
    Tone_Measure measure;
    const std::size_t stride = static_cast<std::size_t>(channels);
    // A trailing partial frame is ignored: 9 samples with 2 channels give 4 frames.
    const std::size_t frames = samples.size() / stride;
    auto at = [&](std::size_t frame) { return static_cast<double>(samples[frame * stride]); };
    bool found = false;
    for (std::size_t n = 0; n < frames; ++n) {
        if (std::fabs(at(n)) > threshold) {
            if (!found)
                measure.first = n;
            found = true;
            measure.last = n;
        }
    }
    if (!found)
        return measure;

    // Pitch from the rising zero crossings, interpolated between samples.
    double first_crossing = -1.0;
    double last_crossing = -1.0;
    std::size_t crossings = 0;
    // Stops one frame before last so that n + 1 stays inside the span.
    for (std::size_t n = measure.first; n < measure.last; ++n) {
        measure.peak = std::fmax(measure.peak, std::fabs(at(n)));
        if (at(n) < 0.0 && at(n + 1) >= 0.0) {
            // Linear interpolation: at(n) = -0.2 and at(n+1) = 0.6 give n + 0.25.
            const double where = static_cast<double>(n) + at(n) / (at(n) - at(n + 1));
            if (first_crossing < 0.0)
                first_crossing = where;
            last_crossing = where;
            ++crossings;
        }
    }
    if (crossings > 1)
        measure.frequency = static_cast<double>(crossings - 1) * rate / (last_crossing - first_crossing);

    // With no pitch (fewer than two crossings) this is 2, and the test becomes a plain second
    // difference.
    const double twice_cos = 2.0 * std::cos(2.0 * M_PI * measure.frequency / rate);
    for (std::size_t n = measure.first + skip; n + skip < measure.last; ++n) {
        // Zero, up to rounding, for a clean sine of the measured pitch.
        const double error = std::fabs(at(n + 1) - twice_cos * at(n) + at(n - 1));
        if (error > measure.worst_break) {
            measure.worst_break = error;
            measure.worst_break_frame = n;
        }
    }
    return measure;
}

std::vector<double> sine(double frequency, double amplitude, double rate, std::size_t frames)
{
    std::vector<double> samples(frames);
    for (std::size_t n = 0; n < frames; ++n)
        samples[n] = amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / rate);
    return samples;
}

} // namespace test_support
