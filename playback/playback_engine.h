#pragma once
#include "audio/output_devices.h"
#include "library/library.h"
#include "playback/command_worker.h"
#include "playback/playback_commands.h"
#include "playback/playback_controller.h"
#include "playback/playback_listener.h"
#include "playback/queue.h"

#include <functional>
#include <memory>

class Settings_Store;

// Playback behind its command interface: owns the queue, the controller
// and the playback worker, a thread fed by a command queue. The caller's
// thread only posts; loads, preparation, queue edits and stops run on the
// worker, one after another, and report to the listener.
class Playback_Engine final : public Playback_Commands {
public:
    Playback_Engine(Playback_Listener& listener, const Settings_Store& settings, Endpoint_Factory endpoints,
        std::ostream& diagnostics);
    // Ends playback and any preparation at once, then the worker.
    ~Playback_Engine() override;

    // Playback_Commands
    void retire_library() override;
    void install_library(std::shared_ptr<const Library> library) override;
    void play_solo(std::vector<std::string> keys) override;
    void play_library_from(std::string key) override;
    void play_queue_position(int position) override;
    void append(std::vector<std::string> keys) override;
    void remove_from_queue(int position) override;
    void clear_queue() override;
    void shuffle_queue() override;
    void save_queue(std::string path) override;
    void load_queue(std::string path) override;
    void play() override;
    void pause() override;
    void previous() override;
    void next() override;
    void seek(float value) override;
    void exclusive_mode_changed() override;
    void dithering_mode_changed() override;
    std::string queue_track_path(int position) const override;
    std::future<void> flush() override;
    // The desktop's outputs: playback plays on the one "Output Device"
    // names, and pauses with "The output device is gone." when it goes
    // while playing. `changed` is also called (on the list's thread) at
    // every change of the list.
    void set_output_devices(std::shared_ptr<Output_Device_List> devices, std::function<void()> changed = {});
    // Where the peaks of long tracks are remembered between plays; set
    // before anything plays.
    void set_peak_memo(std::shared_ptr<Peak_Memo> memo) { playback.set_peak_memo(std::move(memo)); }

    // Stops playback for good and drops the commands not yet run, but
    // finishes the queue saves among them (with the edits before them); the
    // tear-down of the player calls it first.
    void shut_down();
    // True when no command is queued or running.
    bool idle() const { return worker.idle(); }

    Queue& queue() { return play_queue; }
    Playback_Controller& controller() { return playback; }
    Progress_Mailbox& progress_mailbox() { return playback.progress_mailbox(); }
    // The library playback uses; worker side (tests read it once idle).
    const Library* library() const { return current_library.get(); }

private:
    // Worker-side steps.
    void run(std::function<void()> command) { worker.post(std::move(command)); }
    // A command that writes the user's files: shut-down still runs it.
    void run_to_the_end(std::function<void()> command) { worker.post(std::move(command), At_Shut_Down::finish); }
    void forget_library();
    void queue_library_from(const std::string& track_key);
    // Announces the queue and loads the entry at the index. A track that
    // cannot be loaded shows "-" and leaves the edit standing.
    void update_queue_list();
    // A broken file must not end the worker; load_track has shown "-".
    void load_track_for_command(int index);
    void stop_and_restart_from_zero();
    std::vector<const Track*> tracks_for(const std::vector<std::string>& keys) const;

    Playback_Listener& listener;
    std::shared_ptr<const Library> current_library;
    Queue play_queue;
    Playback_Controller playback;
    std::shared_ptr<Output_Device_List> output_devices;
    // Last, so it is set up after what its commands use.
    Command_Worker worker;
};
