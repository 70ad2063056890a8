/*
 * Checks how samples in [-1, 1] become signed 24-bit integers and how those are stored
 * little-endian. encode_sample spreads the range over 16777215 steps through sample_steps and
 * rounds with quantize_steps, so both full-scale ends are reached. encode_exact scales by 8388608
 * and clamps, which keeps integer sources exact. store_sample writes three bytes, or four with a
 * zero low byte.
 */
#include "audio/sample_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct Encoding_Case {
    double sample;
    int32_t value;
};

TEST(Sample_Encoding, EncodesTheReferencePoints)
{
    // Traced for 0.5: sample_steps gives 1.5 * 8388607.5 = 12582911.25, which rounds to 12582911,
    // and subtracting 8388608 leaves 4194303.
    const Encoding_Case cases[] = {
        {-1.0, -8388608}, {0.0, 0}, {1.0, 8388607}, {0.5, 4194303}, {-0.5, -4194304},
        // Outside the range clamps instead of wrapping.
        {1.5, 8388607}, {-3.0, -8388608},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 8388607},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encode_sample(c.sample), c.value) << c.sample;
}

TEST(Sample_Encoding, TheExactEncodingGivesAnIntegerSourceItsOwnSamplesIn24Bits)
{
    // Every 16-bit value k becomes 256k and every 24-bit value stays, the
    // full-scale ends included; the plain encoding puts positive ones a step low.
    for (int32_t k = -32768; k <= 32767; ++k)
        ASSERT_EQ(encode_exact(k / 32768.0), 256 * k) << k;
    for (const int32_t k : {-8388608, -8388607, -1, 0, 1, 4194304, 8388606, 8388607})
        EXPECT_EQ(encode_exact(k / 8388608.0), k) << k;
    // The plain encoding maps 32767/32768 one step below 256 * 32767, because its scale is
    // 8388607.5 rather than 8388608.
    EXPECT_EQ(encode_sample(32767 / 32768.0), 256 * 32767 - 1);
    const Encoding_Case outside[] = {{1.0, 8388607}, {-2.0, -8388608},
        {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 8388607}};
    for (const auto& c : outside)
        EXPECT_EQ(encode_exact(c.sample), c.value) << c.sample;
}

TEST(Sample_Encoding, RoundsHalvesAwayFromZero)
{
    // 0.0 lies exactly half-way between two steps.
    EXPECT_EQ(sample_steps(0.0), 8388607.5);
    // quantize_steps rounds and then subtracts 8388608: 8388607.5 rounds up to 8388608 and gives
    // 0, while 8388607.4999 rounds to 8388607 and gives -1.
    EXPECT_EQ(quantize_steps(8388607.5), 0);
    EXPECT_EQ(quantize_steps(8388607.4999), -1);
    EXPECT_EQ(quantize_steps(2.5), -8388605);
}

struct Storage_Case {
    int32_t value;
    int container_bits;
    std::vector<uint8_t> bytes;
};

TEST(Sample_Encoding, StoresLittleEndianInBothContainers)
{
    const Storage_Case cases[] = {
        {8388607, 24, {0xFF, 0xFF, 0x7F}},
        {8388607, 32, {0x00, 0xFF, 0xFF, 0x7F}},
        {-8388608, 24, {0x00, 0x00, 0x80}},
        {-8388608, 32, {0x00, 0x00, 0x00, 0x80}},
        {-1, 24, {0xFF, 0xFF, 0xFF}},
        {-1, 32, {0x00, 0xFF, 0xFF, 0xFF}},
        {0x123456, 24, {0x56, 0x34, 0x12}},
        {0x123456, 32, {0x00, 0x56, 0x34, 0x12}},
    };
    for (const auto& c : cases) {
        // Five bytes preset to 0xAA, one more than the largest container, so any write past the
        // sample shows in the sentinel byte.
        uint8_t out[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        store_sample(c.value, c.container_bits, out);
        const std::vector<uint8_t> stored(out, out + c.bytes.size());
        EXPECT_EQ(stored, c.bytes) << c.value << " in " << c.container_bits;
        // Nothing past the sample is touched.
        EXPECT_EQ(out[c.bytes.size()], 0xAA);
    }
}

} // namespace
