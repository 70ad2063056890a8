#pragma once
#include "common/run_quietly.h"

#include <string>
#include <vector>

// Generates (once) a library of small tagged files for the scan benchmark:
// 4 parts of 10 artists, each with 5 albums of 10 one-second tracks, FLAC,
// MP3 and Opus in turn, a cover in every other album folder. A marker file
// makes later runs reuse it.
constexpr int parts = 4;
constexpr int artists_per_part = 10;
constexpr int albums_per_artist = 5;
constexpr int tracks_per_album = 10;
constexpr int total_files = parts * artists_per_part * albums_per_artist * tracks_per_album;

void generate_library(const std::string& root, unsigned jobs);
