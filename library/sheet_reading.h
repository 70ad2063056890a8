#pragma once
#include "library/cue_sheet.h"
#include "library/file_facts.h"
#include "library/folder_listing.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Turning album images into library tracks: the .cue files of a folder read
// and parsed, the sheet of one image picked, its tracks given their facts.

// Whether a folder entry is a cue sheet: a file whose extension is "cue" in
// any case.
bool is_cue_sheet_entry(const Folder_Entry& entry);

// What tells that the sheets of a folder are still those an image's facts
// were read with: every .cue file's name, size and times, in listing order.
// A sheet added, removed or written changes it; empty text for a folder
// without sheets.
struct Sheets_Stamp {
    std::string text;
    // The newest time of any sheet, so a sheet written just now is not
    // trusted to show its next change.
    std::int64_t newest_ns = 0;
};
Sheets_Stamp sheets_stamp(const std::string& folder, const std::vector<Folder_Entry>& entries);

// The bytes of a .cue file, at most one more than a sheet may hold, so a
// larger file shows as too large without being read whole. None when it
// cannot be read.
std::optional<std::string> read_sheet_bytes(const std::string& path);

// The cue sheets of one folder, each read (at most cue_max_sheet_bytes) and
// parsed once. Sheets that cannot be read or parsed are left out.
class Folder_Sheets {
public:
    Folder_Sheets() = default;
    // `folder` ends in "/"; its entries are listed here, or given.
    explicit Folder_Sheets(const std::string& folder);
    Folder_Sheets(const std::string& folder, const std::vector<Folder_Entry>& entries);
    Folder_Sheets(const Folder_Sheets&) = delete;
    Folder_Sheets& operator=(const Folder_Sheets&) = delete;

    const std::string& folder() const { return folder_path; }
    bool empty() const { return sheets.empty(); }
    // The sheet and FILE entry telling the tracks of `audio_name`.
    std::optional<Cue_Match> match(const std::string& audio_name) const;
    const Cue_Sheet& sheet(std::size_t candidate) const { return sheets[candidate]; }

private:
    std::string folder_path;
    std::vector<Cue_Sheet> sheets;
    std::vector<Cue_Candidate> candidates;
};

// The tracks of `file_entry` of `sheet` in an image with the facts `image`
// and `file_samples` samples: spans from track_spans, facts from
// cue_track_facts with empty ones taken from the image's tags, stream facts
// from the image. None when no span is left.
std::vector<File_Facts> sheet_track_facts(
    const File_Facts& image, const Cue_Sheet& sheet, const Cue_File& file_entry, std::uint64_t file_samples);

// The sheet of one image at `path`: a .cue file beside it (through
// `folder_sheets`, which holds the sheets of the image's folder), else the
// one in its tags (image.embedded_cue_sheet), whose FILE entry naming the
// image counts, else its only FILE entry. Fills image.sheet_tracks, left
// empty when no sheet tells this file's tracks, and drops the sheet text.
void add_sheet_tracks(File_Facts& image, const Folder_Sheets& folder_sheets, const std::string& path);

// The folder part of `path`, up to and with its last "/".
std::string folder_of(const std::string& path);
