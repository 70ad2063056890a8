// The tag cache never changes a load's result: every record and field of
// the library equals a full scan, cold and warm, after each change a user
// makes between two starts, and whatever state the cache file is in.
#include "library/library.h"
#include "library/tag_cache.h"
#include "library/track_reader.h"

#include "support/audio_fixtures.h"
#include "support/small_tmpfs.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;
using test_support::Audio_Spec;
using test_support::write_file;

namespace {

// Every record of the library with every field, in display and play order,
// so two libraries are the same exactly when their descriptions are.
std::string describe(const Library& library)
{
    std::ostringstream out;
    for (const Artist* artist : library.artists()) {
        // Indices and keys are printed along with names, and each value sits in brackets, so empty
        // values, values with spaces, and any renumbering or rekeying all show as a difference.
        out << "artist " << artist->index << " [" << artist->key << "] [" << artist->name << "]\n";
        for (const Album* album : artist->albums) {
            out << " album " << album->index << " [" << album->key << "] [" << album->title << "] [" << album->year
                << "] [" << album->image << "] by [" << album->artist->key << "]\n";
            for (const Track* track : album->tracks)
                out << "  track " << track->index << " [" << track->key << "] [" << track->path << "] ["
                    << track->disc << "] [" << track->number << "] [" << track->title << "] [" << track->image
                    << "] [" << track->format << "] [" << track->length << "] " << track->sample_rate << ' '
                    << track->bit_depth << (track->album_artist_tagged ? " album artist" : "") << " span "
                    << track->start_sample << '-' << track->end_sample << " in ["
                    << track->album->key << "] by [" << track->artist->key << "]\n";
        }
    }
    // The track count is printed too, so it must agree along with the records.
    out << "tracks " << library.track_count() << '\n';
    return out.str();
}

// The FFmpeg reader, counting the files it opens.
struct Counting_Reader {
    // Shared so that copies of the factory, and every reader made from it, add to the one counter
    // the caller reads after the load.
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);

    File_Reader_Factory factory() const
    {
        // Each call makes a fresh real reader and wraps it. The count goes up before the real
        // read, so files that fail to read are counted too.
        return [reads = reads] {
            File_Reader reader = track_reader_factory()();
            return File_Reader([reader, reads](const std::string& path) {
                ++*reads;
                return reader(path);
            });
        };
    }
};

std::string full_scan(const std::string& folder, const std::string& ignore)
{
    Library library;
    library.load_library(folder, ignore);
    return describe(library);
}

struct Cached_Load {
    std::string description;
    int reads = 0;
    // The cache's one-line report, empty when nothing went wrong.
    std::string problem;
};

// A load the way a start of the player makes one: the cache opened anew.
Cached_Load cached_load(const std::string& cache_file, const std::string& folder, const std::string& ignore)
{
    // Each call builds a new Tag_Cache on the file, so one start passes state to the next only
    // through the file itself. The zero settle time lets files the test has just made be stored.
    Tag_Cache cache(cache_file, std::chrono::seconds(0));
    Counting_Reader counter;
    Scan_Options options;
    options.tag_cache = &cache;
    options.reader_factory = counter.factory();
    Library library;
    library.load_library(folder, ignore, options);
    return {describe(library), counter.reads->load(), cache.problem()};
}

// Writes a 0.2 second audio file with the given tags, in FLAC unless another codec is named.
void make(const std::string& path, std::map<std::string, std::string> tags, const std::string& codec = "flac")
{
    Audio_Spec spec;
    spec.seconds = 0.2;
    spec.codec = codec;
    spec.tags = std::move(tags);
    test_support::make_audio_file(path, spec);
}

// Varied files: tag rules, one track key in two folders (the last listed
// wins), covers in and below folders, untagged and unreadable files, an
// ignored and a hidden folder, lossy and lossless formats.
void generate_library(const std::string& root)
{
    // These two differ in how the artist is written and in the form of the date, but share an
    // album. Expected results come only from full_scan, so the tests hold whatever those tag rules
    // decide.
    make(root + "Band/Album/02.flac", {{"artist", "Band feat. Guest"}, {"album", "Album"}, {"date", "1999-05-01"},
                                          {"track", "02"}, {"title", "Second"}});
    make(root + "Band/Album/1.flac", {{"ARTIST", "BAND"}, {"album", "Album"}, {"date", "1999"}, {"track", "1"},
                                         {"title", "First"}});
    write_file(root + "Band/Album/Cover.JPG", "jpeg");
    make(root + "Band/Live/1.mp3", {{"artist", "Band"}, {"album", "Live"}, {"disc", "2/2"}, {"track", "1"},
                                       {"title", "Encore"}},
        "libmp3lame");
    make(root + "Band/Live/Disc 1/1.opus", {{"artist", "Band"}, {"album", "Live"}, {"disc", "1/2"}, {"track", "1"},
                                               {"title", "Opener"}},
        "libopus");
    write_file(root + "Band/Live/Disc 1/Art/cover.png", "png");
    make(root + "Comp/a.flac", {{"artist", "X"}, {"album_artist", "Various"}, {"album", "Hits"}, {"track", "1"},
                                   {"title", "A"}});
    make(root + "Comp/b.wav", {{"artist", "Y"}, {"album_artist", "Various"}, {"album", "Hits"}, {"track", "2"},
                                  {"title", "B"}},
        "pcm_s16le");
    // Both copies have the same tags and so one track key; only Copy 2 has a cover, so the image
    // field shows which copy was kept.
    make(root + "Copy 1/same.flac", {{"artist", "Twin"}, {"title", "Same"}});
    make(root + "Copy 2/same.flac", {{"artist", "Twin"}, {"title", "Same"}});
    write_file(root + "Copy 2/cover.jpg", "jpeg");
    make(root + "Loose/untagged.flac", {});
    // empty.mp3 and text.flac are the two files that cannot be read, which unreadable_files
    // counts.
    write_file(root + "Loose/empty.mp3", "");
    write_file(root + "Loose/text.flac", "this is not audio at all");
    // Left out while the ignore name is "Removed"; loaded once a case changes that name.
    make(root + "Removed/ignored.flac", {{"artist", "Ignored"}, {"title", "Gone"}});
    make(root + "Other/hidden by other name.flac", {{"artist", "Other"}, {"title", "Kept"}});
    // A dot folder, not among the 12 files that every count below assumes: Band 4, Comp 2, Copy 1
    // and Copy 2 one each, Loose 3, Other 1.
    make(root + ".hidden/secret.flac", {{"artist", "Hidden"}});
}

// A fresh copy of the varied library at `root`; it is generated once for
// every test here.
void make_library(const std::string& root)
{
    // Both statics are built on the first call: the comma expression runs generate_library once
    // and stores true, so later calls only copy the finished folder. The static folder lives until
    // the process ends.
    static test_support::Temp_Folder pristine;
    static const bool generated = (generate_library(pristine.file("library") + "/"), true);
    (void)generated;
    // Each test works on its own copy, so the changes one test makes never reach another.
    fs::copy(pristine.file("library"), root, fs::copy_options::recursive);
}

// Rewrites `path` in place with `replacement`'s bytes (same length, same
// inode) and puts its modification time back, as some taggers do. Only the
// change time moves; the edit is repeated until it has (a coarse file
// system clock may not have ticked since the file was made).
void edit_in_place(const std::string& path, const std::string& replacement)
{
    // Size, inode and times are taken before the edit; all of them must come out the same except
    // the change time.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const std::string bytes = test_support::read_file(replacement);
    // With the length unchanged the size cannot give the edit away, which leaves only the change
    // time and the contents.
    ASSERT_EQ(static_cast<off_t>(bytes.size()), before.st_size) << "the replacement must have the same length";
    for (int attempt = 0; attempt < 100000; ++attempt) {
        {
            // Opening with in and out together does not truncate, so the bytes are overwritten in
            // place and the inode stays the same.
            std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        // utimensat puts the saved access and modification times back. The change time cannot be
        // set this way; the write and this call both move it.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        // Done once the change time differs, in seconds or in nanoseconds. Otherwise the clock has
        // not ticked since the file was made, and the edit is repeated.
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec)
            return;
    }
    // Reached only when 100000 attempts never moved the change time.
    FAIL() << "the change time never moved";
}

struct User_Change {
    const char* name;
    // Changes the library under `root` (a scratch folder beside it is
    // `spare`); may change the folder and ignore name of the next start.
    std::function<void(const std::string& root, const std::string& spare, std::string& folder, std::string& ignore)>
        apply;
    // Files read at the start after the change, and at the one after that:
    // the changed ones, and the two unreadable files, which are never stored.
    int reads_after_change;
    // Every readable file is stored by the start after the change, so this is normally just the
    // two unreadable files.
    int reads_later;
};

// Loose/empty.mp3 and Loose/text.flac: no entry is ever stored for them, so every start reads them
// again.
constexpr int unreadable_files = 2;

// Worked counts: a start reads the files a case changed plus the 2 unreadable ones. "folder
// renamed" moves Live's 1.mp3 and Disc 1/1.opus to new paths: 2 + 2 = 4. "cover added" changes no
// audio file: 0 + 2. "ignore folder changed" brings in Removed/ignored.flac: 1 + 2 = 3. "library
// folder changed" keeps Band's paths and has no unreadable file: 0.
const User_Change user_changes[] = {
    {"nothing", [](auto&, auto&, auto&, auto&) {}, 2, 2},
    {"tag edited in place, modification time put back",
        [](const std::string& root, const std::string& spare, std::string&, std::string&) {
            // Made in the spare folder with the same tags but the title in capitals, so that its
            // bytes can be as long as the original's, which edit_in_place requires.
            make(spare + "edited.flac", {{"artist", "Band"}, {"album", "Album"}, {"date", "1999"}, {"track", "1"},
                                            {"title", "FIRST"}});
            // Size, inode and modification time stay the same; only the change time moves, and the
            // file must still be read again.
            edit_in_place(root + "Band/Album/1.flac", spare + "edited.flac");
        },
        3, 2},
    {"file added",
        [](const std::string& root, const std::string&, std::string&, std::string&) {
            make(root + "Band/Album/03.flac", {{"artist", "Band"}, {"album", "Album"}, {"date", "1999"},
                                                  {"track", "3"}, {"title", "Third"}});
        },
        3, 2},
    {"file removed",
        [](const std::string& root, const std::string&, std::string&, std::string&) {
            fs::remove(root + "Copy 2/same.flac");
        },
        2, 2},
    {"file renamed",
        [](const std::string& root, const std::string&, std::string&, std::string&) {
            fs::rename(root + "Copy 1/same.flac", root + "Copy 2/zz.flac");
        },
        3, 2},
    {"file replaced by another under its name",
        [](const std::string& root, const std::string&, std::string&, std::string&) {
            // a.flac takes the name of Band/Album/1.flac: a path the cache already knows, but a
            // different file behind it, so it is read again, and Comp loses a track.
            fs::rename(root + "Comp/a.flac", root + "Band/Album/1.flac");
        },
        3, 2},
    {"folder renamed",
        [](const std::string& root, const std::string&, std::string&, std::string&) {
            fs::rename(root + "Band/Live", root + "Band/Concert");
        },
        4, 2},
    {"cover added",
        [](const std::string& root, const std::string&, std::string&, std::string&) {
            write_file(root + "Comp/folder/COVER.jpeg", "jpeg");
        },
        2, 2},
    {"ignore folder changed",
        [](const std::string&, const std::string&, std::string&, std::string& ignore) { ignore = "Other"; },
        3, 2},
    {"library folder changed",
        [](const std::string& root, const std::string&, std::string& folder, std::string&) {
            // The same files under the same paths: nothing to read.
            folder = root + "Band/";
        },
        0, 0},
};

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_'; for example "tag edited in place, modification time put back" turns into
// "tag_edited_in_place__modification_time_put_back".
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    // The cast is needed because isalnum must get a value in unsigned char range, and non-ASCII
    // bytes held in a char may be negative.
    for (const char* c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

class Tag_Cache_Result : public ::testing::TestWithParam<User_Change> {};

TEST_P(Tag_Cache_Result, EveryStartGivesWhatAFullScanGives)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.file("library") + "/";
    const std::string spare = temp.file("spare") + "/";
    const std::string cache_file = temp.file("cache/library.sqlite");
    make_library(root);
    // folder and ignore are what the next start uses; a case's apply may change either one.
    std::string folder = root;
    std::string ignore = "Removed";

    const std::string before = full_scan(folder, ignore);
    const Cached_Load cold = cached_load(cache_file, folder, ignore);
    // The cold load reads and stores every file, and must still give exactly the full scan's
    // result.
    EXPECT_EQ(cold.description, before);
    EXPECT_EQ(cold.problem, "");
    const Cached_Load warm = cached_load(cache_file, folder, ignore);
    EXPECT_EQ(warm.description, before);
    EXPECT_EQ(warm.reads, unreadable_files) << "a warm start reads only what it could not read before";

    GetParam().apply(root, spare, folder, ignore);
    const std::string after = full_scan(folder, ignore);
    // Only "nothing" leaves the library as it was. Every other case must change the full scan, or
    // its read counts would prove nothing.
    if (std::string(GetParam().name) != "nothing") {
        EXPECT_NE(after, before) << "the change must show in the library";
    }
    const Cached_Load changed = cached_load(cache_file, folder, ignore);
    EXPECT_EQ(changed.description, after);
    // The cached load after the change must read exactly the changed files plus the unreadable
    // ones, no fewer and no more.
    EXPECT_EQ(changed.reads, GetParam().reads_after_change);
    EXPECT_EQ(changed.problem, "");
    // One more start shows that the new entries were stored.
    const Cached_Load again = cached_load(cache_file, folder, ignore);
    EXPECT_EQ(again.description, after);
    EXPECT_EQ(again.reads, GetParam().reads_later);
}

INSTANTIATE_TEST_SUITE_P(UserChanges, Tag_Cache_Result, ::testing::ValuesIn(user_changes),
    case_name<User_Change>);

TEST(Tag_Cache_Entries, EntriesOfFilesTheLoadDidNotMeetAreDropped)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.file("library") + "/";
    const std::string cache_file = temp.file("library.sqlite");
    make_library(root);
    cached_load(cache_file, root, "Removed");
    // Loading only Comp/ drops every entry outside it. Back on the whole library, every file but
    // Comp's two is read: 12 - 2 = 10, the two unreadable ones included.
    cached_load(cache_file, root + "Comp/", "Removed");
    // Back to the whole library: only the two files of Comp are still known.
    EXPECT_EQ(cached_load(cache_file, root, "Removed").reads, 12 - 2);
}

TEST(Tag_Cache_Entries, FilesChangedJustBeforeTheLoadAreReadAgainNextTime)
{
    // Written within the settle time, a file could change again within the
    // same tick of the file system's clock, so it is not stored.
    test_support::Temp_Folder temp;
    const std::string root = temp.file("library") + "/";
    make(root + "a.flac", {{"artist", "A"}});
    const auto load_reads = [&] {
        // A settle time of one hour covers the file that was just written, so it is never stored
        // and both loads read it.
        Tag_Cache cache(temp.file("library.sqlite"), std::chrono::hours(1));
        Counting_Reader counter;
        Scan_Options options;
        options.tag_cache = &cache;
        options.reader_factory = counter.factory();
        Library library;
        library.load_library(root, "", options);
        return counter.reads->load();
    };
    EXPECT_EQ(load_reads(), 1);
    EXPECT_EQ(load_reads(), 1);
}

TEST(Tag_Cache_Entries, ProgressCountsCachedAndReadFilesAndLearnsTheTotalAfterTheWalk)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.file("library") + "/";
    make_library(root);
    const std::string cache_file = temp.file("library.sqlite");
    cached_load(cache_file, root, "Removed");
    // A 13th file that the cache knows nothing of, so it has to be read after the walk.
    make(root + "Band/Album/03.flac", {{"artist", "Band"}, {"title", "New"}});

    Tag_Cache cache(cache_file, std::chrono::seconds(0));
    std::vector<Load_Progress> reports;
    Scan_Options options;
    options.tag_cache = &cache;
    options.progress = [&](const Load_Progress& progress) { reports.push_back(progress); };
    Library library;
    library.load_library(root, "Removed", options);

    ASSERT_FALSE(reports.empty());
    std::size_t walk_reports = 0;
    // Neither files_read nor total_known may go back from one report to the next.
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(reports[i].files_read, reports[i - 1].files_read);
            EXPECT_GE(reports[i].total_known, reports[i - 1].total_known);
        }
        // Reports from before the total is known come from the walk, one for each file it meets;
        // every later report gives the 13 files the walk found.
        if (!reports[i].total_known)
            ++walk_reports;
        else
            EXPECT_EQ(reports[i].files_total, 13u);
    }
    EXPECT_EQ(walk_reports, 13u) << "one report per file met by the walk";
    // The cache opens while the walk runs, so its answers may come in
    // during the walk or right after it; before any file is read, anyway.
    EXPECT_LE(reports[walk_reports - 1].files_read, 12u - unreadable_files);
    // The first report after the walk already counts all 10 cache answers, before any of the 3
    // files that need a read (03.flac and the two unreadable ones) has been read.
    EXPECT_EQ(reports[walk_reports].files_read, 12u - unreadable_files)
        << "files the cache answers for count as read";
    // 10 from the cache plus 3 read make 13.
    EXPECT_EQ(reports.back().files_read, 13u);
}

// --- Every fact survives the cache ---

// An image's tracks as text, every field of each.
std::string sheet_tracks_text(const std::vector<File_Facts>& tracks);

// The fields of File_Facts, in order, an image's tracks as text. This stops
// compiling when File_Facts gains or loses a field: give the new field a
// column in the cache (and raise its schema version) and a row in
// fact_cases below.
auto fields_of(const File_Facts& facts)
{
    // A structured binding needs exactly as many names as File_Facts has fields, which is what
    // stops compilation. sheet_tracks is turned into text so the tuple can be compared and
    // printed.
    const auto& [artist_name, album_title, year, disc, number, title, format, length, sample_rate, bit_depth,
        album_artist_tagged, start_sample, end_sample, sheet_tracks, file_samples, embedded_cue_sheet] = facts;
    return std::make_tuple(artist_name, album_title, year, disc, number, title, format, length, sample_rate,
        bit_depth, album_artist_tagged, start_sample, end_sample, sheet_tracks_text(sheet_tracks), file_samples,
        embedded_cue_sheet);
}

// Writes every field of each track in brackets, one track per line. It calls fields_of for each
// track, and fields_of calls it, which is why it is declared above fields_of.
std::string sheet_tracks_text(const std::vector<File_Facts>& tracks)
{
    std::ostringstream out;
    for (const File_Facts& track : tracks) {
        // The fold expression writes the tuple's elements in field order.
        std::apply([&](const auto&... field) { ((out << '[' << field << ']'), ...); }, fields_of(track));
        out << '\n';
    }
    return out.str();
}

// The number of fields fields_of returns, 16 with the names bound above.
constexpr std::size_t fact_field_count = std::tuple_size_v<decltype(fields_of(File_Facts{}))>;

// One bool per field, true where a and b differ, made by expanding the index pack over both
// tuples.
template <std::size_t... Index>
std::vector<bool> differing_fields(const File_Facts& a, const File_Facts& b, std::index_sequence<Index...>)
{
    const auto left = fields_of(a);
    const auto right = fields_of(b);
    return {(std::get<Index>(left) != std::get<Index>(right))...};
}

std::vector<bool> differing_fields(const File_Facts& a, const File_Facts& b)
{
    return differing_fields(a, b, std::make_index_sequence<fact_field_count>());
}

struct Fact_Case {
    const char* name;
    // Sets one field to a value other than its default.
    std::function<void(File_Facts&)> set;
};

// Each value differs from the field's default. end_sample's 2^40 + 3 does not fit in 32 bits, so
// it only comes back whole if it is stored at full width.
const Fact_Case fact_cases[] = {
    {"artist_name", [](File_Facts& facts) { facts.artist_name = "Björk & Band"; }},
    {"album_title", [](File_Facts& facts) { facts.album_title = "Album"; }},
    {"year", [](File_Facts& facts) { facts.year = "1999"; }},
    {"disc", [](File_Facts& facts) { facts.disc = "2"; }},
    {"number", [](File_Facts& facts) { facts.number = "07"; }},
    {"title", [](File_Facts& facts) { facts.title = "Title"; }},
    {"format", [](File_Facts& facts) { facts.format = "FLAC"; }},
    {"length", [](File_Facts& facts) { facts.length = "3:05"; }},
    {"sample_rate", [](File_Facts& facts) { facts.sample_rate = 192000; }},
    {"bit_depth", [](File_Facts& facts) { facts.bit_depth = 24; }},
    {"album_artist_tagged", [](File_Facts& facts) { facts.album_artist_tagged = true; }},
    {"start_sample", [](File_Facts& facts) { facts.start_sample = 44100; }},
    {"end_sample", [](File_Facts& facts) { facts.end_sample = (std::uint64_t{1} << 40) + 3; }},
    {"sheet_tracks", [](File_Facts& facts) {
        // Two tracks of an image, every field set, one with text that
        // looks like the column's own layout.
        File_Facts track;
        track.artist_name = "Björk & Band";
        track.album_title = "3:abc";
        track.year = "1999";
        track.disc = "2";
        track.number = "7";
        // A 4-byte title holding a NUL, a colon and a newline; giving the length keeps the NUL,
        // which construction from a C string would drop.
        track.title = std::string("T\0:\n", 4);
        track.format = "FLAC";
        track.length = "3:05";
        track.sample_rate = 192000;
        track.bit_depth = 24;
        track.album_artist_tagged = true;
        track.start_sample = 88200;
        track.end_sample = (std::uint64_t{1} << 40) + 3;
        track.file_samples = (std::uint64_t{1} << 41) + 5;
        track.embedded_cue_sheet = "FILE \"x.flac\" WAVE\n";
        // A second track left at its defaults apart from its span, so empty strings inside the
        // list must come back empty as well.
        File_Facts empty;
        empty.start_sample = 1;
        empty.end_sample = 2;
        facts.sheet_tracks = {track, empty};
    }},
    {"file_samples", [](File_Facts& facts) { facts.file_samples = 154350; }},
    {"embedded_cue_sheet", [](File_Facts& facts) { facts.embedded_cue_sheet = "TITLE \"A\"\r\n"; }},
};

// Default facts with one case's field set; every_fact below applies every case to a single object.
File_Facts facts_of(const Fact_Case& fact_case)
{
    File_Facts facts;
    fact_case.set(facts);
    return facts;
}

File_Facts every_fact()
{
    File_Facts facts;
    for (const Fact_Case& fact_case : fact_cases)
        fact_case.set(facts);
    return facts;
}

const std::string fact_path = "/music/a.flac";
// The same path and stamp are given to remember and later to take, so the entry is asked for as a
// file that has not changed.
const File_Stamp fact_stamp{4096, 1'000'000'000, 2'000'000'000, 77};

struct Round_Trip {
    std::optional<File_Facts> read;
    std::string cold_problem;
    std::string warm_problem;
};

// Stores `facts` at one start and reads them back at the next.
Round_Trip store_and_read_back(const std::string& cache_file, const File_Facts& facts)
{
    Round_Trip trip;
    {
        // The cold cache closes at the end of this block, before the warm one opens the file, as
        // between two starts of the player.
        Tag_Cache cold(cache_file, std::chrono::seconds(0));
        EXPECT_TRUE(cold.usable()) << cold.problem();
        cold.remember(fact_path, fact_stamp, facts);
        // save writes the remembered entry; problems from opening and saving are kept for the
        // caller to check.
        cold.save();
        trip.cold_problem = cold.problem();
    }
    // The warm cache is opened with its default settle time and used only to read the entry back.
    Tag_Cache warm(cache_file);
    trip.read = warm.take(fact_path, fact_stamp);
    trip.warm_problem = warm.problem();
    return trip;
}

TEST(Tag_Cache_Fact_Cases, EachFieldHasACaseThatSetsItAlone)
{
    std::vector<bool> covered(fact_field_count, false);
    for (const Fact_Case& fact_case : fact_cases) {
        // Compared with default facts, exactly one field may differ, so no case sets a second
        // field by accident.
        const std::vector<bool> differing = differing_fields(facts_of(fact_case), File_Facts{});
        EXPECT_EQ(std::count(differing.begin(), differing.end(), true), 1) << fact_case.name;
        for (std::size_t field = 0; field < fact_field_count; ++field)
            covered[field] = covered[field] || differing[field];
    }
    // Every field must be changed by some case, so a field with no row in fact_cases fails here.
    for (std::size_t field = 0; field < fact_field_count; ++field)
        EXPECT_TRUE(covered[field]) << "field " << field << " of File_Facts has no row in fact_cases";
}

class Tag_Cache_Facts : public ::testing::TestWithParam<Fact_Case> {};

TEST_P(Tag_Cache_Facts, AWarmStartReadsBackWhatAColdStartStored)
{
    test_support::Temp_Folder temp;
    const File_Facts stored = facts_of(GetParam());
    const Round_Trip trip = store_and_read_back(temp.file("library.sqlite"), stored);
    ASSERT_TRUE(trip.read.has_value()) << trip.warm_problem;
    // The whole tuples are compared, including each image track's fields as text.
    EXPECT_EQ(fields_of(*trip.read), fields_of(stored));
    EXPECT_EQ(trip.cold_problem, "");
    EXPECT_EQ(trip.warm_problem, "");
}

INSTANTIATE_TEST_SUITE_P(Fields, Tag_Cache_Facts, ::testing::ValuesIn(fact_cases), case_name<Fact_Case>);

// --- The cache is never a source of failure ---

sqlite3* open_database(const std::string& path)
{
    // sqlite3_open makes the file if it does not exist; the callers close the handle.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    return db;
}

struct Cache_State {
    const char* name;
    // Prepares `cache_file` after a first load has filled it; returns
    // whatever must live while the second load runs.
    std::function<std::shared_ptr<void>(const std::string& cache_file)> prepare;
    // Whether the second load must report a problem.
    bool problem_reported;
    bool usable_afterwards; // the load after it reads nothing
};

// The returned pointer closes the connection when its last copy goes, which ends any lock or open
// transaction the connection holds.
std::shared_ptr<void> hold_database(sqlite3* db)
{
    return std::shared_ptr<void>(db, [](void* handle) { sqlite3_close(static_cast<sqlite3*>(handle)); });
}

const Cache_State cache_states[] = {
    {"missing with its folder",
        [](const std::string& file) {
            // Removes the folder too, so the load must create both; this is the one state where no
            // problem is expected.
            fs::remove_all(fs::path(file).parent_path());
            return nullptr;
        },
        false, true},
    {"garbage bytes",
        [](const std::string& file) {
            // The -wal and -shm files are removed first, so no journal left over from the real
            // database sits beside the replaced file.
            fs::remove(file + "-wal");
            fs::remove(file + "-shm");
            write_file(file, std::string(20000, '\x5a') + "not a database");
            return nullptr;
        },
        true, true},
    {"a short text file",
        [](const std::string& file) {
            fs::remove(file + "-wal");
            fs::remove(file + "-shm");
            write_file(file, "notes\n");
            return nullptr;
        },
        true, true},
    {"truncated",
        [](const std::string& file) {
            // Keeps only the database's first 1000 bytes.
            fs::resize_file(file, 1000);
            return nullptr;
        },
        true, true},
    {"another version",
        [](const std::string& file) {
            sqlite3* db = open_database(file);
            // A user_version the cache does not know; the load must report it and make the cache
            // anew.
            EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            return nullptr;
        },
        true, true},
    {"another program's database",
        [](const std::string& file) {
            fs::remove(file);
            fs::remove(file + "-wal");
            fs::remove(file + "-shm");
            sqlite3* db = open_database(file);
            // A table called files, like the cache's own, but with a single column of another
            // shape.
            EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE files (x); INSERT INTO files VALUES (1)", nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(db);
            return nullptr;
        },
        true, true},
    {"a folder in its place",
        [](const std::string& file) {
            fs::remove(file);
            fs::remove(file + "-wal");
            fs::remove(file + "-shm");
            // The cache's path becomes a folder with a file in it, so no database can be made
            // there; the next load cannot use the cache either, so its reads are not checked.
            write_file(file + "/keep", "x");
            return nullptr;
        },
        true, false},
    {"written by a second player",
        [](const std::string& file) {
            sqlite3* db = open_database(file);
            // BEGIN IMMEDIATE takes the write lock and leaves a deletion uncommitted. The handle
            // is returned so the lock lasts through the second load; closing it rolls the deletion
            // back.
            EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM files", nullptr, nullptr, nullptr), SQLITE_OK);
            return hold_database(db);
        },
        true, false},
    {"held exclusively by a second player",
        [](const std::string& file) {
            sqlite3* db = open_database(file);
            // Exclusive locking mode with an exclusive transaction open keeps other connections
            // from even reading while the handle lives.
            EXPECT_EQ(sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM files",
                          nullptr, nullptr, nullptr),
                SQLITE_OK);
            return hold_database(db);
        },
        true, false},
};

class Tag_Cache_Failure : public ::testing::TestWithParam<Cache_State> {};

TEST_P(Tag_Cache_Failure, TheLoadGoesOnAsAFullScanWithAtMostOneLine)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.file("library") + "/";
    const std::string cache_file = temp.file("cache/library.sqlite");
    make_library(root);
    // The first load fills the cache with entries for every readable file.
    cached_load(cache_file, root, "Removed");
    // Files the cache no longer holds a true entry for, made stale by a
    // change, must not slip through either.
    make(root + "Band/Album/03.flac", {{"artist", "Band"}, {"title", "New"}});
    const std::string expected_after = full_scan(root, "Removed");

    // The lambda's scope ends once cached_load returns, so whatever prepare holds is released
    // before the next load.
    const Cached_Load load = [&] {
        const std::shared_ptr<void> held = GetParam().prepare(cache_file);
        return cached_load(cache_file, root, "Removed");
    }();
    EXPECT_EQ(load.description, expected_after);
    EXPECT_EQ(load.problem.find('\n'), std::string::npos);
    // A problem must be reported exactly when the state calls for one, and in one line at most.
    EXPECT_EQ(!load.problem.empty(), GetParam().problem_reported) << load.problem;

    const Cached_Load next = cached_load(cache_file, root, "Removed");
    EXPECT_EQ(next.description, expected_after);
    // Only states that leave a usable path are expected to be made anew; the next load then reads
    // just the two unreadable files and reports nothing.
    if (GetParam().usable_afterwards) {
        EXPECT_EQ(next.reads, unreadable_files) << "the cache was made anew";
        EXPECT_EQ(next.problem, "");
    }
}

INSTANTIATE_TEST_SUITE_P(CacheStates, Tag_Cache_Failure, ::testing::ValuesIn(cache_states),
    case_name<Cache_State>);

TEST(Tag_Cache_Disk, ReadOnlyAndFullDisksGiveAFullScan)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.file("library") + "/";
    make_library(root);
    const std::string expected = full_scan(root, "Removed");

    {
        test_support::Small_Tmpfs disk(256);
        // Mounting needs rights the test may not have; without them the whole test is skipped.
        if (!disk.mounted())
            GTEST_SKIP() << "no rights to mount a small file system";
        disk.fill();
        // Not even room to create the cache file: the load must still equal the full scan and
        // report one line.
        const Cached_Load load = cached_load(disk.folder() + "library.sqlite", root, "Removed");
        EXPECT_EQ(load.description, expected);
        EXPECT_NE(load.problem, "");
        EXPECT_EQ(load.problem.find('\n'), std::string::npos);
    }
    {
        // Room for the empty cache but not for its entries.
        test_support::Small_Tmpfs disk(256);
        const std::string cache_file = disk.folder() + "library.sqlite";
        { Tag_Cache made(cache_file); }
        disk.fill();
        const Cached_Load load = cached_load(cache_file, root, "Removed");
        EXPECT_EQ(load.description, expected);
        EXPECT_NE(load.problem, "");
        EXPECT_EQ(load.problem.find('\n'), std::string::npos);
    }
    {
        test_support::Small_Tmpfs disk(4096);
        const std::string cache_file = disk.folder() + "library.sqlite";
        // A first load fills the cache while the disk can still be written. After the disk is made
        // read-only the load must still equal the full scan; only the problem's form is checked,
        // not whether there is one.
        cached_load(cache_file, root, "Removed");
        ASSERT_TRUE(disk.make_read_only());
        const Cached_Load load = cached_load(cache_file, root, "Removed");
        EXPECT_EQ(load.description, expected);
        EXPECT_EQ(load.problem.find('\n'), std::string::npos);
    }
}

TEST(Tag_Cache_Versions, ACacheOfTheFirstLayoutIsMadeAnewAndGivesEveryFact)
{
    // The first layout had no album artist flag: its entries, for files
    // that have not changed since, must not hide that flag from the library.
    test_support::Temp_Folder temp;
    const std::string root = temp.file("library") + "/";
    make_library(root);
    const std::string current_file = temp.file("current.sqlite");
    const std::string old_file = temp.file("old.sqlite");
    cached_load(current_file, root, "Removed");
    sqlite3* db = open_database(old_file);
    // The rows are copied straight from the current cache, so each entry matches a file that has
    // not changed; user_version 1 marks the file as the first layout, and the cache has to notice
    // that and make itself anew.
    const std::string old_layout =
        "CREATE TABLE files ("
        " path BLOB PRIMARY KEY NOT NULL, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL,"
        " changed_ns INTEGER NOT NULL, inode INTEGER NOT NULL,"
        " artist_name BLOB NOT NULL, album_title BLOB NOT NULL, year BLOB NOT NULL, disc BLOB NOT NULL,"
        " number BLOB NOT NULL, title BLOB NOT NULL, format BLOB NOT NULL, length BLOB NOT NULL,"
        " sample_rate INTEGER NOT NULL, bit_depth INTEGER NOT NULL) WITHOUT ROWID;"
        "ATTACH DATABASE '" + current_file + "' AS current;"
        "INSERT INTO files SELECT path, size, modified_ns, changed_ns, inode, artist_name, album_title, year, disc,"
        " number, title, format, length, sample_rate, bit_depth FROM current.files;"
        "DETACH DATABASE current;"
        "PRAGMA application_id = " + std::to_string(0x4f524d33) + ";"
        "PRAGMA user_version = 1";
    EXPECT_EQ(sqlite3_exec(db, old_layout.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    const std::string expected = full_scan(root, "Removed");
    // Without any album-artist track in the library this test could not show the flag going
    // missing.
    ASSERT_NE(expected.find(" album artist "), std::string::npos) << "the library must have album artist tags";

    const Cached_Load load = cached_load(old_file, root, "Removed");
    EXPECT_EQ(load.description, expected);
    EXPECT_NE(load.problem, "");
    EXPECT_EQ(load.problem.find('\n'), std::string::npos);
    const Cached_Load next = cached_load(old_file, root, "Removed");
    EXPECT_EQ(next.description, expected);
    // The next start finds a cache already made anew and reads only the two unreadable files.
    EXPECT_EQ(next.reads, unreadable_files);
    EXPECT_EQ(next.problem, "");
}

TEST(Tag_Cache_Foreign, NamesReadFromAForeignFileAreNeverRunAsSql)
{
    // A cache file is not ours to trust: made anew, it must not run what
    // its table names say.
    test_support::Temp_Folder temp;
    const std::string cache_file = temp.file("library.sqlite");
    const std::string planted = temp.file("p.db");
    // The name closes a quoted identifier and then runs an ATTACH that would create `planted`;
    // that happens only if a name read from the file ends up unquoted in SQL.
    const std::string name = "x\"; ATTACH DATABASE '" + planted + "' AS p; CREATE TABLE p.t(a); --";
    sqlite3* db = open_database(cache_file);
    // %w doubles the double quotes inside the name, so these statements create a table and a view
    // with that exact name instead of running it.
    char* create = sqlite3_mprintf("CREATE TABLE \"%w\" (a); CREATE VIEW \"%w view\" AS SELECT 1", name.c_str(),
        name.c_str());
    EXPECT_EQ(sqlite3_exec(db, create, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_free(create);
    sqlite3_close(db);

    const File_Facts stored = every_fact();
    const Round_Trip trip = store_and_read_back(cache_file, stored);
    // `planted` would exist only if the ATTACH in the name had run.
    EXPECT_FALSE(fs::exists(planted)) << "a table name ran as SQL";
    // The foreign file must be reported, yet the cache made anew must return every fact.
    EXPECT_NE(trip.cold_problem, "");
    EXPECT_EQ(trip.cold_problem.find('\n'), std::string::npos);
    ASSERT_TRUE(trip.read.has_value()) << trip.warm_problem;
    EXPECT_EQ(fields_of(*trip.read), fields_of(stored));
    EXPECT_EQ(trip.warm_problem, "");
}

} // namespace

namespace {

// Two players at once, each starting again and again on one of two
// libraries that share the cache file: every load is right and the file
// stays whole.
TEST(Tag_Cache_Players, TwoProcessesAtOnceNeverCorruptIt)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.file("library") + "/";
    make_library(root);
    const std::string cache_file = temp.file("library.sqlite");
    // The whole library and its Band part: each process's loads drop the entries the other
    // process's folder needs.
    const std::vector<std::string> folders = {root, root + "Band/"};
    std::vector<std::string> expected;
    for (const std::string& folder : folders)
        expected.push_back(full_scan(folder, "Removed"));

    std::vector<pid_t> players;
    for (int player = 0; player < 2; ++player) {
        // Each child runs its own loads with its own Tag_Cache objects and shares only the cache
        // file with the other, as two running players would.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int wrong = 0;
            for (int start = 0; start < 6; ++start) {
                // (start + player) % 2 alternates the folders, and the two children begin on
                // different ones.
                const std::size_t which = static_cast<std::size_t>(start + player) % folders.size();
                if (cached_load(cache_file, folders[which], "Removed").description != expected[which])
                    ++wrong;
            }
            // _exit passes the count of wrong loads to the parent as the exit status, and it skips
            // the static destructors and atexit handlers, such as the one for the static pristine
            // folder, which belong to the parent.
            _exit(wrong);
        }
        players.push_back(child);
    }
    for (const pid_t player : players) {
        int status = 0;
        ASSERT_EQ(waitpid(player, &status, 0), player);
        // A child ended by a signal fails here rather than being read as a count.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "loads that differed from a full scan";
    }

    sqlite3* db = open_database(cache_file);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
    // A last load, made after both players have finished, must still give the full scan and report
    // no problem.
    const Cached_Load last = cached_load(cache_file, root, "Removed");
    EXPECT_EQ(last.description, expected[0]);
    EXPECT_EQ(last.problem, "");
}

} // namespace
