#pragma once
#include <cstdint>

// 64-bit float samples in [-1, 1] to 24-bit integers, and their bytes.

constexpr int32_t sample_min = -8388608;
constexpr int32_t sample_max = 8388607;

// Position of x on the 24-bit scale in output steps, before rounding.
inline double sample_steps(double x) noexcept { return (x + 1.0) * 0.5 * 16777215.0; }

// Rounds steps (halves away from zero) and moves them to the signed range,
// clamped to 24 bits.
int32_t quantize_steps(double steps) noexcept;

// The plain encoding: -1.0 -> -8388608, 0.0 -> 0, 1.0 -> 8388607, 0.5 -> 4194303.
inline int32_t encode_sample(double x) noexcept { return quantize_steps(sample_steps(x)); }

// The bit-perfect encoding: an integer source's samples (k / 2^(bits-1),
// exact in a double) become k scaled to 24 bits, with no rounding: a 16-bit
// k becomes 256k, a 24-bit k stays k. Anything else rounds to nearest and
// clamps, so it is never worse than the plain encoding.
int32_t encode_exact(double x) noexcept;

// Stores v little-endian: 3 bytes in a 24-bit container, or shifted into the
// top 24 bits of 4 bytes in a 32-bit container.
inline void store_sample(int32_t v, int container_bits, uint8_t* out) noexcept
{
    auto bits = static_cast<uint32_t>(v);
    if (container_bits == 32) {
        bits <<= 8;
        out[0] = static_cast<uint8_t>(bits);
        out[1] = static_cast<uint8_t>(bits >> 8);
        out[2] = static_cast<uint8_t>(bits >> 16);
        out[3] = static_cast<uint8_t>(bits >> 24);
    } else {
        out[0] = static_cast<uint8_t>(bits);
        out[1] = static_cast<uint8_t>(bits >> 8);
        out[2] = static_cast<uint8_t>(bits >> 16);
    }
}
