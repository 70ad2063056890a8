#include "playback_controller.h"

#include "decoding/track_information.h"
#include "interface/qml_interface.h"

#include <iostream>
#include <stdexcept>
#include <thread>

// The render pass reports progress here; the interface object posts it to
// the UI thread.
class Playback_Controller::Progress_Publisher final : public Progress_Sink {
public:
    explicit Progress_Publisher(QML_Interface& interface_ref) : target(interface_ref) {}
    void publish_progress(float value) override { target.set_progress(value); }

private:
    QML_Interface& target;
};

Playback_Controller::Playback_Controller(QML_Interface& interface_ref, Queue& queue_ref, Endpoint_Factory endpoints,
    std::ostream& diagnostics)
    : interface_object(interface_ref)
    , queue(queue_ref)
    , output(std::move(endpoints), diagnostics)
    , progress(std::make_unique<Progress_Publisher>(interface_ref))
{
}

Playback_Controller::~Playback_Controller()
{
    stop_playback();
    if (task.valid())
        task.wait();
}

void Playback_Controller::publish_playing(bool value)
{
    interface_object.set_playing(value);
}

void Playback_Controller::start_playback(bool restart, int index)
{
    if (queue.size() == 0)
        return;
    stop_playback();
    if (index >= 0)
        queue.set_index(index);
    render.restart_track = restart;
    playing_flag = true;
    publish_playing(true);
    // The previous task has ended (stopped above or failed on its own), so
    // replacing its handle does not block.
    task = std::async(std::launch::async, [this] { playback_task(); });
}

void Playback_Controller::stop_playback()
{
    if (!playing_flag.load())
        return;
    // is_playing goes down before render_running: a pass that raises
    // render_running afterwards still sees the stop and does not play.
    playing_flag = false;
    publish_playing(false);
    render.render_running = false;
    if (task.valid())
        task.wait();
}

void Playback_Controller::playback_task()
{
    int candidate = queue.index();
    try {
        while (true) {
            load_track(queue.wrap_and_set_index(candidate));
            if (!loaded_prepared.load())
                throw std::runtime_error("Nothing to play.");
            Pcm_Track track;
            track.left = decoder.channel_buffer(0).data();
            track.right = decoder.channel_buffer(1).data();
            track.sample_count = static_cast<uint64_t>(decoder.sample_count());
            track.dither_method = decoder.dither_method();
            track.song_rate = decoder.sample_rate();
            render_track(output, render, track, *progress, render_exclusive, playing_flag);
            if (!playing_flag.load())
                return;
            render.restart_track = true;
            candidate = queue.index() + 1;
        }
    } catch (...) {
        // Errors in the task stop playback without a message.
        playing_flag = false;
        publish_playing(false);
        render.render_running = false;
    }
}

void Playback_Controller::show_no_track()
{
    interface_object.set_playing_track_text("-");
    interface_object.set_playing_indices(-1, -1, -1);
}

void Playback_Controller::load_track(int index)
{
    interface_object.track_changing = true;
    const Track* track = queue.track_at(index);
    if (track && loaded_prepared.load()) {
        const Track* current = loaded.load();
        if (current && current->key == track->key) {
            interface_object.track_changing = false;
            return;
        }
    }
    try {
        loaded = track;
        loaded_prepared = false;
        if (track) {
            interface_object.set_playing_track_text("Loading");
            // A different track starts at its beginning, whatever offset a
            // pause left behind for the previous one.
            render.position = 0;
        }
        interface_object.set_playing_track_format("-");
        interface_object.set_playing_track_information("-");
        interface_object.set_playing_track_image("");
        interface_object.set_progress(0.0f);
        if (!track) {
            show_no_track();
            interface_object.track_changing = false;
            return;
        }
        interface_object.set_playing_indices(track->artist->index, track->album->index, track->index);
        interface_object.set_queue_index(index);
        std::this_thread::sleep_for(load_pause);

        const bool exclusive = interface_object.read_setting("Exclusive Mode") == "On";
        prepare_track(*track, exclusive);
        interface_object.set_playing_track_text(track->artist->name + " - " + track->album->title + " - " + track->title);
        interface_object.set_playing_track_format(track->format + " " + std::to_string(track->sample_rate) + "Hz "
            + std::to_string(track->bit_depth) + "bit");
        interface_object.set_playing_track_information(
            track_information(decoder, exclusive, interface_object.read_setting("Dithering Mode")));
        interface_object.set_playing_track_image(track->image);
        loaded_prepared = true;
        interface_object.track_changing = false;
    } catch (const std::exception& error) {
        // The scene shows only "-"; why the track failed (a track too long
        // for memory, say) goes to the standard error stream.
        std::cerr << error.what() << '\n';
        interface_object.set_playing_track_text("-");
        interface_object.track_changing = false;
        throw std::runtime_error("Failed to load the track.");
    } catch (...) {
        interface_object.set_playing_track_text("-");
        interface_object.track_changing = false;
        throw std::runtime_error("Failed to load the track.");
    }
}

void Playback_Controller::prepare_track(const Track& track, bool exclusive)
{
    render.seek_requested = false;
    render.seek_target = 0;
    output.release_stream();
    render_exclusive = exclusive;
    decoder.open_file(track.path);
    output.open_endpoint();
    output.open_stream(exclusive, decoder.sample_rate());
    decoder.prepare_conversion(output.stream_rate(), interface_object.read_setting("Dithering Mode"));
    decoder.decode_track();
    decoder.normalize_track();
    loaded_sample_count = static_cast<uint64_t>(decoder.sample_count());
    output.release_stream();
}

void Playback_Controller::step_track(bool forward)
{
    queue.wrap_and_set_index(queue.index() + (forward ? 1 : -1));
    if (playing_flag.load())
        start_playback(true, -1);
    else
        load_track(queue.index());
}

void Playback_Controller::seek(float value)
{
    if (interface_object.track_changing.load() || !render.render_running.load())
        return;
    render.seek_target = static_cast<uint64_t>(static_cast<double>(value) * static_cast<double>(loaded_sample_count.load()));
    render.seek_requested = true;
}
