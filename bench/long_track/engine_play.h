#pragma once
// The child process's part: plays a long track through the player's engine
// on a simulated device that plays in real time, and prints what it took.
#include <cstdint>
#include <map>
#include <string>

struct Engine_Play_Request {
    // Holds track 1 (loaded when the library is installed) and the long
    // track 2, which is played.
    std::string music_folder;
    // A tag cache file; its table of peaks is the engine's peak memo.
    std::string tag_cache;
    std::uint32_t rate = 48000;
    bool exclusive = false;
    // A bound for every wait, so that a broken engine ends the run.
    double timeout_seconds = 3600.0;
};

// Plays, seeks to the middle, and prints "key: value" lines: first_period_ms,
// seek_ms, peak_kib (VmHWM at the end), underruns. Returns the exit status.
int play_in_engine(const Engine_Play_Request& request);

// The lines play_in_engine printed, by key.
std::map<std::string, double> parse_figures(const std::string& output);
