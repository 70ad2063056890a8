#include "playback_engine.h"

#include "playback/queue_file.h"

#include <iostream>
#include <stdexcept>

Playback_Engine::Playback_Engine(Playback_Listener& listener_ref, const Settings_Store& settings,
    Endpoint_Factory endpoints, std::ostream& diagnostics)
    : listener(listener_ref)
    , current_library(std::make_shared<Library>())
    , playback(listener_ref, play_queue, settings, std::move(endpoints), diagnostics)
{
    // Another program took the exclusive card: pause as the pause command
    // does (the device closes), then hand the card over.
    playback.on_card_claimed([this] {
        run([this] {
            playback.pause();
            playback.give_back_card();
        });
    });
}

Playback_Engine::~Playback_Engine()
{
    shut_down();
}

void Playback_Engine::set_output_devices(std::shared_ptr<Output_Device_List> devices, std::function<void()> changed)
{
    if (output_devices)
        output_devices->on_change(nullptr);
    output_devices = std::move(devices);
    playback.set_output_devices(output_devices);
    if (!output_devices)
        return;
    output_devices->on_change([this, changed = std::move(changed)] {
        // Not moved to another output: paused, with the reason.
        if (playback.chosen_output_gone()) {
            run([this] {
                if (!playback.is_playing() || !playback.chosen_output_gone())
                    return;
                playback.pause();
                listener.playback_problem("The output device is gone.");
            });
        }
        if (changed)
            changed();
    });
}

void Playback_Engine::shut_down()
{
    if (output_devices)
        output_devices->on_change(nullptr);
    // The stop goes first, so the command in hand (a preparation, say)
    // ends at once instead of holding the worker.
    playback.shut_down();
    worker.shut_down();
    playback.stop_playback();
}

std::future<void> Playback_Engine::flush()
{
    return worker.flush();
}

void Playback_Engine::retire_library()
{
    run([this] { forget_library(); });
}

void Playback_Engine::forget_library()
{
    playback.stop_playback();
    play_queue.clear();
    playback.forget_loaded_track();
    current_library = std::make_shared<Library>();
}

void Playback_Engine::install_library(std::shared_ptr<const Library> library)
{
    run([this, library = std::move(library)] {
        // Anything that reached the old library while the new one was read
        // (a queue file, say) is dropped before the old records go away.
        forget_library();
        current_library = library ? library : std::make_shared<Library>();
        if (current_library->empty())
            return;
        const Album* first_album = current_library->artists().front()->albums.front();
        queue_library_from(first_album->tracks.empty() ? std::string() : first_album->tracks.front()->key);
        update_queue_list();
        load_track_for_command(0);
    });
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
    listener.queue_list(play_queue.tracks());
    playback.queue_changed();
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

std::vector<const Track*> Playback_Engine::tracks_for(const std::vector<std::string>& keys) const
{
    std::vector<const Track*> tracks;
    tracks.reserve(keys.size());
    for (const std::string& key : keys) {
        if (const Track* track = current_library->find_track(key))
            tracks.push_back(track);
    }
    return tracks;
}

void Playback_Engine::save_queue(std::string path)
{
    run_to_the_end([this, path = std::move(path)] {
        std::vector<std::string> keys;
        for (const Track* track : play_queue.tracks())
            keys.push_back(track->key);
        save_queue_file(path, keys);
    });
}

void Playback_Engine::load_queue(std::string path)
{
    run([this, path = std::move(path)] {
        // A file that cannot be read changes nothing: the queue, its index
        // and playback stay as they were.
        const auto lines = load_queue_file(path);
        if (!lines) {
            std::cerr << "Could not open the queue file \"" << queue_file_path(path) << "\".\n";
            return;
        }
        playback.stop_playback();
        playback.render_state().restart_track = true;
        // Lines that name no track of this library are skipped; the rest of
        // the queue is kept.
        play_queue.replace(tracks_for(*lines));
        update_queue_list();
    });
}

void Playback_Engine::play_queue_position(int position)
{
    run([this, position] {
        if (position < 0 || position >= play_queue.size())
            return;
        playback.start_playback(true, position);
    });
}

void Playback_Engine::play()
{
    run([this] { playback.play(); });
}

void Playback_Engine::pause()
{
    run([this] { playback.pause(); });
}

void Playback_Engine::exclusive_mode_changed()
{
    run([this] { playback.exclusive_mode_changed(); });
}

void Playback_Engine::dithering_mode_changed()
{
    run([this] { playback.output_settings_changed(); });
}

void Playback_Engine::previous()
{
    run([this] {
        try {
            playback.step_track(false);
        } catch (const std::runtime_error&) {
        }
    });
}

void Playback_Engine::next()
{
    run([this] {
        try {
            playback.step_track(true);
        } catch (const std::runtime_error&) {
        }
    });
}

void Playback_Engine::seek(float value)
{
    playback.seek(value);
}

std::string Playback_Engine::queue_track_path(int position) const
{
    return play_queue.path_at(position);
}
