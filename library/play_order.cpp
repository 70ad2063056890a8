/*
 * Orders an album's tracks for playing: each track maps to a Play_Position built from the leading
 * integers of its disc and number texts, and positions compare as tuples. sort_play_order works
 * out every position once before one stable sort, where plays_before works out both positions at
 * every comparison.
 */
#include "library/play_order.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

bool is_c_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::optional<long long> leading_integer(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && is_c_space(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // After spaces and one sign a digit must follow: " +7" gives 7, while "+" and "x1" give none.
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    constexpr long long limit = std::numeric_limits<long long>::max();
    long long value = 0;
    bool saturated = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const int digit = text[at] - '0';
        // value * 10 + digit stays within the limit exactly when value <= (limit - digit) / 10;
        // once saturated, the remaining digits are still read but change nothing.
        if (saturated || value > (limit - digit) / 10)
            saturated = true;
        else
            value = value * 10 + digit;
    }
    if (saturated)
        return negative ? std::numeric_limits<long long>::min() : limit;
    // " -12abc" gives -12.
    return negative ? -value : value;
}

bool Play_Position::operator<(const Play_Position& other) const
{
    return std::tie(disc_class, disc, number_class, number)
        < std::tie(other.disc_class, other.disc, other.number_class, other.number);
}

Play_Position play_position(const Track& track)
{
    Play_Position position;
    // Disc "" is disc 1, "2/3" is disc 2, and "A" gets class 1, after every readable disc.
    if (track.disc.empty()) {
        position.disc = 1;
    } else if (const auto disc = leading_integer(track.disc)) {
        position.disc = *disc;
    } else {
        position.disc_class = 1;
    }
    // Number "03" gives 3; "" and "B" get class 1, after every readable number on that disc.
    if (const auto number = leading_integer(track.number))
        position.number = *number;
    else
        position.number_class = 1;
    return position;
}

bool plays_before(const Track& a, const Track& b)
{
    return play_position(a) < play_position(b);
}

void sort_play_order(std::vector<Track*>& tracks)
{
    std::vector<std::pair<Play_Position, Track*>> keyed;
    keyed.reserve(tracks.size());
    for (Track* track : tracks)
        keyed.emplace_back(play_position(*track), track);
    // Equal positions keep their input order because the sort is stable.
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        tracks[i] = keyed[i].second;
}
