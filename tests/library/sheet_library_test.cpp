// Album images with cue sheets load as their tracks: facts from the sheet,
// spans in samples, keys of their own, the same from the tag cache as from
// the files, and read again when a sheet beside them changes.
#include "decoding/sheet_image.h"
#include "library/library.h"
#include "library/tag_cache.h"
#include "library/track_reader.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

namespace {

using sheet_image::make_image;
using sheet_image::ripper_sheet;
using test_support::write_file;

// One line per track in play order: where it lies and what it shows.
std::vector<std::string> rows_of(const Library& library)
{
    // Loops over artists, then their albums, then their tracks, so rows come out in display and
    // play order and a track placed under the wrong album or artist changes the list.
    std::vector<std::string> rows;
    for (const Artist* artist : library.artists())
        for (const Album* album : artist->albums)
            for (const Track* track : album->tracks) {
                std::ostringstream row;
                // Only the file name is printed, so the expected rows do not depend on the
                // temporary folder; the sample span comes first so that a track cut at the wrong
                // sample differs even when every fact matches.
                row << std::filesystem::path(track->path).filename().string() << ' ' << track->start_sample << '-'
                    << track->end_sample << " | " << artist->name << (track->album_artist_tagged ? " (AA)" : "")
                    << " | " << album->title << " | " << album->year << " | " << track->disc << " | "
                    << track->number << " | " << track->title << " | " << track->length << " | " << track->format
                    << ' ' << track->sample_rate << ' ' << track->bit_depth;
                rows.push_back(row.str());
            }
    return rows;
}

// The shared middle of each expected row from the ripper's sheet: the album artist marked "(AA)",
// then album title, year and disc, all taken from the sheet's own lines.
const std::string album = " | Sigur R\xc3\xb3s (AA) | \xc3\x81g\xc3\xa6tis byrjun | 2004 | 2 | ";
// Every image made here shows as FLAC at 44100 Hz and 16 bits, so every expected row ends with the
// same text.
const std::string flac = " | FLAC 44100 16";

// The ripper's sheet read right: three tracks, each pregap ending the
// track before it, the image itself not listed.
const std::vector<std::string> ripper_rows = {
    "image.flac 0-47040" + album + "1 | Intro | 0:01" + flac,
    "image.flac 47040-129360" + album + "2 | Svefn-g-englar | 0:02" + flac,
    "image.flac 129360-154350" + album + "3 | Star\xc3\xa1lfur | 0:01" + flac,
};

// Replaces only the first match. A `from` that is not found makes find return npos, and replace
// then throws std::out_of_range, so a case whose search text is mistyped fails at once instead of
// quietly loading the plain sheet.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// One parameter of Sheet_Library: name becomes the instance's suffix, make fills an empty folder,
// and rows is exactly what rows_of must print after one load of that folder.
struct Sheet_Case {
    const char* name;
    // Writes the images and sheets into the folder (ending in "/").
    std::function<void(const std::string&)> make;
    std::vector<std::string> rows;
};

// Tags for files whose facts come from their own tags rather than from a sheet; the expected rows
// show them as the "Tagged" values and the year 1990.
const std::vector<std::pair<std::string, std::string>> image_tags = {
    {"ARTIST", "Tagged Artist"}, {"ALBUM", "Tagged Album"}, {"TITLE", "Tagged Title"}, {"DATE", "1990"}};

// Cue times are minutes:seconds:frames at 75 frames a second, so at 44100 Hz one frame is 588
// samples: INDEX 01 00:01:05 is 44100 + 5 × 588 = 47040 and 00:02:70 is 88200 + 70 × 588 = 129360,
// the starts of tracks 2 and 3 in ripper_rows.
const Sheet_Case sheet_cases[] = {
    {"ripper", [](const std::string& f) {
        make_image(f + "image.flac");
        write_file(f + "image.cue", ripper_sheet());
    }, ripper_rows},
    {"windows_1252", [](const std::string& f) {
        make_image(f + "image.flac");
        // The same sheet written in Windows-1252 bytes must still give the UTF-8 names that
        // ripper_rows expects.
        write_file(f + "image.cue", sheet_image::to_windows_1252(ripper_sheet()));
    }, ripper_rows},
    // The sheet in the tags still names the file it was ripped to.
    {"embedded", [](const std::string& f) {
        // The sheet's FILE line names CDImage.wav, which is not in the folder, yet its tracks land
        // on image.flac, the file that carries the sheet.
        make_image(f + "image.flac", sheet_image::image_samples, {{"CUESHEET", ripper_sheet("CDImage.wav")}});
    }, ripper_rows},
    // A sheet beside the image wins over the one in its tags.
    {"external_over_embedded", [](const std::string& f) {
        // The embedded copy calls track 1 "Embedded"; rows that say "Intro" show that the sheet
        // beside the image was read instead.
        make_image(f + "image.flac", sheet_image::image_samples,
            {{"CUESHEET", replaced(ripper_sheet(), "Intro", "Embedded")}});
        write_file(f + "image.cue", ripper_sheet());
    }, ripper_rows},
    {"binary_junk_and_unknown_lines", [](const std::string& f) {
        make_image(f + "image.flac");
        std::string sheet = ripper_sheet();
        // Before track 2 it puts control bytes, a TRACK line with no number, an INDEX whose times
        // are not digits, an unknown command and a 5000-character line. The rows must equal the
        // plain sheet's rows, so each of these lines has to be passed over without moving any
        // track.
        sheet = replaced(sheet, "  TRACK 02", "\x01\x02\x7f junk\r\nTRACK\r\nINDEX 01 aa:bb:cc\r\nWHATEVER 1\r\n"
            + std::string(5000, 'x') + "\r\n  TRACK 02");
        write_file(f + "image.cue", sheet);
    }, ripper_rows},
    // Two discs' files in one sheet; the second is told by the same sheet.
    {"two_files", [](const std::string& f) {
        make_image(f + "a.flac");
        // b.flac holds 88200 samples, two seconds at 44100 Hz, so track 4, which starts at INDEX
        // 01 00:01:00 = 44100, spans 44100-88200.
        make_image(f + "b.flac", 88200, {}, 11);
        // Track 3 moves into b.flac, so track 2 now runs to the end of a.flac at 154350 instead of
        // stopping where track 3 used to start.
        std::string sheet
            = replaced(ripper_sheet("a.flac"), "  TRACK 03 AUDIO", "FILE \"b.flac\" WAVE\r\n  TRACK 03 AUDIO");
        // Track 3 loses its pregap and starts at the head of b.flac, and a fourth track, "Last",
        // is added one second in.
        sheet = replaced(sheet, "INDEX 00 00:02:60\r\n    INDEX 01 00:02:70",
            "INDEX 01 00:00:00\r\n  TRACK 04 AUDIO\r\n    TITLE \"Last\"\r\n    INDEX 01 00:01:00");
        // The sheet's name matches neither audio file, so the tracks can only be tied to the files
        // through its FILE lines.
        write_file(f + "disc.cue", sheet);
    }, {
        "a.flac 0-47040" + album + "1 | Intro | 0:01" + flac,
        "a.flac 47040-154350" + album + "2 | Svefn-g-englar | 0:02" + flac,
        "b.flac 0-44100" + album + "3 | Star\xc3\xa1lfur | 0:01" + flac,
        "b.flac 44100-88200" + album + "4 | Last | 0:01" + flac,
    }},
    // Nothing for the file the sheet names but the folder lacks; the file
    // it does not name is a track of its own.
    {"missing_file", [](const std::string& f) {
        make_image(f + "image.flac");
        // other.flac is one second long and tagged. No sheet names it, so it loads as a single
        // track from its own tags, with the span 0-0 and an empty disc and number.
        make_image(f + "other.flac", 44100, image_tags);
        // Track 3 moves to gone.flac, which is not in the folder, so track 3 is dropped and track
        // 2 runs on to the end of image.flac.
        write_file(f + "image.cue",
            replaced(ripper_sheet(), "  TRACK 03 AUDIO", "FILE \"gone.flac\" WAVE\r\n  TRACK 03 AUDIO"));
    }, {
        "image.flac 0-47040" + album + "1 | Intro | 0:01" + flac,
        "image.flac 47040-154350" + album + "2 | Svefn-g-englar | 0:02" + flac,
        "other.flac 0-0 | Tagged Artist | Tagged Album | 1990 |  |  | Tagged Title | 0:01" + flac,
    }},
    // A per-track rip with each gap at the head of its file: every file
    // plays whole.
    {"gaps_at_the_head_of_each_file", [](const std::string& f) {
        // Three files of one second (44100 samples) each, one per track.
        for (const char* name : {"01.flac", "02.flac", "03.flac"})
            make_image(f + name, 44100);
        std::string sheet = ripper_sheet("01.flac");
        for (const char* track : {"02", "03"})
            sheet = replaced(sheet, std::string("  TRACK ") + track,
                std::string("FILE \"") + track + ".flac\" WAVE\r\n  TRACK " + track);
        // Track 2 now has INDEX 00 at the head of 02.flac and INDEX 01 30 frames (17640 samples)
        // into it. The row still spans 0-44100, so a gap at the start of a track's own file stays
        // part of that track.
        sheet = replaced(sheet, "INDEX 00 00:00:70\r\n    INDEX 01 00:01:05",
            "INDEX 00 00:00:00\r\n    INDEX 01 00:00:30");
        sheet = replaced(sheet, "INDEX 00 00:02:60\r\n    INDEX 01 00:02:70",
            "INDEX 00 00:00:00\r\n    INDEX 01 00:00:45");
        write_file(f + "rip.cue", sheet);
    }, {
        "01.flac 0-44100" + album + "1 | Intro | 0:01" + flac,
        "02.flac 0-44100" + album + "2 | Svefn-g-englar | 0:01" + flac,
        "03.flac 0-44100" + album + "3 | Star\xc3\xa1lfur | 0:01" + flac,
    }},
    // An INDEX past the image's end ends the sheet there.
    {"index_past_the_end", [](const std::string& f) {
        make_image(f + "image.flac");
        // 00:09:00 is 9 × 44100 = 396900 samples, past the image's last sample at 154350, so track
        // 3 disappears and track 2 ends with the image.
        write_file(f + "image.cue", replaced(ripper_sheet(), "INDEX 01 00:02:70", "INDEX 01 00:09:00"));
    }, {
        "image.flac 0-47040" + album + "1 | Intro | 0:01" + flac,
        "image.flac 47040-154350" + album + "2 | Svefn-g-englar | 0:02" + flac,
    }},
    // Without sheet-wide facts, the track's performer (trimmed as an
    // ARTIST tag is) and the image's tags fill in.
    {"facts_from_the_image", [](const std::string& f) {
        make_image(f + "image.flac", sheet_image::image_samples, image_tags);
        std::string sheet = ripper_sheet();
        // Removes the sheet-wide date, disc, performer and album title, and track 1's title. Track
        // 3's row shows the image's ARTIST tag, so after this only tracks 1 and 2 still have a
        // PERFORMER line of their own, and no row is marked as album artist any more.
        for (const char* line : {"REM DATE 2004\r\n", "REM DISCNUMBER 2\r\n", "PERFORMER \"Sigur R\xc3\xb3s\"\r\n",
                 "TITLE \"\xc3\x81g\xc3\xa6tis byrjun\"\r\n", "    TITLE \"Intro\"\r\n"})
            sheet = replaced(sheet, line, "");
        write_file(f + "image.cue", sheet);
    }, {
        "image.flac 0-47040 | Sigur R\xc3\xb3s | Tagged Album | 1990 |  | 1 | Tagged Title | 0:01" + flac,
        "image.flac 47040-129360 | Sigur R\xc3\xb3s | Tagged Album | 1990 |  | 2 | Svefn-g-englar | 0:02" + flac,
        "image.flac 129360-154350 | Tagged Artist | Tagged Album | 1990 |  | 3 | Star\xc3\xa1lfur | 0:01" + flac,
    }},
};

// Every entry of sheet_cases runs the test below in a folder of its own.
class Sheet_Library : public ::testing::TestWithParam<Sheet_Case> {};

TEST_P(Sheet_Library, ListsTheSheetsTracksAndNotTheImage)
{
    test_support::Temp_Folder temp;
    // The trailing "/" is needed because each make builds its paths by plain concatenation.
    const std::string root = temp.file("music") + "/";
    GetParam().make(root);
    Library library;
    library.load_library(root, "Removed");
    EXPECT_EQ(rows_of(library), GetParam().rows);
    // The set's size equals the track count only if no two tracks share a key, and find_track must
    // return the same object for each key.
    std::set<std::string> keys;
    for (const Artist* artist : library.artists())
        for (const Album* each : artist->albums)
            for (const Track* track : each->tracks) {
                keys.insert(track->key);
                EXPECT_EQ(library.find_track(track->key), track);
            }
    EXPECT_EQ(keys.size(), library.track_count());
    // The count must also equal the number of expected rows, so an image that has a sheet is not
    // counted as an extra track of its own.
    EXPECT_EQ(library.track_count(), GetParam().rows.size());
}

// The last argument names each instance after its case, for example
// Sheets/Sheet_Library.ListsTheSheetsTracksAndNotTheImage/ripper.
INSTANTIATE_TEST_SUITE_P(Sheets, Sheet_Library, ::testing::ValuesIn(sheet_cases),
    [](const ::testing::TestParamInfo<Sheet_Case>& sheet_case) { return std::string(sheet_case.param.name); });

TEST(Sheet_Track_Keys, NeverMeetAFilesKeyOrAnotherImagesAndStayAcrossLoads)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.file("music") + "/";
    // The same image twice, and a file tagged exactly as its first track.
    for (const char* copy : {"one/", "two/"}) {
        // Two identical images in different folders: their tracks carry the same facts, and their
        // keys must still differ.
        make_image(root + copy + "image.flac");
        write_file(root + copy + "image.cue", ripper_sheet());
    }
    // intro.flac is tagged with exactly the facts of the images' first track, but it is a whole
    // file.
    make_image(root + "three/intro.flac", 44100,
        {{"ALBUM_ARTIST", "Sigur R\xc3\xb3s"}, {"ALBUM", "\xc3\x81g\xc3\xa6tis byrjun"}, {"DATE", "2004"},
            {"DISC", "2"}, {"TRACK", "1"}, {"TITLE", "Intro"}});
    Library first;
    first.load_library(root, "");
    // Three tracks from each image, plus the one plain file.
    EXPECT_EQ(first.track_count(), 7u);
    // A separate second load of the same folder must give equal rows, and each key from the first
    // load must find a track with the same path and start sample, so keys stay valid from one
    // start to the next.
    Library second;
    second.load_library(root, "");
    const std::vector<std::string> rows = rows_of(first);
    EXPECT_EQ(rows_of(second), rows);
    for (const Artist* artist : first.artists())
        for (const Album* each : artist->albums)
            for (const Track* track : each->tracks) {
                const Track* again = second.find_track(track->key);
                ASSERT_NE(again, nullptr);
                EXPECT_EQ(again->path, track->path);
                EXPECT_EQ(again->start_sample, track->start_sample);
            }
    // The whole file's key is the one queue files already hold for it.
    const Track* file = first.find_track("21INTRO2004\xc3\x81G\xc3\xa6TIS BYRJUNSIGUR R\xc3\xb3S");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path, root + "three/intro.flac");
}

// --- The tag cache ---

struct Cached_Load {
    // rows as rows_of prints them, and reads as the number of files the load opened through its
    // reader.
    std::vector<std::string> rows;
    int reads = 0;
};

Cached_Load cached_load(const std::string& cache_file, const std::string& root)
{
    // A settle time of zero lets files the test has only just written be stored at once.
    Tag_Cache cache(cache_file, std::chrono::seconds(0));
    // The counter sits behind a shared_ptr because the factory, and every reader it makes, capture
    // it by copy; all of those copies then add to the one total.
    auto reads = std::make_shared<std::atomic<int>>(0);
    Scan_Options options;
    options.tag_cache = &cache;
    // Wraps the real reader so that each file the load opens counts once. Files the cache answers
    // for never reach this reader.
    options.reader_factory = [reads] {
        File_Reader reader = track_reader_factory()();
        return File_Reader([reader, reads](const std::string& path) {
            ++*reads;
            return reader(path);
        });
    };
    Library library;
    library.load_library(root, "", options);
    // Any problem the cache reports fails the test, so a load that falls back to a full scan
    // cannot pass unnoticed.
    EXPECT_EQ(cache.problem(), "");
    return {rows_of(library), reads->load()};
}

// The same load without a cache: the reference that every cached load must equal.
std::vector<std::string> full_scan(const std::string& root)
{
    Library library;
    library.load_library(root, "");
    return rows_of(library);
}

// A write that the file's times show, however fast it follows the last.
void rewrite(const std::string& path, const std::string& bytes)
{
    // A file that does not exist yet gets the lowest possible time, so any write to it counts as
    // later.
    const auto before = std::filesystem::exists(path) ? std::filesystem::last_write_time(path)
                                                       : std::filesystem::file_time_type::min();
    write_file(path, bytes);
    // If the clock has not ticked since the last write, the modification time stays the same;
    // moving it one second past the old value makes the change visible to a cache that compares
    // times.
    if (std::filesystem::last_write_time(path) <= before)
        std::filesystem::last_write_time(path, before + std::chrono::seconds(1));
}

TEST(Sheet_Tag_Cache, WarmEqualsColdAndASheetChangedAddedOrRemovedIsReadAgain)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.file("music") + "/";
    const std::string cache = temp.file("cache/library.sqlite");
    // Three audio files: an image with a sheet beside it, a plain tagged file, and an image that
    // carries its sheet in its tags.
    make_image(root + "image.flac");
    write_file(root + "image.cue", ripper_sheet());
    make_image(root + "plain/image.flac", 44100, image_tags);
    make_image(root + "embedded/image.flac", sheet_image::image_samples, {{"CUESHEET", ripper_sheet()}});

    const Cached_Load cold = cached_load(cache, root);
    // A cold load opens each of the three audio files once; reading the .cue file does not count
    // as a read.
    EXPECT_EQ(cold.reads, 3);
    EXPECT_EQ(cold.rows, full_scan(root));
    // 3 + 1 + 3 tracks.
    EXPECT_EQ(cold.rows.size(), 7u);
    const Cached_Load warm = cached_load(cache, root);
    // A warm load opens no file, yet both images still show three tracks each, so the cached
    // entries carry each image's tracks as well.
    EXPECT_EQ(warm.reads, 0);
    EXPECT_EQ(warm.rows, cold.rows);

    struct Change {
        const char* name;
        std::function<void()> make;
    };
    // The changes build on one another, so each is compared with a full scan of the folder as it
    // stands at that point.
    const Change changes[] = {
        {"sheet edited", [&] { rewrite(root + "image.cue", replaced(ripper_sheet(), "Intro", "Prelude")); }},
        {"sheet added beside a plain file", [&] { rewrite(root + "plain/image.cue", ripper_sheet()); }},
        {"sheet removed", [&] { std::filesystem::remove(root + "image.cue"); }},
        {"sheet added beside an embedded one", [&] {
            // other.cue does not share the image's name, yet the rows must change and the image be
            // read again, so a sheet beside a file is tied to it through its FILE line.
            rewrite(root + "embedded/other.cue", replaced(ripper_sheet(), "Intro", "Outside"));
        }},
    };
    for (const Change& change : changes) {
        change.make();
        const Cached_Load after = cached_load(cache, root);
        // Each change concerns the sheet of one audio file, so exactly that file is read again,
        // and the start after that reads nothing.
        EXPECT_EQ(after.reads, 1) << change.name;
        EXPECT_EQ(after.rows, full_scan(root)) << change.name;
        // Compared with the rows from before any change; the changes pile up, so each step must
        // leave the rows different from the original ones.
        EXPECT_NE(after.rows, warm.rows) << change.name;
        EXPECT_EQ(cached_load(cache, root).reads, 0) << change.name;
    }
}

} // namespace
