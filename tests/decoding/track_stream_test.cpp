// A track too long to be held whole is converted while it plays: the
// samples it gives are the whole-track conversion's, from the start and
// after a seek, and its peak is remembered between plays.
#include "decoding/decoder.h"
#include "decoding/peak_memo.h"
#include "decoding/track_stream.h"

#include "decoding_fixtures.h"
#include "sheet_image.h"
#include "support/state_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

using decoding_test::run_ffmpeg;

// One 24-bit step of the device's scale.
constexpr double one_step = 1.0 / 8388608.0;

struct Samples {
    std::vector<double> left;
    std::vector<double> right;
};

// Long enough that a seek can land beyond the window converted ahead (four
// seconds) and before the one kept behind (one second).
constexpr double track_seconds = 8.0;

struct Source_Case {
    const char* name;
    // ffmpeg arguments that write the file (the path follows).
    std::vector<std::string> generate;
    const char* extension;
    std::uint32_t rate;
    // A span of the file, in source samples; 0 and 0 for the whole file.
    std::uint64_t span_start = 0;
    std::uint64_t span_end = 0;
};

void PrintTo(const Source_Case& c, std::ostream* out)
{
    *out << c.name;
}

// Pink noise of `seconds`, its channels differing, raised by `gain` (an
// integer format clips what goes past full scale, and resampling the
// clipped wave overshoots it).
std::vector<std::string> noise(int rate, int channels, double gain, const std::string& codec,
    const std::string& sample_format, double seconds = track_seconds)
{
    const std::string layout = channels == 6 ? "5.1|c0=c0|c1=-0.7*c0|c2=0.5*c0|c3=0.2*c0|c4=c0|c5=-1*c0"
                                             : "stereo|c0=c0|c1=-0.7*c0";
    std::vector<std::string> arguments = {"-f", "lavfi", "-i",
        "anoisesrc=color=pink:r=" + std::to_string(rate) + ":a=0.5:seed=3", "-t", std::to_string(seconds), "-af",
        "pan=" + layout + ",volume=" + std::to_string(gain), "-c:a", codec};
    if (!sample_format.empty()) {
        arguments.push_back("-sample_fmt");
        arguments.push_back(sample_format);
    }
    return arguments;
}

class Track_Stream_Test : public ::testing::TestWithParam<Source_Case> {
protected:
    std::string make_source()
    {
        const Source_Case& c = GetParam();
        const std::string path = folder.file(std::string("source.") + c.extension);
        if (c.generate.empty()) {
            sheet_image::make_image(path, static_cast<std::uint64_t>(track_seconds * sheet_image::rate));
        } else {
            std::vector<std::string> arguments = c.generate;
            arguments.push_back(path);
            run_ffmpeg(arguments);
        }
        return path;
    }

    static void open(Decoder& decoder, const std::string& path)
    {
        const Source_Case& c = GetParam();
        decoder.open_file(path);
        decoder.set_span(c.span_start, c.span_end);
        decoder.prepare_conversion(c.rate, "Shibata");
    }

    static Samples whole(const std::string& path)
    {
        Decoder decoder;
        open(decoder, path);
        decoder.decode_track();
        decoder.normalize_track();
        EXPECT_FALSE(decoder.streamed());
        return {decoder.channel_buffer(0), decoder.channel_buffer(1)};
    }

    // Reads [from, to) of a feed in uneven pieces, as periods of several sizes would.
    static Samples read(Sample_Feed& feed, std::uint64_t from, std::uint64_t to)
    {
        Samples samples;
        const std::atomic<bool> never{false};
        const uint32_t pieces[] = {1000, 4099, 17, 8192, 441};
        std::vector<double> left(8192);
        std::vector<double> right(8192);
        for (std::size_t i = 0; from < to; ++i) {
            const auto count = static_cast<uint32_t>(std::min<std::uint64_t>(pieces[i % 5], to - from));
            const uint32_t copied = feed.read(from, count, left.data(), right.data(), never);
            samples.left.insert(samples.left.end(), left.begin(), left.begin() + copied);
            samples.right.insert(samples.right.end(), right.begin(), right.begin() + copied);
            if (copied < count)
                break;
            from += copied;
        }
        return samples;
    }

    test_support::Temp_Folder folder;
};

// Played from the start, the stream gives exactly the whole conversion's
// samples, normalization included, and says so of its length and gain.
TEST_P(Track_Stream_Test, GivesTheWholeConversionsSamples)
{
    const std::string path = make_source();
    const Samples expected = whole(path);
    Decoder decoder;
    decoder.set_whole_track_budget(0);
    open(decoder, path);
    decoder.decode_track();
    decoder.normalize_track();
    ASSERT_TRUE(decoder.streamed());
    ASSERT_NE(decoder.feed(), nullptr);
    EXPECT_EQ(decoder.sample_count(), static_cast<std::int64_t>(expected.left.size()));

    Decoder reference;
    open(reference, path);
    reference.decode_track();
    reference.normalize_track();
    EXPECT_EQ(decoder.normalization_applied(), reference.normalization_applied());
    EXPECT_EQ(decoder.normalization_gain(), reference.normalization_gain());
    EXPECT_EQ(decoder.peak(), reference.peak());

    const Samples streamed = read(*decoder.feed(), 0, static_cast<std::uint64_t>(decoder.sample_count()) + 100);
    ASSERT_EQ(streamed.left.size(), expected.left.size());
    EXPECT_TRUE(streamed.left == expected.left);
    EXPECT_TRUE(streamed.right == expected.right);
}

// A seek starts the conversion again a little before the new place: 20 ms
// after it the samples are the whole conversion's within one 24-bit step.
TEST_P(Track_Stream_Test, ASeekGivesTheWholeConversionsSamplesAfterTwentyMilliseconds)
{
    const std::string path = make_source();
    const Samples expected = whole(path);
    const std::uint32_t rate = GetParam().rate;
    const std::uint64_t frames = expected.left.size();
    Decoder decoder;
    decoder.set_whole_track_budget(0);
    open(decoder, path);
    decoder.decode_track();
    decoder.normalize_track();
    auto* stream = static_cast<Track_Stream*>(decoder.feed());
    ASSERT_NE(stream, nullptr);

    const std::uint64_t settle = rate / 50;
    // Forward past what is converted, back before what is kept, and to the very start.
    const std::uint64_t targets[] = {frames * 4 / 5, frames / 4, 0, frames - rate / 4};
    read(*stream, 0, rate / 10);
    int restarts = stream->restarts();
    for (const std::uint64_t target : targets) {
        SCOPED_TRACE(target);
        const std::uint64_t to = std::min(frames, target + rate / 2);
        const Samples heard = read(*stream, target, to);
        // Each target lies outside what the stream holds or will convert next.
        EXPECT_EQ(stream->restarts(), ++restarts);
        ASSERT_EQ(heard.left.size(), to - target);
        double largest = 0.0;
        for (std::uint64_t i = std::min(settle, heard.left.size()); i < heard.left.size(); ++i) {
            largest = std::max(largest, std::fabs(heard.left[i] - expected.left[target + i]));
            largest = std::max(largest, std::fabs(heard.right[i] - expected.right[target + i]));
        }
        EXPECT_LE(largest, one_step);
        // Reading on from there needs no new start.
        read(*stream, to, std::min(frames, to + 1000));
        EXPECT_EQ(stream->restarts(), restarts);
    }
}

constexpr std::uint64_t image_second = sheet_image::rate;

const Source_Case source_cases[] = {
    {"stereo_flac_with_overs_to_48k", noise(44100, 2, 2.5, "flac", "s16"), "flac", 48000},
    {"stereo_flac_at_its_own_rate", noise(44100, 2, 1.0, "flac", "s16"), "flac", 44100},
    {"float_wav_over_full_scale_at_its_own_rate", noise(48000, 2, 2.5, "pcm_f32le", ""), "wav", 48000},
    {"mp3_to_48k", noise(44100, 2, 1.0, "libmp3lame", ""), "mp3", 48000},
    {"mp3_at_its_own_rate", noise(44100, 2, 1.0, "libmp3lame", ""), "mp3", 44100},
    {"opus_at_its_own_rate", noise(48000, 2, 1.0, "libopus", ""), "opus", 48000},
    {"six_channels_96k_to_44k", noise(96000, 6, 1.0, "flac", "s32"), "flac", 44100},
    {"image_track_to_48k", {}, "flac", 48000, 7 * sheet_image::frame_samples, 7 * image_second + 13},
    {"last_image_track_at_its_own_rate", {}, "flac", 44100, 1 * sheet_image::frame_samples, 100 * image_second},
};

INSTANTIATE_TEST_SUITE_P(Sources, Track_Stream_Test, ::testing::ValuesIn(source_cases),
    [](const ::testing::TestParamInfo<Source_Case>& param_info) { return std::string(param_info.param.name); });

// The file went or was replaced by one that is not audio after its peak
// was found: every read of the stream, from the start or far ahead, fails
// at once with the reader's message instead of waiting for samples that
// never come.
TEST(Track_Stream_Unreadable, EveryReadFailsAtOnceWhenTheFileCannotBeOpened)
{
    struct Change {
        const char* name;
        void (*apply)(const std::string& path);
    };
    const Change changes[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
        {"replaced", [](const std::string& path) { std::ofstream(path, std::ios::trunc) << "not audio\n"; }},
    };
    test_support::Temp_Folder folder;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const std::string path = folder.file(std::string(change.name) + ".flac");
        run_ffmpeg([&] {
            auto arguments = noise(44100, 2, 1.0, "flac", "s16", 2.0);
            arguments.push_back(path);
            return arguments;
        }());
        Decoder decoder;
        decoder.set_whole_track_budget(0);
        decoder.open_file(path);
        decoder.prepare_conversion(44100, "Shibata");
        decoder.decode_track();
        change.apply(path);
        const std::string message = decoding_test::error_of([&] {
            Decoder reader;
            reader.open_file(path);
            reader.prepare_conversion(44100, "Shibata");
        });
        ASSERT_FALSE(message.empty());
        decoder.normalize_track();
        ASSERT_NE(decoder.feed(), nullptr);

        const auto frames = static_cast<std::uint64_t>(decoder.sample_count());
        for (const std::uint64_t position : {std::uint64_t{0}, frames * 3 / 4}) {
            SCOPED_TRACE(position);
            std::atomic<bool> stop{false};
            std::atomic<bool> returned{false};
            std::string error;
            std::thread reader([&] {
                std::vector<double> left(4096);
                std::vector<double> right(4096);
                error = decoding_test::error_of(
                    [&] { decoder.feed()->read(position, 4096, left.data(), right.data(), stop); });
                returned = true;
            });
            EXPECT_TRUE(test_support::wait_for_state([&] { return returned.load(); }, std::chrono::seconds(10)));
            // Only a read that hangs needs the stop.
            stop = true;
            reader.join();
            EXPECT_EQ(error, message);
        }
    }
}

// An in-memory memo that counts what it was asked.
class Counting_Memo : public Peak_Memo {
public:
    std::string stamp = "stamp 1";
    std::string stamp_of(const std::string&) override { return stamp; }
    std::optional<Track_Peak> recall(const Peak_Query& query, const std::string& asked) override
    {
        const std::lock_guard lock(mutex);
        ++recalls;
        const auto found = kept.find(key(query));
        if (found == kept.end() || found->second.first != asked)
            return std::nullopt;
        return found->second.second;
    }
    void keep(const Peak_Query& query, const std::string& asked, const Track_Peak& peak) override
    {
        const std::lock_guard lock(mutex);
        ++keeps;
        kept[key(query)] = {asked, peak};
    }
    int recalls = 0;
    int keeps = 0;

private:
    using Key = std::tuple<std::string, std::uint64_t, std::uint64_t, std::uint32_t>;
    static Key key(const Peak_Query& query) { return {query.path, query.span_start, query.span_end, query.rate}; }
    std::mutex mutex;
    std::map<Key, std::pair<std::string, Track_Peak>> kept;
};

// The peak found once is remembered: the next play of the track reads
// nothing before its first sample (a cancelled read would fail it) and
// gives the same samples; a changed file is measured again.
TEST(Track_Stream_Memo, ARememberedPeakSkipsTheMeasuringAndAChangedFileDoesNot)
{
    test_support::Temp_Folder folder;
    const std::string path = folder.file("loud.flac");
    run_ffmpeg([&] {
        auto arguments = noise(44100, 2, 2.5, "flac", "s16", 2.0);
        arguments.push_back(path);
        return arguments;
    }());
    Counting_Memo memo;
    const std::atomic<bool> cancelled{true};
    const auto play = [&](bool cancel) {
        Decoder decoder;
        decoder.set_whole_track_budget(0);
        decoder.set_peak_memo(&memo);
        decoder.open_file(path);
        decoder.prepare_conversion(48000, "Shibata");
        if (cancel)
            decoder.set_cancel_flag(&cancelled);
        decoder.decode_track();
        decoder.normalize_track();
        std::vector<double> left(static_cast<std::size_t>(decoder.sample_count()));
        std::vector<double> right(left.size());
        const std::atomic<bool> never{false};
        decoder.feed()->read(0, static_cast<uint32_t>(left.size()), left.data(), right.data(), never);
        return std::make_tuple(decoder.peak(), decoder.sample_count(), left);
    };

    const auto first = play(false);
    EXPECT_EQ(memo.keeps, 1);
    EXPECT_GT(std::get<0>(first), 1.0);
    const auto again = play(true);
    EXPECT_EQ(memo.keeps, 1);
    EXPECT_EQ(again, first);

    memo.stamp = "stamp 2";
    EXPECT_THROW(play(true), std::runtime_error);
    const auto changed = play(false);
    EXPECT_EQ(memo.keeps, 2);
    EXPECT_EQ(changed, first);
}

} // namespace
