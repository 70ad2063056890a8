// The tracks of an album image play one into the next as the image does:
// no pause is written between two tracks that join.
#include "audio/simulated_endpoint.h"
#include "decoding/sheet_image.h"
#include "library/library.h"
#include "playback/playback_engine.h"
#include "playback/queue_file.h"
#include "settings/settings_store.h"
#include "support/quiet_playback_listener.h"
#include "support/state_wait.h"
#include "support/stream_log.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// Counts the track changes and keeps the playing lengths reported.
class Track_Listener final : public Quiet_Playback_Listener {
public:
    // Only positive lengths are kept, so a zero or negative report leaves lengths_so_far()
    // unchanged.
    void playing_track_length(double seconds) override
    {
        std::lock_guard lock(mutex);
        if (seconds > 0.0)
            lengths.push_back(seconds);
    }
    // Every queue index report is kept in order, so the vector's size counts the track changes the
    // engine announced.
    void queue_index(int value) override
    {
        std::lock_guard lock(mutex);
        indices.push_back(value);
    }
    // Both getters return a copy taken under the lock, because the engine's thread keeps calling
    // the overrides while the test thread reads.
    std::vector<double> lengths_so_far() const
    {
        std::lock_guard lock(mutex);
        return lengths;
    }
    std::vector<int> indices_so_far() const
    {
        std::lock_guard lock(mutex);
        return indices;
    }

private:
    // Mutable so the const getters can still lock it.
    mutable std::mutex mutex;
    std::vector<double> lengths;
    std::vector<int> indices;
};

using test_support::Logging_Endpoint;
using test_support::Stream_Log;

using test_support::wait_for_state;

// Held whole, or converted as they play (as hour-long tracks are).
class Sheet_Playback : public ::testing::TestWithParam<bool> {};

TEST_P(Sheet_Playback, JoiningTracksOfAnImagePlayWithoutThePause)
{
    // True sets the whole-track budget to zero below, so each track is converted as it plays
    // instead of held whole.
    const bool streamed = GetParam();
    test_support::Temp_Folder folder;
    test_support::Working_Directory cwd{folder.path()};
    sheet_image::make_image(folder.file("music/image.flac"));
    test_support::write_file(folder.file("music/image.cue"), sheet_image::ripper_sheet());
    auto library = std::make_shared<Library>();
    library->load_library(folder.file("music") + "/", "Removed");
    // The image plus its cue sheet must give exactly three tracks.
    ASSERT_EQ(library->track_count(), 3u);

    Settings_Store settings;
    settings.load_settings();
    Simulated_Device device;
    // The pause below is counted in samples at this rate.
    device.config().engine_rate = 44100;
    device.config().record = false;
    Stream_Log log;
    Track_Listener listener;
    std::ostringstream diagnostics;
    Playback_Engine engine(listener, settings, [&] { return std::make_unique<Logging_Endpoint>(device.open(), log); },
        diagnostics);
    // The load pause of 200 ms is the gap expected after the last track, before the queue starts
    // again.
    engine.controller().set_load_pause(std::chrono::milliseconds(200));
    engine.controller().render_state().realtime_priority = false;
    if (streamed)
        engine.controller().set_whole_track_budget(0);
    engine.install_library(library);
    // Waits until the library install has gone through before starting play.
    engine.flush().wait();
    engine.play_queue_position(0);
    // All three tracks and the first again, after the queue wrapped.
    ASSERT_TRUE(wait_for_state([&] { return listener.indices_so_far().size() >= 5; }));
    engine.pause();
    engine.flush().wait();

    const std::vector<double> lengths = listener.lengths_so_far();
    ASSERT_FALSE(lengths.empty());
    // Each track is its own span of the image.
    EXPECT_LT(lengths.front(), 3.0);
    // 200 ms at 44100 Hz: 200 * 44100 / 1000 = 8820 samples.
    const uint64_t pause = 200 * 44100 / 1000;
    const auto events = log.copy();
    // After the opening period: the three tracks as one run, the image's
    // length, then the pause before the queue starts again.
    auto first_track = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.first == 'F'; });
    ASSERT_NE(first_track, events.end());
    ASSERT_LT(first_track + 1, events.end());
    // One 'F' entry as long as the whole image means the three tracks were written back to back
    // with nothing between them.
    EXPECT_EQ(first_track->second, sheet_image::image_samples);
    EXPECT_EQ((first_track + 1)->first, 'S');
    // The entry right after must be 'S' with exactly 8820 samples, the pause that follows the
    // image.
    EXPECT_EQ((first_track + 1)->second, pause);
}

// Runs the test once held and once streamed, naming the instances "whole" and "streamed".
INSTANTIATE_TEST_SUITE_P(Held, Sheet_Playback, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& param_info) { return param_info.param ? "streamed" : "whole"; });

TEST(Sheet_Queue_File, KeepsTheTracksOfAnImageAcrossLoads)
{
    test_support::Temp_Folder folder;
    const std::string root = folder.file("music") + "/";
    sheet_image::make_image(root + "image.flac");
    test_support::write_file(root + "image.cue", sheet_image::ripper_sheet());
    Library first;
    first.load_library(root, "");
    // Keys gathered in artist, album, track order across the three tracks of the image.
    std::vector<std::string> keys;
    for (const Artist* artist : first.artists())
        for (const Album* album : artist->albums)
            for (const Track* track : album->tracks)
                keys.push_back(track->key);
    ASSERT_EQ(keys.size(), 3u);
    ASSERT_TRUE(save_queue_file(folder.file("queue.o3p"), keys));
    const auto loaded = load_queue_file(folder.file("queue.o3p"));
    ASSERT_TRUE(loaded.has_value());
    // The file gives back the same keys in the same order.
    EXPECT_EQ(*loaded, keys);
    Library second;
    // A fresh library built from the same folder must still resolve every saved key.
    second.load_library(root, "");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Track* track = second.find_track((*loaded)[i]);
        ASSERT_NE(track, nullptr);
        // Each resolved track starts at its own sample in the image, so the key picks out a span
        // and not just the image file.
        EXPECT_EQ(track->start_sample, sheet_image::track_starts[i]);
    }
}

} // namespace
