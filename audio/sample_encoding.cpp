/*
 * Converts double samples to clamped 24-bit integers, mapping NaN to 0.
 */
#include "audio/sample_encoding.h"

#include <cmath>

int32_t quantize_steps(double steps) noexcept
{
    // NaN lands on silence rather than on an undefined conversion.
    if (!(steps == steps))
        return 0;
    // Example: x = 0 gives 8388607.5 steps, which rounds to 8388608 and lands on 0; x = 1 gives
    // 16777215 and lands on 8388607.
    const double rounded = std::round(steps) - 8388608.0;
    if (rounded <= sample_min)
        return sample_min;
    if (rounded >= sample_max)
        return sample_max;
    return static_cast<int32_t>(rounded);
}

int32_t encode_exact(double x) noexcept
{
    if (!(x == x))
        return 0;
    const double steps = std::round(x * 8388608.0);
    if (steps <= sample_min)
        return sample_min;
    if (steps >= sample_max)
        return sample_max;
    return static_cast<int32_t>(steps);
}
