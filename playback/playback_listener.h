#pragma once
#include "library/track.h"
#include "playback/now_playing.h"

#include <optional>

#include <string>
#include <vector>

// What playback reports. Called on the playback worker and on the playback
// task's thread, each change after the one before it. The render loop's
// progress goes through the Progress_Mailbox; the loop itself reports only
// once a pass, the announcement of a track that joined the last one without
// a pause, made when its first frame is heard.
class Playback_Listener {
public:
    virtual ~Playback_Listener() = default;

    // Set while a track switch runs; most commands are dropped meanwhile.
    // Takes effect at once, not in turn with the other changes.
    virtual void track_changing(bool value) = 0;
    virtual void playing(bool value) = 0;
    // A progress set outside the render loop (the reset of a new track).
    virtual void progress(float value) = 0;
    virtual void playing_track_text(const std::string& utf8) = 0;
    virtual void playing_track_format(const std::string& utf8) = 0;
    virtual void playing_track_information(const std::string& utf8) = 0;
    virtual void playing_track_image(const std::string& utf8) = 0;
    // Seconds of the prepared track as it plays (0 while none is prepared);
    // what a seek by seconds is measured against.
    virtual void playing_track_length(double seconds) = 0;
    // Library positions of the loaded track; -1 for each when none.
    virtual void playing_indices(int artist, int album, int track) = 0;
    virtual void queue_index(int value) = 0;
    // A copy of the loaded track's facts whenever the loaded track changes;
    // nothing when no track is loaded (also when the library goes).
    virtual void now_playing(const std::optional<Now_Playing>& facts) = 0;
    // The queue's entries after an edit; the pointers are valid for the
    // call only.
    virtual void queue_list(const std::vector<const Track*>& entries) = 0;
    // Why the output could not be had, in words for the user; empty clears
    // it (a track has started).
    virtual void playback_problem(const std::string& utf8) { (void)utf8; }
    // The playing track's way from the file to the card, one step a line,
    // ending with the verdict; "-" while none plays. Sent again whenever
    // the device's side of it changes.
    virtual void signal_path(const std::string& utf8) { (void)utf8; }
};
