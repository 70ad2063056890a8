#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the library takes from one audio file: the reader's six tag values
// and the stream facts a Track shows.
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
};

// Reads the facts of one file or throws std::runtime_error. One reader is
// used by one thread only; a factory makes one per scanning thread.
using File_Reader = std::function<File_Facts(const std::string& path_utf8)>;
using File_Reader_Factory = std::function<File_Reader()>;
