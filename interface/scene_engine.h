#pragma once
#include "interface/engine_commands.h"
#include "interface/folder_opener.h"
#include "interface/library_loading.h"
#include "library/library.h"
#include "library/search_index.h"
#include "playback/playback_engine.h"

#include <iosfwd>
#include <memory>

class QML_Interface;

// The engine behind the interface object's commands. It turns the scene's
// list positions into track keys for playback, opens folders, and owns the
// library loading flow and the library the scene browses. Every command
// runs on the UI thread and only hands work over: playback runs it on its
// own worker.
class Scene_Engine final : public Engine_Commands {
public:
    Scene_Engine(QML_Interface& interface_object, Endpoint_Factory endpoints, std::ostream& diagnostics,
        Folder_Opener& folders);
    ~Scene_Engine() override;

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
    void setting_changed(const QString& name) override;
    void previous() override;
    void next() override;
    void seek(float value) override;

    // UI thread, for the loading flow: stop browsing the old library, then
    // browse the new one (selection, lists, `libraryEmpty`), searching it
    // through `index` (built here when none is given).
    void stop_browsing();
    void browse(std::shared_ptr<const Library> library, std::shared_ptr<const Search_Index> index = nullptr);

    // Ends the loading flow and playback; the tear-down calls it first.
    void shut_down();

    const Library& library() const { return *browsed_library; }
    Playback_Engine& playback() { return playback_engine; }
    Queue& queue() { return playback_engine.queue(); }
    Playback_Controller& controller() { return playback_engine.controller(); }
    Library_Loader& loader() { return *library_loader; }

private:
    const Track* library_track(int index) const;
    const Album* album_of_selected_artist(int index) const;
    const Artist* artist_at(int index) const;

    QML_Interface& interface_object;
    Folder_Opener& folders;
    std::shared_ptr<const Library> browsed_library;
    Playback_Engine playback_engine;
    std::unique_ptr<Library_Loader> library_loader;
};
