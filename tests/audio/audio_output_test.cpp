/*
 * Tests Audio_Output's stream negotiation against a Simulated_Device. The device's config sets the
 * formats it accepts, its engine rate, alignment, pacing and which calls fail, and the device
 * records its calls, initialize durations and written bytes. Each test configures the device and
 * calls open_stream with a mode and a song rate. It then checks the chosen rate, container size,
 * block align, buffer figures and the lines written to the stream. Failures surface as
 * runtime_error messages, and the Kept_Device tests cover set_aside_stream followed by a reopen.
 */
#include "audio/audio_output.h"
#include "audio/simulated_endpoint.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* supported_line = "The song's sample rate is supported by the DAC.\n";
constexpr const char* searching_line =
    "The song's sample rate is not supported by the DAC. Finding the closest match...\n";

// Returns an empty string when the open succeeds, so an expected "" means the stream opened.
std::string open_error(Audio_Output& output, bool exclusive, int song_rate)
{
    try {
        output.open_stream(exclusive, song_rate);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// Members are built in declaration order, so device and lines exist before output takes the
// factory and the stream.
struct Negotiation : ::testing::Test {
    Simulated_Device device;
    std::ostringstream lines;
    Audio_Output output{device.factory(), lines};
};

TEST_F(Negotiation, TakesThe32BitContainerWhen24IsRefused)
{
    // Only the 32-bit container is accepted at 96000, so block align is 2 channels × 4 bytes = 8.
    device.config().accepted_formats = {{96000, 32}};
    output.open_stream(true, 96000);
    EXPECT_EQ(output.stream_rate(), 96000u);
    EXPECT_EQ(output.container_bits(), 32);
    EXPECT_EQ(output.block_align(), 8u);
    EXPECT_EQ(lines.str(), supported_line);
}

TEST_F(Negotiation, Prefers24BitWhenBothAreAccepted)
{
    device.config().accepted_formats = {{44100, 32}, {44100, 24}};
    output.open_stream(true, 44100);
    EXPECT_EQ(output.container_bits(), 24);
    // 2 channels × 3 bytes = 6.
    EXPECT_EQ(output.block_align(), 6u);
}

struct Search_Case {
    int song_rate;
    std::vector<Stream_Format> accepted;
    uint32_t chosen_rate;      // 0: the search fails
    int chosen_bits;
};

TEST_F(Negotiation, WalksDownTheCandidateRates)
{
    // Rates above the song rate are skipped. For 176400, the accepted 352800 and 192000 are both
    // higher, so the search reaches 96000. A 352800 song reaches 192000, and 48000 with only 96000
    // or 44100 with only 48000 finds nothing.
    const Search_Case cases[] = {
        {96000, {{88200, 24}, {48000, 24}}, 88200, 24},
        {96000, {{48000, 32}, {44100, 24}}, 48000, 32},
        {176400, {{176400 * 2, 24}, {96000, 24}, {192000, 24}}, 96000, 24},
        {352800, {{192000, 24}}, 192000, 24},
        {48000, {{44100, 32}}, 44100, 32},
        // Only lower rates are tried.
        {48000, {{96000, 24}}, 0, 0},
        {48000, {}, 0, 0},
        {44100, {{48000, 24}}, 0, 0},
        {22050, {{44100, 24}}, 0, 0},
    };
    for (const auto& c : cases) {
        // The fixture's output and stream are reused across cases, so the lines are cleared for
        // each one.
        lines.str("");
        device.config().accepted_formats = c.accepted;
        const std::string error = open_error(output, true, c.song_rate);
        if (c.chosen_rate == 0) {
            EXPECT_EQ(error, "Could not find an appropriate sample rate.") << c.song_rate;
            EXPECT_EQ(lines.str(), searching_line);
            continue;
        }
        EXPECT_EQ(error, "") << c.song_rate;
        EXPECT_EQ(output.stream_rate(), c.chosen_rate) << c.song_rate;
        EXPECT_EQ(output.container_bits(), c.chosen_bits) << c.song_rate;
        EXPECT_EQ(lines.str(), std::string(searching_line) + "Using a sample rate of " + std::to_string(c.chosen_rate)
                                   + ".\n");
    }
}

TEST_F(Negotiation, OtherQueryErrorsCountAsAccepted)
{
    // Queries fail with an error other than a refusal, and those count as accepted. 24-bit is
    // chosen and the supported line printed, and the open fails only later with the in-use
    // message.
    device.config().queries_fail_otherwise = true;
    device.config().in_use = true;
    EXPECT_EQ(open_error(output, true, 44100), "The sound card is currently being used in exclusive mode.");
    EXPECT_EQ(output.container_bits(), 24);
    EXPECT_EQ(lines.str(), supported_line);
}

TEST_F(Negotiation, SharedModeUsesTheEngineRateWithoutSearching)
{
    device.config().engine_rate = 48000;
    device.config().accepted_formats = {{48000, 32}};
    // Shared mode takes the engine's 48000, not the song's 96000, and prints nothing. 200000 units
    // gives 960 frames at 48000, the same 20 ms as 882 at 44100.
    output.open_stream(false, 96000);
    EXPECT_EQ(output.stream_rate(), 48000u);
    EXPECT_EQ(output.container_bits(), 32);
    EXPECT_EQ(output.buffer_duration(), 200000);
    EXPECT_EQ(output.buffer_frames(), 960u);
    EXPECT_FALSE(output.exclusive());
    EXPECT_EQ(lines.str(), "");

    // A refused engine format is still used: the 32-bit answer is not examined.
    device.config().accepted_formats = {};
    // Nothing is accepted now, yet the engine rate and the 32-bit container are kept.
    output.open_stream(false, 44100);
    EXPECT_EQ(output.stream_rate(), 48000u);
    EXPECT_EQ(output.container_bits(), 32);
    EXPECT_EQ(lines.str(), "");
}

TEST_F(Negotiation, RetriesAnUnalignedBufferOnce)
{
    device.config().accepted_formats = {{44100, 24}};
    // The device wants 5648 frames. The retry asks for 5648 / 44100 s in the same units, 1280725.6
    // rounded to 1280726, and activates the client a second time.
    device.config().aligned_frames = 5648;
    output.open_stream(true, 44100);
    EXPECT_EQ(device.initialize_durations(), (std::vector<int64_t>{200000, 1280726}));
    EXPECT_EQ(output.buffer_duration(), 1280726);
    EXPECT_EQ(output.buffer_frames(), 5648u);
    EXPECT_EQ(device.calls(Endpoint_Call::activate), 2u);
}

TEST_F(Negotiation, StartsWithOneSilentBuffer)
{
    device.config().accepted_formats = {{44100, 24}};
    output.open_stream(true, 44100);
    // One short period of silence: 20 ms.
    EXPECT_EQ(output.buffer_duration(), 200000);
    EXPECT_EQ(output.buffer_frames(), 882u);
    EXPECT_EQ(device.silent_buffers(), 1u);
    // 882 frames × 6 bytes, all zero.
    EXPECT_EQ(device.written(), std::vector<uint8_t>(882u * 6u, 0));
    EXPECT_EQ(device.calls(Endpoint_Call::start), 1u);
    // Releasing clears the stream rate and drops the endpoint.
    output.release_stream();
    EXPECT_EQ(output.stream_rate(), 0u);
    EXPECT_EQ(output.endpoint(), nullptr);
}

TEST(Negotiation_Failures, EachStepHasItsMessage)
{
    struct Failure_Case {
        Endpoint_Call call;
        const char* message;
    };
    // Each case fails exactly one call, so each step's message is checked on its own.
    const Failure_Case cases[] = {
        {Endpoint_Call::activate, "Could not activate the audio client."},
        {Endpoint_Call::set_client_properties, "Unable to set the audio client properties."},
        {Endpoint_Call::initialize, "Could not initialize the audio client."},
        {Endpoint_Call::get_render_client, "Could not initialize the audio render client."},
        {Endpoint_Call::create_event, "Could not create the fill buffer event."},
        {Endpoint_Call::get_buffer, "Could not get an audio buffer."},
        {Endpoint_Call::release_buffer, "Could not release an audio buffer."},
        {Endpoint_Call::start, "Could not start the audio client."},
    };
    for (const auto& c : cases) {
        Simulated_Device device;
        device.config().accepted_formats = {{44100, 24}};
        device.config().fail_when = [&](Endpoint_Call call, uint64_t) { return call == c.call; };
        std::ostringstream lines;
        Audio_Output output(device.factory(), lines);
        EXPECT_EQ(open_error(output, true, 44100), c.message);
    }

    std::ostringstream lines;
    // A factory that yields no endpoint fails even in shared mode, before any call on a device.
    Audio_Output without_device([] { return std::unique_ptr<Endpoint>(); }, lines);
    EXPECT_EQ(open_error(without_device, false, 44100), "Could not get the default audio device.");
}

TEST(Negotiation_Failures, ReopeningReleasesThePreviousStream)
{
    Simulated_Device device;
    device.config().accepted_formats = {{44100, 24}};
    std::ostringstream lines;
    Audio_Output output(device.factory(), lines);
    // Only the first start fails, so the second open on the same output must succeed and keep the
    // song rate.
    device.config().fail_when = [](Endpoint_Call call, uint64_t count) {
        return call == Endpoint_Call::start && count == 1;
    };
    EXPECT_EQ(open_error(output, true, 44100), "Could not start the audio client.");
    output.open_stream(true, 44100);
    EXPECT_EQ(output.stream_rate(), 44100u);
    EXPECT_EQ(output.song_rate(), 44100);
}

// A stream set aside after a track's preparation reopens on the same device
// (no new connection to a sound server) while that device still answers.
TEST(Kept_Device, TheNextOpenUsesItWhileItAnswers)
{
    struct Case {
        const char* what;
        bool release_between;
        bool kept_device_fails;
        int devices_made;
    };
    // devices_made counts factory calls: 1 means the kept device was reused.
    const Case cases[] = {
        {"set aside, then opened again", false, false, 1},
        {"set aside, released, then opened again", true, false, 2},
        {"set aside, then its server went away", false, true, 2},
    };
    for (const Case& c : cases) {
        Simulated_Device device;
        device.config().engine_rate = 44100;
        int made = 0;
        const Endpoint_Factory factory = device.factory();
        std::ostringstream lines;
        Audio_Output output([&] { ++made; return factory(); }, lines);
        output.open_stream(false, 0);
        output.set_aside_stream();
        EXPECT_FALSE(output.streaming()) << c.what;
        EXPECT_EQ(output.endpoint(), nullptr) << c.what;
        EXPECT_EQ(output.stream_rate(), 0u) << c.what;
        if (c.release_between)
            output.release_stream();
        if (c.kept_device_fails) {
            // The kept device's next activate fails; a fresh one's succeeds.
            const uint64_t failing = device.calls(Endpoint_Call::activate) + 1;
            device.config().fail_when = [failing](Endpoint_Call call, uint64_t count) {
                return call == Endpoint_Call::activate && count == failing;
            };
        }
        // A new engine rate shows whether the rate is asked again after the reopen.
        device.config().engine_rate = 48000;
        output.open_stream(false, 0);
        EXPECT_TRUE(output.streaming()) << c.what;
        // The rate is asked again, as of a fresh device.
        EXPECT_EQ(output.stream_rate(), 48000u) << c.what;
        EXPECT_EQ(made, c.devices_made) << c.what;
    }
}

// The kept device's last stream is gone when it opens again: the new stream
// holds only its own silent period, not the one before it as well.
TEST(Kept_Device, ReopensWithNothingOfTheLastStreamQueued)
{
    Simulated_Device device;
    // Real-time pacing lets the device hold queued frames, so anything left from the first stream
    // would show in delay().
    device.config().pacing = Event_Pacing::real_time;
    std::ostringstream lines;
    Audio_Output output(device.factory(), lines);
    output.open_stream(false, 0);
    output.set_aside_stream();
    output.open_stream(false, 0);
    ASSERT_NE(output.endpoint(), nullptr);
    // At most one buffer of frames is pending, which means only the new stream's silent period.
    EXPECT_LE(output.endpoint()->delay(), output.buffer_frames());
}

} // namespace
