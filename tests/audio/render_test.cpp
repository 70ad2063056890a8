/*
 * Drives render_track against a simulated device and checks the exact bytes, buffer counts,
 * positions and progress each pass leaves behind. The Render fixture's Audio_Output opens streams
 * through the device's factory, so the device's counters and fail_when hooks see every endpoint
 * call the pass makes. Hooks that raise the stop or set a seek inside an endpoint call act as a
 * controller acting mid-pass, while the real-time tests use a second thread. Render_State carries
 * position, seek and restart flags from pass to pass, so tests that replay set restart_track or
 * position first.
 */
#include "audio/audio_output.h"
#include "audio/forwarding_endpoint.h"
#include "audio/render.h"
#include "audio/stop_signal.h"
#include "audio/sample_encoding.h"
#include "audio/simulated_endpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Keeps every published value in order, so tests can check the first, the last, and that they only
// rise.
struct Recorded_Progress final : Progress_Sink {
    std::vector<float> values;
    void publish_progress(float progress) override { values.push_back(progress); }
};

struct Track_Samples {
    std::vector<double> left;
    std::vector<double> right;

    // A 0.9-amplitude sine on the left and its inverse at half level on the right, so the channels
    // differ in every frame but the first, and a swapped or misplaced channel shows in the bytes.
    explicit Track_Samples(std::size_t frames) : left(frames), right(frames)
    {
        for (std::size_t n = 0; n < frames; ++n) {
            left[n] = std::sin(0.01 * static_cast<double>(n)) * 0.9;
            right[n] = -left[n] * 0.5;
        }
    }
    // The track is tagged 44100 Hz, which the device accepts at 24 bits, so expected_bytes can
    // assume 6-byte frames.
    Pcm_Track view(int dither_method = dither_none) const
    {
        return {left.data(), right.data(), left.size(), dither_method, 44100};
    }
};

// Exclusive 44100 Hz with 1000-frame buffers unless a test changes it.
struct Render : ::testing::Test {
    static constexpr uint32_t frames = 1000;
    Simulated_Device device;
    std::ostringstream lines;
    Audio_Output output{device.factory(), lines};
    Render_State state;
    Recorded_Progress progress;
    Stop_Signal stop;

    Render()
    {
        // Only these two rate and bit pairs open, so a 48000 Hz track gets a 32-bit container.
        device.config().accepted_formats = {{44100, 24}, {48000, 32}};
        device.config().aligned_frames = frames;
        state.realtime_priority = false;
    }
    void play(const Pcm_Track& track, bool exclusive = true)
    {
        render_track(output, state, track, progress, exclusive, stop);
    }
    std::string play_error(const Pcm_Track& track, bool exclusive = true)
    {
        try {
            play(track, exclusive);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return {};
    }
    // The bytes a pass should hand over: the opening silence of one period,
    // then the track's frames from `from` to its last, with nothing after.
    std::vector<uint8_t> expected_bytes(const Track_Samples& track, uint64_t from, int bits = 24) const
    {
        // Two channels of bits/8 bytes each: 6 bytes per frame at 24 bits, 8 at 32.
        const std::size_t stride = 2 * static_cast<std::size_t>(bits) / 8;
        const uint64_t count = track.left.size();
        // A start at or past the end gives no track frames, only the silent period.
        const uint64_t played = from < count ? count - from : 0;
        std::vector<uint8_t> bytes(stride * (frames + played), 0);
        uint8_t* out = bytes.data() + stride * frames;
        for (uint64_t n = from; n < count; ++n, out += stride) {
            // The right sample sits half a stride after the left one in each frame.
            store_sample(encode_sample(track.left[n]), bits, out);
            store_sample(encode_sample(track.right[n]), bits, out + stride / 2);
        }
        return bytes;
    }
};

TEST_F(Render, WholePeriodsAndAShortLastPeriodWithNoSilenceAfterIt)
{
    // 3000 and 2500 frames take three buffers, 999 and 1 take one, so a short last period gets a
    // buffer of its own with no padding; the total of eight below leaves out the opening silence.
    for (const std::size_t length : {std::size_t{3 * frames}, std::size_t{2 * frames + 500}, std::size_t{frames - 1}, std::size_t{1}}) {
        device.clear_written();
        const Track_Samples track(length);
        // Set each round, since the previous pass leaves the position at its track's end.
        state.restart_track = true;
        play(track.view());
        EXPECT_EQ(device.written(), expected_bytes(track, 0)) << length;
        EXPECT_EQ(state.position.load(), length);
        EXPECT_FALSE(state.seek_requested.load());
    }
    EXPECT_EQ(device.filled_buffers(), 3u + 3u + 1u + 1u);
}

TEST_F(Render, ResumesAtTheSavedPositionUnlessRestarting)
{
    const Track_Samples track(3 * frames);
    state.position = 1200;
    play(track.view());
    EXPECT_EQ(device.written(), expected_bytes(track, 1200));

    device.clear_written();
    state.position = 1200;
    state.restart_track = true;
    play(track.view());
    EXPECT_EQ(device.written(), expected_bytes(track, 0));
}

TEST_F(Render, ASavedPositionPastTheEndEndsAtOnce)
{
    const Track_Samples track(2 * frames);
    for (const uint64_t saved : {uint64_t{2 * frames}, uint64_t{50000}}) {
        device.clear_written();
        state.position = saved;
        play(track.view());
        // Only the opening silence, 1000 frames of 6 zero bytes; a position equal to the length
        // ends the pass as one far past it does, and neither is clamped.
        EXPECT_EQ(device.written(), std::vector<uint8_t>(frames * 6, 0)) << saved;
        EXPECT_EQ(state.position.load(), saved);
    }
    EXPECT_EQ(device.filled_buffers(), 0u);
}

TEST_F(Render, SeeksApplyAtTheNextPeriod)
{
    const Track_Samples track(10 * frames);
    // The controller seeks while the first period is being written.
    device.config().fail_when = [&](Endpoint_Call call, uint64_t count) {
        if (call == Endpoint_Call::release_buffer && count == 2) {
            // Target 9700 leaves 300 frames, so the second and last buffer holds just those: two
            // filled buffers and (2000 + 300) * 6 = 13800 bytes.
            state.seek_target.store(track.left.size() - 300);
            state.seek_requested.store(true, std::memory_order_release);
        }
        return false;
    };
    play(track.view());
    EXPECT_EQ(device.filled_buffers(), 2u);
    EXPECT_EQ(state.position.load(), track.left.size());
    // What the device held of the old place was dropped.
    EXPECT_EQ(device.flushes(), 1u);
    const auto& bytes = device.written();
    // The opening silence, one period, then the last 300 frames alone.
    ASSERT_EQ(bytes.size(), (2u * frames + 300u) * 6);
    uint8_t expected[6];
    store_sample(encode_sample(track.left[track.left.size() - 300]), 24, expected);
    store_sample(encode_sample(track.right[track.left.size() - 300]), 24, expected + 3);
    // The frame right after the first period is track frame 9700, not 1000, so the seek took
    // effect at the very next period.
    EXPECT_TRUE(std::equal(expected, expected + 6, bytes.begin() + 2 * frames * 6));
    // A served seek clears its target as well as its request flag.
    EXPECT_EQ(state.seek_target.load(), 0u);
}

TEST_F(Render, ASeekToTheEndEndsTheTrack)
{
    const Track_Samples track(5 * frames);
    // A seek to exactly the length is served before any track period, so nothing follows the
    // silence.
    state.seek_target = track.left.size();
    state.seek_requested = true;
    play(track.view());
    EXPECT_EQ(device.filled_buffers(), 0u);
    EXPECT_EQ(state.position.load(), track.left.size());
    EXPECT_FALSE(state.seek_requested.load());
}

TEST_F(Render, AStopEndsThePassAfterThePeriodInHandAndDropsTheRest)
{
    const Track_Samples track(10 * frames);
    device.config().fail_when = [&](Endpoint_Call call, uint64_t count) {
        // Request 1 fetches the opening silence and 2 the first period; the buffer obtained at
        // request 3 is still filled, hence two filled buffers and a position of 2000.
        if (call == Endpoint_Call::get_buffer && count == 3) {
            stop.raise();
        }
        return false;
    };
    play(track.view());
    EXPECT_EQ(device.filled_buffers(), 2u);
    // The opening silence only: a stop adds no closing buffer, the device
    // drops what it holds and is handed nothing after that.
    EXPECT_EQ(device.silent_buffers(), 1u);
    EXPECT_EQ(device.drops(), 1u);
    EXPECT_EQ(device.buffers_after_drop(), 0u);
    EXPECT_EQ(state.position.load(), 2 * frames);
    EXPECT_EQ(output.endpoint(), nullptr);
}

TEST_F(Render, ATrackThatEndsByItselfIsPlayedOutWithoutADrop)
{
    const Track_Samples track(3 * frames + 10);
    state.restart_track = true;
    play(track.view());
    EXPECT_EQ(device.written(), expected_bytes(track, 0));
    EXPECT_EQ(device.drops(), 0u);
    EXPECT_EQ(state.position.load(), track.left.size());
}

TEST_F(Render, AStopWakesAPassWaitingForTheDevice)
{
    // Periods of three seconds: the stop must not wait for the one in flight.
    constexpr uint32_t period = 3 * 44100;
    device.config().pacing = Event_Pacing::real_time;
    device.config().aligned_frames = period;
    // With room for two periods, the pass blocks for room after the silence and the first period,
    // which is where the stop reaches it.
    device.config().periods_held = 2;
    const Track_Samples track(period * 4);
    state.restart_track = true;
    std::atomic<int64_t> stopped_at{0};
    std::thread controller([&] {
        while (device.frames_handed_over() < 2 * period)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stopped_at = std::chrono::steady_clock::now().time_since_epoch().count();
        stop.raise();
    });
    play(track.view());
    const auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
    controller.join();
    // Opening silence and the first period only; the pass left well within
    // the period it was waiting on.
    EXPECT_EQ(device.frames_handed_over(), 2u * period);
    EXPECT_EQ(device.buffers_after_drop(), 0u);
    // The bound is two seconds when steady_clock ticks in nanoseconds, under the three-second
    // period.
    EXPECT_LT(returned - stopped_at.load(), int64_t{2000} * 1000 * 1000);
}

TEST_F(Render, AFailedPassReleasesTheStreamAndClearsTheSeek)
{
    const Track_Samples track(10 * frames);
    device.config().fail_when = [&](Endpoint_Call call, uint64_t count) {
        // A seek is left pending here so the test can show that the failed pass clears it.
        if (call == Endpoint_Call::get_buffer && count == 2) {
            state.seek_target = 5;
            state.seek_requested = true;
        }
        return call == Endpoint_Call::release_buffer && count == 3;
    };
    EXPECT_EQ(play_error(track.view()), "Could not release an audio buffer.");
    EXPECT_EQ(output.endpoint(), nullptr);
    EXPECT_FALSE(state.seek_requested.load());
    EXPECT_EQ(state.seek_target.load(), 0u);
    EXPECT_FALSE(state.render_running.load());
}

TEST_F(Render, AStopDuringLoadingKeepsThePassFromPlaying)
{
    const Track_Samples track(frames);
    // Raised before the pass begins, so the device is never activated and not even the first
    // progress value is published.
    stop.raise();
    play(track.view());
    EXPECT_FALSE(state.render_running.load());
    EXPECT_EQ(device.calls(Endpoint_Call::activate), 0u);
    EXPECT_TRUE(progress.values.empty());
}

TEST_F(Render, SharedModeToleratesThreeHundredFailuresInARow)
{
    struct Case {
        uint64_t first_failure;  // get_buffer call numbers; call 1 opens the stream
        uint64_t last_failure;
        const char* error;
    };
    // Call 1 opens the stream, so 2..301 and 3..302 are exactly 300 failures in a row and pass,
    // while one more fails the pass.
    const Case cases[] = {
        {2, 301, ""},
        {2, 302, "The maximum number of consecutive audio buffer failures was exceeded."},
        {3, 302, ""},
        {3, 303, "The maximum number of consecutive audio buffer failures was exceeded."},
    };
    const Track_Samples track(48000);
    device.config().engine_rate = 48000;
    for (const auto& c : cases) {
        // A fresh device per case restarts the call numbers at 1; it copies the fixture's
        // settings, the 48000 Hz engine rate included.
        Simulated_Device shared;
        shared.config() = device.config();
        shared.config().fail_when = [&](Endpoint_Call call, uint64_t count) {
            return call == Endpoint_Call::get_buffer && count >= c.first_failure && count <= c.last_failure;
        };
        Audio_Output shared_output(shared.factory(), lines);
        state.restart_track = true;
        std::string error;
        try {
            render_track(shared_output, state, track.view(), progress, false, stop);
        } catch (const std::runtime_error& failure) {
            error = failure.what();
        }
        EXPECT_EQ(error, c.error) << c.last_failure;
        if (error.empty()) {
            EXPECT_EQ(state.position.load(), track.left.size());
        }
    }
}

// A device that wakes the loop only every half second and then takes no
// audio: 300 failures would take minutes.
class Slow_Endpoint final : public Forwarding_Endpoint {
public:
    using Forwarding_Endpoint::Forwarding_Endpoint;
    // Each wait lasts half a second unless the stop cuts it short, so each failed request costs
    // that long.
    void wait_event(const Stop_Signal& stop) override { stop.sleep_for(std::chrono::milliseconds(500)); }
};

TEST_F(Render, ADeviceThatTakesNoAudioForSecondsFailsThePass)
{
    device.config().engine_rate = 44100;
    device.config().fail_when = [](Endpoint_Call call, uint64_t count) {
        return call == Endpoint_Call::get_buffer && count > 1;
    };
    Audio_Output slow_output([&] { return std::make_unique<Slow_Endpoint>(device.open()); }, lines);
    // Sixty seconds of audio, so the track cannot end before the failures do.
    const Track_Samples track(44100 * 60);
    std::string error;
    try {
        render_track(slow_output, state, track.view(), progress, false, stop);
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    EXPECT_EQ(error, "The maximum number of consecutive audio buffer failures was exceeded.");
    // Fewer than 20 requests means at most about ten seconds of waits: the pass gives up long
    // before 300 failures at half a second each.
    EXPECT_LT(device.calls(Endpoint_Call::get_buffer), 20u);
    EXPECT_EQ(slow_output.endpoint(), nullptr);
}

TEST_F(Render, ASuccessResetsTheFailureCount)
{
    device.config().fail_when = [](Endpoint_Call call, uint64_t count) {
        // Requests 2 to 249 fail (248), 250 succeeds, then 251 to 502 fail (252): 500 failures in
        // all, never 300 in a row, so the shared pass ends without error.
        return call == Endpoint_Call::get_buffer && count >= 2 && count <= 502 && count != 250;
    };
    const Track_Samples track(3 * frames);
    EXPECT_EQ(play_error(track.view(), false), "");
}

TEST_F(Render, ExclusiveModeFailsOnTheFirstFailedRequest)
{
    device.config().fail_when = [](Endpoint_Call call, uint64_t count) {
        // Request 3 is the one for the second period; exclusive mode allows no retry, so the pass
        // ends with position 1000.
        return call == Endpoint_Call::get_buffer && count == 3;
    };
    const Track_Samples track(5 * frames);
    EXPECT_EQ(play_error(track.view()), "Could not get an audio buffer.");
    EXPECT_EQ(state.position.load(), frames);
}

TEST_F(Render, ARepairedUnderrunSkipsAPeriodWithoutStopping)
{
    device.config().recover_when = [](uint64_t count) { return count == 3 || count == 4; };
    const Track_Samples track(3 * frames);
    EXPECT_EQ(play_error(track.view()), "");
    // Recovered underruns leave the handed-over bytes identical to a clean pass.
    EXPECT_EQ(device.written(), expected_bytes(track, 0));
}

TEST_F(Render, AFailedReleaseStopsThePass)
{
    device.config().fail_when = [](Endpoint_Call call, uint64_t count) {
        return call == Endpoint_Call::release_buffer && count == 2;
    };
    const Track_Samples track(3 * frames);
    EXPECT_EQ(play_error(track.view(), false), "Could not release an audio buffer.");
}

TEST_F(Render, ProgressIsPublishedAtOnceThenAtMostEveryInterval)
{
    const Track_Samples track(4 * frames);
    // Starting at frame 1000 of 4000 the first value is 0.25, and the fast unpaced pass publishes
    // no other.
    state.position = frames;
    play(track.view());
    ASSERT_EQ(progress.values.size(), 1u);
    EXPECT_FLOAT_EQ(progress.values[0], 0.25f);

    // Paced in real time with 10 ms periods: 0.5 s of audio gives updates
    // as the frames are heard, no more often than the interval.
    device.config().pacing = Event_Pacing::real_time;
    device.config().aligned_frames = 441;
    progress.values.clear();
    // 50 periods of 441 frames: 22050 frames, half a second at 44100 Hz.
    const Track_Samples paced(50 * 441);
    state.restart_track = true;
    play(paced.view());
    EXPECT_GE(progress.values.size(), 2u);
    // At most one value per interval over the half second, with a slack of two.
    EXPECT_LE(progress.values.size(), static_cast<std::size_t>(0.5 / progress_interval_seconds) + 2);
    EXPECT_FLOAT_EQ(progress.values.front(), 0.0f);
    for (std::size_t i = 1; i < progress.values.size(); ++i)
        EXPECT_GT(progress.values[i], progress.values[i - 1]);
    // Never ahead of what was heard: the device held four periods.
    EXPECT_LT(progress.values[1], 1.0f);
}

TEST_F(Render, FullScaleBytesInBothContainers)
{
    const std::vector<double> full(3, 1.0);
    const Pcm_Track track{full.data(), full.data(), full.size(), dither_none, 44100};
    state.restart_track = true;
    play(track);
    const auto& narrow = device.written();
    // After the 6000 bytes of silence, 0x7FFFFF per channel in little-endian order, the largest
    // 24-bit value.
    EXPECT_EQ(std::vector<uint8_t>(narrow.begin() + frames * 6, narrow.begin() + frames * 6 + 6),
              (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x7F}));

    device.clear_written();
    // The same frames tagged 48000 Hz open the 32-bit format.
    const Pcm_Track wide{full.data(), full.data(), full.size(), dither_none, 48000};
    play(wide);
    ASSERT_EQ(output.container_bits(), 32);
    const auto& bytes = device.written();
    // The 24-bit value fills the top three bytes of each little-endian 32-bit word, with the low
    // byte zero; the silence here takes 8 bytes per frame.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + frames * 8, bytes.begin() + frames * 8 + 8),
              (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0x7F, 0x00, 0xFF, 0xFF, 0x7F}));
}

TEST_F(Render, DitherRestartsIdenticallyAtFrameZero)
{
    const Track_Samples track(3 * frames);
    state.restart_track = true;
    play(track.view(dither_shibata));
    const auto first = device.written();
    device.clear_written();
    play(track.view(dither_shibata));
    // Identical bytes show the dither state starts over rather than carrying on from the first
    // pass.
    EXPECT_EQ(device.written(), first);
    // Differing from the undithered bytes shows the dither was applied at all.
    EXPECT_NE(first, expected_bytes(track, 0));
}

TEST_F(Render, AControllerThreadSeeksAndStopsARunningPass)
{
    device.config().pacing = Event_Pacing::real_time;
    device.config().aligned_frames = 441;
    const Track_Samples track(44100 * 5);
    state.restart_track = true;
    // Waits until the pass runs so the seek reaches a live pass, then seeks to second four of five
    // and stops 100 ms later, before the last second plays.
    std::thread controller([&] {
        while (!state.render_running.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state.seek_target.store(44100 * 4);
        state.seek_requested.store(true, std::memory_order_release);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.raise();
    });
    play(track.view(dither_triangular));
    controller.join();
    // Past 4 s proves the seek was taken; short of 5 s, that the stop ended the pass early.
    EXPECT_GT(state.position.load(), 44100u * 4);
    EXPECT_LT(state.position.load(), 44100u * 5);
}

// The device holds 700 frames it has not played yet (a free-running device
// with a delay): the heard position lags the written one by that much. A
// sound server plays part of that (the cycle on its way to its sink) even
// after a drop: play resumes after it, so nothing is heard twice.
TEST_F(Render, AStopKeepsTheLastHeardFrameAndPlayResumesThere)
{
    struct Case {
        uint32_t past_drop;
        uint64_t last_heard;
    };
    // Three periods are written and 700 frames were still held; frames played past the drop count
    // as heard, capped at what was written: 2300, 2300 + 300 = 2600, and 2300 + 900 capped to
    // 3000.
    const Case cases[] = {{0, 3 * frames - 700}, {300, 3 * frames - 400}, {900, 3 * frames}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.past_drop);
        device.clear_written();
        device.config().delay_frames = 700;
        device.config().delay_past_drop_frames = c.past_drop;
        const Track_Samples track(10 * frames);
        int requests = 0;
        device.config().fail_when = [&](Endpoint_Call call, uint64_t) {
            // Request 1 is the silence and 2 to 4 the three track periods; the buffer from request
            // 4 is still filled, so 3000 frames are written.
            if (call == Endpoint_Call::get_buffer && ++requests == 4)
                stop.raise();
            return false;
        };
        state.restart_track = true;
        stop.clear();
        play(track.view());
        // Written: three periods; heard: all but what the device held and
        // dropped.
        EXPECT_EQ(state.position.load(), c.last_heard);
        EXPECT_EQ(state.heard_position.load(), c.last_heard);
        // Progress ends at the heard frame over the 10000-frame track, not at the written one.
        EXPECT_FLOAT_EQ(progress.values.back(), static_cast<float>(c.last_heard) / (10 * frames));

        // Play again: the first frame after the opening silence is the one
        // after the last frame heard; nothing is skipped.
        device.clear_written();
        device.config().fail_when = nullptr;
        stop.clear();
        state.restart_track = false;
        play(track.view());
        // Resuming from the heard position replays the held frames that were dropped.
        EXPECT_EQ(device.written(), expected_bytes(track, c.last_heard));
    }
}

TEST_F(Render, ProgressIsTheWrittenFrameLessTheDeviceDelay)
{
    struct Case {
        uint32_t delay;
        uint64_t start;
        float expected;  // after the first period
    };
    // The delay never reaches back before the frames written in this pass.
    const Case cases[] = {
        {0, 0, 1000.0f / 10000},
        {300, 0, 700.0f / 10000},
        {5000, 0, 0.0f},
        {5000, 4000, 4000.0f / 10000},
    };
    const Track_Samples track(10 * frames);
    for (const Case& c : cases) {
        Simulated_Device delayed;
        delayed.config() = device.config();
        delayed.config().delay_frames = c.delay;
        Audio_Output delayed_output(delayed.factory(), lines);
        Recorded_Progress seen;
        // Every period is due for an update.
        state.position = c.start;
        state.restart_track = false;
        int period = 0;
        delayed.config().fail_when = [&](Endpoint_Call call, uint64_t) {
            if (call == Endpoint_Call::release_buffer && ++period == 3) {
                stop.raise();
            }
            // Zeroing the last progress time on every endpoint call makes every period due, so
            // values[1] is the one after the first period.
            state.last_progress_time = 0.0;
            return false;
        };
        stop.clear();
        render_track(delayed_output, state, track.view(), seen, true, stop);
        ASSERT_GE(seen.values.size(), 2u) << c.delay;
        // The written frame after one period is start + 1000, less the delay but never below
        // start: 1000 − 300 = 700; 1000 − 5000 falls back to 0; 5000 − 5000 falls back to 4000,
        // giving 0.4.
        EXPECT_FLOAT_EQ(seen.values[1], c.expected) << c.delay << " from " << c.start;
    }
}

} // namespace
