#include "playback_controller.h"

#include "audio/alsa_endpoint.h"
#include "audio/stream_title.h"
#include "decoding/track_information.h"
#include "settings/settings_store.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>

namespace {

// The output could not be had, for a reason the user is told.
class Output_Problem : public std::runtime_error {
public:
    explicit Output_Problem(const std::string& reason) : std::runtime_error(reason) {}
};

std::string refusal_text(const std::string& holder)
{
    if (holder.empty())
        return "Exclusive mode: another program holds the sound card and would not release it.";
    return "Exclusive mode: " + holder + " holds the sound card and would not release it.";
}

// Commands wait while a track changes: raised for as long as a load runs,
// lowered however it ends, after everything it tells the listener.
class Track_Change_Notice {
public:
    explicit Track_Change_Notice(Playback_Listener& listener_ref) : listener(listener_ref)
    {
        listener.track_changing(true);
    }
    ~Track_Change_Notice() { listener.track_changing(false); }
    Track_Change_Notice(const Track_Change_Notice&) = delete;
    Track_Change_Notice& operator=(const Track_Change_Notice&) = delete;

private:
    Playback_Listener& listener;
};

} // namespace

Playback_Controller::Playback_Controller(Playback_Listener& listener_ref, Queue& queue_ref,
    const Settings_Store& settings_ref, Endpoint_Factory endpoints, std::ostream& diagnostics)
    : listener(listener_ref)
    , queue(queue_ref)
    , settings(settings_ref)
    , output(std::move(endpoints), diagnostics)
    , decoder(std::make_unique<Decoder>())
    , path_watch([this] { return output.device_path(); }, [this](const std::string& text) { listener.signal_path(text); })
    , reservation("Ormelin 3", 100, [this] {
        const std::lock_guard<std::mutex> lock(claim_mutex);
        if (claim_handler)
            claim_handler();
        else
            reservation.give_back();
    })
{
    // The queue plays on from track to track in one stream where it can.
    render.keep_stream_open = true;
    // A card whose name we hold may still be closing in the server that
    // gave it to us: open it again for a while.
    output.set_busy_wait([this](std::chrono::steady_clock::duration waited) {
        const Stop_Signal* cancel = busy_cancel.load();
        return reservation.holding() && waited < busy_card_wait && cancel
            && !cancel->sleep_for(std::chrono::milliseconds(20));
    });
}

Playback_Controller::~Playback_Controller()
{
    shut_down();
    if (task.valid())
        task.wait();
    prefetch.stop();
    output.set_stop(nullptr);
}

void Playback_Controller::on_card_claimed(std::function<void()> handler)
{
    const std::lock_guard<std::mutex> lock(claim_mutex);
    claim_handler = std::move(handler);
}

bool Playback_Controller::exclusive_setting() const
{
    return settings.read_setting("Exclusive Mode") == "On";
}

void Playback_Controller::exclusive_mode_changed()
{
    output_settings_changed();
    if (!exclusive_setting() && !is_playing())
        reservation.give_back();
}

void Playback_Controller::output_settings_changed()
{
    // Its turn would not take a prefetch made for the old settings. Another
    // mode means another stream, unknown until it opens: nothing to prepare
    // for; another dithering is prepared for at once.
    {
        std::lock_guard lock(prefetch_mutex);
        if (prefetch_basis && prefetch_basis->exclusive != exclusive_setting())
            prefetch_basis.reset();
        else if (prefetch_basis)
            prefetch_basis->dithering_mode = settings.read_setting("Dithering Mode");
    }
    queue_changed();
}

void Playback_Controller::keep_card_for_a_while()
{
    // The device is closed: the card goes back after a while, at once
    // when exclusive mode is off by now.
    reservation.give_back(exclusive_setting() ? card_hold_after_stop : std::chrono::milliseconds(0));
}

void Playback_Controller::shut_down() noexcept
{
    try {
        const std::lock_guard<std::mutex> lock(claim_mutex);
        claim_handler = nullptr;
    } catch (...) {
    }
    ending.raise();
    leave_active(Playback_Phase::pausing);
    stop.raise();
}

bool Playback_Controller::leave_active(Playback_Phase next) noexcept
{
    Playback_Phase current = phase.load();
    while (is_active(current)) {
        if (phase.compare_exchange_weak(current, next))
            return true;
    }
    return false;
}

void Playback_Controller::start_playback(bool restart, int index)
{
    if (queue.size() == 0 || ending.raised())
        return;
    stop_playback();
    if (index >= 0)
        queue.set_index(index);
    render.restart_track = restart;
    // No task runs here, so the stop of the last one can be lowered.
    stop.clear();
    phase = Playback_Phase::loading;
    listener.playing(true);
    // The previous task has ended (stopped above or failed on its own), so
    // replacing its handle does not block.
    task = std::async(std::launch::async, [this] { playback_task(); });
}

void Playback_Controller::stop_playback()
{
    if (!leave_active(Playback_Phase::pausing)) {
        // A task that failed on its own has announced its end already.
        if (task.valid())
            task.wait();
        return;
    }
    // A pass that starts after this still sees the stop and does not play.
    stop.raise();
    prefetch.stop();
    if (task.valid())
        task.wait();
    phase = Playback_Phase::stopped;
    listener.playing(false);
    keep_card_for_a_while();
}

void Playback_Controller::playback_task()
{
    try {
        play_queue_entries();
        end_hold();
    } catch (const Output_Problem& problem) {
        end_hold();
        if (is_playing()) {
            std::cerr << problem.what() << '\n';
            listener.playback_problem(problem.what());
        }
        end_failed_task();
        return;
    } catch (...) {
        end_hold();
        end_failed_task();
        return;
    }
    output.release_stream();
}

void Playback_Controller::play_queue_entries()
{
    int candidate = queue.index();
    while (true) {
        load_track_until(queue.wrap_and_set_index(candidate), stop);
        if (!loaded_prepared.load())
            throw std::runtime_error("Nothing to play.");
        if (!leave_active(Playback_Phase::playing))
            return;
        busy_cancel = &stop;
        output.set_stop(&stop);
        if (!output.streaming())
            apply_output_choice();
        // A card given back while paused is asked for again.
        if (render_exclusive)
            reserve_card(stop);
        match_stream_rate();
        // "Bit-Perfect" may have changed since the track was prepared.
        decide_exact();
        const Pcm_Track track = playing_view();
        prefetch_next();
        // A stream kept open from the last track shows this one's text.
        const auto show_track = [this] {
            if (Endpoint* device = output.endpoint())
                device->rename_stream(stream_title());
            path_watch.follow(source_facts(*decoder), player_steps());
        };
        if (holding_announcements) {
            holding_announcements = false;
            joined_load = false;
            render.continue_dither = true;
            render.on_first_heard = [told = held_announcements.take(), show_track] {
                if (told)
                    told();
                show_track();
            };
        } else {
            show_track();
        }
        try {
            render_track(output, render, track, progress, render_exclusive, stop);
        } catch (...) {
            path_watch.forget();
            throw;
        }
        path_watch.forget();
        if (!leave_active(Playback_Phase::between_tracks))
            return;
        render.restart_track = true;
        candidate = queue.index() + 1;
    }
}

void Playback_Controller::match_stream_rate()
{
    // A stream kept open from the last track plays at the rate it was
    // opened with, which is the rate this track was prepared for.
    if (output.streaming() || stop.raised())
        return;
    // "Bit-Perfect" switched off since the track was prepared: the stream
    // goes back to the server's own rate.
    if (!bit_perfect_setting())
        output.set_shared_rate_wish(0);
    output.open_stream(render_exclusive, decoder->sample_rate());
    const uint32_t rate = output.stream_rate();
    if (rate == decoder->output_rate())
        return;
    // The device moved to another rate since the track was prepared (the
    // default sink changed while paused, say): samples made for the old
    // rate would play at the wrong speed and pitch, so they are made again
    // and the position kept in time.
    const Track_Change_Notice changing(listener);
    const uint32_t old_rate = decoder->output_rate();
    const auto rescale = [&](uint64_t frame) {
        return static_cast<uint64_t>(static_cast<long double>(frame) * rate / old_rate);
    };
    const Track* track = loaded.load();
    if (!track)
        throw std::runtime_error("Nothing to play.");
    decoder->set_cancel_flag(&stop.raised_flag());
    decoder->set_peak_memo(peak_memo.get());
    decoder->set_whole_track_budget(whole_track_budget);
    decoder->open_file(track->path);
    decoder->set_span(track->start_sample, track->end_sample);
    decoder->set_join_plan(join_plan_for(queue_entry_after(1), {}));
    decoder->prepare_conversion(rate, settings.read_setting("Dithering Mode"));
    decoder->decode_track();
    decoder->normalize_track();
    render.position = rescale(render.position.load());
    render.heard_position = rescale(render.heard_position.load());
    loaded_sample_count = static_cast<uint64_t>(decoder->sample_count());
    prepared_seconds = static_cast<double>(decoder->sample_count()) / static_cast<double>(rate);
    decide_exact();
    listener.playing_track_length(prepared_seconds);
    listener.playing_track_information(
        track_information(*decoder, render_exclusive, settings.read_setting("Dithering Mode")));
}

void Playback_Controller::set_output_devices(std::shared_ptr<const Output_Device_List> devices)
{
    output_devices = std::move(devices);
}

void Playback_Controller::apply_output_choice()
{
    Output_Choice choice;
    if (output_devices)
        choice = choose_output(settings.read_setting("Output Device"), output_devices->devices(),
            output_devices->through_pipewire());
    chosen_card = choice.alsa_card;
    output.set_output_target(Output_Target{choice.pipewire_target, choice.alsa_card});
    const std::lock_guard lock(chosen_mutex);
    chosen_in_use = choice.use_default ? std::string() : settings.read_setting("Output Device");
}

bool Playback_Controller::chosen_output_gone() const
{
    std::string chosen;
    {
        const std::lock_guard lock(chosen_mutex);
        chosen = chosen_in_use;
    }
    return !chosen.empty() && output_devices && !output_devices->find(chosen);
}

bool Playback_Controller::gapless_setting() const
{
    return settings.read_setting("Gapless Playback") == "On";
}

Join_Plan Playback_Controller::join_plan_for(const Track* next, const Join_Plan& previous) const
{
    // The decoder takes what its track's place in its file allows: a whole
    // file, an album image's first or last track, or a span covering its
    // file joins the file before or after it. The next file is heard from
    // its start, so only a track that starts its file is one.
    Join_Plan plan;
    if (!gapless_setting())
        return plan;
    if (previous.previous_end.valid) {
        plan.previous_path = previous.previous_path;
        plan.previous_end = previous.previous_end;
    }
    if (next && next->start_sample == 0)
        plan.next_path = next->path;
    return plan;
}

Join_Plan Playback_Controller::playing_join() const
{
    Join_Plan plan;
    plan.previous_path = decoder->path();
    plan.previous_end = decoder->join_point();
    return plan;
}

const Track* Playback_Controller::queue_entry_after(int steps) const
{
    const int size = queue.size();
    return size > 0 ? queue.track_at(wrap_index(queue.index() + steps, size)) : nullptr;
}

bool Playback_Controller::joins_image(const Track& track) const
{
    return track.end_sample != 0 && decoder->span_end() != 0 && decoder->path() == track.path
        && decoder->span_end() == track.start_sample;
}

void Playback_Controller::end_hold()
{
    holding_announcements = false;
    joined_load = false;
    held_announcements.release();
}

bool Playback_Controller::bit_perfect_setting() const
{
    return settings.read_setting("Bit-Perfect") == "On";
}

void Playback_Controller::decide_exact()
{
    const double gain = decoder->normalization_applied() ? decoder->normalization_gain() : 1.0;
    render_exact = bit_perfect_setting() && plays_unchanged(source_facts(*decoder), decoder->output_rate(), gain);
}

Player_Steps Playback_Controller::player_steps() const
{
    Player_Steps steps;
    steps.stream_rate = decoder->output_rate();
    steps.gain = decoder->normalization_applied() ? decoder->normalization_gain() : 1.0;
    steps.exact = render_exact;
    if (!render_exact)
        steps.dithering = settings.read_setting("Dithering Mode");
    return steps;
}

Pcm_Track Playback_Controller::playing_view() const
{
    Pcm_Track track;
    track.feed = decoder->feed();
    if (!track.feed) {
        track.left = decoder->channel_buffer(0).data();
        track.right = decoder->channel_buffer(1).data();
    }
    track.sample_count = static_cast<uint64_t>(decoder->sample_count());
    track.exact = render_exact;
    track.dither_method = render_exact ? dither_none : decoder->dither_method();
    track.song_rate = decoder->sample_rate();
    track.rate = decoder->output_rate();
    return track;
}

void Playback_Controller::prefetch_next()
{
    Prefetch_Request basis;
    basis.exclusive = render_exclusive;
    basis.dithering_mode = settings.read_setting("Dithering Mode");
    basis.rate = decoder->output_rate();
    // Exclusive mode: another source rate may make the rate search pick
    // another stream rate.
    basis.song_rate = render_exclusive ? decoder->sample_rate() : 0;
    basis.peak_memo = peak_memo.get();
    basis.whole_track_budget = whole_track_budget;
    // The playing track, for the next one to join; whether it does is
    // decided when the request is made.
    basis.join = playing_join();
    {
        std::lock_guard lock(prefetch_mutex);
        prefetch_basis = basis;
    }
    queue_changed();
}

void Playback_Controller::queue_changed()
{
    std::optional<Prefetch_Request> request;
    {
        std::lock_guard lock(prefetch_mutex);
        request = prefetch_basis;
    }
    const Track* next = queue_entry_after(1);
    if (!request || !next || !is_playing()) {
        prefetch.keep_only(std::string());
        return;
    }
    request->key = next->key;
    request->path = next->path;
    request->start_sample = next->start_sample;
    request->end_sample = next->end_sample;
    request->join = join_plan_for(queue_entry_after(2), request->join);
    prefetch.start(std::move(*request));
}

void Playback_Controller::end_failed_task()
{
    // A stop that cancelled the preparation is not a failure; the
    // stopping side announces the end. Errors in the task stop playback
    // without a message.
    const bool failed = leave_active(Playback_Phase::stopped);
    output.release_stream();
    {
        std::lock_guard lock(prefetch_mutex);
        prefetch_basis.reset();
    }
    if (failed) {
        listener.playing(false);
        keep_card_for_a_while();
    }
}

void Playback_Controller::show_no_track()
{
    listener.playing_track_text("-");
    listener.playing_indices(-1, -1, -1);
}

void Playback_Controller::set_loaded(const Track* track)
{
    loaded = track;
    announcer().now_playing(track ? std::optional<Now_Playing>(now_playing_of(*track)) : std::nullopt);
}

void Playback_Controller::load_track(int index)
{
    load_track_until(index, ending);
}

void Playback_Controller::load_track_until(int index, const Stop_Signal& cancel)
{
    const Track_Change_Notice changing(listener);
    const Track* track = queue.track_at(index);
    if (track && loaded_prepared.load()) {
        const Track* current = loaded.load();
        if (current && current->key == track->key)
            return;
    }
    // The track that ended plays its last frames in the open stream: a
    // track that follows it without a pause is announced when it is heard.
    joined_load = false;
    holding_announcements = track && output.streaming() && (gapless_setting() || joins_image(*track));
    try {
        set_loaded(track);
        loaded_prepared = false;
        if (track) {
            announcer().playing_track_text("Loading");
            // A different track starts at its beginning, whatever offset a
            // pause left behind for the previous one.
            render.position = 0;
            render.heard_position = 0;
        }
        announcer().playing_track_format("-");
        announcer().playing_track_information("-");
        announcer().signal_path("-");
        announcer().playing_track_image("");
        announcer().playing_track_length(0.0);
        // A value the last pass left must not land after the reset.
        progress.discard();
        announcer().progress(0.0f);
        if (!track) {
            show_no_track();
            return;
        }
        announcer().playing_indices(track->artist->index, track->album->index, track->index);
        announcer().queue_index(index);
        const bool exclusive = settings.read_setting("Exclusive Mode") == "On";
        set_stream_title(track->artist->name + " - " + track->album->title + " - " + track->title);
        if (std::unique_ptr<Decoder> prefetched = pause_before(*track, exclusive, cancel)) {
            // The card may have been promised back for later when the last
            // stream closed; the prefetched track keeps it.
            if (exclusive)
                reserve_card(cancel);
            adopt(std::move(prefetched), exclusive);
        } else {
            prepare_track(*track, exclusive, cancel);
        }
        announcer().playing_track_text(track->artist->name + " - " + track->album->title + " - " + track->title);
        announcer().playing_track_format(track->format + " " + std::to_string(track->sample_rate) + "Hz "
            + std::to_string(track->bit_depth) + "bit");
        announcer().playing_track_information(
            track_information(*decoder, exclusive, settings.read_setting("Dithering Mode")));
        announcer().playing_track_image(track->image);
        announcer().playing_track_length(prepared_seconds);
        loaded_prepared = true;
        announcer().playback_problem("");
        if (!joined_load)
            end_hold();
    } catch (const std::exception& error) {
        end_hold();
        // The scene shows only "-"; why the track failed (a track too long
        // for memory, say) goes to the standard error stream. A load given
        // up for a stop is no failure worth a line.
        if (!cancel.raised())
            std::cerr << error.what() << '\n';
        if (!cancel.raised() && dynamic_cast<const Output_Problem*>(&error))
            announcer().playback_problem(error.what());
        announcer().playing_track_text("-");
        throw std::runtime_error("Failed to load the track.");
    } catch (...) {
        end_hold();
        announcer().playing_track_text("-");
        throw std::runtime_error("Failed to load the track.");
    }
}

std::unique_ptr<Decoder> Playback_Controller::pause_before(const Track& track, bool exclusive, const Stop_Signal& cancel)
{
    std::unique_ptr<Decoder> prefetched;
    // Only the task between two tracks has a stream open: the track that
    // ended plays its last frames in it.
    if (output.streaming()) {
        Prefetch_Request wanted;
        wanted.key = track.key;
        wanted.path = track.path;
        wanted.start_sample = track.start_sample;
        wanted.end_sample = track.end_sample;
        wanted.exclusive = exclusive;
        wanted.dithering_mode = settings.read_setting("Dithering Mode");
        wanted.rate = decoder->output_rate();
        wanted.song_rate = exclusive ? decoder->sample_rate() : 0;
        wanted.join = join_plan_for(queue_entry_after(1), playing_join());
        // Shared and bit-perfect, a track of another rate asks the server
        // for its own rate in a stream of its own.
        const bool wants_own_rate = !exclusive && bit_perfect_setting()
            && static_cast<uint32_t>(track.sample_rate) != output.stream_rate();
        if (exclusive == output.exclusive() && wanted.rate == output.stream_rate() && !wants_own_rate)
            prefetched = prefetch.take(wanted);
        else
            prefetch.stop();
        if (prefetched) {
            // The same stream plays on: the pause is written as silence,
            // except where the tracks join: with "Gapless Playback" on, and
            // between two tracks of an album image, which play on as the
            // image does.
            joined_load = gapless_setting() || joins_image(track);
            const auto pause_frames
                = joined_load ? 0 : static_cast<uint64_t>(load_pause.count()) * output.stream_rate() / 1000;
            if (!render_silence(output, pause_frames, cancel))
                throw std::runtime_error("The load was stopped.");
            return prefetched;
        }
        if (cancel.raised())
            throw std::runtime_error("The load was stopped.");
        finish_stream(output, cancel);
        // Gapless: a track that needs a stream of its own follows as soon
        // as the device allows.
        if (gapless_setting())
            return nullptr;
    }
    if (cancel.sleep_for(load_pause))
        throw std::runtime_error("The load was stopped.");
    return nullptr;
}

void Playback_Controller::adopt(std::unique_ptr<Decoder> prepared, bool exclusive)
{
    render.seek_requested = false;
    render.seek_target = 0;
    render_exclusive = exclusive;
    decoder = std::move(prepared);
    loaded_sample_count = static_cast<uint64_t>(decoder->sample_count());
    prepared_seconds = static_cast<double>(decoder->sample_count()) / static_cast<double>(decoder->output_rate());
    decide_exact();
}

void Playback_Controller::prepare_track(const Track& track, bool exclusive, const Stop_Signal& cancel)
{
    render.seek_requested = false;
    render.seek_target = 0;
    output.release_stream();
    render_exclusive = exclusive;
    decoder->set_cancel_flag(&cancel.raised_flag());
    decoder->set_peak_memo(peak_memo.get());
    decoder->set_whole_track_budget(whole_track_budget);
    decoder->open_file(track.path);
    decoder->set_span(track.start_sample, track.end_sample);
    decoder->set_join_plan(join_plan_for(queue_entry_after(1), {}));
    apply_output_choice();
    if (exclusive)
        reserve_card(cancel);
    else
        reservation.give_back();
    busy_cancel = &cancel;
    output.set_stop(&cancel);
    // Shared and bit-perfect: the sound server is asked to run at the
    // track's own rate; where it will not, the track is resampled to the
    // rate it runs at, as without the setting.
    const Source_Facts source = source_facts(*decoder);
    const bool wish = !exclusive && bit_perfect_setting() && plays_unchanged(source, static_cast<uint32_t>(source.rate), 1.0);
    output.set_shared_rate_wish(wish ? static_cast<uint32_t>(source.rate) : 0);
    open_for_preparation(exclusive, decoder->sample_rate());
    if (wish && output.stream_rate() == static_cast<uint32_t>(source.rate) && !output.graph_follows_wish(cancel)) {
        if (cancel.raised())
            throw std::runtime_error("The load was stopped.");
        output.set_shared_rate_wish(0);
        open_for_preparation(exclusive, decoder->sample_rate());
    }
    decoder->prepare_conversion(output.stream_rate(), settings.read_setting("Dithering Mode"));
    decoder->decode_track();
    decoder->normalize_track();
    loaded_sample_count = static_cast<uint64_t>(decoder->sample_count());
    prepared_seconds = static_cast<double>(decoder->sample_count()) / static_cast<double>(output.stream_rate());
    decide_exact();
    // The render pass opens its stream next, on the same device.
    output.set_aside_stream();
}

void Playback_Controller::reserve_card(const Stop_Signal& cancel)
{
    const auto result = reservation.acquire(chosen_card >= 0 ? chosen_card : static_cast<int>(default_card_number()), cancel);
    switch (result.outcome) {
    case Device_Reservation::Outcome::acquired:
        return;
    case Device_Reservation::Outcome::refused:
        throw Output_Problem(refusal_text(result.holder));
    case Device_Reservation::Outcome::no_answer:
        throw Output_Problem("Exclusive mode: the program holding the sound card did not answer within 5 seconds.");
    case Device_Reservation::Outcome::no_session_bus:
        throw Output_Problem("Exclusive mode: there is no session bus to ask for the sound card.");
    case Device_Reservation::Outcome::cancelled:
        break;
    }
    throw std::runtime_error("The load was stopped.");
}

void Playback_Controller::open_for_preparation(bool exclusive, int song_rate)
{
    try {
        // open_stream opens the endpoint itself.
        output.open_stream(exclusive, song_rate);
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        if (!exclusive)
            throw Output_Problem("The audio device could not be opened: " + message);
        if (message == no_such_card_message)
            throw Output_Problem("Exclusive mode: there is no sound card "
                + (chosen_card >= 0 ? "hw:" + std::to_string(chosen_card) + ",0" : default_hardware_device()) + ".");
        if (message == "The sound card is currently being used in exclusive mode.")
            throw Output_Problem("Exclusive mode: the sound card is still busy; a program that does not share it "
                                 "is using it.");
        throw;
    }
}

void Playback_Controller::step_track(bool forward)
{
    const bool was_playing = is_playing();
    // Stop before moving: a task between two tracks reads the index to
    // find its next entry.
    stop_playback();
    queue.wrap_and_set_index(queue.index() + (forward ? 1 : -1));
    if (was_playing)
        start_playback(true, -1);
    else
        load_track(queue.index());
}

void Playback_Controller::seek(float value)
{
    if (std::isnan(value) || !render.render_running.load())
        return;
    const double fraction = std::clamp(static_cast<double>(value), 0.0, 1.0);
    const auto target = static_cast<uint64_t>(fraction * static_cast<double>(loaded_sample_count.load()));
    render.seek_target = target;
    render.seek_requested = true;
    // The position is the target from now on, so a seek made right after
    // this one counts from it.
    render.heard_position = target;
    progress.publish_progress(static_cast<float>(fraction));
}
