#pragma once
#include "library/track.h"

#include <optional>
#include <string_view>
#include <vector>

// The leading decimal integer of a text as strtol reads it (white space,
// sign, digits), saturated to the 64-bit range; none when no digit follows.
std::optional<long long> leading_integer(std::string_view text);

// Where a track sits in its album. Tracks are compared by this tuple, which
// makes the play order a strict weak order even for albums the plain rule
// does not cover:
// - a disc that is read as an integer orders by its value; an empty disc
//   counts as disc 1, so an album where only some tracks carry a disc keeps
//   its disc-less tracks among the first disc; a disc text without digits
//   goes after every readable disc;
// - within one disc the leading integer of the number decides, and a number
//   without digits (an empty one included) goes after every readable number.
// Ties keep the track-key order, because the sort is stable.
struct Play_Position {
    int disc_class = 0;
    long long disc = 0;
    int number_class = 0;
    long long number = 0;

    bool operator<(const Play_Position& other) const;
};

Play_Position play_position(const Track& track);

bool plays_before(const Track& a, const Track& b);

// Sorts stably; `tracks` is expected in track-key order.
void sort_play_order(std::vector<Track*>& tracks);
