// ormelin-cli render end to end: a 24-bit file played undithered at its own
// rate must come out as exactly its samples in the chosen container.
#include "audio/sample_encoding.h"

#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string cli_path()
{
    const char* folder = std::getenv("ORMELIN_BINARY_DIR");
    return folder ? std::string(folder) + "/ormelin-cli" : std::string();
}

std::vector<int32_t> read_s24(const std::string& bytes)
{
    std::vector<int32_t> values;
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const auto b = reinterpret_cast<const uint8_t*>(bytes.data() + i);
        int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        values.push_back(v);
    }
    return values;
}

struct Cli_Render : ::testing::TestWithParam<int> {
    void SetUp() override
    {
        if (!std::filesystem::exists(cli_path()))
            GTEST_SKIP() << "ormelin-cli is not built";
    }
    test_support::Temp_Folder folder;
};

TEST_P(Cli_Render, UnditheredBytesAreTheFileSamples)
{
    const int bits = GetParam();
    test_support::Audio_Spec spec;
    spec.seconds = 0.3;
    spec.codec = "pcm_s24le";
    spec.amplitude = 0.7;
    const std::string wav = test_support::make_audio_file(folder.file("tone.wav"), spec);
    spec.extra_arguments = {"-f", "s24le"};
    const std::string raw = test_support::make_audio_file(folder.file("tone.s24"), spec);
    const std::string out = folder.file("out.bin");

    std::string information;
    const int status = test_support::run_program(
        {cli_path(), "render", wav, "--rate", "44100", "--container", std::to_string(bits), "--dither", "none",
         "--exclusive", "--out", out},
        &information);
    ASSERT_EQ(status, 0);
    EXPECT_NE(information.find("Playback Mode: Exclusive"), std::string::npos);
    EXPECT_NE(information.find("Dithering Mode: none"), std::string::npos);

    const std::vector<int32_t> source = read_s24(test_support::read_file(raw));
    const std::string written = test_support::read_file(out);
    const std::size_t stride = 2 * static_cast<std::size_t>(bits) / 8;
    // One period of opening silence (20 ms at 44100 Hz), then the track
    // to its last frame.
    const std::size_t frames = 882;
    ASSERT_EQ(written.size(), (frames + source.size() / 2) * stride);
    std::vector<uint8_t> expected(written.size(), 0);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const double x = source[i] / 8388608.0;
        store_sample(encode_sample(x), bits, &expected[frames * stride + i * (stride / 2)]);
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const uint8_t*>(written.data())));
}

INSTANTIATE_TEST_SUITE_P(Containers, Cli_Render, ::testing::Values(24, 32));

TEST_F(Cli_Render, RefusedRatesAndBadArgumentsFail)
{
    const std::string wav = test_support::make_audio_file(folder.file("tone.flac"));
    const std::string out = folder.file("out.bin");
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"--rate", "48000", "--exclusive", "--out", out}, 1},
        {{"--rate", "44100", "--dither", "Sideways", "--out", out}, 1},
        {{"--rate", "44100", "--container", "16", "--out", out}, 2},
        {{"--rate", "44100"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> command = {cli_path(), "render", wav};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        std::string ignored;
        EXPECT_EQ(test_support::run_program(command, &ignored), c.status) << c.arguments[1];
    }
}

} // namespace
