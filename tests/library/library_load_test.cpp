/*
 * Tests Library::load_library on generated audio files. It checks how files group into artists,
 * albums and tracks, the ignored folder name, and that hidden entries stay out. One reader thread
 * and several must give the same library, and the last listed file must win a shared key however
 * the readers' timing falls. Entries that are not regular files are skipped, untagged files keep
 * their own titles and lengths with or without a tag cache, and a folder without audio gives an
 * empty library.
 */
#include "library/library.h"
#include "library/tag_cache.h"

#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using test_support::Audio_Spec;

namespace {

// One small library generated once for every test here.
class Library_Load : public ::testing::Test {
protected:
    // Shared by every Library_Load test; created in SetUpTestSuite and released in
    // TearDownTestSuite.
    static inline std::unique_ptr<test_support::Temp_Folder> temp;
    static inline std::string root;

    // Writes a 0.2 s file at root + relative with the given tags, FLAC unless another codec is
    // named.
    static void make(const std::string& relative, std::map<std::string, std::string> tags,
        const std::string& codec = "flac")
    {
        Audio_Spec spec;
        spec.seconds = 0.2;
        spec.codec = codec;
        spec.tags = std::move(tags);
        test_support::make_audio_file(root + relative, spec);
    }

    static void SetUpTestSuite()
    {
        temp = std::make_unique<test_support::Temp_Folder>();
        root = temp->path().string() + "/";
        // Three Band files spell the artist differently yet form one artist and one album.
        make("Band/Album/02.flac", {{"artist", "Band feat. Guest"}, {"album", "Album"}, {"date", "1999-05-01"},
                                       {"track", "02"}, {"title", "Second"}});
        make("Band/Album/10.flac", {{"artist", "Band"}, {"album", "Album"}, {"date", "1999"}, {"track", "10"},
                                       {"title", "Tenth"}});
        make("Band/Album/1.flac", {{"ARTIST", "BAND"}, {"album", "Album"}, {"date", "1999"}, {"track", "1"},
                                      {"title", "First"}});
        // The upper-case extension must still make this the album's image.
        test_support::write_file(root + "Band/Album/Cover.JPG", "not really a picture");
        // Different artists sharing the album_artist Various land under that one artist.
        make("Comp/a.flac", {{"artist", "X"}, {"album_artist", "Various"}, {"album", "Hits"}, {"track", "1"},
                                {"title", "A"}});
        make("Comp/b.flac", {{"artist", "Y"}, {"album_artist", "Various"}, {"album", "Hits"}, {"track", "2"},
                                {"title", "B"}});
        // Untagged files go under an artist with an empty name; the empty file and the non-audio
        // file give no track.
        make("Loose/untagged1.flac", {});
        make("Loose/untagged2.flac", {});
        test_support::write_file(root + "Loose/empty.mp3", "");
        test_support::write_file(root + "Loose/text.flac", "this is not audio at all");
        // Left out by the ignore name Removed in most tests, while the dot folder is always left
        // out.
        make("Removed/hidden_by_setting.flac", {{"artist", "Ignored"}});
        make(".hidden/secret.flac", {{"artist", "Hidden"}});
    }

    static void TearDownTestSuite() { temp.reset(); }
};

std::vector<std::string> artist_names(const Library& library)
{
    std::vector<std::string> names;
    for (const Artist* artist : library.artists())
        names.push_back(artist->name);
    return names;
}

TEST_F(Library_Load, BuildsTheTreeFromTaggedFiles)
{
    Library library;
    library.load_library(root, "Removed");
    // Listed as 02, 1, 10: the name comes from 10.flac, the file added last.
    EXPECT_EQ(artist_names(library), (std::vector<std::string>{"", "Band", "Various"}));
    ASSERT_EQ(library.artists().size(), 3u);

    const Artist& band = *library.artists()[1];
    ASSERT_EQ(band.albums.size(), 1u);
    const Album& album = *band.albums[0];
    EXPECT_EQ(album.title, "Album");
    EXPECT_EQ(album.year, "1999");
    EXPECT_EQ(album.image, root + "Band/Album/Cover.JPG");
    ASSERT_EQ(album.tracks.size(), 3u);
    // Tracks follow their track numbers 1, 2 and 10, not the order of the file names.
    EXPECT_EQ(album.tracks[0]->title, "First");
    EXPECT_EQ(album.tracks[1]->title, "Second");
    EXPECT_EQ(album.tracks[2]->title, "Tenth");
    const Track& first = *album.tracks[0];
    EXPECT_EQ(first.path, root + "Band/Album/1.flac");
    EXPECT_EQ(first.format, "FLAC");
    EXPECT_EQ(first.length, "0:00");
    EXPECT_EQ(first.sample_rate, 44100);
    EXPECT_EQ(first.image, root + "Band/Album/Cover.JPG");
    // A track's key finds that same Track object again.
    EXPECT_EQ(library.find_track(first.key), &first);

    const Artist& various = *library.artists()[2];
    ASSERT_EQ(various.albums.size(), 1u);
    EXPECT_EQ(various.albums[0]->tracks.size(), 2u);

    const Artist& untagged = *library.artists()[0];
    ASSERT_EQ(untagged.albums.size(), 1u);
    ASSERT_EQ(untagged.albums[0]->tracks.size(), 2u);
    // Without tags, the title is the file name without its extension.
    EXPECT_EQ(untagged.albums[0]->tracks[0]->title, "untagged1");
    EXPECT_EQ(untagged.albums[0]->tracks[1]->path, root + "Loose/untagged2.flac");
    EXPECT_EQ(untagged.albums[0]->image, "");
}

TEST_F(Library_Load, EmptyIgnoreNameScansEverythingButHiddenEntries)
{
    Library library;
    // An empty ignore name lets Removed in, which adds Ignored, while .hidden stays out.
    library.load_library(root, "");
    EXPECT_EQ(artist_names(library), (std::vector<std::string>{"", "Band", "Ignored", "Various"}));
}

TEST_F(Library_Load, OneReaderAndManyReadersGiveTheSameLibrary)
{
    Library single;
    // One scan with 1 in Scan_Options' first field and one with 4; keys, names, images and paths
    // must match at every level and position.
    single.load_library(root, "Removed", Scan_Options{1, {}, {}, {}, {}});
    Library parallel;
    parallel.load_library(root, "Removed", Scan_Options{4, {}, {}, {}, {}});
    ASSERT_EQ(single.artists().size(), parallel.artists().size());
    for (std::size_t i = 0; i < single.artists().size(); ++i) {
        const Artist& a = *single.artists()[i];
        const Artist& b = *parallel.artists()[i];
        EXPECT_EQ(a.key, b.key);
        EXPECT_EQ(a.name, b.name);
        ASSERT_EQ(a.albums.size(), b.albums.size());
        for (std::size_t j = 0; j < a.albums.size(); ++j) {
            EXPECT_EQ(a.albums[j]->image, b.albums[j]->image);
            ASSERT_EQ(a.albums[j]->tracks.size(), b.albums[j]->tracks.size());
            for (std::size_t k = 0; k < a.albums[j]->tracks.size(); ++k) {
                EXPECT_EQ(a.albums[j]->tracks[k]->key, b.albums[j]->tracks[k]->key);
                EXPECT_EQ(a.albums[j]->tracks[k]->path, b.albums[j]->tracks[k]->path);
            }
        }
    }
}

// Readers finish out of order (later files first); the file listed last
// must still be the one a shared key keeps.
TEST(Library_Load_Order, LastListedFileWinsWhateverTheReadersTiming)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.path().string() + "/";
    // Eight empty .mp3 files, f0 to f7; the fake reader supplies their facts, so they need no
    // content.
    for (int i = 0; i < 8; ++i)
        test_support::write_file(root + "f" + std::to_string(i) + ".mp3", "");
    std::atomic<int> made{0};
    Scan_Options options;
    options.threads = 4;
    // Each call makes one reader, and 4 threads must make exactly 4.
    options.reader_factory = [&made] {
        ++made;
        return File_Reader([](const std::string& path) {
            // The digit before .mp3 is the file's number. f0 sleeps 16 ms and f7 2 ms, so later
            // files finish first.
            const int n = path.back() == '3' ? path[path.size() - 5] - '0' : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * (8 - n)));
            // A failed read drops only that file, and the load goes on.
            if (n == 5)
                throw std::runtime_error("Could not open the file");
            File_Facts facts;
            // Every file gets the same title and nothing else, so all share one key and only one
            // track survives; its length tells which file supplied it.
            facts.title = "same";
            facts.length = std::to_string(n);
            return facts;
        });
    };
    Library library;
    library.load_library(root, "", options);
    EXPECT_EQ(made.load(), 4);
    ASSERT_EQ(library.track_count(), 1u);
    const Track& track = *library.artists()[0]->albums[0]->tracks[0];
    // f7 is listed last, so it wins although it finished first.
    EXPECT_EQ(track.path, root + "f7.mp3");
    EXPECT_EQ(track.length, "7");
}

// A named pipe with an audio name used to block its reader for ever, so the
// load never ended.
TEST(Library_Load_Order, PipesSocketsAndDanglingLinksAreSkippedAndTheLoadEnds)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.path().string() + "/";
    Audio_Spec spec;
    spec.seconds = 0.2;
    spec.tags = {{"artist", "Real"}, {"album", "One"}, {"title", "Song"}};
    // The only real file; the pipe, the socket and the dangling link all carry audio extensions.
    test_support::make_audio_file(root + "song.flac", spec);
    ASSERT_EQ(mkfifo((root + "a pipe.flac").c_str(), 0600), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = root + "socket.mp3";
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    fs::create_symlink(root + "gone.ogg", root + "dangling.ogg");

    Library library;
    library.load_library(root, "Removed");
    // Reaching this line shows the load ended, and only song.flac became a track.
    ASSERT_EQ(library.track_count(), 1u);
    EXPECT_EQ(library.artists()[0]->name, "Real");
    close(listener);
}

// A CD ripped to WAV leaves files without any tag. Each is a track of its
// own, listed by its file name, whether it was read or taken from the tag
// cache.
TEST(Library_Load_Untagged, RippedWavFilesKeepTheirOwnTitlesAndLengths)
{
    test_support::Temp_Folder temp;
    // The scanned folder is a subfolder, so the cache file created beside it lies outside the
    // scan.
    const std::string root = temp.file("library") + "/";
    for (int i = 1; i <= 3; ++i) {
        Audio_Spec spec;
        spec.seconds = i;
        spec.codec = "pcm_s16le";
        test_support::make_audio_file(root + "Rip/Track 0" + std::to_string(i) + ".wav", spec);
    }
    const std::string cache_file = temp.file("library.sqlite");
    // The cold run fills the cache file and the warm run reads it back, as the file outlives each
    // iteration's Tag_Cache.
    for (const std::string start : {"no cache", "cold cache", "warm cache"}) {
        SCOPED_TRACE(start);
        std::optional<Tag_Cache> cache;
        Scan_Options options;
        if (start != "no cache") {
            cache.emplace(cache_file, std::chrono::seconds(0));
            options.tag_cache = &*cache;
        }
        // A reader that always throws proves the warm run takes every fact from the cache.
        if (start == "warm cache")
            options.reader_factory = [] {
                return File_Reader([](const std::string&) -> File_Facts {
                    throw std::runtime_error("A warm start reads no file.");
                });
            };
        Library library;
        library.load_library(root, "", options);
        ASSERT_EQ(library.artists().size(), 1u);
        ASSERT_EQ(library.artists()[0]->albums.size(), 1u);
        std::vector<std::string> tracks;
        for (const Track* track : library.artists()[0]->albums[0]->tracks)
            tracks.push_back(track->title + " " + track->length);
        // Files of 1, 2 and 3 s print as 0:01 to 0:03, and each title is its file name without
        // .wav.
        EXPECT_EQ(tracks, (std::vector<std::string>{"Track 01 0:01", "Track 02 0:02", "Track 03 0:03"}));
    }
}

TEST(Library_Load_Order, AFolderWithoutAudioGivesAnEmptyLibrary)
{
    test_support::Temp_Folder temp;
    test_support::write_file(temp.file("notes.txt"), "x");
    test_support::write_file(temp.file("cover.jpg"), "x");
    Library library;
    // A folder holding only non-audio files gives no tracks.
    library.load_library(temp.path().string(), "Removed");
    EXPECT_TRUE(library.empty());
    // A folder that does not exist also gives an empty library, with no exception escaping the
    // load.
    library.load_library(temp.path().string() + "/does-not-exist/", "Removed");
    EXPECT_TRUE(library.empty());
}

} // namespace
