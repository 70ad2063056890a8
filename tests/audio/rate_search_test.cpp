/*
 * Checks where the rate search starts and the duration arithmetic it relies on. A refused song
 * rate starts the search at the next candidate rate strictly below it, and a rate of 44100 Hz or
 * less, zero included, has no start.
 */
#include "audio/rate_search.h"

#include <gtest/gtest.h>

namespace {

struct Start_Case {
    uint32_t song_rate;
    std::optional<uint32_t> first_rate;
};

TEST(Rate_Search, StartsBelowTheRefusedSongRate)
{
    const Start_Case cases[] = {
        {352800, 192000}, {192001, 192000}, {192000, 176400}, {176400, 96000}, {96000, 88200},
        {88200, 64000},   {64000, 48000},   {48000, 44100},   {47999, 44100}, {44100, std::nullopt},
        {22050, std::nullopt}, {0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto index = search_start_index(c.song_rate);
        ASSERT_EQ(index.has_value(), c.first_rate.has_value()) << c.song_rate;
        if (index) {
            EXPECT_EQ(candidate_rates[*index], *c.first_rate) << c.song_rate;
        }
    }
}

TEST(Rate_Search, BufferDurations)
{
    // Periods of 20 ms in both modes: 882 frames at 44100 Hz, 960 at 48000 Hz.
    EXPECT_EQ(duration_units(exclusive_buffer_seconds), 200000);
    EXPECT_EQ(duration_units(shared_buffer_seconds), 200000);
    EXPECT_EQ(duration_frames(200000, 44100), 882u);
    EXPECT_EQ(duration_frames(200000, 48000), 960u);
    // 5648 frames at 44100 Hz last 1280725.6 units of 100 ns; the aligned duration rounds this to
    // 1280726, which maps back to exactly 5648 frames.
    EXPECT_EQ(aligned_duration(44100, 5648), 1280726);
    EXPECT_EQ(duration_frames(1280726, 44100), 5648u);
}

} // namespace
