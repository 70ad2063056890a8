// ormelin-cli render end to end: a 24-bit file played undithered at its own
// rate must come out as exactly its samples in the chosen container.
#include "audio/sample_encoding.h"

#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// When ORMELIN_BINARY_DIR is unset, this returns an empty path. std::filesystem::exists reports an
// empty path as absent, so SetUp skips the test instead of failing it.
std::string cli_path()
{
    const char* folder = std::getenv("ORMELIN_BINARY_DIR");
    return folder ? std::string(folder) + "/ormelin-cli" : std::string();
}

std::vector<int32_t> read_s24(const std::string& bytes)
{
    std::vector<int32_t> values;
    // Reads packed little-endian three-byte samples. A trailing group of fewer than three bytes is
    // dropped.
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const auto b = reinterpret_cast<const uint8_t*>(bytes.data() + i);
        int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
        // Sign-extends from bit 23 by subtracting 2^24. For example, FF FF FF becomes -1 and 00 00
        // 80 becomes -8388608.
        if (v & 0x800000)
            v -= 0x1000000;
        values.push_back(v);
    }
    return values;
}

// The parameter is the container width in bits. Each test gets a fresh Temp_Folder for its files.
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
    // The extra arguments are set only after the WAV is made, so the second copy of the same tone
    // is headerless s24le whose samples read_s24 can decode directly.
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
    // Bytes per frame, assuming two channels: 6 for a 24-bit container and 8 for a 32-bit one.
    const std::size_t stride = 2 * static_cast<std::size_t>(bits) / 8;
    // One period of opening silence (20 ms at 44100 Hz), then the track
    // to its last frame.
    const std::size_t frames = 882;
    // source holds interleaved stereo values, so source.size() / 2 is its frame count. With stride
    // 8, the silence alone takes 882 * 8 = 7056 bytes.
    ASSERT_EQ(written.size(), (frames + source.size() / 2) * stride);
    // Zero-filled, so the opening silence compares against zero bytes.
    std::vector<uint8_t> expected(written.size(), 0);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // Dividing by 2^23 maps the 24-bit integer onto the [-1, 1) scale that encode_sample
        // takes. The CLI's undithered output must equal what encode_sample and store_sample make
        // of it.
        const double x = source[i] / 8388608.0;
        // i * (stride / 2) is i times one channel's width, which puts each interleaved value in
        // its place after the silence.
        store_sample(encode_sample(x), bits, &expected[frames * stride + i * (stride / 2)]);
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const uint8_t*>(written.data())));
}

// Runs the test once with a 24-bit container and once with a 32-bit one.
INSTANTIATE_TEST_SUITE_P(Containers, Cli_Render, ::testing::Values(24, 32));

// Two channels of pink noise loud enough to clip at both full-scale ends.
std::string make_pink_noise(const std::string& path, int bits)
{
    // Two different seeds give each channel its own noise. amerge joins them into stereo, and
    // volume=4 pushes peaks past full scale at both ends.
    const std::string noise = "anoisesrc=color=pink:amplitude=1:duration=1:sample_rate=44100:seed=";
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-y", "-filter_complex",
        noise + "7[a];" + noise + "8[b];[a][b]amerge=inputs=2,volume=4", "-c:a", "flac"};
    // For 24 bits, the samples are carried as s32 with 24 significant bits, as FLAC stores them.
    if (bits == 16) {
        command.insert(command.end(), {"-sample_fmt", "s16"});
    } else {
        command.insert(command.end(), {"-sample_fmt", "s32", "-bits_per_raw_sample", "24"});
    }
    command.push_back(path);
    // The exception propagates out of the test, and gtest reports it as a failure.
    if (test_support::run_program(command) != 0)
        throw std::runtime_error("ffmpeg failed");
    return path;
}

TEST_F(Cli_Render, BitPerfectGivesTheCardTheFileIntegersWhereNothingNeedsChangingThem)
{
    for (const int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        const std::string flac = make_pink_noise(folder.file("pink" + std::to_string(bits) + ".flac"), bits);
        // The file's own integers, left-aligned in 32 bits: exactly what a
        // 32-bit container holds when a 16-bit k arrives as 256k and a
        // 24-bit k as k.
        const std::string reference = folder.file("reference.s32");
        // Decodes to s32le, so each sample is left-aligned in 32 bits and a 16-bit k becomes
        // 65536k.
        ASSERT_EQ(test_support::run_program({"ffmpeg", "-v", "error", "-y", "-i", flac, "-f", "s32le", reference}), 0);
        const std::string source = test_support::read_file(reference);
        const auto* samples = reinterpret_cast<const int32_t*>(source.data());
        const std::size_t count = source.size() / 4;
        // The file's largest positive value, left-aligned: 32767 << 16 = 2147418112, and 8388607
        // << 8 = 2147483392. The two finds check that clipping reached both ends.
        const int32_t full_scale = bits == 16 ? 32767 << 16 : 8388607 << 8;
        EXPECT_NE(std::find(samples, samples + count, full_scale), samples + count);
        EXPECT_NE(std::find(samples, samples + count, INT32_MIN), samples + count);

        const std::string out = folder.file("out.bin");
        std::string report;
        ASSERT_EQ(test_support::run_program({cli_path(), "render", flac, "--rate", "44100", "--container", "32",
                      "--exclusive", "--bit-perfect", "--out", out}, &report), 0);
        EXPECT_NE(report.find("Player: unchanged\n"), std::string::npos) << report;
        EXPECT_NE(report.find("\nBit-perfect\n"), std::string::npos) << report;
        const std::string written = test_support::read_file(out);
        // After one period of opening silence (882 frames of 8 bytes).
        const std::size_t opening = 882 * 8;
        // 7056 bytes of silence, then the decoded reference byte for byte.
        ASSERT_EQ(written.size(), opening + source.size());
        EXPECT_TRUE(written.compare(opening, source.size(), source) == 0);

        // Resampled, the usual chain plays and says why.
        ASSERT_EQ(test_support::run_program({cli_path(), "render", flac, "--rate", "48000", "--bit-perfect",
                      "--out", out}, &report), 0);
        // The same file rendered at another rate with --bit-perfect still succeeds, and it must
        // report why it is not bit-perfect.
        EXPECT_NE(report.find("\nNot bit-perfect: resampled to 48000 Hz\n"), std::string::npos) << report;
    }
}

TEST_F(Cli_Render, RefusedRatesAndBadArgumentsFail)
{
    const std::string wav = test_support::make_audio_file(folder.file("tone.flac"));
    const std::string out = folder.file("out.bin");
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // The first two cases expect exit status 1: a 48000 Hz rate with --exclusive, and an unknown
    // dither name. The last two expect 2: a 16-bit container, and no --out.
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
        // The failure message shows each case's second argument, such as "48000" or "Sideways".
        EXPECT_EQ(test_support::run_program(command, &ignored), c.status) << c.arguments[1];
    }
}

} // namespace
