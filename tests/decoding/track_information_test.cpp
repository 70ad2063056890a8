/*
 * Tests track_information, which describes a decoder after open_file, prepare_conversion,
 * decode_track and normalize_track as newline-separated "Key: value" lines. It also tests
 * fixed_six_decimals, which formats the gain. One case compares the whole text; the others search
 * for single lines framed by newlines, so a value that is only a prefix of the expected one cannot
 * pass.
 */
#include "decoding/track_information.h"

#include "decoding/decoder.h"
#include "decoding_fixtures.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using test_support::Audio_Spec;

// One temp folder and one decoder per test; prepare runs the four decoder steps in the order the
// tests use before track_information.
class Track_Information : public ::testing::Test {
protected:
    test_support::Temp_Folder folder;
    Decoder decoder;

    void prepare(const std::string& path, std::uint32_t rate, const std::string& mode = "Shibata")
    {
        decoder.open_file(path);
        decoder.prepare_conversion(rate, mode);
        decoder.decode_track();
        decoder.normalize_track();
    }

    // 10 s of s16 at 44100 Hz gives the "Samples: 441000" line.
    std::string ten_second_flac()
    {
        Audio_Spec spec;
        spec.seconds = 10.0;
        spec.sample_format = "s16";
        return test_support::make_audio_file(folder.file("ten.flac"), spec);
    }
};

// The second argument true makes the mode Exclusive; an output rate equal to the source rate shows
// "Resampling: Off".
TEST_F(Track_Information, describes_a_stereo_flac_played_exclusively_at_its_own_rate)
{
    prepare(ten_second_flac(), 44100);
    EXPECT_EQ(track_information(decoder, true, "Shibata"),
        "Codec: FLAC\nStream Index: 0\nPlanar: No\nChannels: 2\nSamples: 441000\nSample Rate: 44100 Hz\n"
        "Sample Format: s16\nBit Depth: 16\nPlayback Mode: Exclusive\nNormalization: Not Applied\n"
        "Stereo Downmix: Not Applied\nResampling: Off\nDithering Mode: Shibata\nInternal Bit Depth: 64");
}

TEST_F(Track_Information, shared_mode_at_another_rate_names_the_rate_and_converted_count)
{
    // 10 s at 48000 Hz is 480000 frames. The exact converted count is read back from the decoder,
    // and only a floor of 470000 is asserted.
    prepare(ten_second_flac(), 48000, "Triangular");
    const auto text = track_information(decoder, false, "Triangular");
    EXPECT_NE(text.find("\nPlayback Mode: Shared\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nResampling: 48000 Hz\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nSamples: " + std::to_string(decoder.sample_count()) + "\n"), std::string::npos);
    EXPECT_GT(decoder.sample_count(), 470000);
    EXPECT_NE(text.find("\nDithering Mode: Triangular\n"), std::string::npos) << text;
}

TEST_F(Track_Information, downmix_line_follows_the_channel_count)
{
    const struct {
        int channels;
        const char* lines;
    } cases[] = {
        {1, "\nChannels: 1\n"}, {6, "\nChannels: 6\n"}, {2, "\nChannels: 2\n"},
    };
    // Each pass overwrites mix.flac and prepares the same fixture decoder again. Any channel count
    // other than two, mono included, shows the downmix as On.
    for (const auto& c : cases) {
        Audio_Spec spec;
        spec.channels = c.channels;
        prepare(test_support::make_audio_file(folder.file("mix.flac"), spec), 44100);
        const auto text = track_information(decoder, false, "Shibata");
        EXPECT_NE(text.find(c.lines), std::string::npos) << text;
        const std::string downmix = c.channels == 2 ? "Not Applied" : "On";
        EXPECT_NE(text.find("\nStereo Downmix: " + downmix + "\n"), std::string::npos) << text;
    }
}

TEST_F(Track_Information, normalization_gain_has_six_decimals)
{
    const struct {
        double amplitude;
        const char* line;
    } cases[] = {{1.2, "\nNormalization: 0.833333x\n"}, {1.0, "\nNormalization: 1.000000x\n"}};
    // Amplitude 1.2 gives gain 1/1.2, printed 0.833333x. Amplitude 1.0 still prints a gain,
    // 1.000000x, rather than "Not Applied".
    for (const auto& c : cases) {
        prepare(decoding_test::make_crest_file(folder.file("crest.wav"), c.amplitude), 44100);
        const auto text = track_information(decoder, false, "Shibata");
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
}

TEST_F(Track_Information, lossy_stream_states_no_bit_depth)
{
    Audio_Spec spec;
    spec.codec = "libvorbis";
    // A Vorbis stream reports bit depth 0, planar samples and the codec name in capitals.
    prepare(test_support::make_audio_file(folder.file("lossy.ogg"), spec), 44100);
    const auto text = track_information(decoder, false, "Shibata");
    EXPECT_NE(text.find("Codec: VORBIS\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nBit Depth: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPlanar: Yes\n"), std::string::npos) << text;
}

// setlocale may fail where the locale is absent, and the checks still run. Resetting to "C" at the
// end keeps the locale out of later tests. 0.0000004 rounds down to 0.000000 and 0.0000006 rounds
// up to 0.000001.
TEST(Fixed_Six_Decimals, ignores_the_locale)
{
    // A locale with a decimal comma, where available, must not leak in.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(fixed_six_decimals(1.0 / 1.2), "0.833333");
    EXPECT_EQ(fixed_six_decimals(1.0), "1.000000");
    EXPECT_EQ(fixed_six_decimals(0.0000004), "0.000000");
    EXPECT_EQ(fixed_six_decimals(0.0000006), "0.000001");
    std::setlocale(LC_ALL, "C");
}

} // namespace
