// A track too long for the memory the player may use fails alone: the
// running player meets it in the queue and goes on as with any failed track.
#include "playback_fixture.h"

#include "decoding/memory_budget.h"

#include <algorithm>
#include <vector>

namespace {

class Long_Track_Test : public Playback_Fixture {
protected:
    void SetUp() override
    {
        make_library();
        // The second track becomes ten minutes of silence at 8 kHz, with its tags.
        test_support::Audio_Spec spec;
        spec.seconds = 600;
        spec.sample_rate = 8000;
        spec.channels = 1;
        spec.amplitude = 0.0;
        spec.tags = {{"ARTIST", "Artist"}, {"ALBUM", "Album"}, {"TITLE", "T2"}, {"TRACK", "2"}, {"DATE", "2000"}};
        test_support::make_audio_file(folder.file("music/Artist/Album/2.flac"), spec);
        start_engine();
        load_library();
        // 423 MB at 44.1 kHz against a budget of 64 MB.
        set_available_memory(64ull * 1024 * 1024);
    }

    void TearDown() override
    {
        Playback_Fixture::TearDown();
        set_available_memory(0);
    }
};

TEST_F(Long_Track_Test, the_task_meeting_it_stops_as_with_a_failed_track_and_the_next_track_plays)
{
    ASSERT_EQ(queue_titles(), (std::vector<std::string>{"T1", "T2", "T3", "T4", "T5"}));
    interface_object->playQueueTrack(0);
    ASSERT_TRUE(wait_until([&] { return engine->queue().index() == 1; }));
    ASSERT_TRUE(wait_until([&] { return !engine->controller().is_playing(); }, 30000));
    EXPECT_TRUE(wait_until([&] { return text() == "-"; }));
    EXPECT_TRUE(wait_until([&] { return !interface_object->property("playing").toBool(); }));
    // The queue is whole and the player plays on from the next entry.
    EXPECT_EQ(queue_titles().size(), 5u);
    // Every text and playing state in order: the free-running device plays
    // the short tracks in a moment, and a busy test thread gets several of
    // them in one delivery, so the texts shown now and then prove nothing
    // (the queue can even have wrapped round to the long track again).
    std::vector<QString> texts;
    std::vector<bool> playing;
    QObject::connect(interface_object.get(), &QML_Interface::playing_track_text_changed,
        [&] { texts.push_back(text()); });
    QObject::connect(interface_object.get(), &QML_Interface::playing_changed,
        [&] { playing.push_back(interface_object->property("playing").toBool()); });
    interface_object->playQueueTrack(2);
    EXPECT_TRUE(wait_until([&] { return std::count(texts.begin(), texts.end(), "Artist - Album - T3") > 0; }));
    EXPECT_TRUE(wait_until([&] { return std::count(playing.begin(), playing.end(), true) > 0; }));
    stop_playback();
}

TEST_F(Long_Track_Test, chosen_while_stopped_it_shows_no_track_and_the_program_goes_on)
{
    ::testing::internal::CaptureStderr();
    interface_object->next();
    settle();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text(), "-");
    EXPECT_NE(errors.find("The track is too long to be held in memory."), std::string::npos) << errors;
    interface_object->next();
    settle();
    EXPECT_EQ(text(), "Artist - Album - T3");
}

} // namespace
