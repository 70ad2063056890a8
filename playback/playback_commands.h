#pragma once
#include "library/library.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

// The commands playback accepts, in its own terms: track keys and queue
// positions. Every call returns at once; the work runs on the playback
// worker in the order the calls were made, and its results reach the
// Playback_Listener.
class Playback_Commands {
public:
    virtual ~Playback_Commands() = default;

    // Stops playback, empties the queue and lets go of the library.
    virtual void retire_library() = 0;
    // Plays from `library` from now on: the queue becomes the whole library
    // from its first track, which is loaded without playing.
    virtual void install_library(std::shared_ptr<const Library> library) = 0;

    // The queue becomes these tracks; playback starts at the first.
    virtual void play_solo(std::vector<std::string> keys) = 0;
    // The queue becomes the whole library starting at this track; plays it.
    virtual void play_library_from(std::string key) = 0;
    virtual void play_queue_position(int position) = 0;
    virtual void append(std::vector<std::string> keys) = 0;
    virtual void remove_from_queue(int position) = 0;
    virtual void clear_queue() = 0;
    virtual void shuffle_queue() = 0;
    virtual void save_queue(std::string path) = 0;
    virtual void load_queue(std::string path) = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void previous() = 0;
    virtual void next() = 0;
    // Applied at once (the render loop picks it up at its next period).
    virtual void seek(float value) = 0;
    // The "Exclusive Mode" setting changed.
    virtual void exclusive_mode_changed() {}
    // The "Dithering Mode" setting changed.
    virtual void dithering_mode_changed() {}

    // The file of the queue entry at `position`; empty when it names none.
    virtual std::string queue_track_path(int position) const = 0;
    // Ready once every command given before it has run.
    virtual std::future<void> flush() = 0;
};
