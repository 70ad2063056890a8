#pragma once
#include "audio/noise_shaping_sets.h"

#include <cstddef>
#include <cstdint>

// Dither at the 24-bit quantisation. The numbers are libswresample's dither
// methods, as the decoder picks them from the "Dithering Mode" setting.

constexpr int dither_none = 0;
constexpr int dither_rectangular = 1;
constexpr int dither_triangular = 2;
constexpr int dither_triangular_highpass = 3;
constexpr int dither_lipshitz = 65;
constexpr int dither_f_weighted = 66;
constexpr int dither_modified_e_weighted = 67;
constexpr int dither_improved_e_weighted = 68;
constexpr int dither_shibata = 69;
constexpr int dither_low_shibata = 70;
constexpr int dither_high_shibata = 71;

enum class Dither_Kind { none, rectangular, triangular, triangular_highpass, noise_shaping };

// What a method does at a stream rate: noise shaping needs a filter for the
// rate, and falls back to triangular high-pass without one.
struct Dither_Plan {
    Dither_Kind kind = Dither_Kind::none;
    const Noise_Shaping_Set* shaping = nullptr;
};

Dither_Plan plan_dither(int method, uint32_t stream_rate) noexcept;

// Small fast generator (xorshift64*); the fixed seed keeps output repeatable.
class Noise_Source {
public:
    explicit Noise_Source(uint64_t seed = 1) noexcept : state(seed ? seed : 1) {}

    // Uniform in [0, 1).
    double uniform() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return static_cast<double>((state * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
    }
    // Uniform in [-0.5, 0.5): power 1/12 step².
    double rectangular() noexcept { return uniform() - 0.5; }
    // Difference of two uniforms: triangular on (-1, 1), power 1/6 step².
    double triangular() noexcept { return uniform() - uniform(); }

private:
    uint64_t state;
};

// Dither and quantisation state of one channel.
class Channel_Dither {
public:
    void reset(const Dither_Plan& plan, uint64_t seed) noexcept;

    // x in [-1, 1] to a 24-bit sample with this channel's dither.
    int32_t quantize(double x) noexcept;

    // Dither noise in output steps for the flat methods (zero for none and
    // noise shaping, whose noise depends on the signal).
    double next_noise() noexcept;

private:
    int32_t shape(double steps) noexcept;

    Dither_Plan plan;
    Noise_Source noise;
    double highpass_older = 0.0;
    double highpass_old = 0.0;
    // Past errors, newest first from error_position, stored twice so that
    // the filter reads one contiguous run.
    double errors[2 * max_noise_shaping_taps] = {};
    std::size_t error_position = 0;
};

// Seeds of the left and right channel.
constexpr uint64_t dither_seeds[2] = {0x9E3779B97F4A7C15ULL, 0xD1B54A32D192ED03ULL};
