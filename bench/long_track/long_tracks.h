#pragma once
// The long tracks the benchmark plays, each with how the player plays it,
// and their generation with ffmpeg.
#include <cstdint>
#include <string>
#include <vector>

struct Long_Track_Case {
    // Names the case in the keys printed for scripts.
    std::string key;
    // Two short lines for the table's column head.
    std::string title;
    std::string playback;
    double minutes = 0.0;
    int source_rate = 44100;
    std::string extension;
    // Encoder arguments, sample format included.
    std::vector<std::string> codec;
    std::uint32_t play_rate = 48000;
    bool exclusive = false;
};

std::vector<Long_Track_Case> long_track_cases(double minutes_scale);

// Where a case's music lies: its folder holds a 2-second track 1 in the same
// format, then the long track 2, both tagged.
struct Generated_Case {
    std::string music_folder;
    std::string long_track;
};

// Generates every case's files under `root`, the long ones side by side;
// throws std::runtime_error when ffmpeg fails.
std::vector<Generated_Case> generate_cases(const std::string& root, const std::vector<Long_Track_Case>& cases);
