#pragma once
#include "audio/audio_output.h"
#include "audio/render.h"
#include "decoding/decoder.h"
#include "library/track.h"
#include "playback/queue.h"

#include <atomic>
#include <chrono>
#include <future>
#include <iosfwd>

class QML_Interface;

// Decides what plays: runs the playback task through the queue without end,
// loads and prepares each track, and hands it to the render pass.
//
// Threads: start, stop, step and seek run on the UI thread; the task loads
// and renders on its own thread. A load_track on the UI thread only happens
// while no task runs (callers check is_playing or stop first), so the
// playing Decoder and the output are never used by two threads at once.
class Playback_Controller {
public:
    Playback_Controller(QML_Interface& interface_object, Queue& queue, Endpoint_Factory endpoints,
        std::ostream& diagnostics);
    ~Playback_Controller();
    Playback_Controller(const Playback_Controller&) = delete;
    Playback_Controller& operator=(const Playback_Controller&) = delete;

    void start_playback(bool restart, int index);
    // Returns after the playback task has ended.
    void stop_playback();
    // Makes the queue entry at `index` the loaded track; throws "Failed to
    // load the track.".
    void load_track(int index);
    void step_track(bool forward);
    void seek(float value);
    void play() { start_playback(false, -1); }
    void pause() { stop_playback(); }

    // Drops the reference to the loaded track before the library is rebuilt.
    void forget_loaded_track() { loaded.store(nullptr); }
    const Track* loaded_track() const { return loaded.load(); }
    bool is_playing() const { return playing_flag.load(); }
    Render_State& render_state() { return render; }
    // Tests shorten the pause before a track is prepared.
    void set_load_pause(std::chrono::milliseconds pause) { load_pause = pause; }

private:
    class Progress_Publisher;

    void playback_task();
    void prepare_track(const Track& track, bool exclusive);
    void publish_playing(bool value);
    void show_no_track();

    QML_Interface& interface_object;
    Queue& queue;
    Audio_Output output;
    Decoder decoder;
    Render_State render;
    std::unique_ptr<Progress_Publisher> progress;
    std::atomic<bool> playing_flag{false};
    std::future<void> task;
    std::atomic<const Track*> loaded{nullptr};
    // Set only after a successful preparation, so a failed track is tried
    // again instead of rendering what an earlier open left behind.
    std::atomic<bool> loaded_prepared{false};
    std::atomic<uint64_t> loaded_sample_count{0};
    bool render_exclusive = false;
    std::chrono::milliseconds load_pause{200};
};
