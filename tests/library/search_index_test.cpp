#include "library/search_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

File_Facts facts(const std::string& artist, const std::string& album, const std::string& year,
    const std::string& number, const std::string& title)
{
    File_Facts f;
    f.artist_name = artist;
    f.album_title = album;
    f.year = year;
    f.number = number;
    f.title = title;
    f.format = "FLAC";
    f.length = "0:01";
    return f;
}

// Artists in library order: ABBA, Beyoncé, Björk, Die Fantastischen Vier,
// Massive Attack, Sigur Rós.
Library small_library()
{
    const std::vector<File_Facts> files = {
        facts("Björk", "Homogenic", "1997", "2", "Jóga"),
        facts("Björk", "Homogenic", "1997", "1", "Hunter"),
        facts("Björk", "Post", "1995", "1", "Army of Me"),
        facts("Beyoncé", "Lemonade", "2016", "1", "Formation"),
        facts("Beyoncé", "Lemonade", "2016", "2", "Hold Up"),
        facts("Die Fantastischen Vier", "4:99", "1999", "1", "Weiße Straße"),
        facts("Die Fantastischen Vier", "4:99", "1999", "2", "MfG"),
        facts("Sigur Rós", "Ágætis byrjun", "1999", "1", "Svefn-g-englar"),
        facts("ABBA", "Arrival", "1976", "1", "Dancing Queen"),
        facts("ABBA", "Arrival", "1976", "2", "Money, Money, Money"),
        facts("Massive Attack", "Mezzanine", "1998", "1", "Angel"),
        facts("Massive Attack", "Mezzanine", "1998", "2", "Teardrop"),
    };
    Library library;
    int n = 0;
    for (const auto& f : files)
        library.add_file_facts("/m/" + std::to_string(n++) + ".flac", f, "");
    library.order_and_number();
    return library;
}

// The result as "artist|album|title" lines, read through the records the
// indices name, so that a wrong index shows as a wrong name.
std::vector<std::string> lines(const Library& library, const Search_Result& result)
{
    std::vector<std::string> out;
    for (const auto& artist_hit : result.artists) {
        const Artist& artist = *library.artists().at(artist_hit.artist);
        EXPECT_FALSE(result.albums_of(artist_hit).empty()) << artist.name;
        for (const auto& album_hit : result.albums_of(artist_hit)) {
            const Album& album = *artist.albums.at(album_hit.album);
            EXPECT_FALSE(result.tracks_of(album_hit).empty()) << album.title;
            for (const std::int32_t track : result.tracks_of(album_hit))
                out.push_back(artist.name + "|" + album.title + "|" + album.tracks.at(track)->title);
        }
    }
    return out;
}

using Lines = std::vector<std::string>;

struct Query_Case {
    const char* query;
    Lines expected;
};

const Lines bjork_all = {"Björk|Post|Army of Me", "Björk|Homogenic|Hunter", "Björk|Homogenic|Jóga"};

const Query_Case query_cases[] = {
    {"bjork", bjork_all},
    {"BJÖRK", bjork_all},
    {"björk", bjork_all},
    {"joga", {"Björk|Homogenic|Jóga"}},
    {"beyonce", {"Beyoncé|Lemonade|Formation", "Beyoncé|Lemonade|Hold Up"}},
    {"BEYONCÉ hold", {"Beyoncé|Lemonade|Hold Up"}},
    {"strasse", {"Die Fantastischen Vier|4:99|Weiße Straße"}},
    {"STRAẞE weiss", {"Die Fantastischen Vier|4:99|Weiße Straße"}},
    {"agaetis", {"Sigur Rós|Ágætis byrjun|Svefn-g-englar"}},
    {"ros englar", {"Sigur Rós|Ágætis byrjun|Svefn-g-englar"}},
    // A word for the album and one for the artist keep the album's tracks.
    {"homogenic bjork", {"Björk|Homogenic|Hunter", "Björk|Homogenic|Jóga"}},
    // Years: one album's, and one shared by two artists, in library order.
    {"1997", {"Björk|Homogenic|Hunter", "Björk|Homogenic|Jóga"}},
    {"1999", {"Die Fantastischen Vier|4:99|Weiße Straße", "Die Fantastischen Vier|4:99|MfG",
                 "Sigur Rós|Ágætis byrjun|Svefn-g-englar"}},
    {"queen 1976", {"ABBA|Arrival|Dancing Queen"}},
    {"  money   abba ", {"ABBA|Arrival|Money, Money, Money"}},
    {"money,", {"ABBA|Arrival|Money, Money, Money"}},
    {"ange", {"Massive Attack|Mezzanine|Angel"}},
    {"me", {"Björk|Post|Army of Me", "Massive Attack|Mezzanine|Angel", "Massive Attack|Mezzanine|Teardrop"}},
    // Every word must be found, and each inside one text.
    {"bjork queen", {}},
    {"attackmezzanine", {}},
    {"homogenic1997", {}},
    {"zzz", {}},
};

TEST(Search_Index, Queries)
{
    const Library library = small_library();
    for (const auto& c : query_cases) {
        // A fresh index each time: a query never narrows another here.
        const Search_Index index(library);
        const Search_Result result = index.search(c.query);
        EXPECT_TRUE(result.filtered) << c.query;
        EXPECT_FALSE(result.cancelled) << c.query;
        EXPECT_EQ(lines(library, result), c.expected) << c.query;
    }
}

TEST(Search_Index, BlankQueryFiltersNothing)
{
    const Library library = small_library();
    const Search_Index index(library);
    for (const char* query : {"", " ", " \t\n", "\xC3"}) {
        const Search_Result result = index.search(query);
        EXPECT_FALSE(result.filtered);
        EXPECT_TRUE(result.artists.empty() && result.albums.empty() && result.tracks.empty());
    }
}

TEST(Search_Index, EmptyLibraryFindsNothing)
{
    const Library library;
    const Search_Index index(library);
    const Search_Result result = index.search("a");
    EXPECT_TRUE(result.filtered);
    EXPECT_TRUE(result.tracks.empty());
}

// One index typed into key by key, with corrections, must answer every
// query as a fresh index does, however the previous query narrows it.
TEST(Search_Index, TypingAnswersAsAFreshSearch)
{
    const Library library = small_library();
    const Search_Index typed(library);
    const char* keys[] = {"b", "bj", "bjo", "bjor", "bjork", "bjork ", "bjork h", "bjork ho", "bjork h",
        "bjork", "bjo", "b", "", "m", "me", "mey", "me", "ma", "a", "ab", "abb", "bb", "b", "b 19",
        "b 199", "b 1999", "b 199", "a b", "ab b", "ab ba", "ab b", "1", "19", "199", "1999 r", "1999 ro",
        "1999 ros"};
    for (const char* key : keys) {
        const Search_Index fresh(library);
        EXPECT_EQ(lines(library, typed.search(key)), lines(library, fresh.search(key))) << key;
    }
}

TEST(Search_Index, CancelledSearchIsDroppedAndForgotten)
{
    const Library library = small_library();
    const Search_Index index(library);
    std::atomic<bool> cancel{true};
    // Cancelled with nothing found before: a later, narrower search must not
    // start from its empty lists.
    const Search_Result first = index.search("b", &cancel);
    EXPECT_TRUE(first.filtered);
    EXPECT_TRUE(first.cancelled);
    EXPECT_EQ(lines(library, index.search("bj")), bjork_all);
    // The same when the cancelled search narrows a finished one.
    EXPECT_TRUE(index.search("bjo", &cancel).cancelled);
    EXPECT_EQ(lines(library, index.search("bjor")), bjork_all);
    std::atomic<bool> not_raised{false};
    EXPECT_EQ(lines(library, index.search("bjork", &not_raised)), bjork_all);
}

// Searches from several threads share the record of the previous one.
TEST(Search_Index, SearchesOnSeveralThreadsAtOnce)
{
    const Library library = small_library();
    const Search_Index index(library);
    const std::vector<std::string> first = {"b", "bj", "bjo", "bjork", "m", "me", "mez"};
    const std::vector<std::string> second = {"a", "ab", "abb", "abba", "1", "19", "1999"};
    std::vector<Lines> expected_first;
    std::vector<Lines> expected_second;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const Search_Index fresh(library);
        expected_first.push_back(lines(library, fresh.search(first[i])));
        expected_second.push_back(lines(library, fresh.search(second[i])));
    }
    // Every answer of every round is checked: one wrong answer among right
    // ones is the fault this looks for.
    const auto type = [&](const std::vector<std::string>& keys, const std::vector<Lines>& expected) {
        int wrong = 0;
        for (int round = 0; round < 50; ++round)
            for (std::size_t i = 0; i < keys.size(); ++i)
                wrong += lines(library, index.search(keys[i])) != expected[i];
        return wrong;
    };
    int wrong_second = 0;
    std::thread other([&] { wrong_second = type(second, expected_second); });
    const int wrong_first = type(first, expected_first);
    other.join();
    EXPECT_EQ(wrong_first, 0);
    EXPECT_EQ(wrong_second, 0);
}

} // namespace
