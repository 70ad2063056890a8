// ormelin-cli on album images: the library lists the sheet's tracks as the
// page would, and rendering each track and joining the renders gives the
// render of the whole image.
#include "decoding/sheet_image.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

std::string cli_path()
{
    const char* binary_dir = std::getenv("ORMELIN_BINARY_DIR");
    return binary_dir ? std::string(binary_dir) + "/ormelin-cli" : std::string();
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Decodes little-endian signed 24-bit samples and ignores any trailing partial sample. Bit 23 is
// the sign, so bytes FF FF FF give 0xFFFFFF - 0x1000000 = -1.
std::vector<std::int32_t> read_s24(const std::string& bytes)
{
    std::vector<std::int32_t> values;
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const auto b = reinterpret_cast<const std::uint8_t*>(bytes.data() + i);
        std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
        if (v & 0x800000)
            v -= 0x1000000;
        values.push_back(v);
    }
    return values;
}

class Cli_Sheet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset ORMELIN_BINARY_DIR gives an empty path, which does not exist, so the test is
        // skipped in that case too.
        if (!std::filesystem::exists(cli_path()))
            GTEST_SKIP() << "ormelin-cli is not built";
    }

    // The 24-bit bytes the device received for FILE (with --track N when
    // given), without the render's opening period of silence (20 ms).
    std::string render(const std::string& file, int rate, int track = 0)
    {
        const std::string out = temp.file("render.bin");
        std::vector<std::string> arguments = {cli_path(), "render", file, "--rate", std::to_string(rate), "--dither",
            "none", "--out", out};
        if (track > 0) {
            arguments.push_back("--track");
            arguments.push_back(std::to_string(track));
        }
        std::string information;
        EXPECT_EQ(test_support::run_program(arguments, &information), 0) << file << " track " << track;
        const std::string bytes = test_support::read_file(out);
        // rate / 50 frames is 20 ms at 6 bytes per frame: 44100 gives 882 frames or 5292 bytes,
        // and 48000 gives 5760 bytes. The minimum keeps a short render from running past its end.
        const std::size_t opening = std::min(static_cast<std::size_t>(rate / 50) * 6, bytes.size());
        // Every byte of the opening must be zero.
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(opening),
            [](char c) { return c == 0; }));
        // A render no longer than the opening yields an empty string.
        return bytes.size() > opening ? bytes.substr(opening) : std::string();
    }

    // Renders tracks 1 to 3, the three tracks of the generated sheet, one at a time and
    // concatenates the results.
    std::string joined_tracks(const std::string& file, int rate)
    {
        std::string joined;
        for (int track = 1; track <= 3; ++track)
            joined += render(file, rate, track);
        return joined;
    }

    test_support::Temp_Folder temp;
};

TEST_F(Cli_Sheet, LibraryListsTheSheetsTracks)
{
    const std::string root = temp.file("music") + "/";
    // With the sheet beside it, the library lists three tracks of one album from the single image.
    sheet_image::make_image(root + "image.flac");
    test_support::write_file(root + "image.cue", sheet_image::ripper_sheet());
    std::string output;
    ASSERT_EQ(test_support::run_program({cli_path(), "library", root}, &output), 0);
    const std::vector<std::string> expected = {
        "artistList [\"Sigur R\xc3\xb3s\"]",
        "albumList 0 [[\"\",\"2004\",\"\xc3\x81g\xc3\xa6tis byrjun\"]]",
        "trackList 0 0 [[\"2\",\"1\",\"Intro\",\"0:01\"],[\"2\",\"2\",\"Svefn-g-englar\",\"0:02\"],"
        "[\"2\",\"3\",\"Star\xc3\xa1lfur\",\"0:01\"]]",
    };
    EXPECT_EQ(lines_of(output), expected);
}

TEST_F(Cli_Sheet, TracksRenderedOneByOneJoinToTheImage)
{
    const std::string sheet_folder = temp.file("sheet") + "/";
    const std::string image = sheet_image::make_image(sheet_folder + "image.flac");
    test_support::write_file(sheet_folder + "image.cue", sheet_image::ripper_sheet());
    // A second copy of the image carries the sheet in a CUESHEET tag instead of beside it.
    const std::string embedded = sheet_image::make_image(temp.file("embedded/image.flac"),
        sheet_image::image_samples, {{"CUESHEET", sheet_image::ripper_sheet()}});
    for (const int rate : {44100, 48000}) {
        const std::string whole = render(image, rate);
        ASSERT_FALSE(whole.empty());
        // The sheet file itself, the image with the sheet beside it, and the image with the
        // embedded sheet must all split the same way.
        for (const std::string& file : {sheet_folder + "image.cue", image, embedded}) {
            const std::string joined = joined_tracks(file, rate);
            // Equal length at both rates, so the tracks neither lose nor repeat frames at the
            // joins.
            ASSERT_EQ(joined.size(), whole.size()) << file << " at " << rate;
            // At 44100 the joined tracks must match the whole image byte for byte.
            if (rate == 44100) {
                EXPECT_TRUE(joined == whole) << file;
                continue;
            }
            // Within one 24-bit step, the image's own first 20 ms aside.
            const std::vector<std::int32_t> a = read_s24(whole);
            const std::vector<std::int32_t> b = read_s24(joined);
            int largest = 0;
            // rate / 50 * 2 samples is 1920 at 48000, two samples per frame.
            for (std::size_t i = static_cast<std::size_t>(rate / 50) * 2; i < a.size(); ++i)
                largest = std::max(largest, std::abs(a[i] - b[i]));
            EXPECT_LE(largest, 1) << file;
        }
    }
}

TEST_F(Cli_Sheet, AMissingTrackIsAnError)
{
    const std::string image = sheet_image::make_image(temp.file("image.flac"));
    test_support::write_file(temp.file("image.cue"), sheet_image::ripper_sheet());
    const std::string out = temp.file("out.bin");
    // Asking for track 4 of the three-track sheet, through either the sheet or the image, makes
    // render exit with status 1.
    for (const std::string& file : {temp.file("image.cue"), image})
        EXPECT_EQ(test_support::run_program(
                      {cli_path(), "render", file, "--rate", "44100", "--track", "4", "--out", out}),
            1)
            << file;
}

} // namespace
