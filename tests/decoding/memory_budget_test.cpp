// Tracks too long for the machine's memory are converted as they play
// instead of held whole, and never bring the out-of-memory killer.
#include "decoding/decoder.h"
#include "decoding/memory_budget.h"
#include "audio/sample_feed.h"

#include "decoding_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t mebibyte = 1024ull * 1024;
constexpr std::uint64_t gibibyte = 1024 * mebibyte;

// Ten minutes of silence at 8 kHz: a small file that takes 460 MB at 48 kHz.
std::string make_long_silence(const test_support::Temp_Folder& folder)
{
    const auto path = folder.file("audiobook.flac");
    decoding_test::run_ffmpeg(
        {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "600", "-c:a", "flac", path});
    return path;
}

struct Available_Guard {
    explicit Available_Guard(std::uint64_t bytes) { set_available_memory(bytes); }
    ~Available_Guard() { set_available_memory(0); }
};

TEST(Memory_Budget, the_system_figure_is_what_can_still_be_had_less_a_margin)
{
    const std::uint64_t physical = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
    EXPECT_GT(available_memory(), 0u);
    EXPECT_LE(available_memory(), physical);

    Available_Guard available(800 * mebibyte);
    EXPECT_TRUE(fits_in_memory(700 * mebibyte));
    EXPECT_FALSE(fits_in_memory(790 * mebibyte));
    // Bytes the new track replaces are given back before it is decoded.
    EXPECT_TRUE(fits_in_memory(790 * mebibyte, 200 * mebibyte));
    // Two tracks that fit one at a time can be too much together.
    const std::uint64_t playing = 400 * mebibyte;
    const std::uint64_t prefetched = 400 * mebibyte;
    EXPECT_TRUE(fits_in_memory(prefetched));
    EXPECT_FALSE(fits_in_memory(playing + prefetched));
    // No figure overflows.
    EXPECT_FALSE(fits_in_memory(UINT64_MAX, UINT64_MAX));
    Conversion_Plan huge;
    huge.output_frames = UINT64_MAX / 2;
    huge.kept_float_planes = 8;
    EXPECT_EQ(estimate_track_bytes(huge), UINT64_MAX);
}

// Ten minutes at 48 kHz, as the measuring pass counts them.
constexpr std::int64_t long_silence_frames = 600 * 48000;

TEST(Memory_Budget, a_track_that_cannot_fit_whole_is_converted_as_it_plays_and_the_next_one_is_held)
{
    test_support::Temp_Folder folder;
    const auto long_track = make_long_silence(folder);
    const auto short_track = test_support::make_audio_file(folder.file("short.flac"));
    Available_Guard available(64 * mebibyte);
    Decoder decoder;
    decoder.open_file(long_track);
    decoder.prepare_conversion(48000, "Shibata");
    EXPECT_TRUE(decoder.will_stream());
    EXPECT_LT(decoder.planned_bytes(), 64 * mebibyte);
    decoder.decode_track();
    decoder.normalize_track();
    EXPECT_TRUE(decoder.streamed());
    EXPECT_TRUE(decoder.channel_buffer(0).empty());
    EXPECT_EQ(decoder.sample_count(), long_silence_frames);
    ASSERT_NE(decoder.feed(), nullptr);
    std::vector<double> left(4800, 1.0);
    std::vector<double> right(4800, 1.0);
    const std::atomic<bool> never{false};
    EXPECT_EQ(decoder.feed()->read(long_silence_frames - 4000, 4800, left.data(), right.data(), never), 4000u);
    EXPECT_EQ(std::count(left.begin(), left.begin() + 4000, 0.0), 4000);

    decoder.open_file(short_track);
    decoder.prepare_conversion(48000, "Shibata");
    decoder.decode_track();
    EXPECT_EQ(decoder.sample_count(), 48000);
    // What a second, prefetched track would be weighed against.
    EXPECT_GE(decoder.held_bytes(), 2 * 48000 * sizeof(double));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORMELIN_SANITIZED 1
#endif

#ifndef ORMELIN_SANITIZED
// Run in a child process: it caps its own address space so that the
// track's buffers cannot be had, as on a machine whose memory is taken.
[[noreturn]] void decode_under_a_small_address_space(const std::string& long_track, const std::string& short_track)
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const rlimit cap{pages * static_cast<std::uint64_t>(sysconf(_SC_PAGE_SIZE)) + 200 * mebibyte,
        RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &cap) != 0)
        std::_Exit(3);
    Decoder decoder;
    decoder.open_file(long_track);
    decoder.prepare_conversion(48000, "Shibata");
    // Under the budget, so it is decoded whole until memory runs out; then
    // it is converted as it plays instead.
    decoder.decode_track();
    decoder.normalize_track();
    if (!decoder.streamed() || decoder.sample_count() != long_silence_frames || !decoder.feed())
        std::_Exit(1);
    decoder.open_file(short_track);
    decoder.prepare_conversion(48000, "Shibata");
    decoder.decode_track();
    std::_Exit(decoder.sample_count() == 48000 ? 0 : 2);
}
#endif

TEST(Memory_Budget, running_out_of_memory_while_decoding_a_whole_track_streams_it_instead)
{
#ifdef ORMELIN_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#else
    test_support::Temp_Folder folder;
    const auto long_track = make_long_silence(folder);
    const auto short_track = test_support::make_audio_file(folder.file("short.flac"));
    // The estimate fits under the budget; the memory itself does not.
    Available_Guard available(64 * gibibyte);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decode_under_a_small_address_space(long_track, short_track), ::testing::ExitedWithCode(0), "");
#endif
}

// The resident high-water mark and the resident size now, in bytes.
[[maybe_unused]] std::uint64_t status_bytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

struct Multichannel_Case {
    int channels;
};

class Track_Estimate : public ::testing::TestWithParam<Multichannel_Case> {};

#ifndef ORMELIN_SANITIZED
// Run in a fresh child process so that memory freed by earlier tests
// cannot be reused unseen: decodes a 192 kHz track for a 48 kHz stream and
// compares the estimate with the real peak of resident memory.
[[noreturn]] void measure_peak_against_estimate(int channels)
{
    int code = 0;
    {
        test_support::Temp_Folder folder;
        test_support::Audio_Spec spec;
        spec.seconds = 30;
        spec.sample_rate = 192000;
        spec.channels = channels;
        const auto path = test_support::make_audio_file(folder.file("track.flac"), spec);
        Decoder decoder;
        decoder.open_file(path);
        // Resets the high-water mark to the resident size now.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::uint64_t before = status_bytes("VmRSS");
        decoder.prepare_conversion(48000, "Shibata");
        const std::uint64_t estimate = estimate_track_bytes(decoder.conversion_plan());
        decoder.decode_track();
        const std::uint64_t peak = status_bytes("VmHWM") - before;
        const double ratio = static_cast<double>(estimate) / static_cast<double>(peak);
        std::fprintf(stderr, "channels %d: estimate %llu bytes, peak %llu bytes, ratio %.3f\n", channels,
            static_cast<unsigned long long>(estimate), static_cast<unsigned long long>(peak), ratio);
        code = ratio >= 0.8 && ratio <= 1.2 ? 0 : 1;
    }
    std::_Exit(code);
}
#endif

TEST_P(Track_Estimate, is_within_a_fifth_of_the_peak_of_the_real_decode)
{
#ifdef ORMELIN_SANITIZED
    GTEST_SKIP() << "sanitizers add their own memory to every allocation";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(measure_peak_against_estimate(GetParam().channels), ::testing::ExitedWithCode(0), "");
#endif
}

INSTANTIATE_TEST_SUITE_P(Channels, Track_Estimate,
    ::testing::Values(Multichannel_Case{1}, Multichannel_Case{2}, Multichannel_Case{6}, Multichannel_Case{8}),
    [](const auto& test) { return std::to_string(test.param.channels) + "_channels"; });

} // namespace
