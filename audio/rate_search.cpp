/*
 * Converts between seconds, 100-ns units and frames for the stream negotiation, and picks where
 * the exclusive rate search resumes.
 */
#include "audio/rate_search.h"

#include <cmath>

std::optional<std::size_t> search_start_index(uint32_t song_rate) noexcept
{
    if (song_rate > candidate_rates[0])
        return 0;
    for (std::size_t i = 1; i < candidate_rates.size(); ++i) {
        if (candidate_rates[i] < song_rate)
            return i;
    }
    return std::nullopt;
}

int64_t duration_units(double seconds) noexcept
{
    return static_cast<int64_t>(seconds * 10000000.0);
}

int64_t aligned_duration(uint32_t rate, uint32_t frames) noexcept
{
    // Adding 0.5 before truncating rounds: 5648 frames at 44100 Hz is 1,280,725.6, stored as
    // 1,280,726.
    return static_cast<int64_t>(10000000.0 / rate * frames + 0.5);
}

uint32_t duration_frames(int64_t duration, uint32_t rate) noexcept
{
    return static_cast<uint32_t>(std::llround(static_cast<double>(duration) * rate / 10000000.0));
}
