#pragma once
#include <string>

// The benchmark's library: 500 artists with 4 albums of 10 tracks each,
// 20,000 tiny tagged FLAC files, generated once under `root` (a marker file
// makes later runs reuse it).
constexpr int ui_artists = 500;
constexpr int ui_albums_per_artist = 4;
constexpr int ui_tracks_per_album = 10;

void generate_ui_library(const std::string& root);
