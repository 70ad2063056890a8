// The library page's search through the interface object: the three lists
// narrowed to what a query finds, off the UI thread, with the indices the
// scene passes back; and, with a real engine, a click on a narrowed track
// list playing what the same click plays without a search.
#include "playback/playback_fixture.h"

#include "interface/list_json.h"
#include "library/search_index.h"

#include <nlohmann/json.hpp>

namespace {

// Every file gets the same length, so only the tags passed in differ. The number is written as
// decimal text, so track 2 becomes "2".
File_Facts facts(const std::string& artist, const std::string& year, const std::string& album, int number,
    const std::string& title)
{
    File_Facts f;
    f.artist_name = artist;
    f.album_title = album;
    f.year = year;
    f.number = std::to_string(number);
    f.title = title;
    f.length = "3:00";
    return f;
}

// Artists in library order, albums by year:
// 0 ABBA:           0 Arrival (1976), 1 Voulez-Vous (1979)
// 1 Björk:          0 Début (1993), 1 Homogenic (1997)
// 2 Cœur de pirate: 0 Blonde (2011)
// 3 Daft Punk:      0 Discovery (2001)
std::shared_ptr<Library> make_library()
{
    auto library = std::make_shared<Library>();
    const std::vector<File_Facts> files = {
        facts("ABBA", "1976", "Arrival", 1, "Dancing Queen"),
        facts("ABBA", "1976", "Arrival", 2, "Money, Money, Money"),
        facts("ABBA", "1979", "Voulez-Vous", 1, "Chiquitita"),
        facts("ABBA", "1979", "Voulez-Vous", 2, "Does Your Mother Know"),
        facts("Björk", "1993", "Début", 1, "Human Behaviour"),
        facts("Björk", "1993", "Début", 2, "Venus as a Boy"),
        facts("Björk", "1997", "Homogenic", 1, "Hunter"),
        facts("Björk", "1997", "Homogenic", 2, "Jóga"),
        facts("Björk", "1997", "Homogenic", 3, "Bachelorette"),
        facts("Cœur de pirate", "2011", "Blonde", 1, "Adieu"),
        facts("Cœur de pirate", "2011", "Blonde", 2, "Place de la République"),
        facts("Daft Punk", "2001", "Discovery", 1, "One More Time"),
        facts("Daft Punk", "2001", "Discovery", 2, "Digital Love"),
    };
    // Each path is /m/artist/album/number, which is distinct for all thirteen files, and the empty
    // third argument gives no cover. order_and_number runs once, after every file is added and
    // before the library is indexed.
    for (const File_Facts& file : files)
        library->add_file_facts("/m/" + file.artist_name + "/" + file.album_title + "/" + file.number, file, "");
    library->order_and_number();
    return library;
}

// Reads one column of a JSON list as strings. Artist lists are flat string arrays, so position 0
// on a string entry takes the entry itself, while album and track rows are arrays read at
// position; 2 is the title in both. A list written as "null" parses to null and yields an empty
// vector.
std::vector<std::string> column(const QString& list, std::size_t position)
{
    std::vector<std::string> texts;
    const auto parsed = nlohmann::json::parse(list.toStdString());
    if (!parsed.is_null())
        for (const auto& entry : parsed)
            texts.push_back(position == 0 && entry.is_string() ? entry.get<std::string>()
                                                                 : entry.at(position).get<std::string>());
    return texts;
}

// Members are built in declaration order: the temporary folder first, then the working directory
// set to it, then the library and the index built from it. artist_lists counts every
// artist_list_changed signal, which is how search knows a result has arrived.
class Search_Test : public ::testing::Test {
protected:
    test_support::Temp_Folder folder;
    test_support::Working_Directory cwd{folder.path()};
    std::shared_ptr<Library> library = make_library();
    std::shared_ptr<const Search_Index> index = std::make_shared<const Search_Index>(*library);
    QML_Interface object;
    int artist_lists = 0;

    // The counter is connected before attach_library, so lists built during setup are counted too.
    // Selecting artist 0 before build_artist_list starts every test with ABBA selected.
    void SetUp() override
    {
        QObject::connect(&object, &QML_Interface::artist_list_changed, [this] { ++artist_lists; });
        // As the library page sees a load end.
        object.attach_library(library, index);
        object.set_selected_artist_index(0);
        object.build_artist_list();
    }

    QString text(const char* property) const { return object.property(property).toString(); }

    // Types `query` and waits for its lists: a newer query's result is the
    // only one that can still arrive, and every result announces its
    // artist list.
    void search(const QString& query)
    {
        // The count is taken before the query is set, so only a signal emitted after this call
        // ends the wait.
        const int before = artist_lists;
        object.setSearchQuery(query);
        ASSERT_TRUE(wait_until([&] { return artist_lists > before; })) << query.toStdString();
    }

    // Goes through the property names the scene binds, setting the artist before the album.
    void select(int artist, int album)
    {
        object.setProperty("selectedArtistIndex", artist);
        object.setProperty("selectedAlbumIndex", album);
    }
};

// Each row pairs the visible entries with the whole-list indices the scene passes back. For
// example, "JOGA" matches only Jóga, track 1 of Homogenic, which is album 1 of Björk, artist 1, so
// each index list reads [1].
TEST_F(Search_Test, a_query_narrows_the_lists_whatever_its_case_and_accents)
{
    struct Case {
        const char* query;
        std::vector<std::string> artists;
        const char* artist_indices;
        int selected_artist;
        std::vector<std::string> albums;
        const char* album_indices;
        std::vector<std::string> tracks;
        const char* track_indices;
    };
    const Case cases[] = {
        {"bjork", {"Björk"}, "[1]", 1, {"Début", "Homogenic"}, "[0,1]", {"Human Behaviour", "Venus as a Boy"}, "[0,1]"},
        {"JOGA", {"Björk"}, "[1]", 1, {"Homogenic"}, "[1]", {"Jóga"}, "[1]"},
        {"  Jóga  ", {"Björk"}, "[1]", 1, {"Homogenic"}, "[1]", {"Jóga"}, "[1]"},
        {"coeur REPUBLIQUE", {"Cœur de pirate"}, "[2]", 2, {"Blonde"}, "[0]", {"Place de la République"}, "[1]"},
        {"1997", {"Björk"}, "[1]", 1, {"Homogenic"}, "[1]", {"Hunter", "Jóga", "Bachelorette"}, "[0,1,2]"},
        // Three artists; ABBA, selected before, stays with its first match.
        {"mo", {"ABBA", "Björk", "Daft Punk"}, "[0,1,3]", 0, {"Arrival", "Voulez-Vous"}, "[0,1]",
            {"Money, Money, Money"}, "[1]"},
    };
    // Clearing restores the selection from before the search, which is ABBA. That is why "mo",
    // which finds three artists, keeps artist 0 selected.
    for (const Case& c : cases) {
        search(c.query);
        EXPECT_TRUE(object.read_search_active()) << c.query;
        EXPECT_TRUE(object.read_search_has_matches()) << c.query;
        EXPECT_EQ(column(text("artistList"), 0), c.artists) << c.query;
        EXPECT_EQ(text("artistListIndices").toStdString(), c.artist_indices) << c.query;
        EXPECT_EQ(object.read_selected_artist_index(), c.selected_artist) << c.query;
        EXPECT_EQ(column(text("albumList"), 2), c.albums) << c.query;
        EXPECT_EQ(text("albumListIndices").toStdString(), c.album_indices) << c.query;
        EXPECT_EQ(column(text("trackList"), 2), c.tracks) << c.query;
        EXPECT_EQ(text("trackListIndices").toStdString(), c.track_indices) << c.query;
        search("");
    }
}

TEST_F(Search_Test, no_match_empties_the_lists_and_says_so)
{
    search("bjork zz");
    EXPECT_TRUE(object.read_search_active());
    EXPECT_FALSE(object.read_search_has_matches());
    for (const char* list : {"artistList", "albumList", "trackList", "artistListIndices", "albumListIndices",
             "trackListIndices"})
        EXPECT_EQ(text(list), "null") << list;
    // With every list null, no album is selected.
    EXPECT_EQ(object.selected_album(), nullptr);

    // One letter fewer finds Björk again, and the column shows her.
    search("bjork z");
    EXPECT_FALSE(object.read_search_has_matches());
    search("bjork ");
    EXPECT_TRUE(object.read_search_has_matches());
    EXPECT_EQ(column(text("artistList"), 0), (std::vector<std::string>{"Björk"}));
    // The narrowed column shows Björk at row 0, while the selection is the whole library's artist
    // 1.
    EXPECT_EQ(object.selected_artist(), library->artists()[1]);
}

TEST_F(Search_Test, clearing_the_query_restores_the_lists_and_the_selection_from_before)
{
    // Daft Punk is selected first and Cœur de pirate second, so the state that is later restored
    // is the most recent selection: artist 2, album 0.
    select(3, 0);
    select(2, 0);
    const QString artists = text("artistList");
    const QString albums = text("albumList");
    const QString tracks = text("trackList");
    search("b");
    search("bj");
    // A click while searching, then a query that matches nothing.
    select(1, 1);
    search("bjx");
    // A query that matches nothing leaves the selection made during the search where it was.
    EXPECT_EQ(object.read_selected_artist_index(), 1);

    // A query of only spaces, including a no-break space, counts as cleared just as the empty
    // string does. Each pass searches first, so the clear has an active search to end.
    for (const QString& cleared : {QString(""), QString(" \u00a0 ")}) {
        search("bjork");
        search(cleared);
        EXPECT_FALSE(object.read_search_active());
        EXPECT_TRUE(object.read_search_has_matches());
        EXPECT_EQ(object.read_selected_artist_index(), 2);
        EXPECT_EQ(object.read_selected_album_index(), 0);
        EXPECT_EQ(object.selected_artist(), library->artists()[2]);
        EXPECT_EQ(text("artistList"), artists);
        EXPECT_EQ(text("albumList"), albums);
        EXPECT_EQ(text("trackList"), tracks);
        // Outside a search the index lists are empty strings, unlike the "null" written for a
        // search that found nothing.
        for (const char* list : {"artistListIndices", "albumListIndices", "trackListIndices"})
            EXPECT_EQ(text(list), "") << list;
    }
}

TEST_F(Search_Test, every_list_shown_belongs_to_the_query_in_the_field)
{
    // Keys typed faster than the searches end: older searches are cancelled
    // or their results dropped, never shown under a newer query.
    std::vector<std::string> mismatches;
    // On every artist list shown, the query in the field at that moment is searched again on the
    // same index and its artist list is rebuilt. Any difference records that query.
    QObject::connect(&object, &QML_Interface::artist_list_changed, [&] {
        const std::string query = object.read_search_query().toStdString();
        const Search_Result found = index->search(query);
        // When the result is not filtered, the whole artist list is expected.
        const std::string expected = found.filtered ? artist_list_json(*library, found).entries
                                                    : artist_list_json(*library);
        if (text("artistList").toStdString() != expected)
            mismatches.push_back(query);
    });
    const char* const keys[] = {"d", "da", "daf", "da", "d", "", "h", "ho", "hom", "homo", "homog", "ho", "h",
        "hu", "hun"};
    // Odd rounds let queued events run after each key, so some searches end partway through. Even
    // rounds type all the keys without running events, so results queue up behind newer queries.
    // Every round ends by waiting for "hunt".
    for (int round = 0; round < 20; ++round) {
        for (const char* key : keys) {
            object.setSearchQuery(QString::fromUtf8(key));
            if (round % 2)
                QCoreApplication::processEvents();
        }
        search("hunt");
    }
    EXPECT_TRUE(mismatches.empty()) << mismatches.front();
    // After the final "hunt", only Hunter is left in the track list.
    EXPECT_EQ(column(text("trackList"), 2), (std::vector<std::string>{"Hunter"}));
}

TEST_F(Search_Test, a_library_load_clears_the_query)
{
    search("bjork");
    // The result for "abba" is not waited for, so its search of the old library may still be
    // running when the new library is attached.
    object.setSearchQuery("abba");
    // The load takes over before the search of the old library is shown.
    auto next = make_library();
    object.attach_library(next, std::make_shared<const Search_Index>(*next));
    EXPECT_EQ(object.read_search_query(), "");
    EXPECT_FALSE(object.read_search_active());
    // Repeats SetUp's selection and list build for the new library.
    object.set_selected_artist_index(0);
    object.build_artist_list();
    search("daft");
    EXPECT_EQ(column(text("artistList"), 0), (std::vector<std::string>{"Daft Punk"}));
    // Daft Punk is artist 3 of next, so the selection must point into the newly attached library.
    EXPECT_EQ(object.selected_artist(), next->artists()[3]);
}

// The real engine: the scene passes the index written beside the narrowed
// track list, and the same track plays as without a search.
class Search_Playing_Test : public Playback_Fixture {};

TEST_F(Search_Playing_Test, a_click_on_a_narrowed_track_list_plays_what_it_plays_unnarrowed)
{
    make_library(5, 0.5);
    start_engine();
    load_library();
    // Each of the five track titles starts with T, so five quoted T's means all five rows are
    // listed.
    ASSERT_EQ(interface_object->property("trackList").toString().count("\"T"), 5);

    // Playing T4 unnarrowed records the queue to compare against later. Playing T1 afterwards
    // means the narrowed click has to start T4 again.
    interface_object->playLibraryTrack(3);
    settle();
    ASSERT_TRUE(wait_until([&] { return text() == "Artist - Album - T4"; })) << text().toStdString();
    const std::vector<std::string> unnarrowed_queue = queue_titles();
    stop_playback();
    interface_object->playLibraryTrack(0);
    settle();
    ASSERT_TRUE(wait_until([&] { return text() == "Artist - Album - T1"; }));
    stop_playback();

    interface_object->setSearchQuery("t4");
    ASSERT_TRUE(wait_until([&] { return interface_object->read_search_active(); }));
    const QString tracks = interface_object->property("trackList").toString();
    ASSERT_EQ(column(tracks, 2), (std::vector<std::string>{"T4"}));
    // The scene's indices map each narrowed row to its place in the whole track list.
    const auto indices = nlohmann::json::parse(interface_object->property("trackListIndices").toString().toStdString());
    ASSERT_EQ(indices.size(), 1u);
    // The scene's click on the first row.
    interface_object->playLibraryTrack(indices[0].get<int>());
    settle();
    ASSERT_TRUE(wait_until([&] { return text() == "Artist - Album - T4"; })) << text().toStdString();
    EXPECT_EQ(queue_titles(), unnarrowed_queue);
    // The playing index is 3, T4's place in the whole list, even though T4 is row 0 of the
    // narrowed list.
    EXPECT_EQ(interface_object->property("playingTrackIndex").toInt(), 3);
}

} // namespace
