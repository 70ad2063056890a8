#pragma once
// The figures of one long track and the table that puts the cases side by
// side with their targets.
#include "long_track/long_tracks.h"
#include "long_track/measured_run.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// What an engine child printed (engine_play.h); empty when it failed.
using Engine_Figures = std::optional<std::map<std::string, double>>;

struct Case_Figures {
    // Whether the player converts this track while playing it.
    bool streamed = false;
    // The engine with an empty peak cache, over the rounds: the fastest
    // start, the slowest seek, the most memory, every underrun; then once
    // with the peak cached.
    Engine_Figures first;
    Engine_Figures cached;
    Measured_Run cli_render;
    // The fastest of the rounds.
    Measured_Run reference;
};

// Prints the table, then one "key: value" line per figure for scripts.
void print_results(const std::vector<Long_Track_Case>& cases, const std::vector<Case_Figures>& figures);
