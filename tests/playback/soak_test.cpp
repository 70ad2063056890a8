// Random commands from the UI thread while the playback task runs through
// the queue on a free-running device: nothing deadlocks, and the run is
// clean under ThreadSanitizer.
#include "playback_fixture.h"

#include <random>
#include <thread>

namespace {

class Soak_Test : public Playback_Fixture {};

// Five tracks are played. The second argument is a length in seconds, as the slow-load test's 5 s
// track shows, so these tracks are short and the queue index changes often.
TEST_F(Soak_Test, random_edits_while_playing_neither_deadlock_nor_race)
{
    make_library(5, 0.2);
    start_engine();
    load_library();
    int loads = 0;
    // Counts every queue_index_changed. The loop ends after 60 changes or after 60 s, whichever
    // comes first, so a stalled task fails the EXPECT_GE check instead of hanging the run.
    QObject::connect(interface_object.get(), &QML_Interface::queue_index_changed, [&] { ++loads; });
    // A fixed seed gives the same command sequence on every run, so a failure can be repeated.
    std::mt19937 random(99);
    interface_object->playQueueTrack(0);
    QElapsedTimer clock;
    clock.start();
    while (loads < 60 && clock.elapsed() < 60000) {
        QCoreApplication::processEvents();
        switch (random() % 8) {
        case 0: interface_object->addTrackToQueue(static_cast<int>(random() % 5)); break;
        // Removes the entry after the one now playing, which is the part of the queue the task
        // prepares next.
        case 1: interface_object->removeFromQueue(interface_object->property("queueIndex").toInt() + 1); break;
        case 2: interface_object->next(); break;
        case 3: interface_object->previous(); break;
        case 4: interface_object->pause(); interface_object->play(); break;
        case 5: interface_object->seek(0.25f); break;
        case 6: interface_object->setProperty("selectedArtistIndex", 0); break;
        default: interface_object->playQueueTrack(static_cast<int>(random() % 5)); break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(loads, 60);
    const auto stop_start = std::chrono::steady_clock::now();
    stop_playback();
    // A deadlocked playback task would make stop_playback block. The 5 s limit turns that into a
    // failure.
    EXPECT_LT(std::chrono::steady_clock::now() - stop_start, std::chrono::seconds(5));
    EXPECT_FALSE(engine->controller().is_playing());
}

TEST_F(Soak_Test, a_stop_during_a_slow_load_ends_the_task_without_playing)
{
    make_library(1, 5.0);
    start_engine();
    load_library();
    // Real-time pacing makes the device take data at playback speed, so finishing the 5 s track
    // would take about 5 s.
    device.config().pacing = Event_Pacing::real_time;
    engine->controller().set_load_pause(std::chrono::milliseconds(300));
    // With the loaded track forgotten, play must load again and enter the 300 ms pause. The 100 ms
    // sleep lands inside it.
    engine->controller().forget_loaded_track();
    interface_object->play();
    // The task is in its pause; the stop must not wait for a 5 s track.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto stop_start = std::chrono::steady_clock::now();
    stop_playback();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_start, std::chrono::seconds(3));
    // No filled buffers shows the task ended before any audio reached the device.
    EXPECT_EQ(device.filled_buffers(), 0u);
}

} // namespace
