#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the library takes from one audio file: the reader's six tag values
// and the stream facts a Track shows. An album image with a cue sheet holds
// its tracks in sheet_tracks, each with its own facts and span; the image
// itself is then no track.
struct File_Facts {
    std::string artist_name;
    std::string album_title;
    std::string year;
    std::string disc;
    std::string number;
    std::string title;
    std::string format;
    std::string length;
    std::int32_t sample_rate = 0;
    std::int32_t bit_depth = 0;
    // The artist name is the file's album artist.
    bool album_artist_tagged = false;
    // The track's source samples in its file, the end excluded; 0 and 0
    // for a whole file.
    std::uint64_t start_sample = 0;
    std::uint64_t end_sample = 0;
    std::vector<File_Facts> sheet_tracks;
    // The file's length in samples, and the cue sheet its tags hold (empty
    // when none), as the reader found them: the load turns them into
    // sheet_tracks and keeps no sheet text.
    std::uint64_t file_samples = 0;
    std::string embedded_cue_sheet;
};

// Reads the facts of one file or throws std::runtime_error. One reader is
// used by one thread only; a factory makes one per scanning thread.
using File_Reader = std::function<File_Facts(const std::string& path_utf8)>;
using File_Reader_Factory = std::function<File_Reader()>;
