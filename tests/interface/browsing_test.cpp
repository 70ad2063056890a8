/*
 * Tests Browsing_State, which holds the selected artist and album of a Library and rebuilds the
 * JSON album and track lists on each selection write. It announces each change to a
 * Browsing_Listener in a fixed order. Given a Search_Result through show_only, it shows only the
 * matches, with index lists that map each shown entry to its place in the whole list.
 * show_everything then restores the selection from before the search.
 */
#include "interface/browsing.h"

#include "interface/list_json.h"

#include <gtest/gtest.h>

namespace {

// Logs each listener call by name, so tests can compare both which events fired and in what order.
struct Recorder final : Browsing_Listener {
    std::vector<std::string> events;
    void album_list_changed() override { events.push_back("album_list"); }
    void track_list_changed() override { events.push_back("track_list"); }
    void artist_list_changed() override { events.push_back("artist_list"); }
    void selected_album_index_changed() override { events.push_back("album_index"); }
    void selected_artist_index_changed() override { events.push_back("artist_index"); }
};

// The title joins artist, album and number, so "CC12" names artist C, album C1, track 2 and can be
// searched for.
File_Facts facts(const std::string& artist, const std::string& album, const std::string& number)
{
    File_Facts f;
    f.artist_name = artist;
    f.album_title = album;
    f.number = number;
    f.title = artist + album + number;
    return f;
}

// Artists A (albums A1, A2, A3), B (B1), C (C1, C2).
class Browsing : public ::testing::Test {
protected:
    // Members are built in declaration order, so library and recorder exist before state takes
    // them.
    Library library;
    Recorder recorder;
    Browsing_State state{library, &recorder};

    // Six albums with two tracks each, twelve files in all. order_and_number runs once after every
    // add, and tests then treat artists()[0..2] as A, B and C.
    void SetUp() override
    {
        for (const auto& [artist, album] : std::vector<std::pair<std::string, std::string>>{
                 {"A", "A1"}, {"A", "A2"}, {"A", "A3"}, {"B", "B1"}, {"C", "C1"}, {"C", "C2"}}) {
            library.add_file_facts("/m/" + album + "-1", facts(artist, album, "1"), "");
            library.add_file_facts("/m/" + album + "-2", facts(artist, album, "2"), "");
        }
        library.order_and_number();
    }

    using Events = std::vector<std::string>;
};

// Selecting artist 2 from album 2 fires album_list, track_list, album_index and artist_index in
// that order, and the album index falls back to 0.
TEST_F(Browsing, SelectingAnArtistRebuildsBothListsAndResetsTheAlbum)
{
    state.set_selected_artist_index(0);
    state.set_selected_album_index(2);
    recorder.events.clear();

    state.set_selected_artist_index(2);
    EXPECT_EQ(recorder.events, (Events{"album_list", "track_list", "album_index", "artist_index"}));
    EXPECT_EQ(state.selectedArtistIndex(), 2);
    EXPECT_EQ(state.selectedAlbumIndex(), 0);
    const Artist& third = *library.artists()[2];
    EXPECT_EQ(state.selected_artist(), &third);
    EXPECT_EQ(state.selected_album(), third.albums[0]);
    EXPECT_EQ(state.albumList(), album_list_json(third));
    EXPECT_EQ(state.trackList(), track_list_json(*third.albums[0]));
    EXPECT_NE(state.trackList().find("CC11"), std::string::npos);
}

TEST_F(Browsing, OutOfRangeWritesChangeNothingAndAnnounceNothing)
{
    state.set_selected_artist_index(1);
    const std::string albums = state.albumList();
    const std::string tracks = state.trackList();
    recorder.events.clear();

    struct Write {
        bool artist;
        int index;
    };
    // The writes include one past the last artist (3), values near both int limits, and album 1 of
    // B, which has only album 0.
    const Write writes[] = {{true, -1}, {true, 3}, {true, 1 << 30}, {true, -2147483647 - 1},
        {false, -1}, {false, 1}, {false, 7}};
    for (const auto& write : writes) {
        if (write.artist)
            state.set_selected_artist_index(write.index);
        else
            state.set_selected_album_index(write.index);
        // Each rejected write leaves every index, pointer and list as it was and fires no event.
        EXPECT_TRUE(recorder.events.empty()) << write.artist << " " << write.index;
        EXPECT_EQ(state.selectedArtistIndex(), 1);
        EXPECT_EQ(state.selectedAlbumIndex(), 0);
        EXPECT_EQ(state.selected_artist(), library.artists()[1]);
        EXPECT_EQ(state.albumList(), albums);
        EXPECT_EQ(state.trackList(), tracks);
    }
}

// Before any artist is chosen an album write is ignored, and trackList is "" rather than "null".
TEST_F(Browsing, AlbumBeforeAnyArtistChangesNothing)
{
    state.set_selected_album_index(0);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(state.selected_album(), nullptr);
    EXPECT_EQ(state.trackList(), "");
}

// Writing the current album index again is not skipped: it rebuilds the track list and fires
// track_list then album_index.
TEST_F(Browsing, SameIndexStillRebuildsAndAnnounces)
{
    state.set_selected_artist_index(0);
    state.set_selected_album_index(1);
    recorder.events.clear();
    state.set_selected_album_index(1);
    EXPECT_EQ(recorder.events, (Events{"track_list", "album_index"}));
    EXPECT_EQ(state.trackList(), track_list_json(*library.artists()[0]->albums[1]));
}

// build_artist_list fires only artist_list. After forget_selection both pointers are null and
// album writes are ignored, yet selectedArtistIndex still reports 0.
TEST_F(Browsing, ArtistListAndForgettingTheSelection)
{
    state.build_artist_list();
    EXPECT_EQ(recorder.events, (Events{"artist_list"}));
    EXPECT_EQ(state.artistList(), R"(["A","B","C"])");
    state.set_selected_artist_index(0);
    state.forget_selection();
    EXPECT_EQ(state.selected_artist(), nullptr);
    EXPECT_EQ(state.selected_album(), nullptr);
    recorder.events.clear();
    state.set_selected_album_index(0);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(state.selectedArtistIndex(), 0);
}

// Narrowing by a search: the lists show only what was found, each with the
// index of each entry in the whole list, and the selection stays in view.
class Narrowed_Browsing : public Browsing {
protected:
    // The index is built from the library that the base SetUp filled. The artist list is built and
    // artist 0 selected before the events are cleared, so each test starts with an empty log.
    Search_Index index;

    void SetUp() override
    {
        Browsing::SetUp();
        index = Search_Index(library);
        state.set_selected_artist_index(0);
        state.build_artist_list();
        recorder.events.clear();
    }

    // ASSERT inside this helper returns only from the helper. The shared result and the artist
    // JSON built from it go to show_only together.
    void narrow(const std::string& query)
    {
        auto found = std::make_shared<const Search_Result>(index.search(query));
        ASSERT_TRUE(found->filtered) << query;
        state.show_only(found, artist_list_json(library, *found));
    }
};

TEST_F(Narrowed_Browsing, SelectionStaysOnAMatchElseMovesToTheFirst)
{
    // Titles are artist + album + number: "AA11" is artist A's album A1's
    // first track.
    struct Case {
        const char* query;
        int artist_before;
        int album_before;
        const char* artists;
        const char* artist_indices;
        int artist;
        int album;
        const char* album_indices;
        const char* track_indices;
    };
    // All indices are positions in the whole lists. "aa32" matches only AA32, so A stays with
    // album A3 (index 2) and only its track 2 (index 1). "11" keeps B selected and shows only its
    // first track.
    const Case cases[] = {
        // The selected artist and album hold a match: both stay.
        {"a3", 0, 2, R"(["A"])", "[0]", 0, 2, "[2]", "[0,1]"},
        // The selected artist does not: the first match, its first album.
        {"c2", 0, 0, R"(["C"])", "[2]", 2, 1, "[1]", "[0,1]"},
        // The selected artist does, its album does not: its first match.
        {"a", 0, 1, R"(["A"])", "[0]", 0, 1, "[0,1,2]", "[0,1]"},
        {"aa32", 0, 0, R"(["A"])", "[0]", 0, 2, "[2]", "[1]"},
        // Several artists; the selected one (B) is among them.
        {"1", 1, 0, R"(["A","B","C"])", "[0,1,2]", 1, 0, "[0]", "[0,1]"},
        {"11", 1, 0, R"(["A","B","C"])", "[0,1,2]", 1, 0, "[0]", "[0]"},
    };
    for (const Case& c : cases) {
        state.set_selected_artist_index(c.artist_before);
        state.set_selected_album_index(c.album_before);
        narrow(c.query);
        EXPECT_EQ(state.artistList(), c.artists) << c.query;
        EXPECT_EQ(state.artistListIndices(), c.artist_indices) << c.query;
        EXPECT_EQ(state.selectedArtistIndex(), c.artist) << c.query;
        EXPECT_EQ(state.selectedAlbumIndex(), c.album) << c.query;
        EXPECT_EQ(state.selected_artist(), library.artists()[static_cast<std::size_t>(c.artist)]) << c.query;
        EXPECT_EQ(state.albumListIndices(), c.album_indices) << c.query;
        EXPECT_EQ(state.trackListIndices(), c.track_indices) << c.query;
        // Whole lists are restored before the next case, whose selection writes use whole-list
        // indices.
        state.show_everything();
    }
}

TEST_F(Narrowed_Browsing, ListsAreAnnouncedWithTheArtistsLast)
{
    narrow("c1");
    // A narrowing that moves the selection announces the lists, then both indices, and the artist
    // list last. A search with no match fires only the three list events, and every list and index
    // string becomes "null".
    EXPECT_EQ(recorder.events, (Events{"album_list", "track_list", "album_index", "artist_index", "artist_list"}));
    recorder.events.clear();
    narrow("nothing like it");
    EXPECT_EQ(recorder.events, (Events{"album_list", "track_list", "artist_list"}));
    for (const std::string& list : {state.artistList(), state.albumList(), state.trackList(), state.artistListIndices(),
             state.albumListIndices(), state.trackListIndices()})
        EXPECT_EQ(list, "null");
    EXPECT_EQ(state.selected_artist(), nullptr);
    EXPECT_EQ(state.selected_album(), nullptr);
}

// The selection saved before the first narrow survives four narrows in a row, one of which empties
// the lists.
TEST_F(Narrowed_Browsing, ShowingEverythingRestoresTheSelectionFromBeforeTheSearch)
{
    state.set_selected_artist_index(2);
    state.set_selected_album_index(1);
    const std::string albums = state.albumList();
    const std::string tracks = state.trackList();
    // Several keys, the selection moving away and the lists emptying.
    narrow("a");
    narrow("b1");
    narrow("b1 nothing");
    narrow("b");
    ASSERT_EQ(state.selectedArtistIndex(), 1);
    recorder.events.clear();

    state.show_everything();
    EXPECT_FALSE(state.narrowed());
    EXPECT_EQ(state.selectedArtistIndex(), 2);
    EXPECT_EQ(state.selectedAlbumIndex(), 1);
    EXPECT_EQ(state.selected_album(), library.artists()[2]->albums[1]);
    EXPECT_EQ(state.artistList(), R"(["A","B","C"])");
    EXPECT_EQ(state.albumList(), albums);
    EXPECT_EQ(state.trackList(), tracks);
    // Outside a search the index strings are empty rather than "null".
    for (const std::string& indices : {state.artistListIndices(), state.albumListIndices(), state.trackListIndices()})
        EXPECT_EQ(indices, "");
    EXPECT_EQ(recorder.events.back(), "artist_list");
    recorder.events.clear();
    // A second show_everything while already whole fires nothing.
    state.show_everything();
    EXPECT_TRUE(recorder.events.empty()) << "already whole";
}

// After "c2 b1" then "2" the shown tracks are those numbered 2 plus C2 and B1. C1 shows only track
// 2, giving "[1]", while C2 shows both.
TEST_F(Narrowed_Browsing, SelectionWritesTakeTheRecordsOwnIndicesAndOnlyShownOnes)
{
    narrow("c2 b1");
    narrow("2");
    // Shown: A (A1, A2, A3 each with track 2), B (B1), C (C1, C2).
    state.set_selected_artist_index(2);
    EXPECT_EQ(state.selectedArtistIndex(), 2);
    EXPECT_EQ(state.albumListIndices(), "[0,1]");
    state.set_selected_album_index(1);
    EXPECT_EQ(state.selected_album(), library.artists()[2]->albums[1]);
    EXPECT_EQ(state.trackListIndices(), "[0,1]");
    EXPECT_NE(state.trackList().find("CC22"), std::string::npos);
    state.set_selected_album_index(0);
    EXPECT_EQ(state.trackListIndices(), "[1]");
    EXPECT_NE(state.trackList().find("CC12"), std::string::npos);
    state.set_selected_album_index(1);

    narrow("c2");
    recorder.events.clear();
    // A and B are not shown now, nor is C's first album.
    state.set_selected_artist_index(0);
    state.set_selected_artist_index(1);
    state.set_selected_album_index(0);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(state.selectedArtistIndex(), 2);
    EXPECT_EQ(state.selectedAlbumIndex(), 1);
}

// Built without a listener, an empty library gives "null" for the artist list, and a selection
// write is ignored.
TEST(Browsing_Without_Listener, WorksOnAnEmptyLibrary)
{
    Library library;
    Browsing_State state(library);
    state.set_selected_artist_index(0);
    state.build_artist_list();
    EXPECT_EQ(state.artistList(), "null");
    EXPECT_EQ(state.selected_artist(), nullptr);
}

} // namespace
