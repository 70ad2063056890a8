#pragma once
#include "playback/playback_listener.h"

#include <functional>
#include <vector>

// Holds what a load tells about the next track while the previous one is
// still heard: a track that joins the one before it without a pause is
// announced when its first frame reaches the listener's ears, not when it
// was prepared. The track-change notice and the playing state pass at once.
class Announcement_Hold final : public Playback_Listener {
public:
    explicit Announcement_Hold(Playback_Listener& target_ref) : target(target_ref) {}

    // Tells the listener everything held, in order, and holds nothing more.
    void release();
    // Takes the held calls out, to be told later (by the render pass).
    std::function<void()> take();

    void track_changing(bool value) override { target.track_changing(value); }
    void playing(bool value) override { target.playing(value); }
    void progress(float value) override;
    void playing_track_text(const std::string& utf8) override;
    void playing_track_format(const std::string& utf8) override;
    void playing_track_information(const std::string& utf8) override;
    void playing_track_image(const std::string& utf8) override;
    void playing_track_length(double seconds) override;
    void playing_indices(int artist, int album, int track) override;
    void queue_index(int value) override;
    void now_playing(const std::optional<Now_Playing>& facts) override;
    void queue_list(const std::vector<const Track*>& entries) override { target.queue_list(entries); }
    void playback_problem(const std::string& utf8) override;
    void signal_path(const std::string& utf8) override;

private:
    void hold(std::function<void(Playback_Listener&)> call) { held.push_back(std::move(call)); }

    Playback_Listener& target;
    std::vector<std::function<void(Playback_Listener&)>> held;
};
