/*
 * Tests replace_file, which puts new bytes at a path and reports written, open_failed or
 * write_failed. A new or replaced file holds exactly the new bytes, and no temporary is left
 * beside it. A link stays a link and its target gets the bytes, permission bits are kept, and on a
 * full or read-only disk the old file stays whole. The tmpfs tests skip when mounting is not
 * allowed. The identity cases run in a death-test child that drops to an unprivileged user, so
 * file and folder rights are enforced, and it reports failures through its exit code.
 */
#include "settings/file_replacement.h"

#include "support/small_tmpfs.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::write_file;

// Counts only the direct entries of the folder. Tests use it to show that no temporary file stayed
// beside the target.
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
    // Empty content still counts as written and leaves an empty file.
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
    // Masking with perms::all drops the non-permission bits, so only the rw-r----- rights set
    // above are compared.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(File_Replacement, a_folder_of_that_name_cannot_be_opened)
{
    test_support::Temp_Folder temp;
    fs::create_directory(temp.file("data.txt"));
    EXPECT_EQ(replace_file(temp.file("data.txt"), "x"), Replacement_Result::open_failed);
    // A missing parent folder is also open_failed, so replace_file does not create folders.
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
    // 20000 bytes cannot fit once the disk is filled. The write fails and the 3000 old bytes must
    // still be there.
    EXPECT_EQ(replace_file(path, std::string(20000, 'n')), Replacement_Result::write_failed);
    EXPECT_EQ(read_file(path), old_bytes);
    // Only the file and the filler remain, so the temporary made for the failed write was removed.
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
    // Once the disk is read-only the replacement cannot even be opened, although the file exists.
    EXPECT_EQ(replace_file(path, "new"), Replacement_Result::open_failed);
    EXPECT_EQ(read_file(path), "old");
}

// Temporary files are hidden files beside the target.
bool temporary_left(const std::string& folder)
{
    // Recursive, so a temporary left in the sub folder by the link-through-a-link case is also
    // found. Directory entries always have a non-empty filename, so front() is defined.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename().string().front() == '.')
            return true;
    return false;
}

// What a file, its folder and a link to it look like before a replace, and
// what the replace must give. Folder rights are not seen by root, so these
// run as an unprivileged user.
struct Identity_Case {
    const char* name;
    std::function<void(const std::string& folder)> arrange;
    const char* path;     // given to replace_file, relative to the folder
    Replacement_Result result;
    const char* file;     // where the bytes must be (or the old ones stay)
    const char* content;
    // When set, the folder is given owner read and execute only after arrange runs, and its old
    // rights are restored after the replace.
    bool folder_read_only;
};

// The expected results show replace_file writing in place when the folder is read-only but the
// file is writable. A read-only file gives write_failed even in a writable folder.
const std::vector<Identity_Case> identity_cases = {
    {"link_to_a_missing_file",
        [](const std::string& f) { fs::create_symlink("target.txt", f + "link.txt"); }, "link.txt",
        Replacement_Result::written, "target.txt", "new", false},
    {"link_through_a_link_to_a_missing_file",
        [](const std::string& f) {
            fs::create_directory(f + "sub");
            // outer.txt points at sub/inner.txt, which points at target.txt relative to sub. The
            // bytes must therefore land in sub/target.txt, which needs each link resolved from its
            // own folder.
            fs::create_symlink("sub/inner.txt", f + "outer.txt");
            fs::create_symlink("target.txt", f + "sub/inner.txt");
        },
        "outer.txt", Replacement_Result::written, "sub/target.txt", "new", false},
    {"read_only_file",
        [](const std::string& f) {
            write_file(f + "data.txt", "old");
            fs::permissions(f + "data.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        },
        "data.txt", Replacement_Result::write_failed, "data.txt", "old", false},
    {"writable_file_in_a_read_only_folder",
        [](const std::string& f) { write_file(f + "data.txt", std::string(100, 'o')); }, "data.txt",
        Replacement_Result::written, "data.txt", "new", true},
    {"missing_file_in_a_read_only_folder", [](const std::string&) {}, "data.txt", Replacement_Result::open_failed,
        "data.txt", nullptr, true},
    {"read_only_file_in_a_read_only_folder",
        [](const std::string& f) {
            write_file(f + "data.txt", "old");
            fs::permissions(f + "data.txt", fs::perms::owner_read);
        },
        "data.txt", Replacement_Result::write_failed, "data.txt", "old", true},
};

// Runs every case in this (child) process as an unprivileged user; the
// exit code is the number of cases that failed, each described on stderr.
[[noreturn]] void replace_as_a_user()
{
    if (geteuid() == 0) {
        constexpr uid_t nobody = 65534;
        // Supplementary groups and the group are dropped before the user, because after setuid the
        // process can no longer change them. Exit code 100 marks a failed drop, not a case
        // failure.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            std::_Exit(100);
    }
    int failures = 0;
    for (const auto& test : identity_cases) {
        test_support::Temp_Folder temp;
        const std::string folder = temp.path().string() + "/";
        test.arrange(folder);
        const auto folder_rights = fs::status(folder).permissions();
        if (test.folder_read_only)
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        const Replacement_Result result = replace_file(folder + test.path, "new");
        // The rights are restored before checking, so the checks can read the folder and
        // Temp_Folder can delete it.
        fs::permissions(folder, folder_rights);
        std::string problem;
        if (result != test.result)
            problem = "result " + std::to_string(static_cast<int>(result));
        else if (!test.content && fs::exists(folder + test.file))
            problem = "a file was made";
        else if (test.content && (!fs::exists(folder + test.file) || read_file(folder + test.file) != test.content))
            problem = "wrong content";
        else if (fs::path(test.path) != fs::path(test.file) && !fs::is_symlink(folder + test.path))
            problem = "the link became a file";
        else if (temporary_left(folder))
            problem = "a temporary file was left";
        if (!problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", test.name, problem.c_str());
            ++failures;
        }
    }
    // _Exit leaves the child without running destructors or atexit handlers. With six cases the
    // count always fits an exit code.
    std::_Exit(failures);
}

TEST(File_Replacement, keeps_links_refuses_read_only_files_and_writes_in_place_in_read_only_folders)
{
    // The threadsafe style re-runs the test binary for the child instead of forking the current
    // process as it stands. The test passes only when the child exits with 0 failures.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(replace_as_a_user(), ::testing::ExitedWithCode(0), "");
}

} // namespace
