#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Cue sheets of album images: one audio file per disc, its tracks told by a
// .cue file beside it or by the file's CUESHEET tag. Three steps, each pure:
// reading (bytes to lines), parsing (a state machine fed one line at a time)
// and turning the result into spans and track facts.

// Positions are CD frames, 75 a second.
constexpr std::uint64_t cue_frames_per_second = 75;
// Anything larger is not a cue sheet: it is not parsed at all.
constexpr std::size_t cue_max_sheet_bytes = 1024 * 1024;
// A longer line is skipped.
constexpr std::size_t cue_max_line_bytes = 4096;

struct Cue_Track {
    int number = 0;
    std::string title;
    std::string performer;
    std::string isrc;
    // False for data tracks (MODE1/2352, CDG...): callers skip them, but
    // their start still ends the track before them.
    bool audio = true;
    std::optional<std::uint64_t> index00_frames;
    // Where the track starts: its INDEX 01, else its INDEX 00.
    std::uint64_t index01_frames = 0;
};

struct Cue_File {
    // As written in FILE, quotes removed (it may hold a path).
    std::string name;
    // WAVE, MP3, FLAC, BINARY...; empty when the line named none.
    std::string type;
    std::vector<Cue_Track> tracks;
};

struct Cue_Sheet {
    std::string title;
    std::string performer;
    std::string date; // REM DATE
    std::string genre; // REM GENRE
    std::string disc; // REM DISCNUMBER
    std::string catalog;
    std::vector<Cue_File> files;
};

// Reading: the sheet's bytes become UTF-8 text (see text_to_utf8), taken one
// line at a time: the first line of `text` is removed from it and returned
// without its end (CR, LF or CRLF).
std::string_view take_cue_line(std::string_view& text) noexcept;

// Parsing, one line at a time. Lines that cannot be read (longer than
// cue_max_line_bytes, holding control characters as binary junk does, or not
// in their keyword's form) are skipped, as are unknown keywords, FLAGS,
// PREGAP, POSTGAP, SONGWRITER and REM other than DATE, GENRE and DISCNUMBER.
// What the sheet says stays as consistent as it can:
// - a TRACK without INDEX 01 starts at its INDEX 00; one with neither is
//   dropped, and so is one whose start is not after the start of the track
//   kept before it in the same FILE;
// - an INDEX 00 after its own INDEX 01, or before the previous track's, is
//   forgotten; a repeated INDEX 00 or 01 is ignored (the first one counts);
// - tracks before any FILE line, or after a FILE line that cannot be read,
//   are ignored up to the next FILE line; the lines after a TRACK line that
//   cannot be read, up to the next TRACK or FILE line;
// - a FILE line inside a TRACK before its INDEX 01 moves that track to the
//   new file (its INDEX 00 lies in the file before and is forgotten, unless
//   the track has no INDEX 01 in the new file: it then starts at that
//   INDEX 00, in the file before);
// - TITLE, PERFORMER and REM after a FILE line but before its first TRACK
//   fill only the sheet's fields still empty;
// - FILE entries left without tracks are dropped.
class Cue_Parser {
public:
    void feed(std::string_view line);
    // The sheet so far, the open track closed. The parser starts afresh.
    Cue_Sheet finish();

private:
    enum class State { header, file, track, ignore_track, ignore_file };

    void feed_header(std::string_view keyword, std::string_view rest);
    void feed_track(std::string_view keyword, std::string_view rest);
    void start_file(std::string_view rest);
    void start_track(std::string_view rest);
    void close_track();

    struct Carried_Index {
        std::size_t file = 0; // into sheet.files
        std::uint64_t frames = 0;
    };

    State state = State::header;
    Cue_Sheet sheet;
    Cue_Track track;
    bool track_has_index01 = false;
    // The open track's INDEX 00 in the file before the one it moved to.
    std::optional<Carried_Index> carried_index00;
};

// All three reading and parsing steps. Nothing when the input is larger than
// cue_max_sheet_bytes or no track survives.
std::optional<Cue_Sheet> parse_cue_sheet(std::string_view bytes);

// Samples at `rate` before a position in CD frames: frames * rate / 75,
// exact. At rates that are not multiples of 75 (32000, 22050 is one) it
// rounds down, always, so a track's end is exactly the next one's start.
// 0 for a rate that is not positive; saturates rather than wrap.
std::uint64_t cue_frames_to_samples(std::uint64_t frames, int rate) noexcept;

struct Cue_Span {
    std::size_t track = 0; // into Cue_File::tracks
    int number = 0;
    std::uint64_t start_sample = 0;
    std::uint64_t end_sample = 0; // one past the last
};

// The audio tracks of one file as sample spans at `rate`, `file_samples`
// long. Each spans from its INDEX 01 to the next track's INDEX 01, so an
// INDEX 00 pregap plays at the end of the track before it as on a CD player;
// the first starts at the file's start, with whatever lies before its
// INDEX 01 (a hidden track, a gap at the head of a per-track file); the last
// spans to the end of the file. An INDEX 01 at or past the end of the file
// ends the sheet there: that track and every later one are left out, and
// the track before it ends at the end of the file. A track whose INDEX 01 is not after
// the one before it is left out too. Nothing for a rate that is not positive.
std::vector<Cue_Span> track_spans(const Cue_File& file, std::uint64_t file_samples, int rate);

// One candidate sheet for an audio file: a .cue file of its folder.
struct Cue_Candidate {
    std::string cue_name; // the .cue file's name, without folder
    const Cue_Sheet* sheet = nullptr;
};

struct Cue_Match {
    std::size_t candidate = 0; // into the candidates
    std::size_t file = 0; // into the sheet's files
};

// The sheet that tells the tracks of `audio_name` (a name without folder),
// and its FILE entry for it. A FILE names the audio file by its last path
// component, written exactly, else the same up to ASCII case, else (only
// when no sheet names it either way) the same up to ASCII case but for the
// extension, as when an image ripped to .wav was encoded to .flac later.
// Among sheets naming it equally well, the one whose base name is the audio
// file's (exactly, else up to ASCII case) wins, then the first .cue name in
// byte order.
std::optional<Cue_Match> pick_cue_sheet(std::string_view audio_name, const std::vector<Cue_Candidate>& candidates);

// What the library files one track of a sheet by. The caller falls back to
// the audio file's own tags for the title when it is empty.
struct Cue_Track_Facts {
    int number = 0;
    std::string title; // the track's TITLE
    std::string performer; // the track's PERFORMER, else the sheet's
    std::string album; // the sheet's TITLE
    std::string album_artist; // the sheet's PERFORMER
    std::string year; // REM DATE
    std::string disc; // REM DISCNUMBER
};

Cue_Track_Facts cue_track_facts(const Cue_Sheet& sheet, const Cue_Track& track);
