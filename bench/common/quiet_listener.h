#pragma once
#include "playback/playback_listener.h"

#include <atomic>
#include <chrono>

// A listener for benchmarks that drive the playback engine without a
// scene: it only notes when the first load after arm() ended, that is when
// the track was prepared and about to sound.
struct Quiet_Listener final : Playback_Listener {
    std::atomic<bool> loaded{false};
    std::chrono::steady_clock::time_point loaded_at;

    void arm() { loaded = false; }
    void track_changing(bool changing) override
    {
        if (!changing && !loaded.load()) {
            loaded_at = std::chrono::steady_clock::now();
            loaded = true;
        }
    }
    void playing(bool) override {}
    void progress(float) override {}
    void playing_track_text(const std::string&) override {}
    void playing_track_format(const std::string&) override {}
    void playing_track_information(const std::string&) override {}
    void playing_track_image(const std::string&) override {}
    void playing_track_length(double) override {}
    void playing_indices(int, int, int) override {}
    void queue_index(int) override {}
    void now_playing(const std::optional<Now_Playing>&) override {}
    void queue_list(const std::vector<const Track*>&) override {}
};
