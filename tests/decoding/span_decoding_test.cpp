// One track of an album image decoded alone: the tracks of an image, played
// one after another, are the image itself.
#include "decoding/decoder.h"
#include "decoding/sheet_image.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// One decoded track: both channel buffers and the sample count the decoder reports after
// normalize_track.
struct Decoded {
    std::vector<double> left;
    std::vector<double> right;
    std::int64_t sample_count = 0;
};

// Decodes [start, end) of `path` (0 and 0: the whole file) as playback does.
Decoded decode(const std::string& path, std::uint32_t output_rate, std::uint64_t start = 0, std::uint64_t end = 0)
{
    // A fresh decoder for each call, taken through open, span, conversion, decode and
    // normalization in that order, so no state carries from one track to the next.
    Decoder decoder;
    decoder.open_file(path);
    decoder.set_span(start, end);
    decoder.prepare_conversion(output_rate, "Shibata");
    decoder.decode_track();
    decoder.normalize_track();
    return {decoder.channel_buffer(0), decoder.channel_buffer(1), decoder.sample_count()};
}

class Span_Decoding : public ::testing::Test {
protected:
    void SetUp() override { sheet_image::make_image(image); }

    // The image's three tracks decoded one by one and joined.
    Decoded joined_tracks(std::uint32_t output_rate) const
    {
        Decoded joined;
        // Each track ends where the next one starts, and the last ends at the image's end, so the
        // three spans cover the image once with no gap or overlap.
        const std::uint64_t ends[] = {sheet_image::track_starts[1], sheet_image::track_starts[2],
            sheet_image::image_samples};
        for (std::size_t i = 0; i < 3; ++i) {
            const Decoded track = decode(image, output_rate, sheet_image::track_starts[i], ends[i]);
            // Output count is ceil(end·out/rate) minus ceil(start·out/rate). At 48 kHz, track 2
            // runs from source sample 47040 to 129360, giving 140800 − 51200 = 89600. The three
            // counts, 51200, 89600 and 27200, add up to the whole image's 168000.
            const auto expected = static_cast<std::int64_t>(
                (ends[i] * output_rate + sheet_image::rate - 1) / sheet_image::rate
                - (sheet_image::track_starts[i] * output_rate + sheet_image::rate - 1) / sheet_image::rate);
            EXPECT_EQ(track.sample_count, expected) << "track " << i + 1;
            joined.left.insert(joined.left.end(), track.left.begin(), track.left.end());
            joined.right.insert(joined.right.end(), track.right.begin(), track.right.end());
        }
        return joined;
    }

    test_support::Temp_Folder folder;
    const std::string image = folder.file("image.flac");
};

TEST_F(Span_Decoding, AtTheImagesRateTheTracksJoinToTheImageExactly)
{
    // At the image's own rate nothing is resampled, so the joined tracks must equal the whole
    // decode exactly.
    const Decoded whole = decode(image, sheet_image::rate);
    ASSERT_EQ(whole.sample_count, static_cast<std::int64_t>(sheet_image::image_samples));
    const Decoded joined = joined_tracks(sheet_image::rate);
    EXPECT_TRUE(joined.left == whole.left);
    EXPECT_TRUE(joined.right == whole.right);
}

TEST_F(Span_Decoding, ResampledTheTracksJoinToTheImageWithinOne24BitStep)
{
    const std::uint32_t rate = 48000;
    const Decoded whole = decode(image, rate);
    const Decoded joined = joined_tracks(rate);
    // Holds only if no output sample is lost or repeated at the two track boundaries.
    ASSERT_EQ(joined.left.size(), whole.left.size());
    // This is 2^-23, one step of a 24-bit sample in the range -1 to 1.
    const double step = 1.0 / 8388608.0;
    double largest = 0.0;
    // The first 20 ms, where the image itself starts, are left out.
    for (std::size_t i = rate / 50; i < whole.left.size(); ++i)
        largest = std::max({largest, std::fabs(joined.left[i] - whole.left[i]),
            std::fabs(joined.right[i] - whole.right[i])});
    EXPECT_LE(largest, step);
}

TEST_F(Span_Decoding, SpanSetsTheTracksCountAndLength)
{
    struct Case {
        std::uint64_t start;
        std::uint64_t end;
        std::int64_t samples; // -1: refused
        const char* length;
    };
    // 47040 and 129360 are the starts of tracks 2 and 3. The length text is in whole seconds, so
    // 3.5 s shows as 0:04. Refused cases: an empty span, a reversed one, and one that starts at
    // the file's end.
    const Case cases[] = {
        {0, 0, 154350, "0:04"}, // the whole file
        {47040, 129360, 82320, "0:02"},
        // An end at or past the file's end is the file's end.
        {129360, 154350, 24990, "0:01"},
        {129360, 999999, 24990, "0:01"},
        {5, 5, -1, ""},
        {9, 3, -1, ""},
        {154350, 154360, -1, ""},
    };
    // One decoder is opened once. Each set_span replaces the last one, and a refused span is
    // expected to throw.
    Decoder decoder;
    decoder.open_file(image);
    for (const Case& c : cases) {
        if (c.samples < 0) {
            EXPECT_THROW(decoder.set_span(c.start, c.end), std::runtime_error) << c.start << '-' << c.end;
            continue;
        }
        decoder.set_span(c.start, c.end);
        EXPECT_EQ(decoder.sample_count(), c.samples) << c.start << '-' << c.end;
        EXPECT_EQ(decoder.length(), c.length) << c.start << '-' << c.end;
    }
}

TEST(Span_Normalization, CountsTheTracksOwnSamplesOnly)
{
    // A second of full-scale samples in pairs (+ + - -), a tone at a
    // quarter of the rate whose resampled peaks come near 1.41 and ask for
    // normalization, then a quiet second: the quiet track's pre-roll lies in
    // the loud one, yet it is not normalized.
    test_support::Temp_Folder folder;
    std::string raw;
    // The second second is a 440 Hz sine at about a tenth of full scale (3276 of 32767), which
    // keeps the quiet track's peak under 0.5.
    for (int i = 0; i < 2 * sheet_image::rate; ++i) {
        const double value = i < sheet_image::rate ? ((i / 2) % 2 == 0 ? 32767.0 : -32767.0)
                                                   : 3276.0 * std::sin(2.0 * M_PI * 440.0 * i / sheet_image::rate);
        // The cast truncates toward zero; every value already fits in 16 bits.
        const auto sample = static_cast<std::int16_t>(value);
        for (int channel = 0; channel < 2; ++channel) {
            // Written little-endian with the same sample on both channels, to match the s16le
            // stereo input given to ffmpeg.
            raw += static_cast<char>(sample & 0xff);
            raw += static_cast<char>((sample >> 8) & 0xff);
        }
    }
    test_support::write_file(folder.file("loud.raw"), raw);
    const std::string image = folder.file("loud.flac");
    ASSERT_EQ(test_support::run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "s16le", "-ar",
                  "44100", "-ac", "2", "-i", folder.file("loud.raw"), "-c:a", "flac", image}),
        0);
    struct Case {
        std::uint64_t start;
        std::uint64_t end;
        bool normalized;
    };
    // Whole file, loud first second and quiet second: only the span's own samples should decide
    // normalization.
    for (const Case& c : {Case{0, 0, true}, Case{0, 44100, true}, Case{44100, 88200, false}}) {
        Decoder decoder;
        decoder.open_file(image);
        decoder.set_span(c.start, c.end);
        decoder.prepare_conversion(48000, "Shibata");
        decoder.decode_track();
        decoder.normalize_track();
        EXPECT_EQ(decoder.normalization_applied(), c.normalized) << c.start << '-' << c.end;
        double largest = 0.0;
        for (const double sample : decoder.channel_buffer(0))
            largest = std::max(largest, std::fabs(sample));
        // Normalized or not, no output sample may exceed full scale.
        EXPECT_LE(largest, 1.0);
        if (!c.normalized) {
            // The peak reported for the quiet span must come from its own samples, not from the
            // loud pre-roll.
            EXPECT_LT(decoder.peak(), 0.5);
        }
    }
}

// make_image trims the noise to an exact sample count. Counts one below and one above a second,
// plus a larger one, check that open_file reports that count and that a decode at the native rate
// yields exactly as many samples.
TEST(Flac_Sample_Count, IsTheStreamsOwnCount)
{
    test_support::Temp_Folder folder;
    for (const std::uint64_t samples : {44099ull, 44101ull, 1234567ull}) {
        const std::string path = sheet_image::make_image(folder.file(std::to_string(samples) + ".flac"), samples);
        Decoder decoder;
        decoder.open_file(path);
        EXPECT_EQ(decoder.sample_count(), static_cast<std::int64_t>(samples));
        decoder.prepare_conversion(sheet_image::rate, "Shibata");
        decoder.decode_track();
        EXPECT_EQ(decoder.channel_buffer(0).size(), samples);
    }
}

} // namespace
