/*
 * Exercises the decoder's conversion stage on files generated by ffmpeg. Each test opens a file,
 * calls prepare_conversion with a target rate and a dither mode name, then calls decode_track, and
 * inspects the two channel buffers, sample_count and peak; the fixture's prepare_file keeps that
 * order. The cases cover equal and changed rates, channel downmixing, clamping and normalization,
 * stream selection and dither mode checks. They also cover reopening, and files cut short or
 * damaged in the middle, decoded serially and in parallel.
 */
#include "decoding/decoder.h"

#include "decoding_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using decoding_test::make_crest_file;
using decoding_test::error_of;
using test_support::Audio_Spec;
using test_support::make_audio_file;

// Largest absolute value in the buffer; 0.0 for an empty one.
double largest(const std::vector<double>& samples)
{
    double result = 0.0;
    for (double x : samples)
        result = std::max(result, std::fabs(x));
    return result;
}

class Conversion : public ::testing::Test {
protected:
    test_support::Temp_Folder folder;
    Decoder decoder;

    // Generates the file from `spec` in the temporary folder and runs the whole open, prepare and
    // decode sequence at `rate`.
    void prepare(const std::string& name, const Audio_Spec& spec, std::uint32_t rate)
    {
        prepare_file(make_audio_file(folder.file(name), spec), rate);
    }

    void prepare_file(const std::string& path, std::uint32_t rate)
    {
        decoder.open_file(path);
        decoder.prepare_conversion(rate, "Shibata");
        decoder.decode_track();
    }
};

TEST_F(Conversion, equal_rate_converts_every_frame_without_resampling)
{
    prepare("equal.flac", {}, 44100);
    EXPECT_FALSE(decoder.resampling_active());
    // With the default spec the decoder reports 44100 frames, and each channel buffer holds that
    // same number.
    EXPECT_EQ(decoder.sample_count(), 44100);
    EXPECT_EQ(decoder.channel_buffer(0).size(), 44100u);
    EXPECT_EQ(decoder.channel_buffer(1).size(), 44100u);
    // The generator spreads its mono sine over two channels at -3 dB.
    EXPECT_NEAR(decoder.peak(), 0.5 * std::sqrt(0.5), 1e-3);
}

TEST_F(Conversion, resampling_changes_the_rate_and_keeps_channels_equal_in_length)
{
    prepare("up.flac", {}, 48000);
    EXPECT_TRUE(decoder.resampling_active());
    EXPECT_EQ(decoder.output_rate(), 48000u);
    // The resampler is drained, so one second comes out as one second.
    EXPECT_EQ(decoder.sample_count(), 48000);
    EXPECT_EQ(decoder.channel_buffer(0).size(), decoder.channel_buffer(1).size());
    EXPECT_EQ(static_cast<std::int64_t>(decoder.channel_buffer(0).size()), decoder.sample_count());
}

TEST_F(Conversion, mono_and_multichannel_sources_come_out_as_two_channels)
{
    // A mono source and a six-channel source must both end up as two identical channels of the
    // full length, carrying real signal above 0.1.
    for (int channels : {1, 6}) {
        Audio_Spec spec;
        spec.channels = channels;
        prepare("mix.flac", spec, 44100);
        ASSERT_EQ(decoder.channel_buffer(0).size(), 44100u) << channels;
        ASSERT_EQ(decoder.channel_buffer(1).size(), 44100u) << channels;
        EXPECT_GT(largest(decoder.channel_buffer(0)), 0.1) << channels;
        EXPECT_EQ(decoder.channel_buffer(0), decoder.channel_buffer(1)) << channels;
    }
}

TEST_F(Conversion, overshoot_is_clamped_then_normalized)
{
    prepare_file(make_crest_file(folder.file("loud.wav"), 1.2), 44100);
    // peak() reports the source's unclamped maximum, 1.2 rounded to float as the file stores it,
    // while the buffer itself is held at 1.0.
    EXPECT_DOUBLE_EQ(decoder.peak(), static_cast<double>(1.2f));
    EXPECT_EQ(largest(decoder.channel_buffer(0)), 1.0);
    decoder.normalize_track();
    EXPECT_TRUE(decoder.normalization_applied());
    // The gain is 1 / peak, applied to the clamped buffer: 1.0 * (1 / 1.2) gives about 0.833333 in
    // both channels.
    EXPECT_DOUBLE_EQ(decoder.normalization_gain(), 1.0 / static_cast<double>(1.2f));
    EXPECT_NEAR(largest(decoder.channel_buffer(0)), 0.833333, 1e-6);
    EXPECT_NEAR(largest(decoder.channel_buffer(1)), 0.833333, 1e-6);
}

TEST_F(Conversion, normalization_follows_the_peak)
{
    const struct {
        double amplitude;
        bool applied;
        double gain;
    } cases[] = {{1.0, true, 1.0}, {0.99, false, 1.0}};
    for (const auto& c : cases) {
        prepare_file(make_crest_file(folder.file("crest.wav"), c.amplitude), 44100);
        const auto before = decoder.channel_buffer(0);
        decoder.normalize_track();
        EXPECT_EQ(decoder.normalization_applied(), c.applied) << c.amplitude;
        if (c.applied) {
            EXPECT_EQ(decoder.normalization_gain(), c.gain) << c.amplitude;
        }
        EXPECT_EQ(decoder.channel_buffer(0), before) << c.amplitude;
    }
}

TEST_F(Conversion, packets_of_other_streams_are_dropped)
{
    // Video first, then a one-second and a two-second audio stream.
    const auto path = folder.file("streams.mkv");
    decoding_test::run_ffmpeg({"-f", "lavfi", "-i", "color=s=16x16:d=2", "-f", "lavfi", "-i",
        "sine=f=440:r=44100:d=1", "-f", "lavfi", "-i", "sine=f=880:r=44100:d=2", "-map", "0", "-map", "1", "-map",
        "2", "-c:v", "ffv1", "-c:a", "flac", path});
    decoder.open_file(path);
    ASSERT_GE(decoder.stream_index(), 1);
    // Whichever audio stream the decoder picks, only its packets may count: the first lasts one
    // second and the second two, both at 44100 Hz.
    const std::int64_t expected = decoder.stream_index() == 1 ? 44100 : 88200;
    decoder.prepare_conversion(44100, "Shibata");
    decoder.decode_track();
    EXPECT_EQ(decoder.sample_count(), expected);
}

TEST_F(Conversion, unknown_dither_mode_fails_preparation)
{
    decoder.open_file(make_audio_file(folder.file("a.flac")));
    // Mode names are matched exactly, so empty, lower-case and unknown names all throw the same
    // message.
    for (const char* mode : {"", "shibata", "Off"})
        EXPECT_EQ(error_of([&] { decoder.prepare_conversion(48000, mode); }), "Invalid dither mode.") << mode;
}

TEST_F(Conversion, keeps_the_chosen_dither_method_for_the_render_stage)
{
    decoder.open_file(make_audio_file(folder.file("a.flac")));
    decoder.prepare_conversion(48000, "Low Shibata");
    // prepare_conversion turns the mode name into the method code that dither_method returns.
    EXPECT_EQ(decoder.dither_method(), 70);
}

TEST_F(Conversion, reopening_discards_the_previous_track)
{
    prepare_file(make_crest_file(folder.file("first.wav"), 1.2), 44100);
    decoder.normalize_track();
    decoder.open_file(make_audio_file(folder.file("second.flac")));
    // open_file resets the normalization state and empties both channel buffers left by the
    // previous decode.
    EXPECT_FALSE(decoder.normalization_applied());
    EXPECT_TRUE(decoder.channel_buffer(0).empty());
    EXPECT_TRUE(decoder.channel_buffer(1).empty());
}

TEST_F(Conversion, truncated_file_keeps_what_could_be_decoded)
{
    const auto whole = make_audio_file(folder.file("whole.flac"), Audio_Spec{});
    auto bytes = test_support::read_file(whole);
    const auto cut = folder.file("cut.flac");
    // Only the first half of the encoded bytes is kept, so the stream stops part way through the
    // audio.
    test_support::write_file(cut, bytes.substr(0, bytes.size() / 2));
    decoder.open_file(cut);
    decoder.prepare_conversion(44100, "Shibata");
    const auto message = error_of([&] { decoder.decode_track(); });
    // Either the decoder rejects the torn last frame, or the track just ends early.
    if (message.empty()) {
        EXPECT_GT(decoder.sample_count(), 0);
        EXPECT_LT(decoder.sample_count(), 44100);
    } else {
        EXPECT_TRUE(message == "Could not send a packet to the decoder."
            || message == "Could not process a decoded frame.")
            << message;
    }
}

TEST_F(Conversion, damaged_middle_leaves_both_channels_equal_in_length)
{
    Audio_Spec spec;
    spec.seconds = 3.0;
    auto bytes = test_support::read_file(make_audio_file(folder.file("whole.flac"), spec));
    // Overwrites 3000 bytes from the middle of a three-second file with a fixed pattern, damaging
    // frames while leaving the header intact.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i)
        bytes[i] = static_cast<char>(i * 31 + 7);
    const auto damaged = folder.file("damaged.flac");
    test_support::write_file(damaged, bytes);
    // Both serial and parallel conversion must get through the damage and still deliver non-empty
    // channels of equal length after resampling to 48000 Hz.
    for (bool parallel : {false, true}) {
        decoder.set_parallel_conversion(parallel);
        decoder.open_file(damaged);
        decoder.prepare_conversion(48000, "Shibata");
        const auto message = error_of([&] { decoder.decode_track(); });
        EXPECT_TRUE(message.empty() || message == "Could not send a packet to the decoder."
            || message == "Could not process a decoded frame.")
            << message;
        EXPECT_EQ(decoder.channel_buffer(0).size(), decoder.channel_buffer(1).size()) << parallel;
        EXPECT_GT(decoder.channel_buffer(0).size(), 0u) << parallel;
    }
}

} // namespace
