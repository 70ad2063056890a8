#pragma once
#include <QString>

// What the interface object forwards its commands to. The interface object
// handles setSetting itself and drops the commands that a track switch
// blocks before they get here.
class Engine_Commands {
public:
    virtual ~Engine_Commands() = default;

    virtual void load_library() = 0;
    virtual void show_library_track_in_explorer(int index) = 0;
    virtual void show_queue_track_in_explorer(int index) = 0;
    virtual void play_artist_solo(int index) = 0;
    virtual void play_album_solo(int index) = 0;
    virtual void play_track_solo(int index) = 0;
    virtual void play_library_track(int index) = 0;
    virtual void play_queue_track(int index) = 0;
    virtual void add_artist_to_queue(int index) = 0;
    virtual void add_album_to_queue(int index) = 0;
    virtual void add_track_to_queue(int index) = 0;
    virtual void remove_from_queue(int index) = 0;
    virtual void clear_queue() = 0;
    virtual void shuffle_queue() = 0;
    virtual void save_queue(const QString& file) = 0;
    virtual void load_queue(const QString& file) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void previous() = 0;
    virtual void next() = 0;
    virtual void seek(float value) = 0;
    // A setting that playback acts on changed.
    virtual void setting_changed(const QString& name) { (void)name; }
};
