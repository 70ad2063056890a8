#include "interface/browsing.h"

#include "interface/list_json.h"

#include <gtest/gtest.h>

namespace {

struct Recorder final : Browsing_Listener {
    std::vector<std::string> events;
    void album_list_changed() override { events.push_back("album_list"); }
    void track_list_changed() override { events.push_back("track_list"); }
    void artist_list_changed() override { events.push_back("artist_list"); }
    void selected_album_index_changed() override { events.push_back("album_index"); }
    void selected_artist_index_changed() override { events.push_back("artist_index"); }
};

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
    Library library;
    Recorder recorder;
    Browsing_State state{library, &recorder};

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
    const Write writes[] = {{true, -1}, {true, 3}, {true, 1 << 30}, {true, -2147483647 - 1},
        {false, -1}, {false, 1}, {false, 7}};
    for (const auto& write : writes) {
        if (write.artist)
            state.set_selected_artist_index(write.index);
        else
            state.set_selected_album_index(write.index);
        EXPECT_TRUE(recorder.events.empty()) << write.artist << " " << write.index;
        EXPECT_EQ(state.selectedArtistIndex(), 1);
        EXPECT_EQ(state.selectedAlbumIndex(), 0);
        EXPECT_EQ(state.selected_artist(), library.artists()[1]);
        EXPECT_EQ(state.albumList(), albums);
        EXPECT_EQ(state.trackList(), tracks);
    }
}

TEST_F(Browsing, AlbumBeforeAnyArtistChangesNothing)
{
    state.set_selected_album_index(0);
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(state.selected_album(), nullptr);
    EXPECT_EQ(state.trackList(), "");
}

TEST_F(Browsing, SameIndexStillRebuildsAndAnnounces)
{
    state.set_selected_artist_index(0);
    state.set_selected_album_index(1);
    recorder.events.clear();
    state.set_selected_album_index(1);
    EXPECT_EQ(recorder.events, (Events{"track_list", "album_index"}));
    EXPECT_EQ(state.trackList(), track_list_json(*library.artists()[0]->albums[1]));
}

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
