#pragma once
#include <cstddef>
#include <cstdint>

// Error-feedback filters of the noise-shaping dither methods. A set applies
// to stream rates within 5 % of its design rate.

struct Noise_Shaping_Set {
    int method;       // libswresample dither number, 65..71
    double rate;      // design rate, Hz
    const double* coefs;
    std::size_t count;
};

constexpr std::size_t max_noise_shaping_taps = 32;
constexpr double noise_shaping_rate_tolerance = 0.05;

// The set of method closest to stream_rate within the tolerance, or null.
const Noise_Shaping_Set* find_noise_shaping_set(int method, uint32_t stream_rate) noexcept;
