// The facts the desktop's media controls receive, from plain values.
#include "app/mpris_metadata.h"

#include <QDBusObjectPath>
#include <QStringList>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Each expected value is minutes and seconds, or hours, minutes and seconds, times 1,000,000:
// "3:05" is 3 × 60 + 5 = 185 s, so 185,000,000; "1:02:03" is 3600 + 120 + 3 = 3723 s. Text with an
// empty field, a stray letter or a field too large to hold gives 0, never a partial value.
TEST(Mpris_Metadata, length_text_becomes_microseconds)
{
    const struct {
        const char* text;
        std::int64_t microseconds;
    } cases[] = {{"0:00", 0}, {"0:07", 7'000'000}, {"3:05", 185'000'000}, {"10:00", 600'000'000},
        {"1:02:03", 3'723'000'000}, {"10:00:00", 36'000'000'000},
        // Not a length: nothing rather than a guess.
        {"", 0}, {"-", 0}, {"3:", 0}, {":05", 0}, {"3:0x", 0}, {"99999999999:00", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(length_microseconds(c.text), c.microseconds) << c.text;
}

// The trackid is compared with mpris_track_id(track.key) rather than a literal path, so this test
// fixes only that the two agree. The cover path becomes a file URL with the space as %20 and "Ö"
// as its UTF-8 bytes %C3%96.
TEST(Mpris_Metadata, track_facts_with_the_expected_keys_and_types)
{
    Now_Playing track;
    track.key = "ARTIST|ALBUM|01|TITLE";
    track.title = "Title";
    track.artist = "Artist";
    track.album = "Album";
    track.image = "/music/Artist/Album Ö/cover.jpg";
    track.length = "3:05";
    const QVariantMap metadata = mpris_metadata(track);
    EXPECT_EQ(metadata.value("xesam:title").toString(), "Title");
    EXPECT_EQ(metadata.value("xesam:artist").toStringList(), QStringList{"Artist"});
    EXPECT_EQ(metadata.value("xesam:album").toString(), "Album");
    EXPECT_EQ(metadata.value("mpris:artUrl").toString(), "file:///music/Artist/Album%20%C3%96/cover.jpg");
    // mpris:length must travel as a 64-bit integer, so its variant type is checked as well as its
    // value: 3:05 gives 185,000,000.
    EXPECT_EQ(metadata.value("mpris:length").userType(), QMetaType::LongLong);
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 185'000'000);
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), mpris_track_id(track.key));

    // An empty image drops the mpris:artUrl key entirely rather than sending an empty URL.
    track.image.clear();
    EXPECT_FALSE(mpris_metadata(track).contains("mpris:artUrl"));
    // Without the tags, the keys that come from them are left out.
    for (const char* key : {"xesam:albumArtist", "xesam:trackNumber", "xesam:discNumber", "xesam:contentCreated"})
        EXPECT_FALSE(metadata.contains(key)) << key;
}

TEST(Mpris_Metadata, tags_and_the_file_reach_the_desktop)
{
    Now_Playing track;
    track.key = "K";
    track.title = "Title";
    track.artist = "Various";
    track.album_artist = "Various";
    track.album = "Album";
    // The year, disc and track tags each feed a key that the previous test showed is missing
    // without them.
    track.year = "1999";
    // Only the part before "/" is read, so disc "2/3" becomes 2.
    track.disc = "2/3";
    track.number = "7";
    // A folder name that is not UTF-8 (byte E9 alone) and a "#" and "%".
    track.path = "/music/d\xE9j\xE0 #1 100%/07 a.flac";
    track.image = "/music/d\xE9j\xE0 #1 100%/cover.jpg";
    track.length = "1:00";
    const QVariantMap metadata = mpris_metadata(track);
    EXPECT_EQ(metadata.value("xesam:albumArtist").toStringList(), QStringList{"Various"});
    EXPECT_EQ(metadata.value("xesam:trackNumber").userType(), QMetaType::Int);
    EXPECT_EQ(metadata.value("xesam:trackNumber").toInt(), 7);
    EXPECT_EQ(metadata.value("xesam:discNumber").toInt(), 2);
    EXPECT_EQ(metadata.value("xesam:contentCreated").toString(), "1999-01-01T00:00:00Z");
    // The lone bytes E9 and E0 are encoded as %E9 and %E0, not as UTF-8 sequences. "#" becomes %23
    // and "%" becomes %25, so neither can be read as a fragment or as an escape.
    EXPECT_EQ(metadata.value("xesam:url").toString(), "file:///music/d%E9j%E0%20%231%20100%25/07%20a.flac");
    EXPECT_EQ(metadata.value("mpris:artUrl").toString(), "file:///music/d%E9j%E0%20%231%20100%25/cover.jpg");
    // The URL names the very bytes of the path.
    EXPECT_EQ(QByteArray::fromPercentEncoding(metadata.value("xesam:url").toString().mid(7).toLatin1()).toStdString(),
        track.path);
}

// leading_number reads the digits before the first non-digit, so "3/12" gives 3 and "07" gives 7.
// No leading digit, or a value too large for int, gives nullopt. year_as_date accepts exactly four
// digits and keeps any leading zero.
TEST(Mpris_Metadata, tag_numbers_and_years_are_read_or_left_out)
{
    const struct {
        const char* text;
        std::optional<int> number;
    } numbers[] = {{"7", 7}, {"07", 7}, {"3/12", 3}, {"0", 0}, {"", std::nullopt}, {"A", std::nullopt},
        {"/2", std::nullopt}, {"99999999999", std::nullopt}};
    for (const auto& c : numbers)
        EXPECT_EQ(leading_number(c.text), c.number) << c.text;
    const struct {
        const char* text;
        std::optional<QString> date;
    } years[] = {{"2000", QStringLiteral("2000-01-01T00:00:00Z")}, {"0999", QStringLiteral("0999-01-01T00:00:00Z")},
        {"", std::nullopt}, {"99", std::nullopt}, {"20000", std::nullopt}, {"19x9", std::nullopt}};
    for (const auto& c : years)
        EXPECT_EQ(year_as_date(c.text), c.date) << c.text;
}

// With a 20 s track, 5 s + 15 s lands on exactly 20 s and stays on this track, while one
// microsecond more passes the end and asks for the next. Sums that would leave the int64 range,
// such as max + max or 0 + min, must still give the end or 0.
TEST(Mpris_Metadata, relative_seek_saturates_instead_of_wrapping)
{
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t length = 20'000'000;
    const struct {
        std::int64_t position;
        std::int64_t offset;
        bool next_track;
        std::int64_t target;
    } cases[] = {
        {5'000'000, 1'000'000, false, 6'000'000},
        {5'000'000, -1'000'000, false, 4'000'000},
        {5'000'000, 15'000'000, false, length}, // the very end is still this track
        {5'000'000, 15'000'001, true, length},
        {5'000'000, max, true, length},
        {max, max, true, length},
        {5'000'000, -6'000'000, false, 0},
        {5'000'000, min, false, 0},
        {0, min, false, 0},
    };
    for (const auto& c : cases) {
        const Relative_Seek seek = relative_seek(c.position, c.offset, length);
        EXPECT_EQ(seek.next_track, c.next_track) << c.position << " + " << c.offset;
        // Past the end only the switch is asserted, since the target then does not matter.
        if (!c.next_track) {
            EXPECT_EQ(seek.target, c.target) << c.position << " + " << c.offset;
        }
    }
}

TEST(Mpris_Metadata, no_track_has_only_the_no_track_id)
{
    // With no track, the map holds only the trackid, set to the path MPRIS reserves for "no
    // track".
    const QVariantMap metadata = mpris_metadata(std::nullopt);
    EXPECT_EQ(metadata.size(), 1);
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

TEST(Mpris_Metadata, track_id_is_a_valid_path_stable_per_key)
{
    // The key holds "|", spaces and non-ASCII letters, none of which may appear in an object path,
    // so the id is derived from the key rather than copied. The same key must give the same id and
    // a different key a different one.
    const QString id = mpris_track_id("A|B|C / with spaces, ünïcode & symbols");
    EXPECT_EQ(id, mpris_track_id("A|B|C / with spaces, ünïcode & symbols"));
    EXPECT_NE(id, mpris_track_id("A|B|D"));
    // QDBusObjectPath leaves an invalid path empty.
    EXPECT_EQ(QDBusObjectPath(id).path(), id);
}

TEST(Mpris_Metadata, playback_status_and_queue_entries)
{
    // The first flag alone decides "Playing". With it clear, the second flag chooses between
    // "Paused" and "Stopped".
    EXPECT_EQ(mpris_playback_status(true, true), "Playing");
    EXPECT_EQ(mpris_playback_status(false, true), "Paused");
    EXPECT_EQ(mpris_playback_status(false, false), "Stopped");
    // Empty text and the JSON literal null both count as an empty queue; an array holding one
    // entry counts as non-empty.
    EXPECT_FALSE(queue_has_entries(""));
    EXPECT_FALSE(queue_has_entries("null"));
    EXPECT_TRUE(queue_has_entries("[[\"T1\",\"Artist\",\"0:01\"]]"));
}

} // namespace
