/*
 * Turns a dither method number and stream rate into a plan, then quantises each channel's samples
 * to 24-bit steps with one of three things: no noise, flat noise (rectangular, triangular or
 * high-passed triangular), or error-feedback noise shaping. plan_dither chooses the kind once per
 * stream. reset must run with that plan and a seed before the first quantize, since it primes the
 * high-pass history and clears the error history that the later calls read. quantize scales the
 * sample to steps and then either rounds it, adds next_noise, or hands it to shape.
 */
#include "audio/dither.h"

#include "audio/sample_encoding.h"

#include <cmath>

Dither_Plan plan_dither(int method, uint32_t stream_rate) noexcept
{
    switch (method) {
    case dither_none:
        return {Dither_Kind::none, nullptr};
    case dither_rectangular:
        return {Dither_Kind::rectangular, nullptr};
    case dither_triangular:
        return {Dither_Kind::triangular, nullptr};
    case dither_triangular_highpass:
        return {Dither_Kind::triangular_highpass, nullptr};
    default:
        break;
    }
    // A noise-shaping method needs a filter set designed near this rate. An unknown method number,
    // or a rate with no set within the tolerance, falls back to triangular high-pass.
    if (const auto* set = find_noise_shaping_set(method, stream_rate))
        return {Dither_Kind::noise_shaping, set};
    return {Dither_Kind::triangular_highpass, nullptr};
}

void Channel_Dither::reset(const Dither_Plan& new_plan, uint64_t seed) noexcept
{
    plan = new_plan;
    noise = Noise_Source(seed);
    // Prime the high-pass so its first output already has full power.
    highpass_older = noise.triangular();
    highpass_old = noise.triangular();
    // The error history is cleared so that a new stream does not feed back errors left over from
    // the previous one.
    for (double& error : errors)
        error = 0.0;
    error_position = 0;
}

double Channel_Dither::next_noise() noexcept
{
    switch (plan.kind) {
    case Dither_Kind::rectangular:
        return noise.rectangular();
    case Dither_Kind::triangular:
        return noise.triangular();
    case Dither_Kind::triangular_highpass: {
        const double newest = noise.triangular();
        // This is the second difference of three triangular values, with weights -1, 2, -1. Its
        // power is (1+4+1)·1/6 = 1 step², so the 1/sqrt(6) scale brings it back to plain
        // triangular power (1/6 step²) with the spectrum tilted towards high frequencies.
        const double value = (-highpass_older + 2.0 * highpass_old - newest) * 0.40824829046386301637; // 1/sqrt(6)
        highpass_older = highpass_old;
        highpass_old = newest;
        return value;
    }
    case Dither_Kind::none:
    case Dither_Kind::noise_shaping:
        break;
    }
    return 0.0;
}

int32_t Channel_Dither::quantize(double x) noexcept
{
    const double steps = sample_steps(x);
    if (plan.kind == Dither_Kind::noise_shaping)
        return shape(steps);
    if (plan.kind == Dither_Kind::none)
        return quantize_steps(steps);
    // The noise is added in steps before rounding, so it lands at the 24-bit quantisation and not
    // at the input scale.
    return quantize_steps(steps + next_noise());
}

int32_t Channel_Dither::shape(double steps) noexcept
{
    const double* coefs = plan.shaping->coefs;
    const std::size_t count = plan.shaping->count;
    // The history is stored twice, so count entries newest first start at error_position without
    // wrapping. For example, with position 30 and 5 taps, errors[30..34] is read, and 32..34
    // mirror entries 0..2.
    const double* past = errors + error_position;
    double feedback = 0.0;
    for (std::size_t j = 0; j < count; ++j)
        feedback += coefs[j] * past[j];
    const double shaped = steps - feedback;
    const double out = std::round(shaped + noise.triangular());
    // The error is taken before clamping: a clipped sample must not feed a
    // huge error back into the filter.
    double error = out - shaped;
    // A NaN fails the self-comparison, and an error beyond 64 steps is reset as well, so neither
    // enters the feedback.
    if (!(error == error) || std::fabs(error) > 64.0)
        error = 0.0;
    // The position steps backwards and wraps from 0 to 31, so the newest error always sits at
    // error_position. It is written to both halves to keep the mirror intact.
    error_position = (error_position == 0 ? max_noise_shaping_taps : error_position) - 1;
    errors[error_position] = error;
    errors[error_position + max_noise_shaping_taps] = error;
    return quantize_steps(out);
}
