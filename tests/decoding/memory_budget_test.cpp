// Tracks too long for the machine's memory fail alone instead of bringing
// the out-of-memory killer.
#include "decoding/decoder.h"
#include "decoding/memory_budget.h"

#include "decoding_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using decoding_test::error_of;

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

struct Limit_Guard {
    explicit Limit_Guard(std::uint64_t bytes) { set_track_memory_limit(bytes); }
    ~Limit_Guard() { set_track_memory_limit(0); }
};

TEST(Memory_Budget, leaves_a_margin_of_a_quarter_and_at_least_a_gibibyte)
{
    EXPECT_EQ(limit_for_memory(16 * gibibyte), 12 * gibibyte);
    EXPECT_EQ(limit_for_memory(2 * gibibyte), 1 * gibibyte);
    EXPECT_EQ(limit_for_memory(512 * mebibyte), 0u);
    const std::uint64_t physical = static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE);
    EXPECT_GT(track_memory_limit(), 0u);
    EXPECT_LT(track_memory_limit(), physical);
}

TEST(Memory_Budget, a_track_that_cannot_fit_fails_before_decoding_and_the_next_one_plays)
{
    test_support::Temp_Folder folder;
    const auto long_track = make_long_silence(folder);
    const auto short_track = test_support::make_audio_file(folder.file("short.flac"));
    Limit_Guard limit(64 * mebibyte);
    Decoder decoder;
    decoder.open_file(long_track);
    decoder.prepare_conversion(48000, "Shibata");
    EXPECT_EQ(error_of([&] { decoder.decode_track(); }), "The track is too long to be held in memory.");
    EXPECT_TRUE(decoder.channel_buffer(0).empty());

    decoder.open_file(short_track);
    decoder.prepare_conversion(48000, "Shibata");
    decoder.decode_track();
    EXPECT_EQ(decoder.sample_count(), 48000);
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
    if (error_of([&] { decoder.decode_track(); }) != "The track is too long to be held in memory.")
        std::_Exit(1);
    decoder.open_file(short_track);
    decoder.prepare_conversion(48000, "Shibata");
    decoder.decode_track();
    std::_Exit(decoder.sample_count() == 48000 ? 0 : 2);
}
#endif

TEST(Memory_Budget, running_out_of_memory_while_decoding_fails_that_track_only)
{
#ifdef ORMELIN_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the cap allows";
#else
    test_support::Temp_Folder folder;
    const auto long_track = make_long_silence(folder);
    const auto short_track = test_support::make_audio_file(folder.file("short.flac"));
    // The estimate fits under the budget; the memory itself does not.
    Limit_Guard limit(64 * gibibyte);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decode_under_a_small_address_space(long_track, short_track), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
