/*
 * Builds small libraries from hand-made File_Facts and checks how Library groups them: artists
 * merged by their upper-cased key, albums split by year and title, tracks keyed, ordered for play,
 * and given indices and back pointers. Most tests go through build, which adds every file and then
 * calls order_and_number, the step that sets the order and indices the tests read. The helpers
 * flatten artists, albums and tracks into strings so a whole order is compared in one EXPECT_EQ.
 */
#include "library/library.h"
#include "library/library_keys.h"

#include <gtest/gtest.h>

namespace {

// Only the tags that keys and grouping use vary between calls; format, length, rate and depth are
// fixed, and disc defaults to empty so most calls leave it out.
File_Facts facts(const std::string& artist, const std::string& album, const std::string& year,
    const std::string& number, const std::string& title, const std::string& disc = "")
{
    File_Facts f;
    f.artist_name = artist;
    f.album_title = album;
    f.year = year;
    f.number = number;
    f.title = title;
    f.disc = disc;
    f.format = "FLAC";
    f.length = "0:01";
    f.sample_rate = 44100;
    f.bit_depth = 16;
    return f;
}

std::vector<std::string> artist_names(const Library& library)
{
    std::vector<std::string> names;
    for (const Artist* artist : library.artists())
        names.push_back(artist->name);
    return names;
}

std::vector<std::string> album_labels(const Artist& artist)
{
    std::vector<std::string> labels;
    for (const Album* album : artist.albums)
        labels.push_back(album->year + "|" + album->title);
    return labels;
}

std::vector<std::string> track_titles(const Album& album)
{
    std::vector<std::string> titles;
    for (const Track* track : album.tracks)
        titles.push_back(track->title);
    return titles;
}

// The numbered paths only give each file its own path, and the empty third argument adds no image;
// order_and_number runs once after all adds, since the tests read order and indices straight away.
Library build(const std::vector<File_Facts>& files)
{
    Library library;
    int n = 0;
    for (const auto& f : files)
        library.add_file_facts("/m/" + std::to_string(n++) + ".flac", f, "");
    library.order_and_number();
    return library;
}

TEST(Library_Keys, JoinWithoutSeparatorsUpperCased)
{
    // The artist key upper-cases the name, "AC/dc" to "AC/DC"; the album key joins year,
    // upper-cased title and artist key as "1980" "BACK" "AC/DC"; the track key puts disc "1",
    // number "3/10" and "HELLS BELLS" in front of the album key, all without separators.
    const auto f = facts("AC/dc", "Back", "1980", "3/10", "Hells bells", "1");
    EXPECT_EQ(artist_key(f), "AC/DC");
    EXPECT_EQ(album_key(f), "1980BACKAC/DC");
    EXPECT_EQ(track_key(f), "13/10HELLS BELLS1980BACKAC/DC");
}

TEST(Library_Model, CaseMergedArtistTakesTheLastName)
{
    // "Beatles" and "BEATLES" give one key, so both files land under one artist, and the shown
    // name is the one from the file added second.
    Library library = build({facts("Beatles", "Help", "1965", "1", "A"), facts("BEATLES", "Help", "1965", "2", "B")});
    ASSERT_EQ(library.artists().size(), 1u);
    const Artist& artist = *library.artists()[0];
    EXPECT_EQ(artist.name, "BEATLES");
    ASSERT_EQ(artist.albums.size(), 1u);
    EXPECT_EQ(track_titles(*artist.albums[0]), (std::vector<std::string>{"A", "B"}));
}

TEST(Library_Model, ArtistsInUnsignedByteOrder)
{
    // Artists sort by key, not shown name: "ABBA" < "ABC" < "AC/DC" because 'B' < 'C', though by
    // raw bytes "AC/DC" would precede "Abc". The accented name's lead byte 0xC3 sorts after '~'
    // (0x7E) only when bytes compare as unsigned.
    Library library = build({facts("AC/DC", "x", "", "1", "t"), facts("\xc3\x89mile", "x", "", "1", "t"),
        facts("Abc", "x", "", "1", "t"), facts("", "x", "", "1", "t"), facts("ABBA", "x", "", "1", "t"),
        facts("zz", "x", "", "1", "t"), facts("~tilde", "x", "", "1", "t")});
    const std::vector<std::string> expected = {"", "ABBA", "Abc", "AC/DC", "zz", "~tilde", "\xc3\x89mile"};
    EXPECT_EQ(artist_names(library), expected);
    // After ordering, each artist's index equals its position in artists().
    for (std::size_t i = 0; i < library.artists().size(); ++i)
        EXPECT_EQ(library.artists()[i]->index, static_cast<int>(i));
}

TEST(Library_Model, AlbumsByYearThenTitleAndTwoDatesGiveTwoAlbums)
{
    // The two "Later" files differ only in year, so their album keys differ and they make two
    // albums. "Undated" sorts last because, with no year, its key starts with 'U', which follows
    // every digit.
    Library library = build({facts("A", "Later", "2005", "1", "t"), facts("A", "Undated", "", "1", "t"),
        facts("A", "First", "1999", "1", "t"), facts("A", "Later", "2006", "1", "t")});
    ASSERT_EQ(library.artists().size(), 1u);
    const Artist& artist = *library.artists()[0];
    const std::vector<std::string> expected = {"1999|First", "2005|Later", "2006|Later", "|Undated"};
    EXPECT_EQ(album_labels(artist), expected);
    // Each album's index is its position under its artist, and its artist pointer leads back to
    // that artist.
    for (std::size_t j = 0; j < artist.albums.size(); ++j) {
        EXPECT_EQ(artist.albums[j]->index, static_cast<int>(j));
        EXPECT_EQ(artist.albums[j]->artist, &artist);
    }
}

TEST(Library_Model, CompilationWithAndWithoutAlbumArtist)
{
    // With ALBUM_ARTIST the reader already reports it as the artist name.
    Library with = build({facts("Various", "Hits", "2000", "1", "a"), facts("Various", "Hits", "2000", "2", "b")});
    ASSERT_EQ(with.artists().size(), 1u);
    EXPECT_EQ(with.artists()[0]->albums.size(), 1u);

    // Without an album artist, one title under two artists gives two albums of one track each,
    // since the album key holds the artist.
    Library without = build({facts("X", "Hits", "2000", "1", "a"), facts("Y", "Hits", "2000", "2", "b")});
    ASSERT_EQ(artist_names(without), (std::vector<std::string>{"X", "Y"}));
    for (const Artist* artist : without.artists()) {
        ASSERT_EQ(artist->albums.size(), 1u);
        EXPECT_EQ(artist->albums[0]->title, "Hits");
        EXPECT_EQ(artist->albums[0]->tracks.size(), 1u);
    }
}

TEST(Library_Model, PlayOrderAndIndices)
{
    // Numbers compare as integers, so "10" follows "2". On album C every disc 1/2 track plays
    // before disc 2/2, and on disc 2 "d2first" (number 1) precedes "d2" (number 9).
    Library library = build({facts("A", "B", "", "10", "ten"), facts("A", "B", "", "2", "two"),
        facts("A", "B", "", "1", "one"), facts("A", "C", "", "9", "d2", "2/2"), facts("A", "C", "", "10", "d1", "1/2"),
        facts("A", "C", "", "1", "d2first", "2/2")});
    const Artist& artist = *library.artists()[0];
    EXPECT_EQ(track_titles(*artist.albums[0]), (std::vector<std::string>{"one", "two", "ten"}));
    EXPECT_EQ(track_titles(*artist.albums[1]), (std::vector<std::string>{"d1", "d2first", "d2"}));
    // Track indices restart at zero in each album, and each track points back to both its album
    // and its artist.
    for (const Album* album : artist.albums)
        for (std::size_t i = 0; i < album->tracks.size(); ++i) {
            EXPECT_EQ(album->tracks[i]->index, static_cast<int>(i));
            EXPECT_EQ(album->tracks[i]->album, album);
            EXPECT_EQ(album->tracks[i]->artist, &artist);
        }
}

TEST(Library_Model, SameNumbersKeepUpperCasedTitleOrder)
{
    // All three have number 1, so the track key decides, and it holds the upper-cased title: "A",
    // "B", "C" order the tracks while the titles keep their own case.
    Library library = build({facts("A", "B", "", "1", "b"), facts("A", "B", "", "1", "C"), facts("A", "B", "", "1", "a")});
    EXPECT_EQ(track_titles(*library.artists()[0]->albums[0]), (std::vector<std::string>{"a", "b", "C"}));
}

TEST(Library_Model, IdenticalTagsInTwoFoldersGiveOneTrackFromTheLastFile)
{
    Library library;
    // The copy gives the same tags and so the same track key; the second add replaces path,
    // format, length and image on the existing track instead of adding one.
    auto first = facts("A", "B", "2000", "1", "Song");
    auto second = first;
    second.format = "MP3";
    second.length = "0:02";
    library.add_file_facts("/m/one/song.flac", first, "/m/one/cover.jpg");
    library.add_file_facts("/m/two/song.mp3", second, "");
    library.order_and_number();
    const Album& album = *library.artists()[0]->albums[0];
    ASSERT_EQ(album.tracks.size(), 1u);
    const Track& track = *album.tracks[0];
    EXPECT_EQ(track.path, "/m/two/song.mp3");
    EXPECT_EQ(track.image, "");
    EXPECT_EQ(track.format, "MP3");
    EXPECT_EQ(track.length, "0:02");
    EXPECT_EQ(album.image, "") << "the album takes the image of the file added last, even none";
    EXPECT_EQ(library.find_track(track.key), &track);
}

TEST(Library_Model, UntaggedFilesAreTracksOfTheirOwnUnderTheEmptyArtist)
{
    // Files without tags take their titles from their file names, "1" and "2" from build's paths,
    // so their keys differ and they stay two tracks; the empty artist sorts first.
    Library library = build({facts("Named", "X", "", "1", "t"), facts("", "", "", "", ""), facts("", "", "", "", "")});
    ASSERT_EQ(library.artists().size(), 2u);
    const Artist& empty = *library.artists()[0];
    EXPECT_EQ(empty.name, "");
    ASSERT_EQ(empty.albums.size(), 1u);
    EXPECT_EQ(track_titles(*empty.albums[0]), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(library.track_count(), 3u);
}

// A whole file without a TITLE tag is listed and keyed by its file name.
// Queue files name tracks by their keys, so the key of every file with a
// title, and of every track of an album image, stays what it always was.
TEST(Library_Model, KeysAndTitlesOfTitledAndUntitledFiles)
{
    // The sample span marks a track inside an album image: its title stays empty, and its key
    // appends the path and the start sample, each after a NUL byte, to "32001LIVEBAND".
    auto spanned = facts("Band", "Live", "2001", "3", "");
    spanned.start_sample = 44100;
    spanned.end_sample = 88200;
    // Without a title the file name, minus only its last extension, stands in: "/m/a.b.c.mp3"
    // gives "a.b.c" and key "A.B.C". With tags but no title the key is number "3", then "03 -
    // INTRO", then the album key "2001ALBUMBAND".
    const struct {
        const char* name;
        File_Facts facts;
        std::string path;
        std::string key;
        std::string title;
    } cases[] = {
        {"every tag", facts("AC/dc", "Back", "1980", "3/10", "Hells bells", "1"), "/m/AC-DC/01 Track.flac",
            "13/10HELLS BELLS1980BACKAC/DC", "Hells bells"},
        {"title alone", facts("", "", "", "", "Song"), "/m/Other name.wav", "SONG", "Song"},
        {"no tag", facts("", "", "", "", ""), "/m/CD/Track 01.wav", "TRACK 01", "Track 01"},
        {"tags but no title", facts("Band", "Album", "2001", "3", ""), "/m/Band/03 - Intro.flac",
            "303 - INTRO2001ALBUMBAND", "03 - Intro"},
        {"dots in the name", facts("", "", "", "", ""), "/m/a.b.c.mp3", "A.B.C", "a.b.c"},
        {"name without a folder", facts("", "", "", "", ""), "x.flac", "X", "x"},
        {"track of an album image", spanned, "/m/image.flac",
            std::string("32001LIVEBAND") + '\0' + "/m/image.flac" + '\0' + "44100", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh library per case keeps one case's key from being found through another.
        Library library;
        library.add_file_facts(c.path, c.facts, "");
        library.order_and_number();
        const Track* track = library.find_track(c.key);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->title, c.title);
    }
}

TEST(Library_Model, FindTrackNeverCreates)
{
    // "1TBA" is number "1", title "T", album "B" and artist "A", with empty disc and year; unknown
    // and empty keys give null and add no track, so the count stays one.
    Library library = build({facts("A", "B", "", "1", "t")});
    EXPECT_EQ(library.find_track("NOPE"), nullptr);
    EXPECT_EQ(library.find_track(""), nullptr);
    EXPECT_EQ(library.track_count(), 1u);
    EXPECT_NE(library.find_track("1TBA"), nullptr);
}

TEST(Library_Model, EveryTrackIsListedWithMixedAndUnreadableNumbers)
{
    std::vector<File_Facts> files;
    // Discs and numbers mix empty, non-numeric, totals, negatives and values too big for 64 bits.
    // Each title joins disc and number, so all 35 keys differ and every file must come through as
    // its own track.
    const char* discs[] = {"", "1", "2/2", "X", "99999999999"};
    const char* numbers[] = {"", "1", "10", "B", "2/9", "-1", "18446744073709551616"};
    for (const char* disc : discs)
        for (const char* number : numbers)
            files.push_back(facts("A", "B", "", number, std::string(disc) + "|" + number, disc));
    Library library = build(files);
    const Album& album = *library.artists()[0]->albums[0];
    EXPECT_EQ(album.tracks.size(), files.size());
    for (const auto& f : files)
        EXPECT_NE(library.find_track(track_key(f)), nullptr);
}

TEST(Library_Model, ClearEmptiesAndEmptyFolderLoadsNothing)
{
    Library library = build({facts("A", "B", "", "1", "t")});
    EXPECT_FALSE(library.empty());
    // Loading from an empty folder path drops the tracks already built and finds nothing to add.
    library.load_library("", "Removed");
    EXPECT_TRUE(library.empty());
    EXPECT_EQ(library.track_count(), 0u);
}

} // namespace
