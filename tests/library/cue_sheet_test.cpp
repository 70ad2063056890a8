/*
 * Tests the cue-sheet parser and the helpers built on it. Text in UTF-8, Windows-1252 or UTF-16,
 * with any line end, is parsed into a sheet of files and tracks; describe flattens that sheet so
 * whole results compare as strings. Positions are minutes:seconds:frames at 75 frames per second:
 * 04:15:20 is 255*75+20 = 19145. cue_frames_to_samples converts frames to samples, track_spans
 * cuts one file into per-track sample ranges, pick_cue_sheet chooses the sheet and FILE entry for
 * an audio file, and cue_track_facts merges sheet and track fields. Truncated and random inputs
 * check the invariants every returned sheet keeps.
 */
#include "library/cue_sheet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace std::string_literals;

// The sheet as one line per record, so that a table row shows all of it.
std::string describe(const std::optional<Cue_Sheet>& sheet)
{
    // A rejected input prints as none, which the table rows expect for input with no usable track.
    if (!sheet)
        return "none";
    // Header fields in the order title, performer, date, genre, disc, catalog, so a sheet with
    // only files set starts with five bars.
    std::string text = sheet->title + "|" + sheet->performer + "|" + sheet->date + "|" + sheet->genre + "|"
        + sheet->disc + "|" + sheet->catalog + "\n";
    for (const auto& file : sheet->files) {
        text += "FILE " + file.name + "|" + file.type + "\n";
        for (const auto& track : file.tracks) {
            // Each track prints its number, audio or data, title, performer and ISRC, then INDEX
            // 00 in frames or a dash when absent, then INDEX 01 in frames, e.g. " 3
            // audio||||13350|13500".
            text += " " + std::to_string(track.number) + (track.audio ? " audio|" : " data|") + track.title + "|"
                + track.performer + "|" + track.isrc + "|"
                + (track.index00_frames ? std::to_string(*track.index00_frames) : "-") + "|"
                + std::to_string(track.index01_frames) + "\n";
        }
    }
    return text;
}

// How the accented letters of one sheet are written.
struct Accents {
    const char* o_umlaut;
    const char* e_acute;
    const char* o_acute;
    const char* en_dash;
    const char* open_quote;
    const char* close_quote;
};

// Both tables must give identical parsed text, since every ripper row expects the same
// ripper_result from either.
const Accents utf8{"\xC3\xB6", "\xC3\xA9", "\xC3\xB3", "\xE2\x80\x93", "\xE2\x80\x9C", "\xE2\x80\x9D"};
const Accents windows_1252{"\xF6", "\xE9", "\xF3", "\x96", "\x93", "\x94"};

// A sheet as a CD-ripping program writes it; 120:20:74 is past 99 minutes.
std::string ripper_sheet(const Accents& a, const std::string& eol)
{
    // Each brace pair marks an accent slot that is filled from the Accents table, so one template
    // yields both encodings. PREGAP and POSTGAP leave track 3 without an INDEX 00 in
    // ripper_result, and FLAGS, SONGWRITER and several REM lines have no place in it.
    const std::string template_text = "REM GENRE Electronic\n"
                                      "REM DATE 1997\n"
                                      "REM DISCID 8A0B2C0D\n"
                                      "REM COMMENT \"ExactAudioCopy v1.6\"\n"
                                      "REM DISCNUMBER 1\n"
                                      "CATALOG 0731454061624\n"
                                      "PERFORMER \"Bj{o}rk\"\n"
                                      "TITLE \"Caf{e} Stories\"\n"
                                      "FILE \"Bj{o}rk - Caf{e} Stories.flac\" WAVE\n"
                                      "  TRACK 01 AUDIO\n"
                                      "    TITLE \"{<}quoted{>}\"\n"
                                      "    FLAGS DCP\n"
                                      "    ISRC GBAAA9700001\n"
                                      "    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n"
                                      "    TITLE \"J{O}ga {-} Caf{e}\"\n"
                                      "    PERFORMER \"Bj{o}rk & Friends\"\n"
                                      "    SONGWRITER \"Someone\"\n"
                                      "    ISRC GBAAA9700002\n"
                                      "    INDEX 00 04:13:50\n"
                                      "    INDEX 01 04:15:20\n"
                                      "  TRACK 03 AUDIO\n"
                                      "    TITLE \"Unravel\"\n"
                                      "    REM COMPOSER \"Nobody\"\n"
                                      "    PREGAP 00:02:00\n"
                                      "    INDEX 01 120:20:74\n"
                                      "    POSTGAP 00:02:00\n";
    std::string sheet;
    for (std::size_t i = 0; i < template_text.size(); ++i) {
        const char c = template_text[i];
        // Every template newline becomes the requested line end, giving LF, CRLF or CR copies of
        // one sheet.
        if (c == '\n') {
            sheet += eol;
        } else if (c == '{') {
            // The letter after the brace picks the accent; any letter but the first five falls
            // through to the closing quote, which is how {>} is filled.
            const char token = template_text[i + 1];
            sheet += token == 'o' ? a.o_umlaut
                : token == 'e'    ? a.e_acute
                : token == 'O'    ? a.o_acute
                : token == '-'    ? a.en_dash
                : token == '<'    ? a.open_quote
                                  : a.close_quote;
            // Skips the letter and the closing brace; the loop's own increment then steps past the
            // brace. At the '{' of {e}, i moves onto the '}' and the loop continues after it.
            i += 2;
        } else {
            sheet += c;
        }
    }
    return sheet;
}

// Track 2's INDEX 00 04:13:50 is (4*60+13)*75+50 = 19025 frames, and track 3's 120:20:74 is
// 7220*75+74 = 541574. Track 1 has no PERFORMER line, so its performer field stays empty.
const std::string ripper_result = "Café Stories|Björk|1997|Electronic|1|0731454061624\n"
                                  "FILE Björk - Café Stories.flac|WAVE\n"
                                  " 1 audio|“quoted”||GBAAA9700001|-|0\n"
                                  " 2 audio|Jóga – Café|Björk & Friends|GBAAA9700002|19025|19145\n"
                                  " 3 audio|Unravel|||-|541574\n";

// Writes each UTF-16 unit low byte first, optionally after the little-endian byte order mark.
std::string utf16le(const std::u16string& text, bool mark = true)
{
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

struct Parse_Case {
    const char* what;
    std::string bytes;
    std::string expected;
};

std::vector<Parse_Case> parse_cases()
{
    // The line is 11 prefix bytes, cue_max_line_bytes letters and a closing quote, which is 12
    // bytes over the limit, so the parser must drop it.
    const std::string long_title = "    TITLE \"" + std::string(cue_max_line_bytes, 'A') + "\"\n";
    // In the unquoted row, keywords match in any case. A TRACK without a type counts as audio, a
    // title runs from its first to its last quote, and an unclosed quote runs to the line's end.
    // 02:30:00 is 150*75 = 11250 frames. In the two-FILE row, track 2's INDEX 01 lies after FILE
    // two.wav, so the track is listed there without the INDEX 00 from one.wav. The lower-case type
    // wave prints as WAVE.
    return {
        {"UTF-8, LF", ripper_sheet(utf8, "\n"), ripper_result},
        {"Windows-1252, CRLF", ripper_sheet(windows_1252, "\r\n"), ripper_result},
        {"UTF-8 with its mark, CR", "\xEF\xBB\xBF" + ripper_sheet(utf8, "\r"), ripper_result},
        {"UTF-16 with its mark, no last line end", utf16le(u"TITLE \"Bj\u00F6rk\"\r\nFILE \"a.wav\" WAVE\r\n"
                                                           u"TRACK 01 AUDIO\r\nINDEX 01 00:00:00"),
            "Björk|||||\nFILE a.wav|WAVE\n 1 audio||||-|0\n"},
        // Its last letter's NUL is not a CUESHEET tag's end.
        {"UTF-16 without its mark, no last line end",
            utf16le(u"TITLE \"\u0422\u0440\u0435\u043A\"\r\nFILE \"a.wav\" WAVE\r\n"
                    u"TRACK 01 AUDIO\r\nINDEX 01 00:00:20",
                false),
            "Трек|||||\nFILE a.wav|WAVE\n 1 audio||||-|20\n"},
        {"no quotes, any case, tabs, no type",
            "\tperformer Some Band\n"
            "  title Live at the Hall\n"
            "file My Album.flac\n"
            "  track 1 audio\n"
            "    title Opening\n"
            "    index 1 0:00:00\n"
            "  Track 2 Audio\n"
            "\t\tTitle \"Say \"Hello\" Twice\"  \n"
            "    Index 01 02:30:00\n"
            "  TRACK 3\n"
            "    TITLE \"Unclosed\n"
            "    INDEX 01 04:00:00\n",
            "Live at the Hall|Some Band||||\n"
            "FILE My Album.flac|\n"
            " 1 audio|Opening|||-|0\n"
            " 2 audio|Say \"Hello\" Twice|||-|11250\n"
            " 3 audio|Unclosed|||-|18000\n"},
        {"two FILEs, a gap written in the file before, a data track",
            "PERFORMER \"Various\"\n"
            "TITLE \"Two Files\"\n"
            "FILE \"one.wav\" WAVE\n"
            "TRACK 01 AUDIO\n"
            "TITLE \"First\"\n"
            "INDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\n"
            "TITLE \"Second\"\n"
            "INDEX 00 03:00:00\n"
            "FILE two.wav wave\n"
            "INDEX 01 00:00:00\n"
            "TRACK 03 AUDIO\n"
            "INDEX 00 02:58:00\n"
            "INDEX 01 03:00:00\n"
            "TRACK 04 MODE1/2352\n"
            "INDEX 01 05:00:00\n",
            "Two Files|Various||||\n"
            "FILE one.wav|WAVE\n"
            " 1 audio|First|||-|0\n"
            "FILE two.wav|WAVE\n"
            " 2 audio|Second|||-|0\n"
            " 3 audio||||13350|13500\n"
            " 4 data||||-|22500\n"},
        {"broken lines and tracks",
            "garbage line here\n"
            "TRACK 01 AUDIO\n" // before any FILE: ignored up to the next FILE
            "INDEX 01 00:00:00\n"
            "REM DATE 2001\n"
            "FILE \"\" WAVE\n" // no name: ignored up to the next FILE
            "TRACK 01 AUDIO\n"
            "INDEX 01 00:00:00\n"
            "FILE \"image.flac\" FLAC\n"
            "TITLE \"Late album title\"\n" // the sheet had none yet
            "@@@ %%% ###\n"
            "TRACK 01 AUDIO\n"
            "TITLE \"No start\"\n" // no INDEX 00 or 01: dropped
            "INDEX 02 00:00:00\n"
            "TRACK 02 AUDIO\n"
            "TITLE \"Kept\"\n"
            "INDEX 01 00:10:00\n"
            "INDEX 01 00:20:00\n" // the first one counts
            "INDEX\n"
            "TRACK 03 AUDIO\n"
            "TITLE \"Bad positions\"\n"
            "INDEX 01 00:60:00\n"
            "INDEX 01 00:10:75\n"
            "INDEX 01 00:xx:00\n"
            "INDEX 01 00:10\n"
            "INDEX 100 00:10:00\n"
            "INDEX 01 03:00:00\n"
            "TRACK 04 AUDIO\n"
            "TITLE \"Before the previous\"\n" // dropped
            "INDEX 01 02:00:00\n"
            "TRACK 05 AUDIO\n"
            "TITLE \"Same as the previous\"\n" // dropped
            "INDEX 01 03:00:00\n"
            "TRACK XX AUDIO\n" // its lines are ignored
            "TITLE \"Unreadable number\"\n"
            "INDEX 01 09:00:00\n"
            "TRACK 06 AUDIO\n"
            "TITLE \"Gap after its start\"\n"
            "INDEX 00 06:00:00\n"
            "INDEX 01 05:00:00\n"
            "TRACK 07 AUDIO\n"
            "TITLE \"Gap before the previous start\"\n"
            "INDEX 00 04:00:00\n"
            "INDEX 01 07:00:00\n"
            "TITLE \"\x01\x02 binary\"\n"
                + long_title + "PERFORMER \"" + std::string(cue_max_line_bytes - 12, 'B') + "\"\n",
            "Late album title|||||\n"
            "FILE image.flac|FLAC\n"
            " 2 audio|Kept|||-|750\n"
            " 3 audio|Bad positions|||-|13500\n"
            " 6 audio|Gap after its start|||-|22500\n"
            " 7 audio|Gap before the previous start|" + std::string(cue_max_line_bytes - 12, 'B') + "||-|31500\n"},
        {"only INDEX 00: the track starts there, in the file where it lies",
            "FILE \"a.wav\" WAVE\n"
            "TRACK 01 AUDIO\n"
            "INDEX 01 00:00:00\n"
            "TRACK 02 AUDIO\n"
            "INDEX 00 03:00:00\n"
            "TRACK 03 AUDIO\n"
            "INDEX 00 05:00:00\n"
            "FILE \"b.wav\" WAVE\n"
            "TRACK 04 AUDIO\n"
            "INDEX 00 00:00:00\n",
            "|||||\n"
            "FILE a.wav|WAVE\n"
            " 1 audio||||-|0\n"
            " 2 audio||||13500|13500\n"
            " 3 audio||||22500|22500\n"
            "FILE b.wav|WAVE\n"
            " 4 audio||||0|0\n"},
        {"every TRACK without INDEX 00 or 01", "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 02 00:00:00\n", "none"},
        {"empty", "", "none"},
        {"blank lines", "\r\n\n  \t\n\r", "none"},
        {"binary junk", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\x01\0FILE\xFF\xD8"s, "none"},
    };
}

// In the broken row, INDEX lines with 60 seconds, 75 frames, letters, two fields or index 100 are
// rejected before 03:00:00 = 13500 is taken. Track 6's INDEX 00 after its INDEX 01 and track 7's
// INDEX 00 before track 6's start at 22500 are both dropped. The binary TITLE and the over-long
// one leave the earlier title. The PERFORMER line of exactly cue_max_line_bytes (11 bytes of
// prefix, the limit minus 12 letters, one quote) is kept.
TEST(Cue_Sheet, ParseTable)
{
    // In the only-INDEX-00 row such a track gets that position for both indexes, e.g. 03:00:00
    // prints as 13500|13500.
    for (const auto& c : parse_cases())
        EXPECT_EQ(describe(parse_cue_sheet(c.bytes)), c.expected) << c.what;
}

TEST(Cue_Sheet, LineEnds)
{
    // CRLF is one line end and a lone CR or LF is another, so \n\r ends two lines and gives an
    // empty one. Trailing spaces stay in the line, and a final e with no end is still returned.
    std::string_view text = "a\r\nb\rc\n\n\r\r\nd \n\re";
    std::vector<std::string> lines;
    // take_cue_line shrinks the view it is given, so the loop stops once every byte is consumed.
    while (!text.empty())
        lines.emplace_back(take_cue_line(text));
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "", "", "d ", "", "e"}));
}

TEST(Cue_Sheet, SizeBound)
{
    const std::string sheet = "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    // A CUESHEET tag's terminating NUL is not a line.
    EXPECT_EQ(describe(parse_cue_sheet(sheet.substr(0, sheet.size() - 1) + "\0\0"s)),
        "|||||\nFILE a.wav|WAVE\n 1 audio||||-|0\n");
    // The padded sheet is exactly cue_max_sheet_bytes long and must parse; one more byte rejects
    // the whole input, so the limit is inclusive.
    std::string largest = sheet + std::string(cue_max_sheet_bytes - sheet.size(), '\n');
    EXPECT_TRUE(parse_cue_sheet(largest));
    EXPECT_FALSE(parse_cue_sheet(largest + "\n"));
}

// Whatever the bytes, parsing ends and what it keeps is consistent.
TEST(Cue_Sheet, AnyBytesGiveAConsistentSheet)
{
    // Every prefix of a Windows-1252 CRLF sheet, from empty to complete, tests a cut at each byte.
    const std::string sheet = ripper_sheet(windows_1252, "\r\n");
    std::vector<std::string> inputs;
    for (std::size_t cut = 0; cut <= sheet.size(); ++cut)
        inputs.push_back(sheet.substr(0, cut));
    // A fixed seed makes the 300 mangled copies and 300 junk buffers repeat on every run, so a
    // failure can be reproduced.
    std::mt19937 random(20240611);
    for (int i = 0; i < 300; ++i) {
        std::string mangled = sheet;
        for (int k = 0; k < 8; ++k)
            mangled[random() % mangled.size()] = static_cast<char>(random() % 256);
        inputs.push_back(mangled);
        // The junk buffers are 0 to 2999 bytes long, every byte random.
        std::string junk(random() % 3000, '\0');
        for (char& c : junk)
            c = static_cast<char>(random() % 256);
        inputs.push_back(junk);
    }
    for (const auto& input : inputs) {
        const auto parsed = parse_cue_sheet(input);
        // Rejecting an input is allowed; only a returned sheet must be consistent.
        if (!parsed)
            continue;
        for (const auto& file : parsed->files) {
            // Every file of a returned sheet keeps at least one track, INDEX 01 rises strictly
            // within the file, and an INDEX 00 is never after its INDEX 01.
            ASSERT_FALSE(file.tracks.empty());
            for (std::size_t t = 0; t < file.tracks.size(); ++t) {
                const auto& track = file.tracks[t];
                if (t > 0) {
                    EXPECT_GT(track.index01_frames, file.tracks[t - 1].index01_frames);
                }
                if (track.index00_frames) {
                    EXPECT_LE(*track.index00_frames, track.index01_frames);
                }
            }
        }
    }
}

TEST(Cue_Sheet, FramesToSamples)
{
    struct Case {
        std::uint64_t frames;
        int rate;
        std::uint64_t samples;
    };
    // Results are frames*rate/75 rounded down: 1 frame at 44100 is 588 and 76 frames at 48000 is
    // 76*640 = 48640. A zero or negative rate gives 0, and a result too large for uint64 is
    // clamped to its largest value.
    const Case cases[] = {
        {0, 44100, 0},
        {1, 44100, 588},
        {76, 44100, 44688},
        {76, 48000, 48640},
        {76, 96000, 97280},
        {541574, 44100, 318445512},
        {1, 32000, 426}, // 426.67 rounds down
        {2, 32000, 853}, // 853.33
        {74, 32000, 31573}, // 31573.33
        {75, 32000, 32000},
        {1, 0, 0},
        {1, -44100, 0},
        {~std::uint64_t(0), 384000, ~std::uint64_t(0)}, // saturates
    };
    for (const auto& c : cases)
        EXPECT_EQ(cue_frames_to_samples(c.frames, c.rate), c.samples) << c.frames << " at " << c.rate;
}

// A track_spans row: the tracks of one file, the file's length in samples and its rate, and the
// expected spans as track index, track number, start sample and end sample.
struct Span_Case {
    const char* what;
    std::vector<Cue_Track> tracks;
    std::uint64_t file_samples;
    int rate;
    std::vector<Cue_Span> spans;
};

// Sets only the number and the indexes; other fields keep Cue_Track's defaults, which the span
// rows treat as audio.
Cue_Track audio_at(int number, std::uint64_t index01, std::optional<std::uint64_t> index00 = std::nullopt)
{
    Cue_Track track;
    track.number = number;
    track.index01_frames = index01;
    track.index00_frames = index00;
    return track;
}

Cue_Track data_at(int number, std::uint64_t index01)
{
    Cue_Track track = audio_at(number, index01);
    track.audio = false;
    return track;
}

TEST(Cue_Sheet, SpanTable)
{
    const std::uint64_t ten_minutes = 600 * 44100;
    // Each span ends where the next track's INDEX 01 lies, not its INDEX 00: at 588 samples per
    // frame, 13500 frames is 7938000. The first span always starts at sample 0. A start at or past
    // the file's end (10 s is 750 frames here) ends the list. A data track ends the span before it
    // without getting one of its own. A start not after the previous one is skipped, so the
    // earlier span runs on, to 150*588 = 88200 in that row.
    const Span_Case cases[] = {
        {"a pregap plays at the end of the track before; the last runs to the end",
            {audio_at(1, 0), audio_at(2, 13500, 13350), audio_at(3, 27000, 26000)}, ten_minutes, 44100,
            {{0, 1, 0, 7938000}, {1, 2, 7938000, 15876000}, {2, 3, 15876000, ten_minutes}}},
        {"exact at 44100", {audio_at(1, 0, 0), audio_at(2, 76)}, 100000, 44100,
            {{0, 1, 0, 44688}, {1, 2, 44688, 100000}}},
        {"exact at 48000", {audio_at(1, 0), audio_at(2, 76), audio_at(3, 151)}, 200000, 48000,
            {{0, 1, 0, 48640}, {1, 2, 48640, 96640}, {2, 3, 96640, 200000}}},
        {"exact at 96000", {audio_at(1, 0), audio_at(2, 76), audio_at(3, 151)}, 200000, 96000,
            {{0, 1, 0, 97280}, {1, 2, 97280, 193280}, {2, 3, 193280, 200000}}},
        {"rounding down leaves no gap at 32000", {audio_at(1, 0), audio_at(2, 1), audio_at(3, 2)}, 1000, 32000,
            {{0, 1, 0, 426}, {1, 2, 426, 853}, {2, 3, 853, 1000}}},
        {"audio before the first INDEX 01 (a hidden track) starts the first track",
            {audio_at(1, 150, 0), audio_at(2, 300, 225)}, 441000, 44100, {{0, 1, 0, 176400}, {1, 2, 176400, 441000}}},
        {"a per-track file with a gap at its head plays whole", {audio_at(7, 150, 0)}, 441000, 44100,
            {{0, 7, 0, 441000}}},
        {"a start past the end ends the sheet there",
            {audio_at(1, 0), audio_at(2, 75), audio_at(3, 800), audio_at(4, 900)}, 441000, 44100,
            {{0, 1, 0, 44100}, {1, 2, 44100, 441000}}},
        {"a start at the end ends the sheet", {audio_at(1, 0), audio_at(2, 750)}, 441000, 44100,
            {{0, 1, 0, 441000}}},
        {"a data track ends the one before and has no span",
            {audio_at(1, 0), data_at(2, 75), audio_at(3, 150)}, 441000, 44100,
            {{0, 1, 0, 44100}, {2, 3, 88200, 441000}}},
        {"a start not after the one before is left out",
            {audio_at(1, 75), audio_at(2, 0), audio_at(3, 75), audio_at(4, 150)}, 441000, 44100,
            {{0, 1, 0, 88200}, {3, 4, 88200, 441000}}},
        {"an empty file", {audio_at(1, 0)}, 0, 44100, {}},
        {"no rate", {audio_at(1, 0)}, 441000, 0, {}},
    };
    for (const auto& c : cases) {
        // spans[i].track indexes the tracks given, so a skipped track shows as a jump, as in the
        // data-track row's {2, 3, ...}.
        const auto spans = track_spans(Cue_File{"x.flac", "WAVE", c.tracks}, c.file_samples, c.rate);
        ASSERT_EQ(spans.size(), c.spans.size()) << c.what;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].track, c.spans[i].track) << c.what << " #" << i;
            EXPECT_EQ(spans[i].number, c.spans[i].number) << c.what << " #" << i;
            EXPECT_EQ(spans[i].start_sample, c.spans[i].start_sample) << c.what << " #" << i;
            EXPECT_EQ(spans[i].end_sample, c.spans[i].end_sample) << c.what << " #" << i;
        }
    }
}

TEST(Cue_Sheet, SpansOfAParsedSheet)
{
    // At 48000 a frame is 640 samples; 7300 s covers track 3's start at 541574 frames, just under
    // 7221 s, so all three tracks get spans.
    const auto sheet = parse_cue_sheet(ripper_sheet(utf8, "\n"));
    ASSERT_TRUE(sheet);
    const std::uint64_t file_samples = 7300ull * 48000;
    const auto spans = track_spans(sheet->files[0], file_samples, 48000);
    ASSERT_EQ(spans.size(), 3u);
    // Track 1 ends at track 2's INDEX 01 of 19145 frames, not at its INDEX 00 of 19025.
    EXPECT_EQ(spans[0].end_sample, 19145u * 640);
    EXPECT_EQ(spans[1].start_sample, 19145u * 640);
    EXPECT_EQ(spans[1].end_sample, 541574u * 640);
    EXPECT_EQ(spans[2].end_sample, file_samples);
}

struct Pick_Case {
    const char* what;
    const char* audio_name;
    // Each .cue file with the names its FILE lines give.
    std::vector<std::pair<std::string, std::vector<std::string>>> cues;
    std::optional<std::pair<std::size_t, std::size_t>> pick; // candidate, file
};

TEST(Cue_Sheet, PickTable)
{
    const Pick_Case cases[] = {
        {"exact", "x.flac", {{"x.cue", {"x.flac"}}}, {{0, 0}}},
        {"exact beats case", "x.flac", {{"a.cue", {"X.FLAC"}}, {"b.cue", {"x.flac"}}}, {{1, 0}}},
        {"case beats extension", "x.flac", {{"x.cue", {"x.wav"}}, {"y.cue", {"X.Flac"}}}, {{1, 0}}},
        {"extension when nothing else", "x.flac", {{"album.cue", {"X.wav"}}}, {{0, 0}}},
        {"the name after a path", "x.flac", {{"a.cue", {"C:\\Rips\\x.flac"}}, {"b.cue", {"rips/x.flac"}}},
            {{0, 0}}},
        {"the file of a sheet of several", "two.wav", {{"a.cue", {"one.wav", "two.wav"}}}, {{0, 1}}},
        {"exact file within a sheet", "two.wav", {{"a.cue", {"two.flac", "TWO.wav", "two.wav"}}}, {{0, 2}}},
        {"the sheet of the same base name", "x.flac",
            {{"album.cue", {"x.flac"}}, {"x.cue", {"x.flac"}}, {"z.cue", {"x.flac"}}}, {{1, 0}}},
        {"same base name up to case", "x.flac", {{"album.cue", {"x.flac"}}, {"X.cue", {"x.flac"}}}, {{1, 0}}},
        {"else the first name", "x.flac", {{"b.cue", {"x.flac"}}, {"a.cue", {"x.flac"}}}, {{1, 0}}},
        {"another file", "x.flac", {{"x.cue", {"xy.flac", "x.flac.wav", "y.flac"}}}, std::nullopt},
        {"no sheets", "x.flac", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each FILE gets one track, as a parsed sheet never holds a file without tracks.
        std::vector<Cue_Sheet> sheets;
        for (const auto& cue : c.cues) {
            Cue_Sheet sheet;
            for (const auto& name : cue.second)
                sheet.files.push_back(Cue_File{name, "WAVE", {audio_at(1, 0)}});
            sheets.push_back(sheet);
        }
        // Candidates point into sheets only after it is complete, so no later growth of the vector
        // can move a sheet under them.
        std::vector<Cue_Candidate> candidates;
        for (std::size_t i = 0; i < sheets.size(); ++i)
            candidates.push_back(Cue_Candidate{c.cues[i].first, &sheets[i]});
        const auto match = pick_cue_sheet(c.audio_name, candidates);
        ASSERT_EQ(match.has_value(), c.pick.has_value()) << c.what;
        if (match) {
            EXPECT_EQ(match->candidate, c.pick->first) << c.what;
            EXPECT_EQ(match->file, c.pick->second) << c.what;
        }
    }
}

TEST(Cue_Sheet, TrackFacts)
{
    // Track 1 has no PERFORMER, so its performer falls back to the sheet's. album_artist is the
    // sheet's performer for both tracks, year comes from REM DATE and disc from REM DISCNUMBER.
    const auto sheet = parse_cue_sheet(ripper_sheet(utf8, "\n"));
    ASSERT_TRUE(sheet);
    const auto& tracks = sheet->files[0].tracks;
    const auto first = cue_track_facts(*sheet, tracks[0]);
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(first.title, "“quoted”");
    EXPECT_EQ(first.performer, "Björk"); // the sheet's
    EXPECT_EQ(first.album, "Café Stories");
    EXPECT_EQ(first.album_artist, "Björk");
    EXPECT_EQ(first.year, "1997");
    EXPECT_EQ(first.disc, "1");
    const auto second = cue_track_facts(*sheet, tracks[1]);
    EXPECT_EQ(second.number, 2);
    EXPECT_EQ(second.performer, "Björk & Friends");
    EXPECT_EQ(second.album_artist, "Björk");
    Cue_Track untitled = tracks[2];
    untitled.title.clear();
    EXPECT_EQ(cue_track_facts(*sheet, untitled).title, ""); // the caller uses the file's tags
}

} // namespace
