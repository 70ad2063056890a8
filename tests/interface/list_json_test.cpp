/*
 * Tests the JSON text that the scene's lists are built from. The cases cover repair_utf8 swapping
 * bad byte sequences for U+FFFD, each list writer giving "null" for an empty list, and compact
 * rows in library order. They also cover narrowed lists that pair their entries with whole-list
 * indices taken from a Search_Index result, and JSON escaping. Artist lists are flat string
 * arrays, album rows are cover URL, year and title, track rows are disc, number, title and length,
 * and queue rows start with a position counted from 1.
 */
#include "interface/list_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Year, disc and length are fixed, so rows differ only in the artist, album, number and title
// passed in.
File_Facts facts(const std::string& artist, const std::string& album, const std::string& number,
    const std::string& title)
{
    File_Facts f;
    f.artist_name = artist;
    f.album_title = album;
    f.year = "2001";
    f.number = number;
    f.disc = "1/1";
    f.title = title;
    f.length = "3:05";
    return f;
}

TEST(Repair_Utf8, Table)
{
    // The UTF-8 bytes of U+FFFD, the replacement character each bad sequence turns into.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string input;
        std::string expected;
    };
    // A sequence cut short by a byte that cannot continue it becomes one replacement, and the
    // breaking byte is read again as a new start. Bytes of overlong forms, surrogates and values
    // above U+10FFFF each get their own replacement. The NUL case is built with an explicit length
    // of 8, because constructing it from the literal alone would stop at the NUL.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},                    // a 4-byte character
        {"a\xff" "b", "a" + fffd + "b"},                               // a byte that never starts one
        {"\xc3", fffd},                                                // cut short at the end
        {"\xe2\x82" "x", fffd + "x"},                                  // a truncated sequence is one replacement
        {"\xe2\x82\xe2\x82\xac", fffd + "\xe2\x82\xac"},               // the breaking byte starts the next one
        {"\xc0\xaf", fffd + fffd},                                     // overlong forms
        {"\xed\xa0\x80", fffd + fffd + fffd},                          // a surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},               // above U+10FFFF
        {"\x80\x80", fffd + fffd},                                     // lone continuation bytes
        {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(repair_utf8(c.input), c.expected) << c.input;
}

TEST(List_Json, EmptyListsAreNull)
{
    Library library;
    // An empty list is written as the JSON null, not as an empty array.
    EXPECT_EQ(artist_list_json(library), "null");
    EXPECT_EQ(album_list_json(Artist{}), "null");
    EXPECT_EQ(track_list_json(Album{}), "null");
    EXPECT_EQ(queue_list_json({}), "null");
}

TEST(List_Json, CompactEntriesInLibraryOrder)
{
    Library library;
    // B is added first, yet after order_and_number the artist list reads A then B, and X's tracks
    // come in the order 1 then 10. B's album carries the only cover, which is written as a file
    // URL.
    library.add_file_facts("/m/b.flac", facts("B", "Y", "2", "two"), "/m/cover.jpg");
    library.add_file_facts("/m/a.flac", facts("A", "X", "1", "one"), "");
    library.add_file_facts("/m/a2.flac", facts("A", "X", "10", "ten"), "");
    library.order_and_number();
    EXPECT_EQ(artist_list_json(library), R"(["A","B"])");
    EXPECT_EQ(album_list_json(*library.artists()[1]), R"([["file:///m/cover.jpg","2001","Y"]])");
    EXPECT_EQ(track_list_json(*library.artists()[0]->albums[0]),
        R"([["1/1","1","one","3:05"],["1/1","10","ten","3:05"]])");
    const auto& tracks = library.artists()[0]->albums[0]->tracks;
    // A queue may repeat a track, and its first column is the queue position counted from 1, so
    // "ten" appears as rows 1 and 3.
    const std::vector<const Track*> queue = {tracks[1], tracks[0], tracks[1]};
    EXPECT_EQ(queue_list_json(queue), R"([[1,"A","X","ten"],[2,"A","X","one"],[3,"A","X","ten"]])");
}

TEST(List_Json, NarrowedListsCarryEachEntrysIndexInTheWholeList)
{
    Library library;
    library.add_file_facts("/m/a1.flac", facts("A", "X", "1", "one"), "");
    library.add_file_facts("/m/a2.flac", facts("A", "X", "2", "two"), "");
    library.add_file_facts("/m/a3.flac", facts("A", "X", "3", "three"), "");
    library.add_file_facts("/m/b.flac", facts("B", "Y", "1", "two"), "/m/cover.jpg");
    library.add_file_facts("/m/c.flac", facts("C", "Z", "1", "four"), "");
    library.order_and_number();
    const Search_Index index(library);

    // "t" matches two, three and B's two, but not one or four, so C drops out. Among A's tracks,
    // two and three keep their whole-album indices 1 and 2, and B's only album Y keeps index 0.
    const Search_Result found = index.search("t");
    const Narrowed_List artists = artist_list_json(library, found);
    EXPECT_EQ(artists.entries, R"(["A","B"])");
    EXPECT_EQ(artists.indices, "[0,1]");
    const Narrowed_List albums = album_list_json(*library.artists()[1], found.albums_of(found.artists[1]));
    EXPECT_EQ(albums.entries, R"([["file:///m/cover.jpg","2001","Y"]])");
    EXPECT_EQ(albums.indices, "[0]");
    const Narrowed_List tracks
        = track_list_json(*library.artists()[0]->albums[0], found.tracks_of(found.albums[0]));
    EXPECT_EQ(tracks.entries, R"([["1/1","2","two","3:05"],["1/1","3","three","3:05"]])");
    EXPECT_EQ(tracks.indices, "[1,2]");

    // A query that matches nothing still gives a filtered result, so both the entries and the
    // indices are written as "null".
    const Search_Result nothing = index.search("five");
    ASSERT_TRUE(nothing.filtered);
    EXPECT_EQ(artist_list_json(library, nothing).entries, "null");
    EXPECT_EQ(artist_list_json(library, nothing).indices, "null");
}

TEST(List_Json, EscapesWhatJsonRequiresAndWritesOtherTextRaw)
{
    Library library;
    library.add_file_facts("/m/a.flac", facts("Say \"Hi\" \\ \xc3\x89mile\n\t", "x", "1", "t"), "");
    library.order_and_number();
    EXPECT_EQ(artist_list_json(library), "[\"Say \\\"Hi\\\" \\\\ \xc3\x89mile\\n\\t\"]");
    const auto parsed = nlohmann::json::parse(artist_list_json(library));
    EXPECT_EQ(parsed[0].get<std::string>(), "Say \"Hi\" \\ \xc3\x89mile\n\t");
}

TEST(List_Json, InvalidUtf8IsReplacedSoTheListIsAlwaysWritten)
{
    Library library;
    // Each invalid byte in a tag becomes one replacement, so "Bad\xff\xfe" gains two. In the cover
    // path, the same kind of byte is kept and percent-escaped instead.
    library.add_file_facts("/m/\xff.flac", facts("Bad\xff\xfe", "Al\xc3", "1", "T\xe2\x82"), "/m/\xff/cover.jpg");
    library.order_and_number();
    const Artist& artist = *library.artists()[0];
    EXPECT_EQ(artist_list_json(library), "[\"Bad\xEF\xBF\xBD\xEF\xBF\xBD\"]");
    // The cover is a file URL that names the real file, byte for byte.
    EXPECT_EQ(album_list_json(artist), "[[\"file:///m/%FF/cover.jpg\",\"2001\",\"Al\xEF\xBF\xBD\"]]");
    EXPECT_EQ(track_list_json(*artist.albums[0]), "[[\"1/1\",\"1\",\"T\xEF\xBF\xBD\",\"3:05\"]]");
    const std::vector<const Track*> queue = {artist.albums[0]->tracks[0]};
    // The queue row carries the bad tags too, and the whole list must still parse as JSON.
    EXPECT_NO_THROW(nlohmann::json::parse(queue_list_json(queue)));
}

} // namespace
