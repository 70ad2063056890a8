// Saving the settings on a full or read-only disk, and values that the file
// cannot hold.
#include "settings/settings_store.h"

#include "support/small_tmpfs.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using test_support::read_file;

std::string save_error(Settings_Store& store)
{
    try {
        store.save_settings();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

TEST(Settings_Save_Failure, a_full_disk_reports_and_keeps_the_old_file_whole)
{
    test_support::Small_Tmpfs disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs more rights than this run has";
    test_support::Working_Directory cwd(disk.folder());
    Settings_Store store;
    store.load_settings();
    store.save_settings();
    const std::string old_file = read_file("Settings.dat");
    disk.fill();
    // A long folder name makes the new file need more pages than are free.
    store.store_setting("Library Directory", QString(9000, QLatin1Char('a')));
    EXPECT_EQ(save_error(store), "Failed to write the settings file.");
    EXPECT_EQ(read_file("Settings.dat"), old_file);
}

TEST(Settings_Save_Failure, a_read_only_folder_reports_and_keeps_the_old_file_whole)
{
    test_support::Small_Tmpfs disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs more rights than this run has";
    test_support::Working_Directory cwd(disk.folder());
    Settings_Store store;
    store.load_settings();
    store.save_settings();
    const std::string old_file = read_file("Settings.dat");
    ASSERT_TRUE(disk.make_read_only());
    store.store_setting("Ignore Folder", "Other");
    EXPECT_EQ(save_error(store), "Failed to open the settings file.");
    EXPECT_EQ(read_file("Settings.dat"), old_file);
}

// A folder name may hold a line break on Linux; the file has no escaping,
// so such a value would shift every later pair at the next start.
TEST(Settings_Line_Breaks, a_value_with_cr_or_lf_is_refused_for_every_key)
{
    test_support::Temp_Folder folder;
    test_support::Working_Directory cwd(folder.path());
    Settings_Store store;
    store.load_settings();
    const Settings_Map before = store.snapshot();
    ASSERT_EQ(before.size(), 15);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        for (const char* value : {"a\nb", "a\rb", "a\r\nb", "\n", "trailing\n"}) {
            ::testing::internal::CaptureStderr();
            const bool changed = store.store_setting(it.key(), QString::fromUtf8(value));
            const std::string errors = ::testing::internal::GetCapturedStderr();
            EXPECT_FALSE(changed) << it.key().toStdString();
            EXPECT_NE(errors.find("line break"), std::string::npos) << it.key().toStdString();
            EXPECT_NE(errors.find(it.key().toStdString()), std::string::npos) << errors;
        }
    }
    EXPECT_EQ(store.snapshot(), before);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Settings.dat"));
}

} // namespace
