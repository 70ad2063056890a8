/*
 * Checks the number parse behind play order and the order itself: leading_integer reads the start
 * of a disc or track text the way strtol does, and plays_before and sort_play_order put tracks by
 * disc, then number. The table test sorts tracks built by tracks_of in input order, so ties show
 * up as input order. The last test checks that plays_before is a strict weak order over mixed
 * texts, which a sort needs to give a defined result.
 */
#include "library/play_order.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(Leading_Integer, ReadsLikeStrtol)
{
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    // Leading spaces and tabs are skipped, a sign is taken, and reading stops at the first
    // non-digit, so "1/2" gives 1. Text with no digits after the sign gives nullopt, overflow
    // clamps to the long long limits, and values past 32 bits are kept whole.
    const Case cases[] = {
        {"1", 1},
        {"10", 10},
        {"1/2", 1},
        {"  7", 7},
        {"\t-3x", -3},
        {"+4", 4},
        {"007", 7},
        {"", std::nullopt},
        {"A", std::nullopt},
        {"-", std::nullopt},
        {"x1", std::nullopt},
        {" ", std::nullopt},
        {"99999999999999999999999", std::numeric_limits<long long>::max()},
        {"-99999999999999999999999", std::numeric_limits<long long>::min()},
        {"4294967296", 4294967296LL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leading_integer(c.text), c.value) << '"' << c.text << '"';
}

// Tracks in track-key order (the order the album hands them to the sort).
std::vector<Track> tracks_of(const std::vector<std::pair<std::string, std::string>>& disc_number)
{
    std::vector<Track> tracks;
    for (const auto& [disc, number] : disc_number) {
        Track track;
        track.disc = disc;
        track.number = number;
        // The key joins disc, number and position, so no two tracks share a key even when disc and
        // number repeat.
        track.key = disc + number + "T" + std::to_string(tracks.size());
        tracks.push_back(track);
    }
    return tracks;
}

std::vector<std::string> sorted_labels(std::vector<Track>& tracks)
{
    std::vector<Track*> order;
    for (auto& track : tracks)
        order.push_back(&track);
    sort_play_order(order);
    std::vector<std::string> labels;
    for (const Track* track : order)
        labels.push_back(track->disc + ":" + track->number);
    return labels;
}

TEST(Play_Order, Table)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> input;
        std::vector<std::string> expected;
    };
    // "1", "01" and " 1" all read as 1 and stay in input order. Empty and "B" have no digits, go
    // after every number and keep input order. A missing disc sits among disc 1 tracks by its
    // number. The huge number clamps to the maximum, so it follows 4294967296.
    const Case cases[] = {
        {"numbers, not texts", {{"", "10"}, {"", "2"}, {"", "1"}}, {":1", ":2", ":10"}},
        {"disc before number", {{"2/2", "1"}, {"1/2", "10"}, {"1/2", "2"}, {"2/2", "3"}},
            {"1/2:2", "1/2:10", "2/2:1", "2/2:3"}},
        {"number with total", {{"", "3/12"}, {"", "12/12"}, {"", "1/12"}}, {":1/12", ":3/12", ":12/12"}},
        {"equal numbers keep key order", {{"", "1"}, {"", "01"}, {"", " 1"}}, {":1", ":01", ": 1"}},
        {"numbers without digits go last", {{"", ""}, {"", "B"}, {"", "2"}, {"", "1"}}, {":1", ":2", ":", ":B"}},
        {"missing disc counts as disc 1", {{"2", "1"}, {"", "5"}, {"1", "9"}, {"1", "1"}},
            {"1:1", ":5", "1:9", "2:1"}},
        {"disc without digits after readable discs", {{"X", "1"}, {"2", "1"}, {"1", "2"}}, {"1:2", "2:1", "X:1"}},
        {"huge numbers", {{"", "99999999999999999999"}, {"", "4294967296"}, {"", "-5"}},
            {":-5", ":4294967296", ":99999999999999999999"}},
    };
    for (const auto& c : cases) {
        auto tracks = tracks_of(c.input);
        EXPECT_EQ(sorted_labels(tracks), c.expected) << c.what;
    }
}

TEST(Play_Order, IsAStrictWeakOrderOverMixedTexts)
{
    // Discs and numbers mix readable, unreadable, signed, padded and overflowing texts, giving 56
    // tracks and 175616 triples.
    const char* discs[] = {"", "1", "1/2", "2", "X", " 2", "-1"};
    const char* numbers[] = {"", "1", "2", "10", "A", "2/9", "+3", "99999999999999999999"};
    std::vector<Track> all;
    for (const char* disc : discs)
        for (const char* number : numbers) {
            Track track;
            track.disc = disc;
            track.number = number;
            all.push_back(track);
        }
    // The loops check irreflexivity, asymmetry, transitivity, and that tracks which tie with a
    // common third tie with each other.
    for (const auto& a : all) {
        EXPECT_FALSE(plays_before(a, a));
        for (const auto& b : all) {
            if (plays_before(a, b)) {
                EXPECT_FALSE(plays_before(b, a));
            }
            for (const auto& c : all) {
                if (plays_before(a, b) && plays_before(b, c)) {
                    EXPECT_TRUE(plays_before(a, c));
                }
                const bool ab = !plays_before(a, b) && !plays_before(b, a);
                const bool bc = !plays_before(b, c) && !plays_before(c, b);
                if (ab && bc) {
                    EXPECT_TRUE(!plays_before(a, c) && !plays_before(c, a));
                }
            }
        }
    }
    std::vector<Track*> order;
    for (auto& track : all)
        order.push_back(&track);
    sort_play_order(order);
    EXPECT_EQ(order.size(), all.size());
    // The result must be sorted by the same comparator the sort used.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](const Track* a, const Track* b) { return plays_before(*a, *b); }));
}

} // namespace
