/*
 * Carries out the scene's commands: library positions are resolved into track keys through the
 * browsed library and the interface object's current selection, and those keys go to the playback
 * engine, while queue commands pass their positions straight through. The constructor wires
 * playback to the interface's listener and settings and starts collecting the render pass's
 * progress. Teardown ends the loader before playback, then detaches progress and library from the
 * interface. browse and stop_browsing swap the shared library the scene sees, and an empty Library
 * is used wherever none is given, so browsed_library is never null.
 */
#include "scene_engine.h"

#include "interface/qml_interface.h"

namespace {

// The album's track keys in its own track order; an album without tracks gives an empty list.
std::vector<std::string> keys_of(const Album& album)
{
    std::vector<std::string> keys;
    for (const Track* track : album.tracks)
        keys.push_back(track->key);
    return keys;
}

// Every track key of the artist, album by album in the artist's album order, so an artist played
// or queued keeps each album together.
std::vector<std::string> keys_of(const Artist& artist)
{
    std::vector<std::string> keys;
    for (const Album* album : artist.albums) {
        for (const Track* track : album->tracks)
            keys.push_back(track->key);
    }
    return keys;
}

} // namespace

Scene_Engine::Scene_Engine(QML_Interface& interface_ref, Endpoint_Factory endpoints, std::ostream& diagnostics,
    Folder_Opener& folder_opener)
    : interface_object(interface_ref)
    , folders(folder_opener)
    , browsed_library(std::make_shared<Library>())
    , playback_engine(interface_ref.playback_listener(), interface_ref.settings_store_ref(), std::move(endpoints),
          diagnostics)
    , library_loader(std::make_unique<Library_Loader>(interface_ref, *this))
{
    // The mailbox belongs to playback_engine, so the destructor stops this watch before that
    // member is destroyed.
    interface_object.watch_progress(&playback_engine.progress_mailbox());
}

Scene_Engine::~Scene_Engine()
{
    // Stops the loader and playback first, so nothing is still running when the interface is
    // detached below.
    shut_down();
    interface_object.watch_progress(nullptr);
    interface_object.attach_library(nullptr, nullptr);
}

void Scene_Engine::shut_down()
{
    // The loader may be waiting on playback; end it first.
    library_loader.reset();
    playback_engine.shut_down();
}

void Scene_Engine::load_library()
{
    // After shut_down the loader is gone, and a load request does nothing.
    if (library_loader)
        library_loader->request_load();
}

void Scene_Engine::stop_browsing()
{
    interface_object.attach_library(nullptr, nullptr);
    // Browsing continues on an empty library rather than null, so artist_at and library() stay
    // usable until the next browse.
    browsed_library = std::make_shared<Library>();
}

void Scene_Engine::browse(std::shared_ptr<const Library> library, std::shared_ptr<const Search_Index> index)
{
    browsed_library = library ? std::move(library) : std::make_shared<Library>();
    // The index is built from the library actually browsed, so an empty library still gets one.
    if (!index)
        index = std::make_shared<const Search_Index>(*browsed_library);
    interface_object.attach_library(browsed_library, std::move(index));
    interface_object.set_library_empty(browsed_library->empty());
    // An empty library leaves the selection and list texts as attach_library left them.
    if (browsed_library->empty())
        return;
    // The first artist is selected before the artist list is built.
    interface_object.set_selected_artist_index(0);
    interface_object.build_artist_list();
}

const Artist* Scene_Engine::artist_at(int index) const
{
    const auto& artists = browsed_library->artists();
    // The unsigned cast turns a negative index into a huge value, so with 3 artists both 3 and -1
    // fail the check and give null.
    return static_cast<unsigned>(index) < artists.size() ? artists[static_cast<size_t>(index)] : nullptr;
}

const Album* Scene_Engine::album_of_selected_artist(int index) const
{
    const Artist* artist = interface_object.selected_artist();
    // Album positions count within the currently selected artist, not the whole library; with no
    // artist selected every index gives null.
    if (!artist || static_cast<unsigned>(index) >= artist->albums.size())
        return nullptr;
    return artist->albums[static_cast<size_t>(index)];
}

const Track* Scene_Engine::library_track(int index) const
{
    const Album* album = interface_object.selected_album();
    // Track positions count within the selected album; with no album selected every index gives
    // null.
    if (!album || static_cast<unsigned>(index) >= album->tracks.size())
        return nullptr;
    return album->tracks[static_cast<size_t>(index)];
}

void Scene_Engine::play_artist_solo(int index)
{
    // A position that resolves to nothing is ignored, and playback is not called.
    if (const Artist* artist = artist_at(index))
        playback_engine.play_solo(keys_of(*artist));
}

void Scene_Engine::play_album_solo(int index)
{
    if (const Album* album = album_of_selected_artist(index))
        playback_engine.play_solo(keys_of(*album));
}

void Scene_Engine::play_track_solo(int index)
{
    if (const Track* track = library_track(index))
        playback_engine.play_solo({track->key});
}

void Scene_Engine::play_library_track(int index)
{
    // Only the chosen track's key is passed on.
    if (const Track* track = library_track(index))
        playback_engine.play_library_from(track->key);
}

void Scene_Engine::add_artist_to_queue(int index)
{
    if (const Artist* artist = artist_at(index))
        playback_engine.append(keys_of(*artist));
}

void Scene_Engine::add_album_to_queue(int index)
{
    if (const Album* album = album_of_selected_artist(index))
        playback_engine.append(keys_of(*album));
}

void Scene_Engine::add_track_to_queue(int index)
{
    if (const Track* track = library_track(index))
        playback_engine.append({track->key});
}

// Queue positions are passed on unchecked; playback resolves them against its own queue.
void Scene_Engine::play_queue_track(int index) { playback_engine.play_queue_position(index); }
void Scene_Engine::remove_from_queue(int index) { playback_engine.remove_from_queue(index); }
void Scene_Engine::clear_queue() { playback_engine.clear_queue(); }
void Scene_Engine::shuffle_queue() { playback_engine.shuffle_queue(); }
void Scene_Engine::save_queue(const QString& file) { playback_engine.save_queue(file.toStdString()); }
void Scene_Engine::load_queue(const QString& file) { playback_engine.load_queue(file.toStdString()); }
void Scene_Engine::play() { playback_engine.play(); }
void Scene_Engine::pause() { playback_engine.pause(); }

void Scene_Engine::setting_changed(const QString& name)
{
    // Names are compared exactly; any other setting needs no playback action here.
    if (name == QLatin1String("Exclusive Mode"))
        playback_engine.exclusive_mode_changed();
    else if (name == QLatin1String("Dithering Mode") || name == QLatin1String("Bit-Perfect")
        || name == QLatin1String("Gapless Playback"))
        // Prepares the next track anew for the output settings, whichever changed.
        playback_engine.dithering_mode_changed();
}
void Scene_Engine::previous() { playback_engine.previous(); }
void Scene_Engine::next() { playback_engine.next(); }
void Scene_Engine::seek(float value) { playback_engine.seek(value); }

void Scene_Engine::show_library_track_in_explorer(int index)
{
    if (const Track* track = library_track(index))
        folders.open_folder(containing_folder(track->path));
}

void Scene_Engine::show_queue_track_in_explorer(int index)
{
    // An empty path means playback gave no track for that position, and no folder is opened.
    const std::string path = playback_engine.queue_track_path(index);
    if (!path.empty())
        folders.open_folder(containing_folder(path));
}
