#pragma once
#include "library/file_facts.h"
#include "library/load_cancel.h"

#include <cstdint>
#include <optional>
#include <string>

class Decoder;

// Opens `path` with `decoder` and copies the facts a Track takes; throws
// the reader's errors unchanged.
File_Facts read_track_facts(Decoder& decoder, const std::string& path);

// Where one track of an album image lies.
struct Sheet_Track_Place {
    std::string path; // the image
    std::uint64_t start_sample = 0;
    std::uint64_t end_sample = 0;
};

// The track numbered `number` (its TRACK line's number) of the album image
// at `path`, by the sheet the library would take for it; or, when `path` is
// a .cue file, of the images beside it that this sheet tells. None when no
// such track is found.
std::optional<Sheet_Track_Place> find_sheet_track(const std::string& path, int number);

// Makes readers that open files with the FFmpeg track reader; each reader
// owns its own Decoder, so readers on different threads share nothing. A
// raised `cancel` makes the file being read fail at once.
File_Reader_Factory track_reader_factory(const Load_Cancel* cancel = nullptr);
