/*
 * Reads and parses the .cue files of one folder, picks the sheet that describes a given audio
 * image, and turns that sheet's tracks into per-track facts. Folder_Sheets reads every sheet of a
 * folder once; add_sheet_tracks then asks it for a match by the image's file name and falls back
 * to a sheet embedded in the image's tags. sheets_stamp condenses the same .cue entries into a
 * text that changes whenever a sheet is added, removed or rewritten. The folder part that joins
 * these calls comes from folder_of and always ends in "/".
 */
#include "library/sheet_reading.h"

#include "decoding/tag_rules.h"
#include "library/file_stamp.h"
#include "library/text_rules.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// "a/b/c.flac" gives "c.flac"; a path without a slash is returned whole.
std::string_view last_component(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<std::string> read_sheet_bytes(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    // Sheets are a few kilobytes: read in small blocks rather than making
    // room for the largest one allowed.
    std::string bytes;
    char block[16384];
    bool failed = false;
    // The loop goes on while no more than the limit has been read, so it stops one block past it
    // at most; EOF or an error breaks out earlier.
    while (bytes.size() <= cue_max_sheet_bytes) {
        const ssize_t count = read(descriptor, block, sizeof block);
        // An interrupted read is retried rather than taken as the end of the file.
        if (count < 0 && errno == EINTR)
            continue;
        // Zero bytes is the end of the file; only a negative count without EINTR counts as
        // failure.
        failed = count < 0;
        if (count <= 0)
            break;
        bytes.append(block, static_cast<std::size_t>(count));
    }
    close(descriptor);
    if (failed)
        return std::nullopt;
    // Whatever was read past the limit is cut to exactly one extra byte, which is enough to show
    // the sheet is too large.
    if (bytes.size() > cue_max_sheet_bytes + 1)
        bytes.resize(cue_max_sheet_bytes + 1);
    return bytes;
}

bool is_cue_sheet_entry(const Folder_Entry& entry)
{
    // A name with no dot is never a sheet, whatever name_extension gives for it.
    return !entry.folder && entry.name.find('.') != std::string::npos
        && ascii_upper(name_extension(entry.name)) == "CUE";
}

Sheets_Stamp sheets_stamp(const std::string& folder, const std::vector<Folder_Entry>& entries)
{
    Sheets_Stamp stamp;
    for (const Folder_Entry& entry : entries) {
        if (!is_cue_sheet_entry(entry))
            continue;
        const std::optional<File_Stamp> file = file_stamp(folder + entry.name);
        // Each sheet adds its name, a NUL, its numbers and another NUL, so a name cannot run into
        // the numbers. A sheet whose stamp cannot be read still adds its name, and its stamp text
        // changes once it becomes readable.
        stamp.text += entry.name;
        stamp.text += '\0';
        if (file) {
            stamp.text += std::to_string(file->size) + ' ' + std::to_string(file->modified_ns) + ' '
                + std::to_string(file->changed_ns) + ' ' + std::to_string(file->inode);
            stamp.newest_ns = std::max({stamp.newest_ns, file->modified_ns, file->changed_ns});
        }
        stamp.text += '\0';
    }
    return stamp;
}

Folder_Sheets::Folder_Sheets(const std::string& folder) : Folder_Sheets(folder, list_folder(folder)) {}

Folder_Sheets::Folder_Sheets(const std::string& folder, const std::vector<Folder_Entry>& entries) : folder_path(folder)
{
    std::vector<std::string> names;
    for (const Folder_Entry& entry : entries) {
        if (!is_cue_sheet_entry(entry))
            continue;
        const std::optional<std::string> bytes = read_sheet_bytes(folder + entry.name);
        if (!bytes)
            continue;
        std::optional<Cue_Sheet> sheet = parse_cue_sheet(*bytes);
        if (!sheet)
            continue;
        // Names and sheets are pushed together, so candidate i names sheet i;
        // sheet(match->candidate) relies on this.
        names.push_back(entry.name);
        sheets.push_back(std::move(*sheet));
    }
    // Filled once the sheets no longer move.
    for (std::size_t i = 0; i < sheets.size(); ++i)
        candidates.push_back({names[i], &sheets[i]});
}

std::optional<Cue_Match> Folder_Sheets::match(const std::string& audio_name) const
{
    // A folder without usable sheets answers at once, without calling pick_cue_sheet.
    if (candidates.empty())
        return std::nullopt;
    return pick_cue_sheet(audio_name, candidates);
}

std::vector<File_Facts> sheet_track_facts(
    const File_Facts& image, const Cue_Sheet& sheet, const Cue_File& file_entry, std::uint64_t file_samples)
{
    std::vector<File_Facts> tracks;
    const int rate = image.sample_rate;
    for (const Cue_Span& span : track_spans(file_entry, file_samples, rate)) {
        // span.track is a position in file_entry.tracks.
        const Cue_Track_Facts told = cue_track_facts(sheet, file_entry.tracks[span.track]);
        File_Facts track;
        // The sheet's performer is the album's artist; a track's own
        // performer is a credit, trimmed as an ARTIST tag is.
        if (!told.album_artist.empty()) {
            track.artist_name = told.album_artist;
            track.album_artist_tagged = true;
        } else if (!told.performer.empty()) {
            track.artist_name = trim_artist_credit(told.performer);
        } else {
            track.artist_name = image.artist_name;
            track.album_artist_tagged = image.album_artist_tagged;
        }
        track.album_title = told.album.empty() ? image.album_title : told.album;
        track.year = told.year.empty() ? image.year : year_from_date(told.year);
        track.disc = told.disc.empty() ? image.disc : told.disc;
        track.number = std::to_string(told.number);
        track.title = told.title.empty() ? image.title : told.title;
        track.format = image.format;
        track.sample_rate = image.sample_rate;
        track.bit_depth = image.bit_depth;
        track.start_sample = span.start_sample;
        track.end_sample = span.end_sample;
        track.file_samples = file_samples;
        // For example, 441000 samples at 44100 Hz give 10 seconds.
        const double seconds = static_cast<double>(span.end_sample - span.start_sample) / rate;
        track.length = length_text(rounded_seconds(seconds));
        tracks.push_back(std::move(track));
    }
    return tracks;
}

void add_sheet_tracks(File_Facts& image, const Folder_Sheets& folder_sheets, const std::string& path)
{
    // The text is moved out and then cleared, because a moved-from string is left unspecified; it
    // ends up empty on every return path.
    const std::string embedded = std::move(image.embedded_cue_sheet);
    image.embedded_cue_sheet.clear();
    const std::string name(last_component(path));
    // A sheet beside the file wins over the embedded one.
    if (const std::optional<Cue_Match> match = folder_sheets.match(name)) {
        const Cue_Sheet& sheet = folder_sheets.sheet(match->candidate);
        image.sheet_tracks = sheet_track_facts(image, sheet, sheet.files[match->file], image.file_samples);
        return;
    }
    if (embedded.empty())
        return;
    const std::optional<Cue_Sheet> sheet = parse_cue_sheet(embedded);
    if (!sheet)
        return;
    // An embedded sheet often still names the file it was ripped to.
    const std::vector<Cue_Candidate> own = {{std::string(), &*sheet}};
    const std::optional<Cue_Match> match = pick_cue_sheet(name, own);
    std::size_t file = 0;
    // Without a match, a sheet with a single FILE entry is taken to describe this image; with
    // several entries, none is chosen.
    if (match)
        file = match->file;
    else if (sheet->files.size() != 1)
        return;
    image.sheet_tracks = sheet_track_facts(image, *sheet, sheet->files[file], image.file_samples);
}

std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "/music/a.flac" gives "/music/"; a path with no slash gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
