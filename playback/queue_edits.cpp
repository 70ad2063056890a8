// The queue edits the scene can make, and what each does to playback.
#include "playback_engine.h"

#include "interface/qml_interface.h"
#include "playback/shuffle.h"

namespace {

std::vector<const Track*> tracks_of(const Album& album)
{
    return {album.tracks.begin(), album.tracks.end()};
}

std::vector<const Track*> tracks_of(const Artist& artist)
{
    std::vector<const Track*> tracks;
    for (const Album* album : artist.albums)
        tracks.insert(tracks.end(), album->tracks.begin(), album->tracks.end());
    return tracks;
}

} // namespace

const Artist* Playback_Engine::artist_at(int index) const
{
    const auto& artists = current_library->artists();
    return static_cast<unsigned>(index) < artists.size() ? artists[static_cast<size_t>(index)] : nullptr;
}

const Album* Playback_Engine::album_of_selected_artist(int index) const
{
    const Artist* artist = interface_object.selected_artist();
    if (!artist || static_cast<unsigned>(index) >= artist->albums.size())
        return nullptr;
    return artist->albums[static_cast<size_t>(index)];
}

const Track* Playback_Engine::library_track(int index) const
{
    const Album* album = interface_object.selected_album();
    if (!album || static_cast<unsigned>(index) >= album->tracks.size())
        return nullptr;
    return album->tracks[static_cast<size_t>(index)];
}

void Playback_Engine::add_artist_to_queue(int index)
{
    if (const Artist* artist = artist_at(index)) {
        play_queue.add_all(tracks_of(*artist));
        update_queue_list();
    }
}

void Playback_Engine::add_album_to_queue(int index)
{
    if (const Album* album = album_of_selected_artist(index)) {
        play_queue.add_all(tracks_of(*album));
        update_queue_list();
    }
}

void Playback_Engine::add_track_to_queue(int index)
{
    if (const Track* track = library_track(index)) {
        play_queue.add(track);
        update_queue_list();
    }
}

void Playback_Engine::play_solo(const std::function<void()>& append)
{
    stop_and_restart_from_zero();
    play_queue.clear();
    append();
    playback.start_playback(true, play_queue.index());
}

void Playback_Engine::play_artist_solo(int index)
{
    if (artist_at(index))
        play_solo([&] { add_artist_to_queue(index); });
}

void Playback_Engine::play_album_solo(int index)
{
    if (album_of_selected_artist(index))
        play_solo([&] { add_album_to_queue(index); });
}

void Playback_Engine::play_track_solo(int index)
{
    if (library_track(index))
        play_solo([&] { add_track_to_queue(index); });
}

void Playback_Engine::play_library_track(int index)
{
    const Track* track = library_track(index);
    if (!track)
        return;
    queue_library_from(track->key);
    update_queue_list();
    playback.start_playback(true, play_queue.index());
}

void Playback_Engine::remove_from_queue(int position)
{
    if (position < 0 || position >= play_queue.size())
        return;
    play_queue.remove_at(position);
    const int index = play_queue.index();
    if (index >= position) {
        if (index >= play_queue.size())
            play_queue.set_index(play_queue.size() - 1);
        playback.stop_playback();
        playback.render_state().restart_track = true;
    }
    update_queue_list();
}

void Playback_Engine::clear_queue()
{
    stop_and_restart_from_zero();
    play_queue.clear();
    update_queue_list();
}

void Playback_Engine::shuffle_queue()
{
    stop_and_restart_from_zero();
    std::vector<const Track*> entries = play_queue.tracks();
    shuffle_entries(entries, shuffle_engine());
    play_queue.replace(std::move(entries));
    update_queue_list();
}
