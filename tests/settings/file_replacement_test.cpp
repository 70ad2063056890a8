#include "settings/file_replacement.h"

#include "support/small_tmpfs.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::write_file;

std::size_t entry_count(const std::string& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

TEST(File_Replacement, writes_a_new_file_and_replaces_an_old_one_whole)
{
    test_support::Temp_Folder temp;
    const auto path = temp.file("data.txt");
    EXPECT_EQ(replace_file(path, "first\n"), Replacement_Result::written);
    EXPECT_EQ(read_file(path), "first\n");
    EXPECT_EQ(replace_file(path, "second"), Replacement_Result::written);
    EXPECT_EQ(read_file(path), "second");
    EXPECT_EQ(replace_file(path, ""), Replacement_Result::written);
    EXPECT_EQ(read_file(path), "");
    // No temporary file is left behind.
    EXPECT_EQ(entry_count(temp.path().string()), 1u);
}

TEST(File_Replacement, keeps_the_permissions_and_replaces_the_file_a_link_names)
{
    test_support::Temp_Folder temp;
    const auto path = temp.file("data.txt");
    write_file(path, "old");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(path, temp.file("link.txt"));
    EXPECT_EQ(replace_file(temp.file("link.txt"), "new"), Replacement_Result::written);
    EXPECT_TRUE(fs::is_symlink(temp.file("link.txt")));
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(File_Replacement, a_folder_of_that_name_cannot_be_opened)
{
    test_support::Temp_Folder temp;
    fs::create_directory(temp.file("data.txt"));
    EXPECT_EQ(replace_file(temp.file("data.txt"), "x"), Replacement_Result::open_failed);
    EXPECT_EQ(replace_file(temp.file("missing/data.txt"), "x"), Replacement_Result::open_failed);
}

TEST(File_Replacement, a_full_file_system_leaves_the_old_file_whole)
{
    test_support::Small_Tmpfs disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs more rights than this run has";
    const auto path = disk.folder() + "data.txt";
    const std::string old_bytes(3000, 'o');
    ASSERT_EQ(replace_file(path, old_bytes), Replacement_Result::written);
    disk.fill();
    EXPECT_EQ(replace_file(path, std::string(20000, 'n')), Replacement_Result::write_failed);
    EXPECT_EQ(read_file(path), old_bytes);
    EXPECT_EQ(entry_count(disk.folder()), 2u); // the file and the filler
}

TEST(File_Replacement, a_read_only_folder_leaves_the_old_file_whole)
{
    test_support::Small_Tmpfs disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs more rights than this run has";
    const auto path = disk.folder() + "data.txt";
    ASSERT_EQ(replace_file(path, "old"), Replacement_Result::written);
    ASSERT_TRUE(disk.make_read_only());
    EXPECT_EQ(replace_file(path, "new"), Replacement_Result::open_failed);
    EXPECT_EQ(read_file(path), "old");
}

} // namespace
