// Playback on its own, without the interface object: a listener records
// what it reports, a simulated device takes the audio.
#include "audio/forwarding_endpoint.h"
#include "audio/output_devices.h"
#include "audio/simulated_endpoint.h"
#include "audio/stop_signal.h"
#include "library/library.h"
#include "playback/playback_engine.h"
#include "settings/settings_store.h"
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Every report as one line ("text Loading", "queue_index 2", ...), in the
// order the reports were made.
class Recording_Listener final : public Playback_Listener {
public:
    void track_changing(bool value) override { note("track_changing " + std::to_string(value)); }
    void playing(bool value) override { note("playing " + std::to_string(value)); }
    void progress(float value) override { note("progress " + std::to_string(value)); }
    void playing_track_text(const std::string& utf8) override { note("text " + utf8); }
    void playing_track_format(const std::string& utf8) override { note("format " + utf8); }
    void playing_track_information(const std::string& utf8) override { note(utf8 == "-" ? "information -" : "information"); }
    void playing_track_image(const std::string& utf8) override { note("image " + utf8); }
    void playing_track_length(double seconds) override { note("length " + std::to_string(seconds)); }
    void playing_indices(int artist, int album, int track) override
    {
        note("indices " + std::to_string(artist) + " " + std::to_string(album) + " " + std::to_string(track));
    }
    void queue_index(int value) override { note("queue_index " + std::to_string(value)); }
    void now_playing(const std::optional<Now_Playing>& facts) override
    {
        note("now_playing " + (facts ? facts->title : std::string("-")));
    }
    void queue_list(const std::vector<const Track*>& entries) override
    {
        note("queue_list " + std::to_string(entries.size()));
    }
    void playback_problem(const std::string& utf8) override
    {
        if (!utf8.empty())
            note("problem " + utf8);
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex);
        return recorded;
    }
    bool heard(const std::string& line) const
    {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    void forget()
    {
        std::lock_guard lock(mutex);
        recorded.clear();
    }

private:
    void note(std::string line)
    {
        std::lock_guard lock(mutex);
        recorded.push_back(std::move(line));
    }
    mutable std::mutex mutex;
    std::vector<std::string> recorded;
};

template <typename Predicate>
bool wait_for(Predicate done, int timeout_ms = 20000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class Controller_Test : public ::testing::Test {
protected:
    // `tracks` tracks "T1".. of one album, `seconds` long each.
    void make_library(int tracks, double seconds)
    {
        for (int i = 1; i <= tracks; ++i) {
            test_support::Audio_Spec spec;
            spec.seconds = seconds;
            spec.channels = 1;
            spec.sample_format = "s16";
            spec.tags = {{"ARTIST", "Artist"}, {"ALBUM", "Album"}, {"TITLE", "T" + std::to_string(i)},
                {"TRACK", std::to_string(i)}};
            test_support::make_audio_file(folder.file("music/" + std::to_string(i) + ".flac"), spec);
        }
        auto built = std::make_shared<Library>();
        built->load_library(folder.file("music") + "/", "Removed");
        library = built;
    }

    Controller_Test()
    {
        // Defaults only: the temporary working folder has no settings file.
        settings.load_settings();
        device.config().engine_rate = 44100;
        device.config().record = false;
    }

    void start(Endpoint_Factory endpoints = {})
    {
        engine = std::make_unique<Playback_Engine>(listener, settings, endpoints ? endpoints : device.factory(),
            diagnostics);
        engine->controller().set_load_pause(std::chrono::milliseconds(0));
        engine->controller().render_state().realtime_priority = false;
        engine->install_library(library);
        settle();
    }

    void settle() { engine->flush().wait(); }

    void TearDown() override { engine.reset(); }

    test_support::Temp_Folder folder;
    test_support::Working_Directory cwd{folder.path()};
    Recording_Listener listener;
    Settings_Store settings;
    Simulated_Device device;
    std::ostringstream diagnostics;
    std::shared_ptr<const Library> library;
    std::unique_ptr<Playback_Engine> engine;
};

TEST_F(Controller_Test, the_listener_hears_each_load_in_the_order_it_was_made)
{
    make_library(2, 0.2);
    start();
    // The facts of the loaded track go out before any text that shows it.
    const std::vector<std::string> first_load = {"now_playing -", "queue_list 2", "track_changing 1",
        "now_playing T1", "text Loading", "format -", "information -", "image ", "length 0.000000",
        "progress 0.000000", "indices 0 0 0", "queue_index 0", "text Artist - Album - T1",
        "format FLAC 44100Hz 16bit", "information", "image ", "length 0.200000", "track_changing 0",
        // The second load of the same entry changes nothing.
        "track_changing 1", "track_changing 0"};
    EXPECT_EQ(listener.lines(), first_load);

    listener.forget();
    engine->next();
    settle();
    const std::vector<std::string> step = {"track_changing 1", "now_playing T2", "text Loading", "format -",
        "information -", "image ", "length 0.000000", "progress 0.000000", "indices 0 0 1", "queue_index 1",
        "text Artist - Album - T2", "format FLAC 44100Hz 16bit", "information", "image ", "length 0.200000",
        "track_changing 0"};
    EXPECT_EQ(listener.lines(), step);
}

// The device holds the last period of the first track until the queue
// index moves (or a stop comes): the playback task is at the end of a track,
// about to move to the next entry, exactly when `next` runs.
class Holding_Endpoint final : public Forwarding_Endpoint {
public:
    Holding_Endpoint(std::unique_ptr<Endpoint> wrapped, uint64_t track_frames, std::function<int()> queue_index,
        std::atomic<int>& held_count, std::atomic<bool>& moved_under_task)
        : Forwarding_Endpoint(std::move(wrapped)), frames_to_end(track_frames), index_now(std::move(queue_index))
        , holds(held_count), moved(moved_under_task) {}
    void wait_event(const Stop_Signal& stop) override
    {
        last_stop = &stop;
        Forwarding_Endpoint::wait_event(stop);
    }
    bool release_buffer(uint32_t frames, bool silent) override
    {
        if (!silent && frames_to_end > 0) {
            frames_to_end -= std::min<uint64_t>(frames_to_end, frames);
            if (frames_to_end == 0 && last_stop)
                hold(*last_stop);
        }
        return Forwarding_Endpoint::release_buffer(frames, silent);
    }

private:
    void hold(const Stop_Signal& stop)
    {
        if (holds.fetch_add(1) != 0)
            return;
        // Spins rather than sleeps, so the task moves on the moment the
        // index changes, as a real task between two tracks would.
        const int index = index_now();
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!stop.raised() && index_now() == index && Clock::now() < deadline)
            std::this_thread::yield();
        // The task has not yet read the index for its next entry.
        moved = index_now() != index;
    }

    uint64_t frames_to_end;
    const Stop_Signal* last_stop = nullptr;
    std::function<int()> index_now;
    std::atomic<int>& holds;
    std::atomic<bool>& moved;
};

TEST_F(Controller_Test, next_while_the_task_is_between_two_tracks_skips_none)
{
    make_library(5, 0.2);
    std::atomic<int> holds{0};
    std::atomic<bool> moved_under_task{false};
    Playback_Engine* engine_in_use = nullptr;
    start([&] {
        return std::make_unique<Holding_Endpoint>(device.open(), static_cast<uint64_t>(0.2 * 44100),
            [&] { return engine_in_use->queue().index(); }, holds, moved_under_task);
    });
    engine_in_use = engine.get();
    engine->play_queue_position(0);
    ASSERT_TRUE(wait_for([&] { return holds.load() > 0; }));
    listener.forget();
    engine->next();
    settle();
    ASSERT_TRUE(wait_for([&] { return listener.heard("track_changing 0"); }));
    engine->pause();
    settle();
    std::string first_index;
    for (const std::string& line : listener.lines()) {
        if (line.rfind("queue_index", 0) == 0) {
            first_index = line;
            break;
        }
    }
    EXPECT_EQ(first_index, "queue_index 1");
    // The index moved only once the task had stopped: a task between two
    // tracks would otherwise advance from the moved index.
    EXPECT_FALSE(moved_under_task.load());
}

struct Slow_Load_Case {
    const char* name;
    double seconds;
    int pause_ms;
};

TEST_F(Controller_Test, a_stop_during_a_long_preparation_ends_it_at_once)
{
    // A long pause before preparing, and a long decode (five minutes of
    // audio resampled to 48000 Hz).
    const Slow_Load_Case cases[] = {{"pause", 0.5, 5000}, {"decode", 300.0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        std::filesystem::remove_all(folder.path() / "music");
        make_library(1, c.seconds);
        device.config().engine_rate = 48000;
        start();
        engine->controller().set_load_pause(std::chrono::milliseconds(c.pause_ms));
        engine->controller().forget_loaded_track();
        listener.forget();
        engine->play();
        ASSERT_TRUE(wait_for([&] { return listener.heard("text Loading"); }));
        const auto stop_start = Clock::now();
        engine->pause();
        settle();
        const auto stop_time = Clock::now() - stop_start;
        // The load was given up: no texts of the track, nothing played.
        EXPECT_EQ(listener.lines().back(), "playing 0");
        EXPECT_TRUE(listener.heard("text -"));
        EXPECT_FALSE(listener.heard("text Artist - Album - T1"));
        EXPECT_EQ(device.filled_buffers(), 0u);
        // Far below the five seconds of the pause that was cut short.
        EXPECT_LT(stop_time, std::chrono::seconds(4));
    }
}

TEST_F(Controller_Test, pause_drops_the_period_in_flight_and_writes_nothing_more)
{
    make_library(1, 5.0);
    device.config().pacing = Event_Pacing::real_time;
    start();
    engine->play();
    // The opening silence and a first period are in the device.
    ASSERT_TRUE(wait_for([&] { return device.frames_handed_over() > 22050; }));
    engine->pause();
    settle();
    EXPECT_FALSE(engine->controller().is_playing());
    EXPECT_EQ(device.drops(), 1u);
    EXPECT_EQ(device.buffers_after_drop(), 0u);
    EXPECT_LT(engine->controller().render_state().position.load(), 5u * 44100u);
}

// Notes each buffer handed over (silent or not, and its frames) and each
// start and drain, in order, across every endpoint opened.
struct Stream_Log {
    std::mutex mutex;
    std::vector<std::pair<char, uint64_t>> events;

    void note(char kind, uint64_t frames)
    {
        std::lock_guard lock(mutex);
        // Runs of the same kind of buffer count as one.
        if (!events.empty() && events.back().first == kind && (kind == 'S' || kind == 'F'))
            events.back().second += frames;
        else
            events.emplace_back(kind, frames);
    }
    std::vector<std::pair<char, uint64_t>> copy()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

class Logging_Endpoint final : public Forwarding_Endpoint {
public:
    Logging_Endpoint(std::unique_ptr<Endpoint> wrapped, Stream_Log& target) : Forwarding_Endpoint(std::move(wrapped)), log(target) {}
    bool release_buffer(uint32_t frames, bool silent) override
    {
        log.note(silent ? 'S' : 'F', frames);
        return Forwarding_Endpoint::release_buffer(frames, silent);
    }
    bool start() override
    {
        log.note('>', 0);
        return Forwarding_Endpoint::start();
    }
    void drain(const Stop_Signal& stop) override
    {
        log.note('D', 0);
        Forwarding_Endpoint::drain(stop);
    }

private:
    Stream_Log& log;
};

TEST_F(Controller_Test, a_track_change_keeps_the_stream_and_writes_exactly_the_pause_as_silence)
{
    make_library(3, 0.3);
    Stream_Log log;
    start([&] { return std::make_unique<Logging_Endpoint>(device.open(), log); });
    engine->controller().set_load_pause(std::chrono::milliseconds(200));
    engine->play_queue_position(0);
    // Three track changes in one stream.
    ASSERT_TRUE(wait_for([&] {
        const auto events = log.copy();
        return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.first == 'F'; }) >= 4;
    }));
    engine->pause();
    settle();
    const uint64_t track = static_cast<uint64_t>(0.3 * 44100);
    const uint64_t pause = 200 * 44100 / 1000;
    const uint64_t period = 882;
    auto events = log.copy();
    // The first open learns the rate while preparing the first track; the
    // second plays: one period of silence, then tracks and pauses only.
    ASSERT_GE(events.size(), 10u);
    const std::vector<std::pair<char, uint64_t>> expected = {{'S', period}, {'>', 0}, {'S', period}, {'>', 0},
        {'F', track}, {'S', pause}, {'F', track}, {'S', pause}, {'F', track}, {'S', pause}};
    using Events = std::vector<std::pair<char, uint64_t>>;
    EXPECT_EQ(Events(events.begin(), events.begin() + 10), expected);
    // Never drained, never reopened between the tracks.
    std::string kinds;
    for (const auto& event : events)
        kinds += event.first;
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.first == '>' || e.first == 'D'; }), 2)
        << kinds;
}

TEST_F(Controller_Test, seek_shows_its_target_at_once_so_a_second_seek_counts_from_it)
{
    make_library(1, 4.0);
    device.config().pacing = Event_Pacing::real_time;
    device.config().record = true;
    start();
    engine->play();
    Render_State& render = engine->controller().render_state();
    ASSERT_TRUE(wait_for([&] { return render.render_running.load() && device.frames_handed_over() > 44100 / 10; }));
    const uint64_t frames = 4 * 44100;
    engine->seek(0.5f);
    // Reported at once, before the render loop has taken the seek.
    EXPECT_EQ(render.heard_position.load(), frames / 2);
    const float shown = engine->progress_mailbox().take().value_or(-1.0f);
    EXPECT_FLOAT_EQ(shown, 0.5f);
    // A relative seek of +0.25 made right after lands at 0.75.
    engine->seek(shown + 0.25f);
    ASSERT_TRUE(wait_for([&] { return !render.seek_requested.load(); }));
    ASSERT_TRUE(wait_for([&] { return device.flushes() >= 1; }));
    // The loop took the second target and dropped what the device held;
    // the heard position is at or past it, not back before it.
    EXPECT_GE(render.heard_position.load(), frames * 3 / 4);
    EXPECT_LT(render.heard_position.load(), frames);
    engine->pause();
    settle();
}

struct Prefetch_Change {
    const char* name;
    std::function<void(Playback_Engine&, const std::string& folder)> apply;
    // The entry prefetched afterwards (by queue position); -1 for none.
    int next_position;
};

TEST_F(Controller_Test, a_prefetch_that_no_longer_plays_next_is_discarded)
{
    make_library(3, 3.0);
    device.config().pacing = Event_Pacing::real_time;
    const Prefetch_Change changes[] = {
        // T2 leaves the queue while T1 plays: T3 plays next.
        {"queue edit", [](Playback_Engine& e, const std::string&) { e.remove_from_queue(1); }, 1},
        {"pause", [](Playback_Engine& e, const std::string&) { e.pause(); }, -1},
        {"shuffle", [](Playback_Engine& e, const std::string&) { e.shuffle_queue(); }, -1},
        {"queue load", [](Playback_Engine& e, const std::string& f) { e.load_queue(f + "/missing-lines.o3p"); }, -1},
        {"library reload", [](Playback_Engine& e, const std::string&) { e.retire_library(); }, -1},
    };
    for (const Prefetch_Change& change : changes) {
        SCOPED_TRACE(change.name);
        engine.reset();
        start();
        test_support::write_file(folder.file("missing-lines.o3p"), "nothing\r\n");
        engine->play_queue_position(0);
        const std::string second = engine->queue().track_at(1)->key;
        Prefetch& prefetch = engine->controller().prefetcher();
        ASSERT_TRUE(wait_for([&] { return prefetch.held_key() == second; }));
        change.apply(*engine, folder.path().string());
        settle();
        if (change.next_position < 0) {
            EXPECT_EQ(prefetch.held_key(), "");
        } else {
            const std::string next = engine->queue().track_at(change.next_position)->key;
            EXPECT_NE(next, second);
            EXPECT_NE(prefetch.held_key(), second);
            EXPECT_TRUE(wait_for([&] { return prefetch.held_key() == next; }));
        }
        engine->pause();
        settle();
    }
}

TEST_F(Controller_Test, a_prefetch_made_for_the_old_output_settings_is_replaced_or_dropped)
{
    make_library(3, 3.0);
    device.config().pacing = Event_Pacing::real_time;
    start();
    engine->play_queue_position(0);
    const std::string second = engine->queue().track_at(1)->key;
    Prefetch& prefetch = engine->controller().prefetcher();
    ASSERT_TRUE(wait_for([&] { return prefetch.held_request().dithering_mode == "Shibata"; }));

    // Another dithering: the same entry, prepared again with it.
    ASSERT_TRUE(settings.store_setting("Dithering Mode", "Triangular"));
    engine->dithering_mode_changed();
    settle();
    EXPECT_TRUE(wait_for([&] {
        const Prefetch_Request held = prefetch.held_request();
        return held.key == second && held.dithering_mode == "Triangular";
    }));

    // Exclusive mode opens another stream: nothing is prepared for it yet.
    ASSERT_TRUE(settings.store_setting("Exclusive Mode", "On"));
    engine->exclusive_mode_changed();
    settle();
    EXPECT_EQ(prefetch.held_key(), "");
    engine->pause();
    settle();
}

} // namespace

namespace {

// Rising zero crossings a second of the left channel in a recording of
// 24-bit frames, over `seconds` from the first frame that is not silent.
double left_frequency(const std::vector<uint8_t>& bytes, uint32_t rate, double seconds)
{
    const std::size_t stride = 6;
    auto left = [&](std::size_t frame) {
        const uint8_t* at = bytes.data() + frame * stride;
        const auto raw = static_cast<uint32_t>(at[0] | (at[1] << 8) | (at[2] << 16));
        return static_cast<int32_t>(raw << 8) >> 8;
    };
    const std::size_t frames = bytes.size() / stride;
    std::size_t first = 0;
    while (first < frames && left(first) == 0)
        ++first;
    const auto window = static_cast<std::size_t>(seconds * rate);
    if (first + window > frames)
        return 0.0;
    // A crossing counts from well below zero to well above it, so the
    // dither's noise around zero adds none.
    const int32_t margin = 1 << 16;
    int crossings = 0;
    bool below = false;
    for (std::size_t i = first; i < first + window; ++i) {
        if (left(i) < -margin)
            below = true;
        else if (left(i) > margin && below) {
            below = false;
            ++crossings;
        }
    }
    return crossings / seconds;
}

TEST_F(Controller_Test, a_track_prepared_for_one_rate_plays_at_its_pitch_when_the_device_moved_to_another)
{
    make_library(1, 2.0);
    device.config().engine_rate = 48000;
    device.config().accepted_formats = {{44100, 24}, {48000, 24}};
    device.config().record = true;
    // Loaded, and so converted, while the device runs at 48000 Hz.
    start();
    ASSERT_TRUE(listener.heard("text Artist - Album - T1"));
    // The default device changes to 44100 Hz while paused.
    device.config().engine_rate = 44100;
    device.clear_written();
    const uint64_t before = device.frames_handed_over();
    engine->play();
    ASSERT_TRUE(wait_for([&] { return device.frames_handed_over() - before > 3 * 44100 / 2; }));
    engine->pause();
    settle();
    // The 440 Hz tone sounds at 440 Hz, not 404 Hz.
    EXPECT_NEAR(left_frequency(device.written(), 44100, 1.0), 440.0, 3.0);
}

// Notes the card each stream was told to play on.
class Target_Noting_Endpoint final : public Forwarding_Endpoint {
public:
    Target_Noting_Endpoint(std::unique_ptr<Endpoint> wrapped, std::atomic<int>& card)
        : Forwarding_Endpoint(std::move(wrapped)), noted(card) {}
    void set_output_target(const Output_Target& target) override { noted = target.alsa_card; }

private:
    std::atomic<int>& noted;
};

TEST_F(Controller_Test, the_chosen_output_going_away_pauses_with_the_reason_and_the_default_plays_next)
{
    make_library(2, 5.0);
    device.config().pacing = Event_Pacing::real_time;
    std::atomic<int> card{-2};
    start([&] { return std::make_unique<Target_Noting_Endpoint>(device.open(), card); });
    std::mutex cards_mutex;
    std::vector<Output_Device> cards = {{"PCH", "Built-in Audio", 0}, {"DAC", "USB DAC", 1}};
    auto devices = std::make_shared<Output_Device_List>([&] {
        std::lock_guard lock(cards_mutex);
        return cards;
    });
    engine->set_output_devices(devices);
    ASSERT_TRUE(settings.store_setting("Output Device", "DAC"));
    engine->play_queue_position(0);
    ASSERT_TRUE(wait_for([&] { return engine->controller().render_state().render_running.load(); }));
    EXPECT_EQ(card.load(), 1);

    // The DAC is unplugged while it plays: paused, not moved elsewhere.
    {
        std::lock_guard lock(cards_mutex);
        cards.pop_back();
    }
    ASSERT_TRUE(wait_for([&] { return listener.heard("problem The output device is gone."); }));
    EXPECT_FALSE(engine->controller().is_playing());
    // Played again, the default output plays; the choice is kept.
    engine->play();
    ASSERT_TRUE(wait_for([&] { return engine->controller().render_state().render_running.load(); }));
    EXPECT_EQ(card.load(), -1);
    EXPECT_EQ(settings.read_setting("Output Device"), "DAC");
    engine->pause();
    settle();
    engine->set_output_devices(nullptr);
}

} // namespace
