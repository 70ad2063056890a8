// A track too long for the memory the player may use is converted as it
// plays: the running player meets it in the queue and plays it like any.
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

TEST_F(Long_Track_Test, the_task_meeting_it_plays_it_converted_as_it_goes_and_goes_on)
{
    ASSERT_EQ(queue_titles(), (std::vector<std::string>{"T1", "T2", "T3", "T4", "T5"}));
    interface_object->playQueueTrack(1);
    ASSERT_TRUE(wait_until([&] { return text() == "Artist - Album - T2"; }, 60000));
    ASSERT_TRUE(wait_until([&] { return interface_object->property("playing").toBool(); }));
    EXPECT_EQ(engine->queue().index(), 1);
    // The length is told after the text.
    EXPECT_TRUE(wait_until([&] { return interface_object->property("playingTrackLength").toDouble() == 600.0; }));
    // Near its end, and on into the next entry. A seek that comes while the
    // load is still ending is dropped, so it is made again until it took.
    EXPECT_TRUE(wait_until(
        [&] {
            if (text() == "Artist - Album - T3")
                return true;
            if (interface_object->property("progress").toFloat() < 0.5f)
                interface_object->seek(0.99f);
            return false;
        },
        60000));
    stop_playback();
    EXPECT_EQ(queue_titles().size(), 5u);
}

TEST_F(Long_Track_Test, chosen_while_stopped_it_shows_the_track_and_says_nothing_of_memory)
{
    ::testing::internal::CaptureStderr();
    interface_object->next();
    settle();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text(), "Artist - Album - T2");
    EXPECT_EQ(errors.find("The track is too long to be held in memory."), std::string::npos) << errors;
    interface_object->next();
    settle();
    EXPECT_EQ(text(), "Artist - Album - T3");
}

} // namespace
