#pragma once
#include "audio/audio_output.h"
#include "audio/device_reservation.h"
#include "audio/output_devices.h"
#include "audio/render.h"
#include "audio/stop_signal.h"
#include "decoding/decoder.h"
#include "library/track.h"
#include "playback/announcement_hold.h"
#include "playback/playback_listener.h"
#include "playback/prefetch.h"
#include "playback/progress_mailbox.h"
#include "playback/queue.h"
#include "playback/signal_path_watch.h"

#include <atomic>
#include <chrono>
#include <future>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>

class Settings_Store;

// Where playback stands. The controller's phase is the one record of it;
// whether it plays follows from it. Two reports come from one place each:
// the render pass says whether it renders (Render_State::render_running),
// and a load says that the track changes for as long as it runs.
//   stopped         no task runs
//   loading         the task prepares the track it will play first
//   playing         the task renders a track
//   between_tracks  a track ended by itself; the task pauses (the stream,
//                   kept open, plays silence) and readies the next entry
//   pausing         a stop was made and waits for the task to end
enum class Playback_Phase { stopped, loading, playing, between_tracks, pausing };

// Decides what plays: runs the playback task through the queue without end,
// loads and prepares each track, and hands it to the render pass.
//
// Threads: everything but seek and shut_down runs on the playback worker
// (Playback_Engine's command thread); the task loads and renders on a
// thread of its own, and the next entry is prefetched on a third one. The worker loads a track only while no task runs, so
// the playing Decoder and the output are never used by two threads at
// once. A stop raises one signal that the task's preparation, its pause and
// the render loop's device waits all see at once, so stopping waits for no
// decode and no period.
class Playback_Controller {
public:
    Playback_Controller(Playback_Listener& listener, Queue& queue, const Settings_Store& settings,
        Endpoint_Factory endpoints, std::ostream& diagnostics);
    ~Playback_Controller();
    Playback_Controller(const Playback_Controller&) = delete;
    Playback_Controller& operator=(const Playback_Controller&) = delete;

    void start_playback(bool restart, int index);
    // Returns once the playback task has ended, which a stop makes prompt.
    void stop_playback();
    // Makes the queue entry at `index` the loaded track; throws "Failed to
    // load the track.".
    void load_track(int index);
    // Stops first, then moves the index, so a task between two tracks
    // cannot advance from the moved index.
    void step_track(bool forward);
    // Any thread: asks the render loop to jump to `value` of the track.
    void seek(float value);
    void play() { start_playback(false, -1); }
    void pause() { stop_playback(); }
    // Any thread: ends playback and any preparation at once, for good.
    void shut_down() noexcept;
    // The queue was edited: a prefetched entry that no longer plays next
    // is discarded, and the one that does is prefetched.
    void queue_changed();

    // Called (on another thread) when a program with a better claim takes
    // the exclusive card; the handler pauses playback the way the pause
    // command does and then calls give_back_card. It must not block.
    void on_card_claimed(std::function<void()> handler);
    // Lets go of the exclusive card now; the device is closed already.
    void give_back_card() { reservation.give_back(); }
    // "Exclusive Mode" changed: switched Off, a card held while nothing
    // plays goes back at once.
    void exclusive_mode_changed();
    // "Exclusive Mode" or "Dithering Mode" changed: the next track is
    // prepared anew for it.
    void output_settings_changed();
    bool holding_card() const { return reservation.holding(); }
    // How long a paused or stopped player keeps the exclusive card.
    static constexpr std::chrono::milliseconds card_hold_after_stop{10000};
    // How long a card we hold the name of may stay busy.
    static constexpr std::chrono::milliseconds busy_card_wait{3000};

    // The desktop's outputs, for the "Output Device" setting; without a
    // list every stream plays on the default output.
    void set_output_devices(std::shared_ptr<const Output_Device_List> devices);
    // Where the peaks of long tracks are remembered between plays.
    void set_peak_memo(std::shared_ptr<Peak_Memo> memo) { peak_memo = std::move(memo); }
    // Tests stream short tracks by lowering the whole-track budget.
    void set_whole_track_budget(std::uint64_t bytes) { whole_track_budget = bytes; }
    // Any thread: the stream plays on the chosen output and that output is
    // no longer there.
    bool chosen_output_gone() const;

    // Drops the reference to the loaded track before the library goes.
    void forget_loaded_track() { set_loaded(nullptr); }
    // Playback's own view; valid only while the library it came from is
    // installed. Other threads read the facts the listener was given.
    const Track* loaded_track() const { return loaded.load(); }
    bool is_playing() const { return is_active(phase.load()); }
    Playback_Phase playback_phase() const { return phase.load(); }
    Render_State& render_state() { return render; }
    Progress_Mailbox& progress_mailbox() { return progress; }
    // Tests shorten the pause before a track is prepared.
    void set_load_pause(std::chrono::milliseconds pause) { load_pause = pause; }
    Prefetch& prefetcher() { return prefetch; }

private:
    static bool is_active(Playback_Phase value) noexcept
    {
        return value == Playback_Phase::loading || value == Playback_Phase::playing
            || value == Playback_Phase::between_tracks;
    }
    // Moves an active phase to `next`; false when playback was not active
    // (a stop got there first).
    bool leave_active(Playback_Phase next) noexcept;
    void playback_task();
    void play_queue_entries();
    void load_track_until(int index, const Stop_Signal& cancel);
    // The pause before a track: silence in the stream left open when the
    // prefetched track plays on in it, else the stream is played out and
    // closed first. Returns the prefetched track, if it is used.
    std::unique_ptr<Decoder> pause_before(const Track& track, bool exclusive, const Stop_Signal& cancel);
    void prepare_track(const Track& track, bool exclusive, const Stop_Signal& cancel);
    void adopt(std::unique_ptr<Decoder> prepared, bool exclusive);
    // Opens the stream for the loaded track and, when the device now runs
    // at another rate than the one it was prepared for, prepares it again.
    void match_stream_rate();
    Pcm_Track playing_view() const;
    // Asks for the entry after the queue index, prepared like the playing one.
    void prefetch_next();
    void show_no_track();
    // Changes the loaded track and tells the listener of the change.
    void set_loaded(const Track* track);
    void end_failed_task();
    void reserve_card(const Stop_Signal& cancel);
    void open_for_preparation(bool exclusive, int song_rate);
    void keep_card_for_a_while();
    bool exclusive_setting() const;
    bool bit_perfect_setting() const;
    bool gapless_setting() const;
    // "Gapless Playback": the neighbours a track is resampled with, `next`
    // the entry after it and `previous` the track it would follow.
    Join_Plan join_plan_for(const Track* next, const Join_Plan& previous) const;
    // The loaded track as the one a next track would join.
    Join_Plan playing_join() const;
    // The queue entry `steps` after the queue's index, wrapping; null for
    // an empty queue.
    const Track* queue_entry_after(int steps) const;
    // Whether `track` is the album image's track that follows the loaded one.
    bool joins_image(const Track& track) const;
    // Tells the listener what the hold kept, and holds no more.
    void end_hold();
    // Where a load tells what it does: the listener, or the hold while the
    // track before still plays on in the open stream.
    Playback_Listener& announcer() { return holding_announcements ? held_announcements : listener; }
    // What "Output Device" names now, given to the output before it opens.
    void apply_output_choice();
    // Whether the loaded track goes out as its own integers, from the
    // "Bit-Perfect" setting and what its preparation left it.
    void decide_exact();
    Player_Steps player_steps() const;

    Playback_Listener& listener;
    Announcement_Hold held_announcements{listener};
    bool holding_announcements = false;
    // A track loaded to join the one before it without a pause.
    bool joined_load = false;
    Queue& queue;
    const Settings_Store& settings;
    Audio_Output output;
    std::unique_ptr<Decoder> decoder;
    std::shared_ptr<Peak_Memo> peak_memo;
    std::uint64_t whole_track_budget = Decoder::default_whole_track_budget;
    Render_State render;
    Progress_Mailbox progress;
    // Raised by every stop: ends the task's preparation and render pass.
    Stop_Signal stop;
    // Raised once at shut-down: also ends a preparation on the worker.
    Stop_Signal ending;
    std::atomic<Playback_Phase> phase{Playback_Phase::stopped};
    std::future<void> task;
    std::atomic<const Track*> loaded{nullptr};
    // Set only after a successful preparation, so a failed track is tried
    // again instead of rendering what an earlier open left behind.
    std::atomic<bool> loaded_prepared{false};
    std::atomic<uint64_t> loaded_sample_count{0};
    // Seconds of the prepared track at the rate it plays; set and read by
    // the thread that loads.
    double prepared_seconds = 0.0;
    bool render_exclusive = false;
    bool render_exact = false;
    std::chrono::milliseconds load_pause{200};
    Prefetch prefetch;
    // How the playing track was prepared, for preparing the next entry
    // alike; set while a track plays.
    std::mutex prefetch_mutex;
    std::optional<Prefetch_Request> prefetch_basis;
    uint64_t playing_bytes = 0;
    // The signal that ends a wait for a busy card: the preparation's cancel
    // signal, or the stop while rendering.
    std::atomic<const Stop_Signal*> busy_cancel{nullptr};
    std::mutex claim_mutex;
    std::function<void()> claim_handler;
    std::shared_ptr<const Output_Device_List> output_devices;
    // The card exclusive mode reserves and opens; -1 for the default card.
    int chosen_card = -1;
    // The chosen output's id while a stream is opened on it; empty on the
    // default.
    mutable std::mutex chosen_mutex;
    std::string chosen_in_use;
    // Reads the output's device path from a thread of its own.
    Signal_Path_Watch path_watch;
    // Last: its thread calls back into the members above.
    Device_Reservation reservation;
};
