// An output setting changed on the settings page reaches playback: the
// track prepared ahead is prepared again for the new value.
#include "playback/playback_fixture.h"

namespace {

class Output_Settings_Test : public Playback_Fixture {};

TEST_F(Output_Settings_Test, a_dithering_change_from_the_scene_prepares_the_next_track_anew)
{
    // Long enough that no track change prepares the next one again while
    // the test waits.
    make_library(3, 30.0);
    device.config().pacing = Event_Pacing::real_time;
    start_engine();
    load_library();
    interface_object->playQueueTrack(0);
    settle();
    const std::string second = engine->queue().track_at(1)->key;
    Prefetch& prefetch = engine->controller().prefetcher();
    ASSERT_TRUE(wait_until([&] { return prefetch.held_request().dithering_mode == "Shibata"; }));

    interface_object->setSetting("Dithering Mode", "Triangular");
    EXPECT_TRUE(wait_until([&] {
        const Prefetch_Request held = prefetch.held_request();
        return held.key == second && held.dithering_mode == "Triangular";
    }));
    EXPECT_EQ(interface_object->property("queueIndex").toInt(), 0);
    stop_playback();
}

} // namespace
