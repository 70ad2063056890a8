#include "playback_engine.h"

#include "interface/library_loading.h"
#include "interface/list_json.h"
#include "interface/qml_interface.h"
#include "playback/queue_file.h"

#include <iostream>
#include <stdexcept>

Playback_Engine::Playback_Engine(QML_Interface& interface_ref, Endpoint_Factory endpoints,
    std::ostream& diagnostics, Folder_Opener& folder_opener)
    : interface_object(interface_ref)
    , folders(folder_opener)
    , current_library(std::make_unique<Library>())
    , playback(interface_ref, play_queue, std::move(endpoints), diagnostics)
    , library_loader(std::make_unique<Library_Loader>(interface_ref, *this))
{
}

Playback_Engine::~Playback_Engine()
{
    // The loader may be waiting on the UI thread's work; end it before the
    // library and the queue go away.
    library_loader.reset();
    playback.stop_playback();
    interface_object.attach_library(nullptr);
}

void Playback_Engine::load_library()
{
    library_loader->request_load();
}

void Playback_Engine::retire_library()
{
    playback.stop_playback();
    play_queue.clear();
    interface_object.attach_library(nullptr);
    playback.forget_loaded_track();
}

void Playback_Engine::install_library(std::unique_ptr<Library> library)
{
    // Anything that reached the old library while the new one was read
    // (a queue file, say) is dropped before the old records go away.
    retire_library();
    current_library = std::move(library);
    interface_object.attach_library(current_library.get());
    interface_object.set_library_empty(current_library->empty());
    if (current_library->empty())
        return;
    interface_object.set_selected_artist_index(0);
    interface_object.build_artist_list();
    const Album* first_album = interface_object.selected_album();
    queue_library_from(first_album && !first_album->tracks.empty() ? first_album->tracks.front()->key : std::string());
    update_queue_list();
    load_track_for_command(0);
}

void Playback_Engine::load_track_for_command(int index)
{
    try {
        playback.load_track(index);
    } catch (const std::runtime_error&) {
        // load_track has already shown "-" for the track.
    }
}

void Playback_Engine::update_queue_list()
{
    interface_object.set_queue_list(QString::fromStdString(queue_list_json(play_queue.tracks())));
    // While the task plays, it loads every entry itself; loading here too
    // would prepare the playing decoder from two threads.
    if (!playback.is_playing())
        load_track_for_command(play_queue.index());
}

void Playback_Engine::queue_library_from(const std::string& track_key)
{
    stop_and_restart_from_zero();
    std::vector<const Track*> before;
    std::vector<const Track*> from;
    for (const Artist* artist : current_library->artists()) {
        for (const Album* album : artist->albums) {
            for (const Track* track : album->tracks) {
                if (from.empty() && track->key != track_key)
                    before.push_back(track);
                else
                    from.push_back(track);
            }
        }
    }
    from.insert(from.end(), before.begin(), before.end());
    play_queue.replace(std::move(from));
}

void Playback_Engine::stop_and_restart_from_zero()
{
    playback.stop_playback();
    playback.render_state().restart_track = true;
    play_queue.set_index(0);
}

void Playback_Engine::save_queue(const QString& file)
{
    std::vector<std::string> keys;
    for (const Track* track : play_queue.tracks())
        keys.push_back(track->key);
    save_queue_file(file.toStdString(), keys);
}

void Playback_Engine::load_queue(const QString& file)
{
    // A file that cannot be read changes nothing: the queue, its index and
    // playback stay as they were.
    const auto lines = load_queue_file(file.toStdString());
    if (!lines) {
        std::cerr << "Could not open the queue file \"" << queue_file_path(file.toStdString()) << "\".\n";
        return;
    }
    playback.stop_playback();
    playback.render_state().restart_track = true;
    // Lines that name no track of this library are skipped; the rest of the
    // queue is kept.
    std::vector<const Track*> entries;
    for (const std::string& key : *lines) {
        if (const Track* track = current_library->find_track(key))
            entries.push_back(track);
    }
    play_queue.replace(std::move(entries));
    update_queue_list();
}

void Playback_Engine::play_queue_track(int index)
{
    if (index < 0 || index >= play_queue.size())
        return;
    playback.start_playback(true, index);
}

void Playback_Engine::play()
{
    playback.play();
}

void Playback_Engine::pause()
{
    playback.pause();
}

void Playback_Engine::previous()
{
    try {
        playback.step_track(false);
    } catch (const std::runtime_error&) {
    }
}

void Playback_Engine::next()
{
    try {
        playback.step_track(true);
    } catch (const std::runtime_error&) {
    }
}

void Playback_Engine::seek(float value)
{
    playback.seek(value);
}

void Playback_Engine::show_library_track_in_explorer(int index)
{
    if (const Track* track = library_track(index))
        folders.open_folder(containing_folder(track->path));
}

void Playback_Engine::show_queue_track_in_explorer(int index)
{
    if (const Track* track = play_queue.track_at(index))
        folders.open_folder(containing_folder(track->path));
}
