// The ALSA backend against ALSA's own null and file plugins, so no sound
// card is needed: the file plugin stores exactly what the stream received.
#include "audio/forwarding_endpoint.h"
#include "audio/alsa_endpoint.h"
#include "audio/audio_output.h"
#include "audio/render.h"
#include "audio/stop_signal.h"
#include "audio/rate_search.h"
#include "audio/sample_encoding.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

namespace {

// Progress sink that drops every value, for render_track's progress argument.
struct Ignored_Progress final : Progress_Sink {
    void publish_progress(float) override {}
};

// Builds an ALSA configuration with a null sink and a raw file plugin named "capture" in front of
// it. Both shared and exclusive names point at "capture", so either mode writes to the same file.
Alsa_Device_Names capture_to(const std::string& path)
{
    Alsa_Device_Names names;
    names.configuration = "pcm.sink { type null }\n"
                          "pcm.capture { type file slave.pcm \"sink\" file \"" + path + "\" format \"raw\" }\n";
    names.shared = "capture";
    names.exclusive = "capture";
    return names;
}

// 3000 frames: left is a ramp of (n % 200) / 100 − 1, running from −1 to 0.99, and right is 1.0 on
// every third frame and −0.5 otherwise.
TEST(Alsa_Render, CapturedBytesEqualTheEncoding)
{
    test_support::Temp_Folder folder;
    const std::string path = folder.file("captured.raw");
    std::ostringstream lines;
    Audio_Output output(alsa_endpoint_factory(capture_to(path)), lines);
    std::vector<double> left(3000);
    std::vector<double> right(3000);
    for (std::size_t n = 0; n < left.size(); ++n) {
        left[n] = static_cast<double>(n % 200) / 100.0 - 1.0;
        right[n] = n % 3 == 0 ? 1.0 : -0.5;
    }
    Render_State state;
    state.realtime_priority = false;
    Stop_Signal stop;
    Ignored_Progress progress;
    const Pcm_Track track{left.data(), right.data(), left.size(), dither_none, 44100};
    render_track(output, state, track, progress, true, stop);
    EXPECT_EQ(lines.str(), "The song's sample rate is supported by the DAC.\n");
    EXPECT_EQ(state.position.load(), left.size());

    const std::string captured = test_support::read_file(path);
    // Two channels of 3-byte samples, as the stores at offsets 0 and 3 below show.
    const std::size_t stride = 6;
    ASSERT_GT(captured.size(), left.size() * stride);
    // One period of opening silence, then the track to its last frame and
    // no silence after it.
    const std::size_t frames = captured.size() / stride - left.size();
    // 882 frames is 20 ms at 44100 Hz, the length of one opening period.
    EXPECT_EQ(frames, 882u);
    // Starts all zero so the leading silence compares as zero, and the track is stored from frame
    // `frames` on.
    std::vector<uint8_t> expected(captured.size(), 0);
    for (std::size_t n = 0; n < left.size(); ++n) {
        store_sample(encode_sample(left[n]), 24, &expected[(frames + n) * stride]);
        store_sample(encode_sample(right[n]), 24, &expected[(frames + n) * stride + 3]);
    }
    const std::vector<uint8_t> bytes(captured.begin(), captured.end());
    const auto mismatch = std::mismatch(bytes.begin(), bytes.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == bytes.end())
        << "frames " << frames << ", size " << bytes.size() << ", first difference at byte "
        << (mismatch.first - bytes.begin());
}

// Passes every call to the ALSA endpoint and raises the stop while the
// given period is in hand, as a pause from another thread would.
class Stopping_Endpoint final : public Forwarding_Endpoint {
public:
    // stop_at is the 1-based number of the get_buffer call that raises the stop. largest refers to
    // the caller's variable, so the caller reads the period after rendering.
    Stopping_Endpoint(std::unique_ptr<Endpoint> wrapped, Stop_Signal& stop_signal, int stop_at, uint32_t& largest)
        : Forwarding_Endpoint(std::move(wrapped)), stop(stop_signal), stop_at_request(stop_at), period(largest) {}
    Buffer_Request get_buffer(uint32_t frames) override
    {
        // The count is incremented before the comparison, so stop_at 3 raises the stop on the
        // third request.
        if (++requests == stop_at_request)
            stop.raise();
        // The largest request seen is recorded even on the call that raises the stop.
        period = std::max(period, frames);
        return Forwarding_Endpoint::get_buffer(frames);
    }

private:
    Stop_Signal& stop;
    int stop_at_request;
    int requests = 0;
    // The largest request: a period.
    uint32_t& period;
};

TEST(Alsa_Render, AStopWritesNothingAfterThePeriodInHand)
{
    test_support::Temp_Folder folder;
    const std::string path = folder.file("captured.raw");
    std::ostringstream lines;
    Stop_Signal stop;
    const Endpoint_Factory alsa = alsa_endpoint_factory(capture_to(path));
    uint32_t period = 0;
    // Every endpoint the output creates is wrapped, with the stop raised on its third buffer
    // request.
    Audio_Output output([&] { return std::make_unique<Stopping_Endpoint>(alsa(), stop, 3, period); }, lines);
    const std::vector<double> samples(44100 * 10, 0.5);
    Render_State state;
    state.realtime_priority = false;
    Ignored_Progress progress;
    const Pcm_Track track{samples.data(), samples.data(), samples.size(), dither_none, 44100};
    render_track(output, state, track, progress, true, stop);
    // The opening silence and two periods reached the device, then the
    // stream was dropped: no closing silence, nothing more. The position is
    // the frame heard last, at most what was written.
    ASSERT_GT(period, 0u);
    EXPECT_LE(state.position.load(), 2u * period);
    // Three periods of 6-byte frames: the silence and the two periods before the third request.
    EXPECT_EQ(test_support::read_file(path).size(), 3u * period * 6);
}

// Drives the endpoint directly in the order a stream uses: activate, query, initialize, render
// client, event, one silent buffer, start, wait, then one written frame.
TEST(Alsa_Endpoint, QueriesAndInitializesThroughThePlugins)
{
    test_support::Temp_Folder folder;
    const std::string path = folder.file("out.raw");
    auto owned = std::make_unique<Alsa_Endpoint>(capture_to(path));
    Alsa_Endpoint& endpoint = *owned;
    ASSERT_TRUE(endpoint.activate());
    EXPECT_EQ(endpoint.is_format_supported(true, {96000, 24}), Format_Query::accepted);
    EXPECT_EQ(endpoint.is_format_supported(true, {44100, 32}), Format_Query::accepted);
    EXPECT_EQ(endpoint.initialize(true, 1280000, {44100, 32}), Initialize_Result::ok);
    // 1280000 units at 44100 Hz is about 5645 frames, the same ratio as 200000 units to 882
    // frames. The tolerance allows for the plugin rounding the buffer.
    EXPECT_NEAR(static_cast<double>(endpoint.buffer_size()), 5645.0, 64.0);
    ASSERT_TRUE(endpoint.get_render_client());
    ASSERT_TRUE(endpoint.create_event());
    const uint32_t frames = endpoint.buffer_size();
    Buffer_Request request = endpoint.get_buffer(frames);
    ASSERT_EQ(request.status, Buffer_Status::ok);
    // Passing true releases the whole buffer as silence, which is why the file begins with frames
    // × 8 zero bytes.
    ASSERT_TRUE(endpoint.release_buffer(frames, true));
    ASSERT_TRUE(endpoint.start());
    const Stop_Signal never;
    // The signal is never raised, so the wait ends only on the device's event.
    endpoint.wait_event(never);
    request = endpoint.get_buffer(frames);
    ASSERT_EQ(request.status, Buffer_Status::ok);
    // Two 4-byte samples at offsets 0 and 4 form one 32-bit stereo frame, and only that one frame
    // is released.
    store_sample(sample_max, 32, request.block);
    store_sample(sample_max, 32, request.block + 4);
    ASSERT_TRUE(endpoint.release_buffer(1, false));
    // Destroying the endpoint before reading the file ends the stream first.
    owned.reset();

    // The silent buffer, then the full-scale frame in the top 24 bits.
    std::vector<uint8_t> expected(frames * 8, 0);
    // Little-endian bytes of the full-scale sample, with the lowest byte zero.
    expected.insert(expected.end(), {0x00, 0xFF, 0xFF, 0x7F, 0x00, 0xFF, 0xFF, 0x7F});
    const std::string captured = test_support::read_file(path);
    EXPECT_EQ(std::vector<uint8_t>(captured.begin(), captured.end()), expected);
}

// Short periods, a few of them in the device, in both modes: what is
// written is heard within tens of milliseconds.
TEST(Alsa_Endpoint, PeriodsAndBufferAreShortInBothModes)
{
    test_support::Temp_Folder folder;
    // Each mode and rate opens a fresh endpoint on the same file, sized by that mode's
    // buffer-seconds constant.
    for (const bool exclusive : {false, true}) {
        for (const uint32_t rate : {44100u, 48000u, 96000u}) {
            Alsa_Endpoint endpoint(capture_to(folder.file("out.raw")));
            ASSERT_TRUE(endpoint.activate());
            const int64_t duration = duration_units(exclusive ? exclusive_buffer_seconds : shared_buffer_seconds);
            ASSERT_EQ(endpoint.initialize(exclusive, duration, {rate, 24}), Initialize_Result::ok);
            // buffer_size() is one period and device_buffer_frames() the whole device buffer, both
            // turned into ms as 1000 × frames / rate.
            const double period_ms = 1000.0 * endpoint.buffer_size() / rate;
            const double buffer_ms = 1000.0 * endpoint.device_buffer_frames() / rate;
            EXPECT_GE(period_ms, 10.0) << exclusive << " " << rate;
            EXPECT_LE(period_ms, 25.0) << exclusive << " " << rate;
            EXPECT_GE(buffer_ms, 40.0) << exclusive << " " << rate;
            EXPECT_LE(buffer_ms, 100.0) << exclusive << " " << rate;
        }
    }
}

TEST(Alsa_Endpoint, UnknownDevicesFailCleanly)
{
    Alsa_Device_Names names;
    names.configuration = "pcm.sink { type null }\n";
    names.shared = "missing";
    names.exclusive = "missing";
    Alsa_Endpoint endpoint(names);
    // Before activation no engine rate is known, and 0 is reported.
    EXPECT_EQ(endpoint.engine_rate(), 0u);
    // Activation succeeds even though the device name is missing, and failure shows only from the
    // query onward.
    ASSERT_TRUE(endpoint.activate());
    EXPECT_EQ(endpoint.is_format_supported(true, {44100, 24}), Format_Query::missing);
    EXPECT_EQ(endpoint.initialize(true, 1280000, {44100, 24}), Initialize_Result::failed);
    EXPECT_FALSE(endpoint.get_render_client());
    EXPECT_EQ(endpoint.get_buffer(10).status, Buffer_Status::failed);
}

TEST(Alsa_Endpoint, EngineRateRule)
{
    struct Case {
        unsigned minimum;
        unsigned maximum;
        uint32_t rate;
    };
    // A single-rate range returns that rate. A range containing 48000 gives 48000, even up to
    // 4294967295. 8000–44100 lies wholly below 48000 and gives its top, 44100. 88200–192000 lies
    // above and gives its bottom, 88200.
    const Case cases[] = {{44100, 44100, 44100}, {96000, 96000, 96000}, {8000, 192000, 48000},
                          {4000, 4294967295u, 48000}, {8000, 44100, 44100}, {88200, 192000, 88200}};
    for (const auto& c : cases)
        EXPECT_EQ(choose_engine_rate(c.minimum, c.maximum), c.rate) << c.minimum << "-" << c.maximum;
}

TEST(Alsa_Endpoint, HardwareDeviceName)
{
    EXPECT_EQ(hardware_device_name(0, 0), "hw:0,0");
    EXPECT_EQ(hardware_device_name(2, 3), "hw:2,3");
    // rfind with position 0 matches only at the start, so this checks that the name begins with
    // "hw:".
    EXPECT_EQ(default_hardware_device().rfind("hw:", 0), 0u);
}

// Two fake cards, hw:0 and hw:1, each a file plugin of its own: exclusive
// mode plays on the card the output setting chose, on its hardware device.
TEST(Alsa_Render, ExclusiveModePlaysOnTheChosenCardsOwnDevice)
{
    for (const int chosen : {0, 1}) {
        SCOPED_TRACE(chosen);
        test_support::Temp_Folder folder;
        Alsa_Device_Names names;
        // Defines pcm.hw with CARD and DEV arguments so that "hw:N,M" opens a file plugin writing
        // card<N>.raw. DEV is declared but not used in the file name.
        names.configuration = "pcm.sink { type null }\n"
                              "pcm.hw { @args [ CARD DEV ] @args.CARD { type string } @args.DEV { type integer }\n"
                              "  type file slave.pcm \"sink\" format \"raw\"\n"
                              "  file { @func concat strings [ \"" + folder.file("card") + "\" $CARD \".raw\" ] } }\n";
        names.shared = "sink";
        // The exclusive name is always card 0, so when card 1 is chosen the card must come from
        // the output target rather than from this name.
        names.exclusive = "hw:0,0";
        std::ostringstream lines;
        Audio_Output output(alsa_endpoint_factory(names), lines);
        output.set_output_target(Output_Target{"", chosen});
        std::vector<double> left(2000, 0.25);
        std::vector<double> right(2000, -0.25);
        Render_State state;
        state.realtime_priority = false;
        Stop_Signal stop;
        Ignored_Progress progress;
        const Pcm_Track track{left.data(), right.data(), left.size(), dither_none, 44100};
        render_track(output, state, track, progress, true, stop);
        EXPECT_EQ(state.position.load(), left.size());
        const std::string played = folder.file("card" + std::to_string(chosen) + ".raw");
        const std::string other = folder.file("card" + std::to_string(1 - chosen) + ".raw");
        // At least the track's bytes, since the opening silence comes before them.
        EXPECT_GE(test_support::read_file(played).size(), left.size() * 6);
        // The other card's file is never created, so that device was never opened.
        EXPECT_FALSE(std::filesystem::exists(other));
    }
}

} // namespace
