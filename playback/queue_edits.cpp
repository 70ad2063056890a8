// The queue edits, and what each does to playback. They run on the
// playback worker.
#include "playback_engine.h"

#include "playback/shuffle.h"

void Playback_Engine::append(std::vector<std::string> keys)
{
    run([this, keys = std::move(keys)] {
        const std::vector<const Track*> tracks = tracks_for(keys);
        if (tracks.empty())
            return;
        play_queue.add_all(tracks);
        update_queue_list();
    });
}

void Playback_Engine::play_solo(std::vector<std::string> keys)
{
    run([this, keys = std::move(keys)] {
        const std::vector<const Track*> tracks = tracks_for(keys);
        if (tracks.empty())
            return;
        stop_and_restart_from_zero();
        play_queue.replace(tracks);
        update_queue_list();
        playback.start_playback(true, play_queue.index());
    });
}

void Playback_Engine::play_library_from(std::string key)
{
    run([this, key = std::move(key)] {
        // A key this library lacks leaves the whole library in order.
        queue_library_from(key);
        update_queue_list();
        playback.start_playback(true, play_queue.index());
    });
}

void Playback_Engine::remove_from_queue(int position)
{
    run([this, position] {
        if (position < 0 || position >= play_queue.size())
            return;
        const bool at_or_before_index = play_queue.index() >= position;
        // Stop before the entries move: the task reads the queue to find its
        // next entry.
        if (at_or_before_index) {
            playback.stop_playback();
            playback.render_state().restart_track = true;
        }
        play_queue.remove_at(position);
        if (at_or_before_index && play_queue.index() >= play_queue.size())
            play_queue.set_index(play_queue.size() - 1);
        update_queue_list();
    });
}

void Playback_Engine::clear_queue()
{
    run([this] {
        stop_and_restart_from_zero();
        play_queue.clear();
        update_queue_list();
    });
}

void Playback_Engine::shuffle_queue()
{
    run([this] {
        stop_and_restart_from_zero();
        std::vector<const Track*> entries = play_queue.tracks();
        shuffle_entries(entries, shuffle_engine());
        play_queue.replace(std::move(entries));
        update_queue_list();
    });
}
