// Tracks that play one into the next without a pause: each file's
// resampler sees the end of the file before it and the start of the one
// after it, so the files joined are resampled as the unsplit file is.
#include "decoding/decoder.h"
#include "decoding/sheet_image.h"

#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct Joined {
    std::vector<double> left;
    std::vector<double> right;
};

// Cut points inside the file that fall between grid points of 44.1 to
// 48 kHz, and inside device periods.
constexpr std::uint64_t cuts[] = {47041, 101117};

void split(const std::string& whole, const std::vector<std::string>& parts)
{
    test_support::split_audio_file(whole, {0, cuts[0], cuts[1]}, parts);
}

// One track of the joined ones: a file, or the span [start, end) of one
// as a cue sheet tells it (0 and 0: the whole file).
struct Piece {
    std::string path;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

Decoder& convert(Decoder& decoder, const Piece& piece, std::uint32_t rate, const Join_Plan& plan)
{
    decoder.open_file(piece.path);
    decoder.set_span(piece.start, piece.end);
    decoder.set_join_plan(plan);
    decoder.prepare_conversion(rate, "Shibata");
    decoder.decode_track();
    decoder.normalize_track();
    return decoder;
}

// The pieces converted one after another, each told its neighbours (or
// not) as the player tells them: the track before, and the next file where
// the next track starts it.
Joined join_parts(const std::vector<Piece>& parts, std::uint32_t rate, bool with_neighbours)
{
    Joined joined;
    Join_Point previous_end;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Join_Plan plan;
        if (with_neighbours) {
            if (i > 0) {
                plan.previous_path = parts[i - 1].path;
                plan.previous_end = previous_end;
            }
            if (i + 1 < parts.size() && parts[i + 1].start == 0)
                plan.next_path = parts[i + 1].path;
        }
        Decoder decoder;
        convert(decoder, parts[i], rate, plan);
        previous_end = decoder.join_point();
        joined.left.insert(joined.left.end(), decoder.channel_buffer(0).begin(), decoder.channel_buffer(0).end());
        joined.right.insert(joined.right.end(), decoder.channel_buffer(1).begin(), decoder.channel_buffer(1).end());
    }
    return joined;
}

Joined join_parts(const std::vector<std::string>& files, std::uint32_t rate, bool with_neighbours)
{
    std::vector<Piece> pieces;
    for (const std::string& file : files)
        pieces.push_back(Piece{file, 0, 0});
    return join_parts(pieces, rate, with_neighbours);
}

struct Signal_Case {
    const char* name;
    bool tone;
};

class Joined_Conversion : public ::testing::TestWithParam<Signal_Case> {
protected:
    void SetUp() override
    {
        if (GetParam().tone) {
            test_support::Audio_Spec spec;
            spec.seconds = 3.5;
            spec.frequency = 997.0;
            spec.amplitude = 0.5;
            spec.sample_format = "s16";
            test_support::make_audio_file(whole, spec);
        } else {
            sheet_image::make_image(whole);
        }
        split(whole, parts);
    }

    test_support::Temp_Folder folder;
    const std::string whole = folder.file("whole.flac");
    const std::vector<std::string> parts = {folder.file("1.flac"), folder.file("2.flac"), folder.file("3.flac")};
};

double largest_difference(const Joined& joined, const std::vector<double>& left, const std::vector<double>& right)
{
    double largest = 0.0;
    for (std::size_t i = 0; i < std::min(joined.left.size(), left.size()); ++i)
        largest = std::max({largest, std::fabs(joined.left[i] - left[i]), std::fabs(joined.right[i] - right[i])});
    return largest;
}

TEST_P(Joined_Conversion, ResampledPartsJoinToTheUnsplitFileSampleForSample)
{
    const std::uint32_t rate = 48000;
    Decoder unsplit;
    convert(unsplit, Piece{whole, 0, 0}, rate, {});
    const Joined joined = join_parts(parts, rate, true);
    ASSERT_EQ(joined.left.size(), unsplit.channel_buffer(0).size());
    // Equal to the last bit a 24-bit sample keeps, and in practice exact.
    const double difference = largest_difference(joined, unsplit.channel_buffer(0), unsplit.channel_buffer(1));
    EXPECT_LT(difference, 1e-12);
}

TEST_P(Joined_Conversion, WithoutNeighboursEachJoinDips)
{
    // The fault the neighbours mend: a resampler that starts and ends on
    // its own halves the signal around the cut.
    const std::uint32_t rate = 48000;
    Decoder unsplit;
    convert(unsplit, Piece{whole, 0, 0}, rate, {});
    const Joined joined = join_parts(parts, rate, false);
    EXPECT_GT(largest_difference(joined, unsplit.channel_buffer(0), unsplit.channel_buffer(1)), 0.01);
}

TEST_P(Joined_Conversion, AtTheFilesOwnRatePartsAreTheFileItself)
{
    Decoder unsplit;
    convert(unsplit, Piece{whole, 0, 0}, 44100, {});
    const Joined joined = join_parts(parts, 44100, true);
    EXPECT_TRUE(joined.left == unsplit.channel_buffer(0));
    EXPECT_TRUE(joined.right == unsplit.channel_buffer(1));
}

// The piece cut into files, and each file into tracks as a cue sheet tells
// them: where the files start in the piece, and where their tracks start in
// each file.
struct Sheet_Layout {
    const char* name;
    std::vector<std::uint64_t> file_starts;
    std::vector<std::vector<std::uint64_t>> track_starts;
};

void PrintTo(const Sheet_Layout& layout, std::ostream* out)
{
    *out << layout.name;
}

class Joined_Sheet_Tracks : public ::testing::TestWithParam<Sheet_Layout> {};

TEST_P(Joined_Sheet_Tracks, ResampledTracksJoinToTheUnsplitFileSampleForSample)
{
    const Sheet_Layout& layout = GetParam();
    test_support::Temp_Folder folder;
    const std::string whole = sheet_image::make_image(folder.file("whole.flac"));
    std::vector<std::string> files;
    for (std::size_t i = 0; i < layout.file_starts.size(); ++i)
        files.push_back(folder.file("file" + std::to_string(i + 1) + ".flac"));
    test_support::split_audio_file(whole, layout.file_starts, files);
    std::vector<Piece> tracks;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const std::uint64_t next_file = f + 1 < files.size() ? layout.file_starts[f + 1] : sheet_image::image_samples;
        const std::vector<std::uint64_t>& starts = layout.track_starts[f];
        for (std::size_t t = 0; t < starts.size(); ++t) {
            const std::uint64_t end = t + 1 < starts.size() ? starts[t + 1] : next_file - layout.file_starts[f];
            tracks.push_back(Piece{files[f], starts[t], end});
        }
    }
    const std::uint32_t rate = 48000;
    Decoder unsplit;
    convert(unsplit, Piece{whole, 0, 0}, rate, {});
    const Joined joined = join_parts(tracks, rate, true);
    ASSERT_EQ(joined.left.size(), unsplit.channel_buffer(0).size());
    EXPECT_LT(largest_difference(joined, unsplit.channel_buffer(0), unsplit.channel_buffer(1)), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Joined_Sheet_Tracks,
    ::testing::Values(
        // A sheet beside per-track files tells each file as one track.
        Sheet_Layout{"each_file_one_track", {0, cuts[0], cuts[1]}, {{0}, {0}, {0}}},
        Sheet_Layout{"one_image", {0}, {{0, cuts[0], cuts[1]}}},
        // Two discs, each an image of two tracks; the first image is no
        // whole number of the resampler's steps long, so the second one's
        // tracks lie off its own grid.
        Sheet_Layout{"two_images", {0, cuts[1]},
            {{0, 80 * sheet_image::frame_samples}, {0, 60 * sheet_image::frame_samples}}}),
    [](const ::testing::TestParamInfo<Sheet_Layout>& param_info) { return std::string(param_info.param.name); });

TEST(Joined_Conversion_Neighbours, AnotherFormatIsLeftOutAndTheTrackStillConverts)
{
    test_support::Temp_Folder folder;
    test_support::Audio_Spec spec;
    spec.seconds = 0.5;
    const std::string own = test_support::make_audio_file(folder.file("own.flac"), spec);
    spec.sample_rate = 48000;
    const std::string other_rate = test_support::make_audio_file(folder.file("other.flac"), spec);
    Join_Plan plan;
    plan.previous_path = other_rate;
    plan.previous_end = Join_Point{true, 10, 11, 24000, true};
    plan.next_path = folder.file("missing.flac");
    Decoder decoder;
    convert(decoder, Piece{own, 0, 0}, 48000, plan);
    EXPECT_EQ(decoder.lead_in_frames(), 0u);
    EXPECT_EQ(decoder.lead_out_frames(), 0u);
    Decoder alone;
    convert(alone, Piece{own, 0, 0}, 48000, {});
    EXPECT_TRUE(decoder.channel_buffer(0) == alone.channel_buffer(0));
}

// The largest change from one sample to the next in [from, to).
double largest_step(const std::vector<double>& samples, std::size_t from, std::size_t to)
{
    double largest = 0.0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, samples.size()); ++i)
        largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
    return largest;
}

struct Lossy_Case {
    const char* name;
    const char* encoder;
    const char* extension;
    // Where the container keeps the track's length: an MP4 file timed in
    // milliseconds (FFmpeg's default) could not say where the music ends.
    std::vector<std::string> container_options;
    // Resampled parts join as one where the codec's neighbours are read
    // exactly; elsewhere each part's resampler starts and ends on its own.
    bool resampled_as_one;
};

class Joined_Lossy_Parts : public ::testing::TestWithParam<Lossy_Case> {};

TEST_P(Joined_Lossy_Parts, JoinWithoutAStepAboveTheCodecsOwn)
{
    // Each part has its own encoder delay and padding, which FFmpeg trims
    // by the LAME header or the MP4 edit list: untrimmed, every join would
    // hold tens of milliseconds of silence.
    const Lossy_Case codec = GetParam();
    test_support::Temp_Folder folder;
    test_support::Audio_Spec spec;
    spec.seconds = 3.5;
    spec.frequency = 997.0;
    spec.sample_format = "s16";
    const std::string whole = test_support::make_audio_file(folder.file("whole.flac"), spec);
    const std::vector<std::string> flac_parts = {folder.file("1.flac"), folder.file("2.flac"), folder.file("3.flac")};
    split(whole, flac_parts);
    const auto encode = [&](const std::string& from, const std::string& to) {
        std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
            from, "-c:a", codec.encoder, "-b:a", "256k"};
        arguments.insert(arguments.end(), codec.container_options.begin(), codec.container_options.end());
        arguments.push_back(to);
        EXPECT_EQ(test_support::run_program(arguments), 0);
        return to;
    };
    const std::string whole_mp3 = encode(whole, folder.file(std::string("whole.") + codec.extension));
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < flac_parts.size(); ++i)
        parts.push_back(encode(flac_parts[i], folder.file(std::to_string(i + 1) + "." + codec.extension)));

    for (const std::uint32_t rate : {44100u, 48000u}) {
        Decoder unsplit;
        convert(unsplit, Piece{whole_mp3, 0, 0}, rate, {});
        const std::vector<double>& reference = unsplit.channel_buffer(0);
        // The codec's own: the tone's largest step away from the file's ends.
        const double own_step = largest_step(reference, rate / 10, reference.size() - rate / 10);
        const Joined joined = join_parts(parts, rate, true);
        if (rate == 44100) {
            EXPECT_EQ(joined.left.size(), 154350u) << "the parts together last as long as the piece";
        }
        if (rate != 44100 && !codec.resampled_as_one)
            continue;
        for (const std::uint64_t cut : cuts) {
            const auto at = static_cast<std::size_t>(cut * rate / 44100);
            const double join_step = largest_step(joined.left, at - 64, at + 64);
            // A little of the codec's noise where each part starts or ends;
            // an untrimmed delay or padding would put silence here.
            EXPECT_LE(join_step, own_step * 1.25) << rate << " Hz, join at " << cut << ": " << join_step
                                                  << " against the whole file's " << own_step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Joined_Lossy_Parts,
    ::testing::Values(Lossy_Case{"mp3_lame", "libmp3lame", "mp3", {}, true},
        Lossy_Case{"aac_mp4", "aac", "m4a", {"-movie_timescale", "44100"}, false}),
    [](const ::testing::TestParamInfo<Lossy_Case>& param_info) { return std::string(param_info.param.name); });

INSTANTIATE_TEST_SUITE_P(Signals, Joined_Conversion,
    ::testing::Values(Signal_Case{"tone", true}, Signal_Case{"pink_noise", false}),
    [](const ::testing::TestParamInfo<Signal_Case>& param_info) { return std::string(param_info.param.name); });

} // namespace
