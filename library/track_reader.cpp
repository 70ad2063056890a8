/*
 * Reads a file's tags and stream facts through a Decoder into File_Facts, gives scanning threads
 * readers built on that, and finds one numbered track of an album image. For a .cue path, the
 * sheet is parsed and each audio file beside it that the sheet picks is read and split into sheet
 * tracks. Any other path is split by the sheets found in its own folder. Either way, the track is
 * matched by its number written as text.
 */
#include "library/track_reader.h"

#include "decoding/decoder.h"
#include "library/sheet_reading.h"
#include "library/text_rules.h"

#include <algorithm>
#include <memory>

File_Facts read_track_facts(Decoder& decoder, const std::string& path)
{
    decoder.open_file(path);
    File_Facts facts;
    facts.artist_name = decoder.artist_name();
    facts.album_artist_tagged = decoder.album_artist_tagged();
    facts.album_title = decoder.album_title();
    facts.year = decoder.year();
    facts.disc = decoder.disc();
    facts.number = decoder.number();
    facts.title = decoder.title();
    facts.format = decoder.format_name();
    facts.length = decoder.length();
    facts.sample_rate = decoder.sample_rate();
    facts.bit_depth = decoder.bit_depth();
    // A negative sample count is clamped to 0 so that the unsigned cast cannot wrap to a huge
    // value.
    facts.file_samples = static_cast<std::uint64_t>(std::max<std::int64_t>(decoder.sample_count(), 0));
    facts.embedded_cue_sheet = decoder.embedded_cue_sheet();
    return facts;
}

namespace {

std::optional<Sheet_Track_Place> place_of(const std::vector<File_Facts>& tracks, const std::string& path, int number)
{
    // Compared as text: number 3 becomes "3", so a track whose number reads "03" does not match.
    const std::string wanted = std::to_string(number);
    for (const File_Facts& track : tracks)
        if (track.number == wanted)
            return Sheet_Track_Place{path, track.start_sample, track.end_sample};
    return std::nullopt;
}

std::optional<Sheet_Track_Place> find_in_cue_file(const std::string& cue_path, int number)
{
    const std::optional<std::string> bytes = read_sheet_bytes(cue_path);
    const std::optional<Cue_Sheet> sheet = bytes ? parse_cue_sheet(*bytes) : std::nullopt;
    if (!sheet)
        return std::nullopt;
    std::string folder = folder_of(cue_path);
    // The candidate's name is the path with its folder prefix cut off. It is taken before an empty
    // folder becomes "./", so the cut keeps the length of the real prefix.
    const std::vector<Cue_Candidate> candidates = {{cue_path.substr(folder.size()), &*sheet}};
    if (folder.empty())
        folder = "./";
    Decoder decoder;
    for (const Folder_Entry& entry : list_folder(folder)) {
        if (entry.folder || !has_listed_extension(entry.name, audio_extensions()))
            continue;
        const std::optional<Cue_Match> match = pick_cue_sheet(entry.name, candidates);
        if (!match)
            continue;
        const std::string image = folder + entry.name;
        const File_Facts facts = read_track_facts(decoder, image);
        // The first image whose split holds the number wins, and the files after it are not read.
        if (auto place = place_of(sheet_track_facts(facts, *sheet, sheet->files[match->file], facts.file_samples),
                image, number))
            return place;
    }
    return std::nullopt;
}

} // namespace

File_Reader_Factory track_reader_factory(const Load_Cancel* cancel)
{
    return [cancel] {
        // Shared so the reader stays copyable; each scanning thread makes its own.
        auto decoder = std::make_shared<Decoder>();
        if (cancel)
            decoder->set_interrupt_flag(&cancel->flag());
        return File_Reader([decoder](const std::string& path) {
            File_Facts facts = read_track_facts(*decoder, path);
            // Keep no file open between reads of the scan.
            decoder->close_file();
            return facts;
        });
    };
}

std::optional<Sheet_Track_Place> find_sheet_track(const std::string& path, int number)
{
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot test is needed because name_extension returns a dotless name whole: without it, a
    // file named "cue" would be read as a sheet.
    if (name.find('.') != std::string::npos && ascii_upper(name_extension(name)) == "CUE")
        return find_in_cue_file(path, number);
    const std::string folder = folder_of(path);
    Decoder decoder;
    File_Facts facts = read_track_facts(decoder, path);
    // An empty folder stands for the current directory.
    add_sheet_tracks(facts, Folder_Sheets(folder.empty() ? "./" : folder), path);
    return place_of(facts.sheet_tracks, path, number);
}
