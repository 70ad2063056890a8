/*
 * Gives every Playback_Listener report an empty override, so a test listener derives from it and
 * overrides only the reports it records, as Index_Listener does with queue_index and a
 * mutex-guarded list.
 */
#pragma once
#include "playback/playback_listener.h"

// A playback listener that ignores every report; tests override the few
// they watch.
class Quiet_Playback_Listener : public Playback_Listener {
public:
    void track_changing(bool) override {}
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
