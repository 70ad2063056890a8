// The facts the desktop's media controls receive, from plain values.
#include "app/mpris_metadata.h"

#include <QDBusObjectPath>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(metadata.value("mpris:length").userType(), QMetaType::LongLong);
    EXPECT_EQ(metadata.value("mpris:length").toLongLong(), 185'000'000);
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), mpris_track_id(track.key));

    track.image.clear();
    EXPECT_FALSE(mpris_metadata(track).contains("mpris:artUrl"));
}

TEST(Mpris_Metadata, no_track_has_only_the_no_track_id)
{
    const QVariantMap metadata = mpris_metadata(std::nullopt);
    EXPECT_EQ(metadata.size(), 1);
    EXPECT_EQ(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

TEST(Mpris_Metadata, track_id_is_a_valid_path_stable_per_key)
{
    const QString id = mpris_track_id("A|B|C / with spaces, ünïcode & symbols");
    EXPECT_EQ(id, mpris_track_id("A|B|C / with spaces, ünïcode & symbols"));
    EXPECT_NE(id, mpris_track_id("A|B|D"));
    // QDBusObjectPath leaves an invalid path empty.
    EXPECT_EQ(QDBusObjectPath(id).path(), id);
}

TEST(Mpris_Metadata, playback_status_and_queue_entries)
{
    EXPECT_EQ(mpris_playback_status(true, true), "Playing");
    EXPECT_EQ(mpris_playback_status(false, true), "Paused");
    EXPECT_EQ(mpris_playback_status(false, false), "Stopped");
    EXPECT_FALSE(queue_has_entries(""));
    EXPECT_FALSE(queue_has_entries("null"));
    EXPECT_TRUE(queue_has_entries("[[\"T1\",\"Artist\",\"0:01\"]]"));
}

} // namespace
