/*
 * Checks the text rules that turn raw tag keys and values into track fields, then apply_tag, which
 * puts them together. apply_tag matches an upper-cased key whole and keeps album artist ahead of
 * artist whatever order they arrive in. Each table pairs an input with the exact expected output
 * and streams the input into any failure message.
 */
#include "decoding/tag_rules.h"

#include <gtest/gtest.h>

namespace {

struct Text_Case {
    const char* input;
    const char* expected;
};

TEST(Tag_Rules, trims_artist_credit_to_main_artist)
{
    // When "feat." is present only that cut applies, so "A vs. B feat. C" keeps "A vs. B" and "A,
    // B feat. C" keeps "A, B". Otherwise the credit is cut at "vs.", "," or ";". Matching is
    // case-sensitive, a credit that starts with "feat." stays whole, and "&" alone never cuts.
    const Text_Case cases[] = {
        {"A feat. B", "A"},
        {"A vs. B", "A"},
        {"A vs. B feat. C", "A vs. B"},
        {"A, B & C", "A"},
        {"A; B", "A"},
        {"A & B", "A & B"},
        {"A Feat. B", "A Feat. B"},
        {"feat. B", "feat. B"},
        {"A (feat. B)", "A "},
        {"Solo, Guest", "Solo"},
        {"A, B feat. C", "A, B"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_artist_credit(c.input), c.expected) << c.input;
}

TEST(Tag_Rules, year_is_date_up_to_first_dash)
{
    // Without a dash the text comes back whole; a dash at index 0 leaves "".
    const Text_Case cases[] = {{"1999-05-01", "1999"}, {"05/01/1999", "05/01/1999"}, {"-1999", ""}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(year_from_date(c.input), c.expected) << c.input;
}

TEST(Tag_Rules, track_number_loses_leading_zeros_but_not_last_character)
{
    // Zeros are dropped only while another character follows them, so "000" and "00" keep one "0".
    // "0/12" loses its zero because "/" follows it.
    const Text_Case cases[] = {
        {"03", "3"}, {"03/12", "3/12"}, {"000", "0"}, {"0", "0"}, {"", ""}, {"007", "7"}, {"00", "0"}, {"10", "10"},
        {"0/12", "/12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim_track_number(c.input), c.expected) << c.input;
}

TEST(Tag_Rules, upper_cases_ascii_only)
{
    EXPECT_EQ(upper_ascii("album_artist"), "ALBUM_ARTIST");
    EXPECT_EQ(upper_ascii("flac"), "FLAC");
    // Bytes above 0x7F pass through unchanged; only the ASCII "t" is raised.
    EXPECT_EQ(upper_ascii("\xc3\xa9t\xc3\xa9"), "\xc3\xa9T\xc3\xa9");
}

TEST(Tag_Rules, length_text_from_rounded_duration)
{
    // Rounding is half up before formatting: 59.5 becomes 60, shown as "1:00", and 3599.6 becomes
    // 3600, shown as "1:00:00". Hours appear only from 3600 on, and then minutes are padded to two
    // digits, as 3723 gives "1:02:03".
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0.0, "0:00"}, {7.0, "0:07"}, {185.0, "3:05"}, {600.0, "10:00"}, {3723.0, "1:02:03"}, {36000.0, "10:00:00"},
        {59.5, "1:00"}, {59.4, "0:59"}, {3599.6, "1:00:00"}, {3599.4, "59:59"}, {0.49, "0:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(length_text(rounded_seconds(c.seconds)), c.expected) << c.seconds;
}

struct Entry {
    const char* key;
    const char* value;
};

// One album_artist_seen flag is shared across all entries, as in one file's tag loop, so later
// keys see what earlier ones set.
Tag_Values apply_all(std::initializer_list<Entry> entries)
{
    Tag_Values tags;
    bool album_artist_seen = false;
    for (const auto& e : entries)
        apply_tag(tags, album_artist_seen, e.key, e.value);
    return tags;
}

TEST(Tag_Rules, album_artist_beats_artist_in_either_order)
{
    // "C" in both orders means album_artist overwrites an earlier artist and a later artist leaves
    // it alone.
    EXPECT_EQ(apply_all({{"Artist", "A feat. B"}, {"album_artist", "C"}}).artist_name, "C");
    EXPECT_EQ(apply_all({{"album_artist", "C"}, {"Artist", "A feat. B"}}).artist_name, "C");
    EXPECT_EQ(apply_all({{"ARTIST", "Solo, Guest"}}).artist_name, "Solo");
    // Repeated artist keys of any case: the last one wins.
    EXPECT_EQ(apply_all({{"artist", "X"}, {"ARTIST", "Y"}}).artist_name, "Y");
}

TEST(Tag_Rules, keys_match_whole_after_upper_casing)
{
    // "ALBUMARTIST" without the underscore does not match, "disc" keeps its zeros while "track"
    // loses them, and "comment" is ignored.
    const auto tags = apply_all({{"ALBUMARTIST", "no"}, {"album", "Al"}, {"Date", "2001-02"}, {"disc", "01/02"},
        {"track", "007"}, {"Title", "T"}, {"comment", "x"}});
    EXPECT_EQ(tags.artist_name, "");
    EXPECT_EQ(tags.album_title, "Al");
    EXPECT_EQ(tags.year, "2001");
    EXPECT_EQ(tags.disc, "01/02");
    EXPECT_EQ(tags.number, "7");
    EXPECT_EQ(tags.title, "T");
}

TEST(Tag_Rules, reports_whether_a_key_was_one_of_the_six)
{
    Tag_Values tags;
    bool seen = false;
    // The return value says whether the key was one apply_tag uses, not whether any field changed.
    EXPECT_FALSE(apply_tag(tags, seen, "encoder", "Lavf"));
    EXPECT_TRUE(apply_tag(tags, seen, "title", "T"));
}

} // namespace
