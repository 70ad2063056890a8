#pragma once
#include "common/run_quietly.h"

#include <string>
#include <vector>

// The shape of a generated library: parts of artists, each with albums of
// one-second tracks, FLAC, MP3 and Opus in turn, a cover in every other
// album folder; every album is a folder of its own.
struct Library_Shape {
    int parts = 4;
    int artists_per_part = 10;
    int albums_per_artist = 5;
    int tracks_per_album = 10;

    int albums() const { return parts * artists_per_part * albums_per_artist; }
    int files() const { return albums() * tracks_per_album; }
};

// The scan benchmark's library: 2,000 files in 200 folders.
inline constexpr Library_Shape scan_library_shape{};

// Generates (once) a library of small tagged files of `shape` under `root`.
// A marker file makes later runs reuse it.
void generate_library(const std::string& root, unsigned jobs, const Library_Shape& shape = scan_library_shape);
