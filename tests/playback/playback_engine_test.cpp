#include "playback_fixture.h"

#include "library/library.h"
#include "playback/queue_file.h"
#include "playback/shuffle.h"

#include <QSignalSpy>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

namespace {

using test_support::read_file;
using test_support::write_file;

class Engine_Test : public Playback_Fixture {
protected:
    void SetUp() override
    {
        make_library();
        start_engine();
        load_library();
    }
};

TEST_F(Engine_Test, a_load_fills_the_queue_loads_the_first_track_and_plays_nothing)
{
    EXPECT_FALSE(interface_object->property("libraryEmpty").toBool());
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"T1", "T2", "T3", "T4", "T5"}));
    EXPECT_EQ(engine->queue().index(), 0);
    EXPECT_TRUE(interface_object->property("queueList").toString().startsWith("[[1,\"Artist\",\"Album\",\"T1\"]"));
    ASSERT_NE(engine->controller().loaded_track(), nullptr);
    EXPECT_EQ(engine->controller().loaded_track()->title, "T1");
    EXPECT_EQ(text(), "Artist - Album - T1");
    EXPECT_EQ(interface_object->property("playingTrackFormat").toString(), "FLAC 44100Hz 16bit");
    EXPECT_FALSE(interface_object->property("playing").toBool());
}

TEST_F(Engine_Test, play_library_track_rotates_the_library_to_start_at_it)
{
    // Played in real time, so the next entry (prefetched at once) does not
    // take over before the queue is looked at.
    device.config().pacing = Event_Pacing::real_time;
    interface_object->playLibraryTrack(2);
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"T3", "T4", "T5", "T1", "T2"}));
    EXPECT_EQ(engine->queue().index(), 0);
    EXPECT_TRUE(engine->controller().is_playing());
    stop_playback();
}

struct Remove_Case {
    const char* name;
    int queue_size;
    int index;
    int remove;
    std::vector<std::string> expected_titles;
    int expected_index;
    bool stops;
};

TEST_F(Engine_Test, remove_from_queue_keeps_or_moves_the_index_and_stops_when_needed)
{
    const Remove_Case cases[] = {
        {"after the index", 3, 1, 2, {"T1", "T2"}, 1, false},
        {"before the index", 3, 1, 0, {"T2", "T3"}, 1, true},
        {"at the last index", 4, 3, 3, {"T1", "T2", "T3"}, 2, true},
        {"the only entry", 1, 0, 0, {}, -1, true},
        {"out of range", 3, 1, 3, {"T1", "T2", "T3"}, 1, false},
        {"negative", 3, 1, -1, {"T1", "T2", "T3"}, 1, false},
    };
    const Library& library = engine->library();
    const auto& all = library.artists()[0]->albums[0]->tracks;
    // Real-time pacing, so each track plays long enough for the edit to
    // reach it between two track switches (edits during a switch are
    // dropped).
    device.config().pacing = Event_Pacing::real_time;
    for (const auto& c : cases) {
        stop_playback();
        engine->queue().replace({all.begin(), all.begin() + c.queue_size});
        engine->queue().set_index(c.index);
        engine->playback().play_queue_position(c.index);
        settle();
        ASSERT_TRUE(wait_until([&] {
            return engine->controller().render_state().render_running.load() && !interface_object->track_changing.load();
        })) << c.name;
        interface_object->removeFromQueue(c.remove);
        settle();
        EXPECT_EQ(queue_titles(), c.expected_titles) << c.name;
        EXPECT_EQ(engine->queue().index(), c.expected_index) << c.name;
        EXPECT_EQ(engine->controller().is_playing(), !c.stops) << c.name;
    }
    stop_playback();
    // The two removals that name no entry did nothing at all, not even
    // rebuild the list (it still shows the emptied queue).
    EXPECT_EQ(interface_object->property("queueList").toString(), "null");
}

TEST_F(Engine_Test, removing_the_only_entry_shows_no_track)
{
    interface_object->playTrackSolo(0);
    settle();
    stop_playback();
    interface_object->removeFromQueue(0);
    settle();
    EXPECT_EQ(engine->queue().index(), -1);
    EXPECT_EQ(interface_object->property("queueList").toString(), "null");
    EXPECT_EQ(text(), "-");
    EXPECT_EQ(interface_object->property("playingArtistIndex").toInt(), -1);
    EXPECT_EQ(interface_object->property("playingTrackIndex").toInt(), -1);
}

TEST_F(Engine_Test, previous_on_an_empty_queue_clears_the_playing_properties)
{
    interface_object->clearQueue();
    settle();
    interface_object->previous();
    settle();
    EXPECT_EQ(engine->queue().index(), -1);
    EXPECT_EQ(text(), "-");
    EXPECT_EQ(interface_object->property("playingAlbumIndex").toInt(), -1);
}

TEST_F(Engine_Test, next_while_stopped_on_the_last_entry_loads_the_first_without_sound)
{
    engine->queue().set_index(4);
    interface_object->next();
    settle();
    EXPECT_EQ(engine->queue().index(), 0);
    EXPECT_EQ(text(), "Artist - Album - T1");
    EXPECT_FALSE(engine->controller().is_playing());
    // Now at the last entry, loaded.
    interface_object->previous();
    settle();
    EXPECT_EQ(text(), "Artist - Album - T5");
    EXPECT_EQ(interface_object->property("queueIndex").toInt(), 4);
}

TEST_F(Engine_Test, solo_play_and_shuffle_of_one_entry)
{
    interface_object->playAlbumSolo(0);
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"T1", "T2", "T3", "T4", "T5"}));
    EXPECT_TRUE(engine->controller().is_playing());
    // Commands are dropped while the task switches tracks; stop first so
    // the next one is taken.
    stop_playback();
    interface_object->playTrackSolo(3);
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"T4"}));
    EXPECT_TRUE(engine->controller().is_playing());
    stop_playback();
    interface_object->shuffleQueue();
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"T4"}));
    EXPECT_EQ(engine->queue().index(), 0);
    EXPECT_FALSE(engine->controller().is_playing());
}

TEST_F(Engine_Test, appending_twice_gives_two_entries_and_index_words_name_nothing)
{
    interface_object->clearQueue();
    settle();
    // Each append loads the entry at the index; commands given during that
    // switch would be dropped.
    interface_object->addTrackToQueue(1);
    settle();
    interface_object->addTrackToQueue(1);
    settle();
    interface_object->addTrackToQueue(99);
    interface_object->addAlbumToQueue(5);
    interface_object->addArtistToQueue(-1);
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"T2", "T2"}));
    // Appending to an empty queue at index 0 loads the first appended track.
    EXPECT_EQ(text(), "Artist - Album - T2");
}

TEST_F(Engine_Test, explorer_opens_the_folder_of_the_track)
{
    interface_object->track_changing = true; // never dropped
    interface_object->showQueueTrackInExplorer(0);
    interface_object->showLibraryTrackInExplorer(1);
    interface_object->showQueueTrackInExplorer(5);
    interface_object->track_changing = false;
    ASSERT_EQ(folders.opened.size(), 2u);
    EXPECT_EQ(folders.opened[0], folder.file("music/Artist/Album"));
    EXPECT_EQ(folders.opened[1], folder.file("music/Artist/Album"));
}

TEST_F(Engine_Test, queue_files_round_trip_with_crlf_after_every_line)
{
    interface_object->playAlbumSolo(0);
    settle();
    stop_playback();
    const std::string path = folder.file("mine.o3p");
    interface_object->saveQueue(QString::fromStdString(path));
    settle();
    const std::string bytes = read_file(path);
    std::string expected;
    for (const Track* track : engine->queue().tracks())
        expected += track->key + "\r\n";
    EXPECT_EQ(bytes, expected);

    // LF only, a duplicate key, a line naming nothing, no final line end;
    // read through another extension.
    const auto& tracks = engine->library().artists()[0]->albums[0]->tracks;
    write_file(folder.file("other.o3p"), tracks[2]->key + "\n" + tracks[2]->key + "\nNO SUCH TRACK\n\n" + tracks[0]->key);
    engine->queue().set_index(5);
    interface_object->loadQueue(QString::fromStdString(folder.file("other.txt")));
    settle();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"T3", "T3", "T1"}));
    EXPECT_EQ(engine->queue().index(), 5);
    EXPECT_EQ(text(), "-");
    // play wraps the kept index to the first entry.
    interface_object->play();
    EXPECT_TRUE(wait_until([&] { return engine->queue().index() == 0; }));
    stop_playback();
}

TEST_F(Engine_Test, closing_while_a_track_loads_drops_playback_but_finishes_a_queue_save)
{
    // The next track's load holds the worker until the shut-down ends it.
    engine->controller().set_load_pause(std::chrono::hours(1));
    engine->playback().next();
    ASSERT_TRUE(wait_until([&] { return text() == "Loading"; }));
    const std::string path = folder.file("kept.o3p");
    engine->playback().remove_from_queue(0);
    engine->playback().save_queue(path);
    engine->playback().play_queue_position(0);
    engine->shut_down();

    // The save writes the queue as the edit before it left it.
    std::string expected;
    const auto& tracks = engine->library().artists()[0]->albums[0]->tracks;
    for (std::size_t i = 1; i < tracks.size(); ++i)
        expected += tracks[i]->key + "\r\n";
    EXPECT_EQ(read_file(path), expected);
    EXPECT_FALSE(engine->controller().is_playing());
}

TEST_F(Engine_Test, a_missing_queue_file_changes_nothing)
{
    // Paced in real time, so T3 is still playing when the load is tried.
    device.config().pacing = Event_Pacing::real_time;
    engine->queue().set_index(2);
    const QString list = interface_object->property("queueList").toString();
    interface_object->playQueueTrack(2);
    ASSERT_TRUE(wait_until([&] { return text() == "Artist - Album - T3"; }));
    // The texts change before the load ends, and a command that comes
    // while the track still changes is dropped.
    ASSERT_TRUE(wait_until([&] { return !interface_object->track_changing.load(); }));
    ::testing::internal::CaptureStderr();
    interface_object->loadQueue(QString::fromStdString(folder.file("absent.o3p")));
    settle();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(queue_titles(), (std::vector<std::string>{"T1", "T2", "T3", "T4", "T5"}));
    EXPECT_EQ(engine->queue().index(), 2);
    EXPECT_EQ(interface_object->property("queueList").toString(), list);
    EXPECT_TRUE(engine->controller().is_playing());
    EXPECT_EQ(text(), "Artist - Album - T3");
    EXPECT_NE(errors.find("absent.o3p"), std::string::npos) << errors;
    stop_playback();
}

TEST_F(Engine_Test, seek_targets_the_fraction_of_the_loaded_track_only_while_rendering)
{
    Render_State& render = engine->controller().render_state();
    interface_object->seek(0.5f);
    EXPECT_FALSE(render.seek_requested.load());
    render.render_running = true;
    interface_object->seek(0.5f);
    EXPECT_TRUE(render.seek_requested.load());
    // Half of 0.5 s at 44100 Hz.
    EXPECT_EQ(render.seek_target.load(), 11025u);
    // A fraction outside the track is held at its ends; NaN is ignored.
    const std::pair<float, uint64_t> clamped[] = {{-0.01f, 0u}, {-1e30f, 0u}, {1.5f, 22050u}, {1.0f, 22050u}};
    for (const auto& [value, target] : clamped) {
        render.seek_requested = false;
        interface_object->seek(value);
        EXPECT_TRUE(render.seek_requested.load()) << value;
        EXPECT_EQ(render.seek_target.load(), target) << value;
    }
    render.seek_requested = false;
    interface_object->seek(std::nanf(""));
    EXPECT_FALSE(render.seek_requested.load());
    render.render_running = false;
}

TEST_F(Engine_Test, a_broken_file_met_by_the_task_stops_playback_with_a_dash)
{
    write_file(engine->queue().track_at(1)->path, "not audio at all");
    interface_object->playQueueTrack(1);
    settle();
    ASSERT_TRUE(wait_until([&] { return !engine->controller().is_playing(); }));
    EXPECT_TRUE(wait_until([&] { return text() == "-"; }));
    EXPECT_TRUE(wait_until([&] { return !interface_object->property("playing").toBool(); }));
    // The same file met on the UI thread keeps the program running.
    engine->queue().set_index(0);
    interface_object->next();
    settle();
    EXPECT_EQ(text(), "-");
}

TEST_F(Engine_Test, playback_runs_on_past_the_last_entry_from_the_start)
{
    interface_object->clearQueue();
    settle();
    for (int i = 0; i < 3; ++i) {
        interface_object->addTrackToQueue(i);
        settle();
    }
    std::vector<int> indices;
    QObject::connect(interface_object.get(), &QML_Interface::queue_index_changed,
        [&] { indices.push_back(interface_object->property("queueIndex").toInt()); });
    interface_object->playQueueTrack(2);
    ASSERT_TRUE(wait_until([&] { return indices.size() >= 3; }));
    stop_playback();
    EXPECT_EQ(indices[0], 2);
    EXPECT_EQ(indices[1], 0);
    EXPECT_EQ(indices[2], 1);
}

TEST_F(Engine_Test, a_queue_of_one_repeats_without_loading_again)
{
    interface_object->playTrackSolo(0);
    // Every render pass publishes its progress once when it starts.
    QSignalSpy passes(interface_object.get(), &QML_Interface::progress_changed);
    ASSERT_TRUE(wait_until([&] { return passes.count() >= 3; }));
    QSignalSpy texts(interface_object.get(), &QML_Interface::playing_track_text_changed);
    const int passes_before = passes.count();
    ASSERT_TRUE(wait_until([&] { return passes.count() >= passes_before + 5; }));
    stop_playback();
    QCoreApplication::processEvents();
    EXPECT_EQ(texts.count(), 0);
}

TEST_F(Engine_Test, a_new_load_while_playing_stops_playback_first)
{
    interface_object->playLibraryTrack(0);
    settle();
    ASSERT_TRUE(engine->controller().is_playing());
    const auto start = std::chrono::steady_clock::now();
    load_library();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(engine->controller().is_playing());
    EXPECT_FALSE(interface_object->property("playing").toBool());
    EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
    EXPECT_EQ(queue_titles().size(), 5u);
}

// Tracks long enough for the render pass to publish several progress
// values while one plays.
class Long_Track_Engine_Test : public Playback_Fixture {
protected:
    void SetUp() override
    {
        make_library(5, 2.0);
        start_engine();
        load_library();
    }
};

TEST_F(Long_Track_Engine_Test, an_edit_that_stops_playback_leaves_no_stale_progress)
{
    const auto& all = engine->library().artists()[0]->albums[0]->tracks;
    write_file(folder.file("other.o3p"), all[2]->key + "\n" + all[3]->key + "\n");
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const Case cases[] = {
        {"clearQueue", [&] { interface_object->clearQueue(); }},
        {"removeFromQueue at the index", [&] { interface_object->removeFromQueue(engine->queue().index()); }},
        {"shuffleQueue", [&] { interface_object->shuffleQueue(); }},
        {"loadQueue", [&] { interface_object->loadQueue(QString::fromStdString(folder.file("other.o3p"))); }},
    };
    device.config().pacing = Event_Pacing::real_time;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stop_playback();
        // T5 plays; the shuffle is seeded so that another entry comes first.
        engine->queue().replace({all.begin(), all.end()});
        for (uint32_t seed = 1;; ++seed) {
            std::mt19937 trial(seed);
            std::vector<const Track*> order(all.begin(), all.end());
            shuffle_entries(order, trial);
            if (order.front() != all[4]) {
                shuffle_engine().seed(seed);
                break;
            }
        }
        interface_object->playQueueTrack(4);
        settle();
        ASSERT_TRUE(wait_until([&] { return interface_object->property("progress").toFloat() > 0.0f; }));
        // The UI thread is busy for a while, so the render pass's latest
        // progress is still waiting for it when the edit stops playback and
        // the new track's reset is announced.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        c.edit();
        engine->playback().flush().wait();
        // Let the progress collection run a few times.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 4 * QML_Interface::progress_poll_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(engine->controller().is_playing());
        EXPECT_EQ(interface_object->property("progress").toFloat(), 0.0f);
    }
}

TEST(Queue_File, layout_and_read_path_rules)
{
    EXPECT_EQ(format_queue_file({"A", "B\nC", ""}), "A\r\nB\r\nC\r\n\r\n");
    EXPECT_EQ(format_queue_file({}), "");
    EXPECT_EQ(parse_queue_file("A\r\nB\nC\rD\nE"), (std::vector<std::string>{"A", "B", "C\rD", "E"}));
    const std::pair<const char*, const char*> paths[] = {
        {"/q/mine.o3p", "/q/mine.o3p"},
        {"/q/mine", "/q/mine.o3p"},
        {"/q/mine.txt", "/q/mine.o3p"},
        {"/q.d/mine", "/q.d/mine.o3p"},
        {"/q/a.b.c", "/q/a.b.o3p"},
        {"mine.", "mine.o3p"},
    };
    for (const auto& [given, read] : paths)
        EXPECT_EQ(queue_file_path(given), read) << given;
}

} // namespace
