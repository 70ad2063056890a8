/*
 * Decodes each generated source twice, first with parallel conversion off and then on, and
 * requires both channel buffers to match byte for byte and the reported peaks to be equal. The
 * cases cover mono, stereo and six channels, upsampling, downsampling and an unchanged rate, and
 * several sample formats and codecs. Each source is a 1.5-second 1 kHz tone at 0.9 amplitude in a
 * Matroska file.
 */
#include "decoding/decoder.h"

#include "decoding_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using test_support::Audio_Spec;

struct Identity_Case {
    const char* name;
    int channels;
    int source_rate;
    std::uint32_t output_rate;
    const char* sample_format;
    const char* codec;
};

class Parallel_Identity : public ::testing::TestWithParam<Identity_Case> {};

struct Prepared {
    std::vector<double> left;
    std::vector<double> right;
    double peak = 0.0;
};

// Runs open, prepare and decode without normalize_track, so the buffers and peak being compared
// are the converter's own output. Only the parallel flag differs between the two calls.
Prepared prepare(const std::string& path, std::uint32_t rate, bool parallel)
{
    Decoder decoder;
    decoder.set_parallel_conversion(parallel);
    decoder.open_file(path);
    decoder.prepare_conversion(rate, "Shibata");
    decoder.decode_track();
    return {decoder.channel_buffer(0), decoder.channel_buffer(1), decoder.peak()};
}

bool bit_identical(const std::vector<double>& a, const std::vector<double>& b)
{
    // Compares bytes rather than values, so unlike == it tells -0.0 from 0.0 and still matches
    // identical NaN bits. The size check comes first, so memcmp never reads past the shorter
    // buffer.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST_P(Parallel_Identity, split_resampling_matches_the_single_resampler_bit_for_bit)
{
    const auto& c = GetParam();
    test_support::Temp_Folder folder;
    Audio_Spec spec;
    spec.seconds = 1.5;
    spec.channels = c.channels;
    spec.sample_rate = c.source_rate;
    spec.sample_format = c.sample_format;
    spec.codec = c.codec;
    spec.amplitude = 0.9;
    spec.frequency = 1000.0;
    const auto path = test_support::make_audio_file(folder.file(std::string(c.name) + ".mka"), spec);

    const auto single = prepare(path, c.output_rate, false);
    const auto split = prepare(path, c.output_rate, true);
    // Keeps two empty decodes from passing as identical.
    ASSERT_GT(single.left.size(), 0u);
    EXPECT_TRUE(bit_identical(single.left, split.left)) << single.left.size() << " vs " << split.left.size();
    EXPECT_TRUE(bit_identical(single.right, split.right));
    // Exact equality: the peak must not depend on how the work was split.
    EXPECT_EQ(single.peak, split.peak);
}

INSTANTIATE_TEST_SUITE_P(Sources, Parallel_Identity,
    ::testing::Values(Identity_Case{"stereo_s16", 2, 44100, 48000, "s16", "flac"},
        Identity_Case{"stereo_s32", 2, 44100, 48000, "s32", "flac"},
        Identity_Case{"mono", 1, 44100, 48000, "s16", "flac"},
        Identity_Case{"mono_wide_ratio", 1, 22050, 48000, "s16", "flac"},
        Identity_Case{"surround", 6, 44100, 48000, "s16", "flac"},
        Identity_Case{"surround_down", 6, 48000, 44100, "s16", "flac"},
        Identity_Case{"equal_rate", 2, 48000, 48000, "s16", "flac"},
        Identity_Case{"float_stereo", 2, 48000, 44100, "fltp", "libvorbis"},
        Identity_Case{"double_stereo", 2, 44100, 48000, "", "pcm_f64le"},
        Identity_Case{"decoder_delay", 2, 44100, 48000, "", "wmav2"}),
    [](const ::testing::TestParamInfo<Identity_Case>& source) { return std::string(source.param.name); });

} // namespace
