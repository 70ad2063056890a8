// Runs the built ormelin-cli on a small generated library and checks the
// list texts it prints, exactly as the library page would receive them.
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Reads the build folder from ORMELIN_BINARY_DIR. When it is unset the result is empty, which lets
// the tests skip instead of failing.
std::string cli_path()
{
    const char* binary_dir = std::getenv("ORMELIN_BINARY_DIR");
    return binary_dir ? std::string(binary_dir) + "/ormelin-cli" : std::string();
}

// Splits on newlines with getline, so a final newline adds no empty line: "artistList \n" yields
// one line.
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
    // The quoted artist and the title with a line break exercise escaping. Each later
    // make_audio_file reuses spec, with only the changed tags replaced.
    spec.tags = {{"artist", "Say \"Hi\""}, {"album", "One"}, {"date", "2001"}, {"track", "2"}, {"title", "B"}};
    test_support::make_audio_file(root + "a/2.flac", spec);
    spec.tags["track"] = "1";
    spec.tags["title"] = "Line\nBreak";
    test_support::make_audio_file(root + "a/1.flac", spec);
    spec.tags = {{"artist", "Zed"}, {"album", "Two"}, {"track", "1"}, {"title", "Z"}};
    // Skip/z.flac is dropped by --ignore Skip, but b/z.flac carries the same tags, so Zed still
    // appears once through folder b.
    test_support::make_audio_file(root + "Skip/z.flac", spec);
    test_support::make_audio_file(root + "b/z.flac", spec);
    test_support::write_file(root + "b/cover.png", "png");

    std::string output;
    ASSERT_EQ(test_support::run_program({cli, "library", root, "--ignore", "Skip"}, &output), 0);
    // Each line holds a list name, the artist and album indices it belongs to, then a JSON-style
    // array. Quotes and the line break come out escaped, track 1 comes before track 2, an album
    // without a date gets "", and 0.2 s shows as 0:00.
    const std::vector<std::string> expected = {
        R"(artistList ["Say \"Hi\"","Zed"])",
        R"(albumList 0 [["","2001","One"]])",
        R"(trackList 0 0 [["","1","Line\nBreak","0:00"],["","2","B","0:00"]])",
        // The cover as the scene gets it: a file URL.
        "albumList 1 [[\"file://" + root + "b/cover.png\",\"\",\"Two\"]]",
        R"(trackList 1 0 [["","1","Z","0:00"]])",
    };
    EXPECT_EQ(lines_of(output), expected);

    std::string empty_output;
    // Ignoring z.flac leaves folder b with no tracks, so only artistList is printed, followed by a
    // space and nothing else.
    ASSERT_EQ(test_support::run_program({cli, "library", root + "b/", "--ignore", "z.flac"}, &empty_output), 0);
    EXPECT_EQ(empty_output, "artistList \n");
    // Without a folder argument the CLI exits with status 2.
    EXPECT_EQ(test_support::run_program({cli, "library"}, &empty_output), 2);
}

} // namespace

namespace {

int lines_in(const std::string& text)
{
    return static_cast<int>(lines_of(text).size());
}

// Runs ormelin-cli with its error output captured too.
int run_cli(const std::vector<std::string>& arguments, const std::string& error_file, std::string* output)
{
    // Wraps each argument in single quotes for sh and uses exec, so the exit status is the CLI's
    // own. Stderr goes to error_file, which each run overwrites.
    std::string command = "exec";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    command += " 2>'" + error_file + "'";
    return test_support::run_program({"sh", "-c", command}, output);
}

TEST(Cli_Library, CacheOptionUsesAndUpdatesTheCacheFileAndNeverChangesTheOutput)
{
    const std::string cli = cli_path();
    if (cli.empty() || !std::filesystem::exists(cli))
        GTEST_SKIP() << "ormelin-cli is not built";
    test_support::Temp_Folder temp;
    const std::string root = temp.path().string() + "/library/";
    test_support::Audio_Spec spec;
    spec.seconds = 0.2;
    spec.tags = {{"artist", "A"}, {"album", "One"}, {"track", "1"}, {"title", "First"}};
    test_support::make_audio_file(root + "a/1.flac", spec);
    spec.tags = {{"artist", "B"}, {"album", "Two"}, {"track", "2"}, {"title", "Second"}};
    test_support::make_audio_file(root + "b/2.flac", spec);
    test_support::write_file(root + "b/cover.jpg", "jpeg");
    // The cache folder is not created here, so the CLI must create it.
    const std::string cache = temp.path().string() + "/cache/library.sqlite";
    const std::string errors = temp.path().string() + "/errors.txt";

    std::string plain;
    ASSERT_EQ(run_cli({cli, "library", root}, errors, &plain), 0);
    EXPECT_FALSE(std::filesystem::exists(cache)) << "no cache without --cache";
    ASSERT_GT(lines_in(plain), 2);

    // The first run builds the cache and the second reads it. Both must print exactly the plain
    // output with nothing on stderr.
    for (const char* start : {"cold", "warm"}) {
        std::string cached;
        ASSERT_EQ(run_cli({cli, "library", root, "--cache", cache}, errors, &cached), 0) << start;
        EXPECT_EQ(cached, plain) << start;
        EXPECT_EQ(test_support::read_file(errors), "") << start;
        EXPECT_TRUE(std::filesystem::exists(cache)) << start;
    }

    // Removing the write-ahead log and shared-memory files leaves the overwritten main file as the
    // cache's only content.
    std::filesystem::remove(cache + "-wal");
    std::filesystem::remove(cache + "-shm");
    // Overwrites the cache with 5000 bytes that are not a database.
    test_support::write_file(cache, std::string(5000, '\x7f'));
    std::string after_damage;
    ASSERT_EQ(run_cli({cli, "library", root, "--cache", cache}, errors, &after_damage), 0);
    EXPECT_EQ(after_damage, plain);
    // A damaged cache costs exactly one line on stderr but never changes the output.
    EXPECT_EQ(lines_in(test_support::read_file(errors)), 1);
    std::string rebuilt;
    ASSERT_EQ(run_cli({cli, "library", root, "--cache", cache}, errors, &rebuilt), 0);
    EXPECT_EQ(rebuilt, plain);
    // The next run is silent, so the damaged file was rebuilt in place.
    EXPECT_EQ(test_support::read_file(errors), "");
}

} // namespace
