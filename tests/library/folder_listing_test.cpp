/*
 * Tests list_folder and Walk_Path. list_folder returns a folder's entries in a fixed order, each
 * marked as folder or hidden. It follows links to their targets and leaves out anything that is
 * not a folder or a regular file. Walk_Path refuses to enter a folder already on the current path.
 * Each test builds its own tree in a temporary folder.
 */
#include "library/folder_listing.h"

#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Keeps only the names, in the order list_folder returned them.
std::vector<std::string> names_of(const std::vector<Folder_Entry>& entries)
{
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    return names;
}

TEST(Folder_Listing, OrdersByUpperCasedNameThenBytes)
{
    test_support::Temp_Folder temp;
    for (const char* name : {"b", "B", "a", "_x", "Z", "\xc3\xa9", "ab", "A"})
        test_support::write_file(temp.file(name), "");
    const auto names = names_of(list_folder(temp.path().string() + "/"));
    // "_" (0x5F) sorts after the upper-case letters, as upper-casing leaves it.
    const std::vector<std::string> expected = {"A", "a", "ab", "B", "b", "Z", "_x", "\xc3\xa9"};
    EXPECT_EQ(names, expected);
}

TEST(Folder_Listing, FlagsFoldersHiddenEntriesAndFollowsLinks)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.path().string() + "/";
    fs::create_directories(root + "sub");
    fs::create_directories(root + ".hidden_dir");
    test_support::write_file(root + ".hidden_file", "");
    test_support::write_file(root + "file", "");
    fs::create_directory_symlink(root + "sub", root + "link_to_sub");
    fs::create_symlink(root + "file", root + "link_to_file");

    struct Expect {
        const char* name;
        bool folder;
        bool hidden;
    };
    // A leading dot makes a file or a folder hidden, and each link takes the folder flag of its
    // target.
    const Expect expected[] = {
        {".hidden_dir", true, true},
        {".hidden_file", false, true},
        {"file", false, false},
        {"link_to_file", false, false},
        {"link_to_sub", true, false},
        {"sub", true, false},
    };
    const auto entries = list_folder(root);
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].folder, expected[i].folder) << expected[i].name;
        EXPECT_EQ(entries[i].hidden, expected[i].hidden) << expected[i].name;
    }
}

// Opening a named pipe blocks until someone writes to it, and the other
// kinds hold no audio: only folders and regular files are listed.
TEST(Folder_Listing, LeavesOutPipesSocketsDevicesAndDanglingLinks)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.path().string() + "/";
    test_support::write_file(root + "real.flac", "");
    ASSERT_EQ(mkfifo((root + "pipe.flac").c_str(), 0600), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = root + "socket.mp3";
    // The socket path must fit in sun_path with room left for the terminating NUL, which the
    // zeroed address already supplies.
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // The device, the missing target and the pipe are each reached through a link, so the kind of
    // the link's target decides its exclusion.
    fs::create_symlink("/dev/null", root + "device.ogg");
    fs::create_symlink(root + "missing.flac", root + "dangling.flac");
    fs::create_symlink(root + "pipe.flac", root + "link_to_pipe.flac");
    fs::create_symlink(root + "real.flac", root + "link_to_real.flac");

    EXPECT_EQ(names_of(list_folder(root)), (std::vector<std::string>{"link_to_real.flac", "real.flac"}));
    close(listener);
}

TEST(Folder_Listing, MissingOrUnreadableFolderHasNoEntries)
{
    test_support::Temp_Folder temp;
    EXPECT_TRUE(list_folder(temp.path().string() + "/nothing/").empty());
    const std::string locked = temp.path().string() + "/locked/";
    fs::create_directories(locked);
    test_support::write_file(locked + "a.mp3", "");
    // Root reads any folder whatever its permissions, so the unreadable case cannot be set up.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not apply to root";
    fs::permissions(locked, fs::perms::none);
    EXPECT_TRUE(list_folder(locked).empty());
    // Gives access back so that the folder and its file can be deleted afterwards.
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(Walk_Path, RefusesAFolderAlreadyOnThePath)
{
    test_support::Temp_Folder temp;
    const std::string root = temp.path().string() + "/";
    fs::create_directories(root + "a/b");
    fs::create_directory_symlink(root + "a", root + "a/b/up");
    // up leads back to a, which is still on the path, so entering it is refused. After both leaves
    // the same folder is accepted, and a folder that does not exist is refused.
    Walk_Path path;
    EXPECT_TRUE(path.enter(root + "a/"));
    EXPECT_TRUE(path.enter(root + "a/b/"));
    EXPECT_FALSE(path.enter(root + "a/b/up/"));
    path.leave();
    path.leave();
    EXPECT_TRUE(path.enter(root + "a/b/up/"));
    EXPECT_FALSE(path.enter(root + "nothing/"));
}

} // namespace
