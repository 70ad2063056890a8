// Tracks converted while they play (as hour-long ones are) reach the device
// as the same bytes as tracks held whole, the next one prepared ahead.
#include "audio/simulated_endpoint.h"
#include "decoding/sheet_image.h"
#include "library/library.h"
#include "playback/playback_engine.h"
#include "settings/settings_store.h"
#include "support/index_listener.h"
#include "support/quiet_playback_listener.h"
#include "support/state_wait.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using test_support::Index_Listener;

using test_support::wait_for_state;

// Plays the album's two tracks (and the start of the first again) into a
// 48 kHz device and returns what it received.
std::vector<uint8_t> play_album(const std::shared_ptr<const Library>& library, bool streamed)
{
    Settings_Store settings;
    settings.load_settings();
    Simulated_Device device;
    device.config().engine_rate = 48000;
    Index_Listener listener;
    std::ostringstream diagnostics;
    Playback_Engine engine(listener, settings, device.factory(), diagnostics);
    engine.controller().set_load_pause(std::chrono::milliseconds(200));
    engine.controller().render_state().realtime_priority = false;
    if (streamed)
        engine.controller().set_whole_track_budget(0);
    engine.install_library(library);
    engine.flush().wait();
    engine.play_queue_position(0);
    EXPECT_TRUE(wait_for_state([&] { return listener.changes() >= 3; }));
    engine.pause();
    engine.flush().wait();
    engine.shut_down();
    return device.written();
}

TEST(Streamed_Playback, TheDeviceReceivesWhatWholeTracksGiveIt)
{
    test_support::Temp_Folder folder;
    test_support::Working_Directory cwd{folder.path()};
    constexpr std::uint64_t samples = 2 * sheet_image::rate;
    for (int number : {1, 2}) {
        const std::string name = "T" + std::to_string(number);
        sheet_image::make_image(folder.file("music/" + name + ".flac"), samples,
            {{"ARTIST", "Artist"}, {"ALBUM", "Album"}, {"TITLE", name}, {"TRACK", std::to_string(number)}},
            static_cast<unsigned>(10 * number));
    }
    auto library = std::make_shared<Library>();
    library->load_library(folder.file("music") + "/", "Removed");
    ASSERT_EQ(library->track_count(), 2u);

    const std::vector<uint8_t> whole = play_album(library, false);
    const std::vector<uint8_t> streamed = play_album(library, true);
    // Both tracks at 48 kHz and the 200 ms pause between them, as 24-bit
    // samples in 32-bit containers.
    const std::size_t bytes = (2 * samples * 48000 / sheet_image::rate + 9600) * 8;
    ASSERT_GE(whole.size(), bytes);
    ASSERT_GE(streamed.size(), bytes);
    EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(bytes), streamed.begin()));
}

} // namespace
