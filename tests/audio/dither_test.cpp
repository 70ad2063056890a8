/*
 * Tests the quantiser that turns samples in [-1, 1] into integer steps. plan_dither picks a
 * Dither_Plan for a method and a rate, Channel_Dither::reset loads that plan with a seed, and
 * quantize and next_noise then draw from it. The helpers make a quiet sine, measure quantize's
 * error against sample_steps in output steps, and split that error's power at a frequency with a
 * plain DFT over blocks. The tests check flat noise powers, that noise shaping moves error above
 * 15 kHz, which coefficient set a rate gets, that a reset repeats the output, and that full-scale
 * input stays in range.
 */
#include "audio/dither.h"
#include "audio/sample_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// Every method except dither_none, which gets its own expectations because it alone leaves zero
// input at zero.
const int all_methods[] = {dither_rectangular, dither_triangular, dither_triangular_highpass, dither_lipshitz,
                           dither_f_weighted, dither_modified_e_weighted, dither_improved_e_weighted,
                           dither_shibata, dither_low_shibata, dither_high_shibata};

// The default seed is the first channel's; passing dither_seeds[1] gives the second channel's
// noise.
Channel_Dither make_dither(int method, uint32_t rate, uint64_t seed = dither_seeds[0])
{
    Channel_Dither dither;
    dither.reset(plan_dither(method, rate), seed);
    return dither;
}

// A quiet sine whose position between two steps keeps changing, so the
// plain rounding error is spread evenly.
std::vector<double> quiet_sine(std::size_t count, uint32_t rate)
{
    std::vector<double> samples(count);
    for (std::size_t n = 0; n < count; ++n)
        samples[n] = 0.001 * std::sin(2.0 * pi * 997.0 * static_cast<double>(n) / rate);
    return samples;
}

// Output minus input in output steps.
std::vector<double> quantisation_error(Channel_Dither& dither, const std::vector<double>& samples)
{
    std::vector<double> error(samples.size());
    for (std::size_t n = 0; n < samples.size(); ++n)
        error[n] = dither.quantize(samples[n]) + 8388608.0 - sample_steps(samples[n]);
    return error;
}

double power(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double v : values)
        sum += v * v;
    return sum / static_cast<double>(values.size());
}

// Power above split_hz divided by power below it, averaged over blocks.
double high_to_low_ratio(const std::vector<double>& signal, uint32_t rate, double split_hz)
{
    // Each bin k is k * rate / 512 Hz, for example about 86.1 Hz per bin at 44100 Hz.
    constexpr std::size_t block = 512;
    std::vector<double> cosines(block);
    std::vector<double> sines(block);
    for (std::size_t n = 0; n < block; ++n) {
        cosines[n] = std::cos(2.0 * pi * static_cast<double>(n) / block);
        sines[n] = std::sin(2.0 * pi * static_cast<double>(n) / block);
    }
    double low = 0.0;
    double high = 0.0;
    for (std::size_t start = 0; start + block <= signal.size(); start += block) {
        // Starting at 1 leaves out DC, and stopping below block / 2 keeps only bins under half the
        // rate.
        for (std::size_t k = 1; k < block / 2; ++k) {
            double re = 0.0;
            double im = 0.0;
            for (std::size_t n = 0; n < block; ++n) {
                // (k * n) % block reuses the single 512-entry table for every bin's frequency.
                re += signal[start + n] * cosines[(k * n) % block];
                im -= signal[start + n] * sines[(k * n) % block];
            }
            const double frequency = static_cast<double>(k) * rate / block;
            (frequency > split_hz ? high : low) += re * re + im * im;
        }
    }
    // Power is summed over all whole blocks before dividing, and a trailing partial block is
    // ignored.
    return high / low;
}

TEST(Dither, ZeroInputStaysZeroOnlyWithoutDither)
{
    const std::vector<double> zeros(4096, 0.0);
    auto none = make_dither(dither_none, 44100);
    for (double x : zeros)
        ASSERT_EQ(none.quantize(x), 0);
    for (int method : all_methods) {
        auto dither = make_dither(method, 44100);
        bool moved = false;
        for (double x : zeros)
            moved = moved || dither.quantize(x) != 0;
        EXPECT_TRUE(moved) << method;
    }
}

TEST(Dither, FlatNoiseHasItsPower)
{
    struct Case {
        int method;
        double power;
    };
    const Case cases[] = {
        {dither_rectangular, 1.0 / 12.0}, {dither_triangular, 1.0 / 6.0}, {dither_triangular_highpass, 1.0 / 6.0}};
    for (const auto& c : cases) {
        auto dither = make_dither(c.method, 44100);
        std::vector<double> noise(200000);
        double sum = 0.0;
        for (double& value : noise) {
            value = dither.next_noise();
            sum += value;
        }
        EXPECT_NEAR(sum / static_cast<double>(noise.size()), 0.0, 0.005) << c.method;
        // The tolerance is 3% of the expected power over 200000 draws, and the mean must stay
        // within 0.005 of zero.
        EXPECT_NEAR(power(noise), c.power, c.power * 0.03) << c.method;
    }
}

TEST(Dither, TotalErrorIsDitherPlusRounding)
{
    struct Case {
        int method;
        double power;
    };
    // Dither noise and rounding error add as independent powers. For triangular dither that is 1/6
    // + 1/12 = 1/4.
    const Case cases[] = {{dither_none, 1.0 / 12.0},
                          {dither_rectangular, 1.0 / 12.0 + 1.0 / 12.0},
                          {dither_triangular, 1.0 / 6.0 + 1.0 / 12.0},
                          {dither_triangular_highpass, 1.0 / 6.0 + 1.0 / 12.0}};
    const auto samples = quiet_sine(200000, 44100);
    for (const auto& c : cases) {
        auto dither = make_dither(c.method, 44100);
        EXPECT_NEAR(power(quantisation_error(dither, samples)), c.power, c.power * 0.04) << c.method;
    }
}

TEST(Dither, NoiseShapingMovesNoiseAboveFifteenKilohertz)
{
    struct Case {
        int method;
        uint32_t rate;
    };
    const Case cases[] = {
        {dither_lipshitz, 44100},          {dither_f_weighted, 44100},  {dither_modified_e_weighted, 44100},
        {dither_improved_e_weighted, 44100}, {dither_shibata, 44100},   {dither_low_shibata, 44100},
        {dither_high_shibata, 44100},      {dither_f_weighted, 48000},  {dither_modified_e_weighted, 48000},
        {dither_improved_e_weighted, 48000}, {dither_shibata, 48000},   {dither_low_shibata, 48000},
    };
    for (const auto& c : cases) {
        // This makes sure a shaping set exists at this rate, so the comparison below is never made
        // against the fallback.
        ASSERT_EQ(plan_dither(c.method, c.rate).kind, Dither_Kind::noise_shaping);
        const auto samples = quiet_sine(16384, c.rate);
        auto flat = make_dither(dither_triangular, c.rate);
        auto shaped = make_dither(c.method, c.rate);
        const double flat_ratio = high_to_low_ratio(quantisation_error(flat, samples), c.rate, 15000.0);
        const double shaped_ratio = high_to_low_ratio(quantisation_error(shaped, samples), c.rate, 15000.0);
        // Shaping must raise the share of error power above 15 kHz to more than three times flat
        // triangular's share.
        EXPECT_GT(shaped_ratio, 3.0 * flat_ratio) << c.method << " at " << c.rate;
    }
}

TEST(Dither, PicksTheSetWithinFivePercent)
{
    struct Case {
        int method;
        uint32_t rate;
        Dither_Kind kind;
        double set_rate;
    };
    // The set rate is the nearest one within 5%. 46000 is 4.2% from 48000 and 4.3% from 44100, so
    // it gets 48000. 45900 is 4.1% from 44100, so it gets 44100. 50400 is exactly 5% above 48000
    // and is kept, while 50500 is 5.2% away and falls back to triangular high-pass.
    // dither_f_weighted's nearest set to 44100 is 46000.
    const Case cases[] = {
        {dither_shibata, 44100, Dither_Kind::noise_shaping, 44100},
        {dither_shibata, 48000, Dither_Kind::noise_shaping, 48000},
        {dither_shibata, 46000, Dither_Kind::noise_shaping, 48000},
        {dither_shibata, 45900, Dither_Kind::noise_shaping, 44100},
        {dither_shibata, 50400, Dither_Kind::noise_shaping, 48000},
        {dither_shibata, 50500, Dither_Kind::triangular_highpass, 0},
        {dither_shibata, 96000, Dither_Kind::triangular_highpass, 0},
        {dither_lipshitz, 48000, Dither_Kind::triangular_highpass, 0},
        {dither_high_shibata, 48000, Dither_Kind::triangular_highpass, 0},
        {dither_f_weighted, 44100, Dither_Kind::noise_shaping, 46000},
        {dither_low_shibata, 44100, Dither_Kind::noise_shaping, 44100},
        {dither_none, 44100, Dither_Kind::none, 0},
        {dither_rectangular, 96000, Dither_Kind::rectangular, 0},
    };
    for (const auto& c : cases) {
        const Dither_Plan plan = plan_dither(c.method, c.rate);
        EXPECT_EQ(plan.kind, c.kind) << c.method << " at " << c.rate;
        // Only a noise-shaping plan carries a shaping set to check.
        if (plan.kind == Dither_Kind::noise_shaping) {
            EXPECT_EQ(plan.shaping->rate, c.set_rate) << c.method << " at " << c.rate;
            EXPECT_EQ(plan.shaping->method, c.method);
        }
    }
}

TEST(Dither, WithoutASetTheOutputIsTriangularHighPass)
{
    const auto samples = quiet_sine(8192, 96000);
    // With the same default seed, the fallback must match triangular high-pass sample for sample.
    auto fallback = make_dither(dither_shibata, 96000);
    auto highpass = make_dither(dither_triangular_highpass, 96000);
    for (double x : samples)
        ASSERT_EQ(fallback.quantize(x), highpass.quantize(x));
}

TEST(Dither, ResetRepeatsTheSameOutput)
{
    const auto samples = quiet_sine(4096, 44100);
    auto dither = make_dither(dither_shibata, 44100);
    std::vector<int32_t> first;
    for (double x : samples)
        first.push_back(dither.quantize(x));
    // Resetting with the same plan and seed must restart the noise and any shaping state, so the
    // output repeats exactly.
    dither.reset(plan_dither(dither_shibata, 44100), dither_seeds[0]);
    for (std::size_t n = 0; n < samples.size(); ++n)
        ASSERT_EQ(dither.quantize(samples[n]), first[n]) << n;
    // The two channels get different noise.
    auto other = make_dither(dither_shibata, 44100, dither_seeds[1]);
    int differences = 0;
    for (std::size_t n = 0; n < samples.size(); ++n)
        differences += other.quantize(samples[n]) != first[n];
    // The second seed must give different output in more than 1000 of the 4096 samples.
    EXPECT_GT(differences, 1000);
}

TEST(Dither, FullScaleStaysInRange)
{
    for (int method : all_methods) {
        auto dither = make_dither(method, 44100);
        for (int n = 0; n < 2000; ++n) {
            // Alternating between +1 and -1 drives both clip limits on every method.
            const double x = (n % 2) ? 1.0 : -1.0;
            const int32_t v = dither.quantize(x);
            ASSERT_GE(v, sample_min);
            ASSERT_LE(v, sample_max);
            // Noise may pull a full-scale sample in by a few steps, never far.
            ASSERT_LT(std::abs(v - (x > 0 ? sample_max : sample_min)), 64) << method;
        }
    }
}

} // namespace
