#pragma once
// "Gapless Playback" as the listener hears it: a piece of pink noise split
// into three files plays on a real-time device model exactly as the unsplit
// file does, and how long before each join the next file was ready.
#include <optional>
#include <string>

struct Gapless_Figures {
    // Shared mode at 48 kHz (the 44.1 kHz files resampled).
    unsigned long long join_silence_frames = 0;
    unsigned long long frames_differing_from_unsplit = 0;
    double next_ready_ahead_ms_min = 0.0;
    // Exclusive mode at 44.1 kHz, then a 48 kHz file that needs the stream
    // opened again; only where a session bus can be had for the card.
    std::optional<unsigned long long> exclusive_join_silence_frames;
    std::optional<double> exclusive_rate_change_gap_ms;
};

// Generates the files under `folder` and plays them.
Gapless_Figures measure_gapless_joins(const std::string& folder);
