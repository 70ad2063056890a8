#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The browsing tree. Every record is owned by the Library; the pointers
// between them (and every pointer held elsewhere) stay valid until the next
// library load.

struct Artist;
struct Album;

struct Track {
    std::int32_t index = 0;
    std::string key;
    Artist* artist = nullptr;
    Album* album = nullptr;
    std::string path;
    std::string disc;
    std::string number;
    std::string title;
    std::string image;
    std::string format;
    std::string length;
    std::int32_t sample_rate = 0;
    std::int32_t bit_depth = 0;
    // The file names its album artist (the artist's name came from it).
    bool album_artist_tagged = false;
    // A track of an album image: its source samples in the file at `path`,
    // the end excluded. 0 and 0 for a whole file.
    std::uint64_t start_sample = 0;
    std::uint64_t end_sample = 0;
};

struct Album {
    std::int32_t index = 0;
    std::string key;
    Artist* artist = nullptr;
    std::string title;
    std::string year;
    std::string image;
    std::set<std::string> track_keys;
    std::vector<Track*> tracks;
};

struct Artist {
    std::int32_t index = 0;
    std::string key;
    std::string name;
    std::set<std::string> album_keys;
    std::vector<Album*> albums;
};
