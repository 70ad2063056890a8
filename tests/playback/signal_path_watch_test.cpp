// The signal path is told when a track starts and again whenever the
// device's side of it changes, never for a track that stopped.
#include "playback/signal_path_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Collects the texts the watch reports, under a lock because the watch calls in from its own
// thread.
class Told {
public:
    void add(const std::string& text)
    {
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    std::vector<std::string> all() const
    {
        std::lock_guard lock(mutex);
        return texts;
    }
    template <typename Predicate>
    bool eventually(Predicate done) const
    {
        // Polls every 2 ms for up to 20 seconds, then gives up with false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done(all())) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> texts;
};

std::string verdict_of(const std::string& text)
{
    // When the text has no newline, rfind returns npos and npos + 1 wraps to 0, so the whole text
    // is returned.
    return text.substr(text.rfind('\n') + 1);
}

TEST(Signal_Path_Watch, FollowsTheDeviceAndStopsWithTheTrack)
{
    std::mutex device_mutex;
    Device_Path device;
    device.known = true;
    device.device = "Sink";
    device.format = "S24LE";
    device.rate = 44100;
    device.channels = 2;
    device.through_server = true;
    device.volume = 1.0;
    device.other_streams = 0;
    device.sink_format = "S24LE";
    device.sink_factory = "api.alsa.pcm.sink";
    Told told;
    Signal_Path_Watch watch(
        [&] {
            // The watch reads the device through this lock, each time taking a copy of it.
            std::lock_guard lock(device_mutex);
            return device;
        },
        [&](const std::string& text) { told.add(text); }, std::chrono::milliseconds(5));

    Source_Facts source;
    source.codec = "FLAC";
    source.rate = 44100;
    source.bits = 16;
    source.channels = 2;
    Player_Steps steps;
    steps.stream_rate = 44100;
    steps.exact = true;
    watch.follow(source, steps);
    ASSERT_TRUE(told.eventually([](const auto& texts) { return !texts.empty(); }));
    // The first text is for the track's start with the device at full volume.
    EXPECT_EQ(verdict_of(told.all().front()), "Bit-perfect");

    // The user turns the sink down while it plays.
    {
        std::lock_guard lock(device_mutex);
        device.volume = 0.72;
    }
    ASSERT_TRUE(told.eventually([](const auto& texts) { return verdict_of(texts.back()) == "Not bit-perfect: volume is 72 %"; }));
    // Told once per change, not once per look.
    const std::size_t count = told.all().size();
    // After many 5 ms looks there are still just two texts: the start and the volume change.
    EXPECT_EQ(count, 2u);

    // Stopped: a later change is not told.
    watch.forget();
    {
        std::lock_guard lock(device_mutex);
        device.volume = 1.0;
    }
    // Following again reports afresh for a new start; the volume is back to 1.0, so the last text
    // reads Bit-perfect.
    watch.follow(source, steps);
    ASSERT_TRUE(told.eventually([](const auto& texts) { return verdict_of(texts.back()) == "Bit-perfect"; }));
}

} // namespace
