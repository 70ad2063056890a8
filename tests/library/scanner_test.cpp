/*
 * Walks temporary folder trees with scan_library and checks which files it hands on and in what
 * order: only audio names, in listing order with folders entered where met, no hidden entries, the
 * ignored name skipped at every level, at most eleven levels deep, and linked folders followed
 * without looping. The scan helper records the folder and path of each call, and relative_paths
 * strips the root so expectations read as names under it.
 */
#include "library/scanner.h"

#include "support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

struct Handed_On {
    std::string folder;
    std::string path;
};

// The default ignore name makes a folder or file named "Removed" skipped unless a test passes
// another name.
std::vector<Handed_On> scan(const std::string& root, const std::string& ignore = "Removed")
{
    std::vector<Handed_On> files;
    // Each call receives the folder that holds the file, ending in a slash, and the file's full
    // path.
    scan_library(root, ignore, [&](const std::string& folder, const std::string& path) {
        files.push_back({folder, path});
    });
    return files;
}

std::vector<std::string> relative_paths(const std::vector<Handed_On>& files, const std::string& root)
{
    std::vector<std::string> paths;
    for (const auto& file : files)
        paths.push_back(file.path.substr(root.size()));
    return paths;
}

class Scanner : public ::testing::Test {
protected:
    test_support::Temp_Folder temp;
    // The trailing slash matches the form of the folders and paths scan_library hands on.
    std::string root = temp.path().string() + "/";

    void touch(const std::string& relative) { test_support::write_file(temp.file(relative), "x"); }
};

TEST_F(Scanner, HandsOnAudioFilesInListingOrderFoldersWhereMet)
{
    // Only the last extension counts, so "song.mp3.txt" is skipped along with "c.txt" and
    // "cover.jpg".
    for (const char* name : {"b.mp3", "A/z.flac", "a.mp3", "c.txt", "B/song.opus", "song.mp3.txt", "cover.jpg"})
        touch(name);
    const auto files = scan(root);
    // "A" sorts before "a.mp3" (a shorter prefix first), so the folder's
    // files come before the file that follows it.
    const std::vector<std::string> expected = {"A/z.flac", "a.mp3", "B/song.opus", "b.mp3"};
    EXPECT_EQ(relative_paths(files, root), expected);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].folder, root + "A/");
    EXPECT_EQ(files[0].path, root + "A/z.flac");
    EXPECT_EQ(files[1].folder, root);
}

TEST_F(Scanner, IgnoredNameIsMatchedExactlyAtEveryLevel)
{
    // The ignored name must match a whole entry exactly, case included: "removed/", "REMOVED.mp3"
    // and "x/y/Removed.mp3" stay while "Removed" is ignored. An empty name ignores nothing, "x"
    // drops that folder with everything under it, and "REMOVED.mp3" drops just that file.
    for (const char* name : {"Removed/a.mp3", "x/y/Removed/b.mp3", "x/Removed", "removed/c.mp3", "x/d.mp3",
             "REMOVED.mp3"})
        touch(name);
    touch("x/y/Removed.mp3");

    struct Case {
        std::string ignore;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Removed", {"removed/c.mp3", "REMOVED.mp3", "x/d.mp3", "x/y/Removed.mp3"}},
        {"", {"Removed/a.mp3", "removed/c.mp3", "REMOVED.mp3", "x/d.mp3", "x/y/Removed/b.mp3", "x/y/Removed.mp3"}},
        {"x", {"Removed/a.mp3", "removed/c.mp3", "REMOVED.mp3"}},
        {"REMOVED.mp3", {"Removed/a.mp3", "removed/c.mp3", "x/d.mp3", "x/y/Removed/b.mp3", "x/y/Removed.mp3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relative_paths(scan(root, c.ignore), root), c.expected) << "ignore: " << c.ignore;
}

TEST_F(Scanner, SkipsHiddenFilesAndFoldersWithTheirContents)
{
    // A leading dot hides a file, or a folder with everything in it, at any level.
    for (const char* name : {".hidden.mp3", ".dir/a.mp3", "shown/.b.mp3", "shown/c.mp3"})
        touch(name);
    const std::vector<std::string> expected = {"shown/c.mp3"};
    EXPECT_EQ(relative_paths(scan(root), root), expected);
}

TEST_F(Scanner, ScansElevenLevelsDownButNotTwelve)
{
    std::string path;
    // Folder dN sits N levels below the root and holds levelN.mp3, so twelve levels are made and
    // only the first eleven files should come back.
    for (int level = 1; level <= 12; ++level) {
        path += "d" + std::to_string(level) + "/";
        touch(path + "level" + std::to_string(level) + ".mp3");
    }
    const auto paths = relative_paths(scan(root), root);
    ASSERT_EQ(paths.size(), 11u);
    const auto has = [&](const std::string& name) {
        return std::any_of(paths.begin(), paths.end(),
            [&](const std::string& p) { return p.size() >= name.size() && p.compare(p.size() - name.size(), name.size(), name) == 0; });
    };
    EXPECT_TRUE(has("/level11.mp3"));
    EXPECT_FALSE(has("/level12.mp3"));
}

TEST_F(Scanner, RootWithoutTrailingSlashAndEmptyRoot)
{
    touch("a.mp3");
    // A root given without its slash gets one, so the path still reads root plus "a.mp3". An empty
    // root and a missing folder hand on nothing rather than failing.
    const auto files = scan(temp.path().string());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, root + "a.mp3");
    EXPECT_TRUE(scan("").empty());
    EXPECT_TRUE(scan(root + "missing/").empty());
}

TEST_F(Scanner, FailingFileIsSkippedAndTheWalkGoesOn)
{
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"})
        touch(name);
    std::vector<std::string> seen;
    // The first call throws a runtime_error and the second throws an int; the walk must catch both
    // and still hand on "c.mp3".
    scan_library(root, "", [&](const std::string&, const std::string& path) {
        seen.push_back(path.substr(root.size()));
        if (seen.size() == 1)
            throw std::runtime_error("Could not open the file");
        if (seen.size() == 2)
            throw 42; // not even a runtime error
    });
    const std::vector<std::string> expected = {"a.mp3", "b.mp3", "c.mp3"};
    EXPECT_EQ(seen, expected);
}

TEST_F(Scanner, OddNamesKeepTheirBytes)
{
    // Invalid UTF-8 bytes and a newline in a name are handed on unchanged.
    const std::string invalid = "bad\xff\xfe.mp3";
    const std::string newline = "line\nbreak.flac";
    touch(invalid);
    touch(newline);
    touch("\xc3\xa9t\xc3\xa9.ogg");
    const std::vector<std::string> expected = {"bad\xff\xfe.mp3", "line\nbreak.flac", "\xc3\xa9t\xc3\xa9.ogg"};
    EXPECT_EQ(relative_paths(scan(root), root), expected);
}

TEST_F(Scanner, FollowsLinkedFoldersButALoopOfTwoLinksStaysSmall)
{
    touch("a/one.mp3");
    touch("b/two.mp3");
    // Walking "a" finds one.mp3, enters a/to_b for two.mp3, then skips a/to_b/to_a because "a" is
    // still being walked. Walking "b" then enters b/to_a, since "a" is done, and skips
    // b/to_a/to_b.
    fs::create_directory_symlink(root + "b", root + "a/to_b");
    fs::create_directory_symlink(root + "a", root + "b/to_a");
    const auto paths = relative_paths(scan(root), root);
    // Each folder is entered again through a link only while it is not
    // already being walked.
    const std::vector<std::string> expected = {"a/one.mp3", "a/to_b/two.mp3", "b/to_a/one.mp3", "b/two.mp3"};
    EXPECT_EQ(paths, expected);
}

TEST_F(Scanner, LinkToTheRootDoesNotRecurse)
{
    touch("music/a.mp3");
    // The root stays in the walk from start to end, so a link back to it is never entered.
    fs::create_directory_symlink(root, root + "music/root_again");
    const auto paths = relative_paths(scan(root), root);
    const std::vector<std::string> expected = {"music/a.mp3"};
    EXPECT_EQ(paths, expected);
}

TEST_F(Scanner, ManyNonAudioFilesAreWalkedQuickly)
{
    fs::create_directories(root + "junk");
    // Ten thousand non-audio files hide a single mp3, which must still be the one file handed on.
    for (int i = 0; i < 10000; ++i)
        test_support::write_file(root + "junk/file" + std::to_string(i) + ".txt", "");
    touch("junk/zz.mp3");
    const auto started = std::chrono::steady_clock::now();
    const auto files = scan(root);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_LT(seconds, 10.0); // a hang guard, not a performance target
}

} // namespace
