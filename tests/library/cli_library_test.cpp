// Runs the built ormelin-cli on a small generated library and checks the
// list texts it prints, exactly as the library page would receive them.
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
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

TEST(Cli_Library, PrintsEveryListOnItsOwnLine)
{
    const std::string cli = cli_path();
    if (cli.empty() || !std::filesystem::exists(cli))
        GTEST_SKIP() << "ormelin-cli is not built";
    test_support::Temp_Folder temp;
    const std::string root = temp.path().string() + "/";
    test_support::Audio_Spec spec;
    spec.seconds = 0.2;
    spec.tags = {{"artist", "Say \"Hi\""}, {"album", "One"}, {"date", "2001"}, {"track", "2"}, {"title", "B"}};
    test_support::make_audio_file(root + "a/2.flac", spec);
    spec.tags["track"] = "1";
    spec.tags["title"] = "Line\nBreak";
    test_support::make_audio_file(root + "a/1.flac", spec);
    spec.tags = {{"artist", "Zed"}, {"album", "Two"}, {"track", "1"}, {"title", "Z"}};
    test_support::make_audio_file(root + "Skip/z.flac", spec);
    test_support::make_audio_file(root + "b/z.flac", spec);
    test_support::write_file(root + "b/cover.png", "png");

    std::string output;
    ASSERT_EQ(test_support::run_program({cli, "library", root, "--ignore", "Skip"}, &output), 0);
    const std::vector<std::string> expected = {
        R"(artistList ["Say \"Hi\"","Zed"])",
        R"(albumList 0 [["","2001","One"]])",
        R"(trackList 0 0 [["","1","Line\nBreak","0:00"],["","2","B","0:00"]])",
        "albumList 1 [[\"" + root + "b/cover.png\",\"\",\"Two\"]]",
        R"(trackList 1 0 [["","1","Z","0:00"]])",
    };
    EXPECT_EQ(lines_of(output), expected);

    std::string empty_output;
    ASSERT_EQ(test_support::run_program({cli, "library", root + "b/", "--ignore", "z.flac"}, &empty_output), 0);
    EXPECT_EQ(empty_output, "artistList \n");
    EXPECT_EQ(test_support::run_program({cli, "library"}, &empty_output), 2);
}

} // namespace
