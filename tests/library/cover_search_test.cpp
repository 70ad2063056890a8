/*
 * Checks find_cover, which returns the path of a folder's cover image or an empty string, and
 * Cover_Cache, which keeps one answer per folder. A name is accepted only as cover with a jpg,
 * jpeg or png extension, in any of the case mixes tested. The search takes entries in listing
 * order and finishes a subfolder before moving on. It goes at most six levels down, skips hidden
 * entries, never looks in the parent and ends on link loops.
 */
#include "library/cover_search.h"

#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class Cover_Search : public ::testing::Test {
protected:
    test_support::Temp_Folder temp;
    // temp is declared first, so its path exists when root is built from it.
    std::string root = temp.path().string() + "/";

    void touch(const std::string& relative) { test_support::write_file(root + relative, "x"); }
    std::string cover() { return find_cover(root); }
};

TEST_F(Cover_Search, NameRules)
{
    struct Case {
        const char* file;
        bool chosen;
    };
    const Case cases[] = {
        {"Cover.JPG", true},
        {"cover.jpeg", true},
        {"COVER.png", true},
        {"front.jpg", false},
        {"cover.gif", false},
        {"cover", false},
        {"cover.jpg.txt", false},
        {"covers.jpg", false},
        {"my cover.jpg", false},
        {"cover.", false},
        {".cover.jpg", false}, // hidden
    };
    // Each case gets its own folder, so accepted names never compete.
    for (const auto& c : cases) {
        test_support::Temp_Folder folder;
        const std::string path = folder.path().string() + "/";
        test_support::write_file(path + c.file, "x");
        EXPECT_EQ(find_cover(path), c.chosen ? path + c.file : "") << c.file;
    }
}

TEST_F(Cover_Search, SubfolderListedFirstIsSearchedCompletelyFirst)
{
    touch("Art/cover.png");
    touch("cover.jpg");
    EXPECT_EQ(cover(), root + "Art/cover.png");
}

// "Art" comes before "cover.jpg" and "Zed" after it, so listing order ignores case; by bytes, 'Z'
// sorts before 'c'.
TEST_F(Cover_Search, FileListedBeforeTheSubfolderWins)
{
    touch("Zed/cover.png");
    touch("cover.jpg");
    EXPECT_EQ(cover(), root + "cover.jpg");
}

TEST_F(Cover_Search, SixLevelsDownIsFoundSevenIsNot)
{
    touch("1/2/3/4/5/6/cover.jpg");
    EXPECT_EQ(cover(), root + "1/2/3/4/5/6/cover.jpg");
    // Removing the level-six cover leaves only the one seven levels down.
    fs::remove(root + "1/2/3/4/5/6/cover.jpg");
    touch("1/2/3/4/5/6/7/cover.jpg");
    EXPECT_EQ(cover(), "");
}

TEST_F(Cover_Search, NeverLooksInTheParentOrHiddenFolders)
{
    touch("cover.jpg");
    touch("album/song.mp3");
    touch("album/.hidden/cover.png");
    EXPECT_EQ(find_cover(root + "album/"), "");
}

TEST_F(Cover_Search, LinkLoopEndsAndLinkedCoverIsFound)
{
    touch("a/x.txt");
    touch("b/cover.png");
    // a/to_b leads to b, b/back leads back to a, and a/self leads to a itself. The cover is
    // reported through the link path, not through b's real path.
    fs::create_directory_symlink(root + "b", root + "a/to_b");
    fs::create_directory_symlink(root + "a", root + "b/back");
    fs::create_directory_symlink(root + "a", root + "a/self");
    EXPECT_EQ(find_cover(root + "a/"), root + "a/to_b/cover.png");
    fs::remove(root + "b/cover.png");
    // With no cover left the search still returns, so it stops on folders it has already visited.
    EXPECT_EQ(find_cover(root + "a/"), "");
}

TEST_F(Cover_Search, CacheAnswersEachFolderOnce)
{
    touch("one/cover.jpg");
    fs::create_directories(root + "two");
    Cover_Cache cache;
    EXPECT_EQ(cache.cover_of(root + "one/"), root + "one/cover.jpg");
    EXPECT_EQ(cache.cover_of(root + "two/"), "");
    // Within one scan the first answer is reused even if the folder changes.
    fs::remove(root + "one/cover.jpg");
    touch("two/cover.png");
    // Cached answers, including empty ones, stay in place after the folders change.
    EXPECT_EQ(cache.cover_of(root + "one/"), root + "one/cover.jpg");
    EXPECT_EQ(cache.cover_of(root + "two/"), "");
}

} // namespace
