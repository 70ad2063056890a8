#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Pure arithmetic of the stream negotiation.

// Exclusive mode walks down these rates when the song's own rate is refused.
constexpr std::array<uint32_t, 7> candidate_rates = {192000, 176400, 96000, 88200, 64000, 48000, 44100};

// The period asked of the device in each mode: short, so that what is
// written is heard within a few tens of milliseconds (the device holds a few
// periods).
constexpr double exclusive_buffer_seconds = 0.02;
constexpr double shared_buffer_seconds = 0.02;

// First candidate to try after the song's rate was refused: 0 above 192000,
// else the first entry from index 1 on that is strictly lower; none when no
// lower candidate exists.
std::optional<std::size_t> search_start_index(uint32_t song_rate) noexcept;

// Seconds to 100-ns units, truncated: 0.128 s -> 1,280,000.
int64_t duration_units(double seconds) noexcept;

// The duration that matches an aligned buffer of frames at rate, rounded:
// 5648 frames at 44100 Hz -> 1,280,726.
int64_t aligned_duration(uint32_t rate, uint32_t frames) noexcept;

// Frames in a duration of 100-ns units at rate, rounded to nearest.
uint32_t duration_frames(int64_t duration, uint32_t rate) noexcept;
