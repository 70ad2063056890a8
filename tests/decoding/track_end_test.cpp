// The end of a track: every frame the decoder and the resampler hold back
// at the end of the file reaches the converted track.
#include "decoding/decoder.h"

#include "decoding_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using test_support::Audio_Spec;
using test_support::make_audio_file;

// Frames FFmpeg's own SoX resampling of `path` to `rate` gives, by its command line.
std::int64_t ffmpeg_frame_count(const test_support::Temp_Folder& folder, const std::string& path, std::uint32_t rate)
{
    // The output is interleaved stereo 64-bit floats, so frames are the bytes divided by 16:
    // 2,304,000 bytes give 144,000 frames.
    const auto raw = folder.file("reference.raw");
    decoding_test::run_ffmpeg({"-i", path, "-af",
        "aresample=" + std::to_string(rate) + ":resampler=soxr:precision=33:cheby=1", "-ac", "2", "-f", "f64le",
        "-c:a", "pcm_f64le", raw});
    return static_cast<std::int64_t>(std::filesystem::file_size(raw) / (2 * sizeof(double)));
}

// Converts the whole track, serially or in parallel. Both channel buffers must be as long as
// sample_count, which is the value compared with ffmpeg.
std::int64_t converted_frames(const std::string& path, std::uint32_t rate, bool parallel)
{
    Decoder decoder;
    decoder.set_parallel_conversion(parallel);
    decoder.open_file(path);
    decoder.prepare_conversion(rate, "Shibata");
    decoder.decode_track();
    EXPECT_EQ(decoder.channel_buffer(0).size(), decoder.channel_buffer(1).size());
    EXPECT_EQ(static_cast<std::int64_t>(decoder.channel_buffer(0).size()), decoder.sample_count());
    return decoder.sample_count();
}

// Root mean square over the half-open range [begin, end) of one channel.
double rms(const std::vector<double>& samples, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

struct Rate_Case {
    const char* name;
    int source_rate;
    std::uint32_t output_rate;
    const char* codec;
    const char* extension;
};

class Track_End : public ::testing::TestWithParam<Rate_Case> {};

// A 3 s source is written with the case's codec. Both the serial and the parallel conversion must
// give exactly the frame count of ffmpeg's soxr resampling.
TEST_P(Track_End, keeps_as_many_frames_as_ffmpeg_resampling_gives)
{
    const auto& c = GetParam();
    test_support::Temp_Folder folder;
    Audio_Spec spec;
    spec.seconds = 3.0;
    spec.sample_rate = c.source_rate;
    spec.codec = c.codec;
    const auto path = make_audio_file(folder.file(std::string("source.") + c.extension), spec);
    const auto expected = ffmpeg_frame_count(folder, path, c.output_rate);
    EXPECT_EQ(converted_frames(path, c.output_rate, false), expected);
    EXPECT_EQ(converted_frames(path, c.output_rate, true), expected);
}

INSTANTIATE_TEST_SUITE_P(Rates, Track_End,
    ::testing::Values(Rate_Case{"up_44k_to_48k", 44100, 48000, "flac", "flac"},
        Rate_Case{"down_48k_to_44k", 48000, 44100, "flac", "flac"},
        Rate_Case{"up_22k_to_96k", 22050, 96000, "flac", "flac"},
        // The WMA decoder holds its last frames back until it is drained.
        Rate_Case{"decoder_delay", 44100, 44100, "wmav2", "wma"},
        Rate_Case{"decoder_delay_resampled", 44100, 48000, "wmav2", "wma"},
        Rate_Case{"lossy_resampled", 44100, 48000, "libmp3lame", "mp3"}),
    [](const ::testing::TestParamInfo<Rate_Case>& source) { return std::string(source.param.name); });

// The frame count must be exactly 5 × 48000. The reference level comes from the second second,
// away from any edge effect at the start.
TEST(Track_End_Level, the_last_second_of_a_sine_keeps_its_level_to_the_end)
{
    test_support::Temp_Folder folder;
    Audio_Spec spec;
    spec.seconds = 5.0;
    spec.frequency = 1000.0;
    const auto path = make_audio_file(folder.file("sine.flac"), spec);
    for (bool parallel : {false, true}) {
        Decoder decoder;
        decoder.set_parallel_conversion(parallel);
        decoder.open_file(path);
        decoder.prepare_conversion(48000, "Shibata");
        decoder.decode_track();
        const auto& left = decoder.channel_buffer(0);
        ASSERT_EQ(left.size(), 5u * 48000u) << parallel;
        const double reference = rms(left, 48000, 2 * 48000);
        // 10 ms windows over the last second, the very last one included.
        constexpr std::size_t window = 480;
        // Steps back 480 frames from the last frame until the window start reaches size minus
        // 48000, so 100 windows cover the last second. Each window must stay within 5% of the
        // reference level, so lost or faded frames at the tail would fail the last windows.
        for (std::size_t end = left.size(); end > left.size() - 48000; end -= window)
            ASSERT_NEAR(rms(left, end - window, end), reference, reference * 0.05)
                << "window ending at frame " << end << (parallel ? " (parallel)" : "");
    }
}

} // namespace
