#pragma once
#include "interface/engine_commands.h"
#include "interface/folder_opener.h"
#include "library/library.h"
#include "playback/playback_controller.h"
#include "playback/queue.h"

#include <functional>
#include <memory>

class Library_Loader;
class QML_Interface;

// The engine behind the interface object's commands: owns the library, the
// queue and the playback controller, and carries the queue edits and queue
// files. Every command runs on the UI thread.
class Playback_Engine final : public Engine_Commands {
public:
    Playback_Engine(QML_Interface& interface_object, Endpoint_Factory endpoints, std::ostream& diagnostics,
        Folder_Opener& folders);
    ~Playback_Engine() override;

    // Engine_Commands
    void load_library() override;
    void show_library_track_in_explorer(int index) override;
    void show_queue_track_in_explorer(int index) override;
    void play_artist_solo(int index) override;
    void play_album_solo(int index) override;
    void play_track_solo(int index) override;
    void play_library_track(int index) override;
    void play_queue_track(int index) override;
    void add_artist_to_queue(int index) override;
    void add_album_to_queue(int index) override;
    void add_track_to_queue(int index) override;
    void remove_from_queue(int index) override;
    void clear_queue() override;
    void shuffle_queue() override;
    void save_queue(const QString& file) override;
    void load_queue(const QString& file) override;
    void play() override;
    void pause() override;
    void previous() override;
    void next() override;
    void seek(float value) override;

    // Library loading, on the UI thread. Retiring stops playback and drops
    // every reference into the current library; installing replaces it and
    // fills the selection, the lists and the queue from the new one.
    void retire_library();
    void install_library(std::unique_ptr<Library> library);

    void queue_library_from(const std::string& track_key);
    // Announces queueList and loads the entry at the index. A track that
    // cannot be loaded shows "-" and leaves the edit standing.
    void update_queue_list();

    const Library& library() const { return *current_library; }
    Queue& queue() { return play_queue; }
    Playback_Controller& controller() { return playback; }
    Library_Loader& loader() { return *library_loader; }

private:
    // Runs load_track for a command of the UI thread; a broken file must not
    // end the program, so its error stops here (the text already shows "-").
    void load_track_for_command(int index);
    void stop_and_restart_from_zero();
    // The queue becomes what `append` adds; playback starts at its first entry.
    void play_solo(const std::function<void()>& append);
    const Track* library_track(int index) const;
    const Album* album_of_selected_artist(int index) const;
    const Artist* artist_at(int index) const;

    QML_Interface& interface_object;
    Folder_Opener& folders;
    std::unique_ptr<Library> current_library;
    Queue play_queue;
    Playback_Controller playback;
    std::unique_ptr<Library_Loader> library_loader;
};
