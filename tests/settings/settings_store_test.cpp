/*
 * Tests Settings_Store against a Settings.dat file, with each test in a fresh temporary working
 * folder. load_settings fills fifteen keys with defaults and the Dark Grey colours but writes
 * nothing. save_settings writes each key line and then its value line, in key order, with LF
 * endings. Loading follows fixed line rules for CR, LF, odd line counts and duplicates, keeps
 * unknown keys, and lets a named theme overwrite file colours. store_setting rejects unknown names
 * and reports whether a value changed, and failures surface as runtime_error messages.
 */
#include "settings/settings_store.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

using test_support::read_file;
using test_support::Temp_Folder;
using test_support::Working_Directory;
using test_support::write_file;

// The saved default file: a key line then a value line, keys sorted. The empty Library Directory
// value shows as a blank line.
const char* const dark_grey_file =
    "Background Color\n#060606\n"
    "Base Color\n#000000\n"
    "Bit-Perfect\nOff\n"
    "Dithering Mode\nShibata\n"
    "Exclusive Mode\nOff\n"
    "Foreground Color\n#BBBBBB\n"
    "Gapless Playback\nOff\n"
    "Ignore Folder\nRemoved\n"
    "Library Directory\n\n"
    "Output Device\nDefault\n"
    "Playing Tile Background Color\n#151515\n"
    "Playing Tile Foreground Color\n#FFFFFF\n"
    "Raw Stream\nOff\n"
    "Selected Tile Foreground Color\n#FFFFFF\n"
    "Theme\nDark Grey\n";

// Members are built in order, so the folder exists before cwd enters it. They are destroyed in
// reverse, so the old working directory returns before the folder is removed.
class Settings_Store_Test : public ::testing::Test {
protected:
    Temp_Folder folder;
    Working_Directory cwd{folder.path()};
};

TEST_F(Settings_Store_Test, no_file_gives_defaults_and_dark_grey_and_creates_nothing)
{
    Settings_Store store;
    store.load_settings();
    EXPECT_EQ(store.snapshot().size(), 15);
    EXPECT_EQ(store.read_setting("Library Directory"), "");
    EXPECT_EQ(store.read_setting("Ignore Folder"), "Removed");
    EXPECT_EQ(store.read_setting("Dithering Mode"), "Shibata");
    EXPECT_EQ(store.read_setting("Foreground Color"), "#BBBBBB");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Settings.dat"));
}

TEST_F(Settings_Store_Test, saving_defaults_writes_fifteen_pairs_in_key_order_with_lf)
{
    Settings_Store store;
    store.load_settings();
    store.save_settings();
    EXPECT_EQ(read_file("Settings.dat"), dark_grey_file);
}

struct File_Case {
    const char* name;
    std::string bytes;
    // Only these entries are checked; any others the store holds are ignored.
    std::vector<std::pair<std::string, std::string>> expected; // entries that must be present
};

TEST_F(Settings_Store_Test, file_cases_load_by_the_line_rules)
{
    // Lines split on LF only, and a CR is dropped only when it directly precedes an LF. So
    // "x\ry\r\r\n" keeps "x\ry\r", and a CR with no LF after it stays. A trailing key line with no
    // value gets "". With no Theme line the default Dark Grey overwrites a file's Base Color with
    // #000000.
    const File_Case cases[] = {
        {"crlf line ends", "Ignore Folder\r\nSkip\r\nExclusive Mode\r\nOn\r\n", {{"Ignore Folder", "Skip"}, {"Exclusive Mode", "On"}}},
        {"lf line ends", "Ignore Folder\nSkip\n", {{"Ignore Folder", "Skip"}}},
        {"odd line count", "Ignore Folder\nSkip\nExclusive Mode\n", {{"Ignore Folder", "Skip"}, {"Exclusive Mode", ""}}},
        {"odd count without final break", "Ignore Folder\nSkip\nExclusive Mode", {{"Exclusive Mode", ""}}},
        {"value without final break", "Ignore Folder\nSkip", {{"Ignore Folder", "Skip"}}},
        {"duplicate key: later wins", "Ignore Folder\nA\nIgnore Folder\nB\n", {{"Ignore Folder", "B"}}},
        {"unknown key stays", "My Key\nMy Value\n", {{"My Key", "My Value"}}},
        {"empty key line", "\nvalue\n", {{"", "value"}}},
        {"cr inside a line stays", "Ig\rnore\nx\ry\r\r\n", {{"Ig\rnore", "x\ry\r"}}},
        {"lone cr at the end stays", "Ignore Folder\nSkip\r", {{"Ignore Folder", "Skip\r"}}},
        {"custom theme keeps file colours", "Theme\nCustom\nBase Color\n#123456\n", {{"Base Color", "#123456"}}},
        {"named theme overwrites file colours", "Base Color\n#123456\n", {{"Base Color", "#000000"}}},
        {"stored bit-perfect loads", "Bit-Perfect\nOn\n", {{"Bit-Perfect", "On"}}},
        {"older file gets bit-perfect off", "Exclusive Mode\nOn\n", {{"Exclusive Mode", "On"}, {"Bit-Perfect", "Off"}}},
        {"stored gapless playback loads", "Gapless Playback\nOn\n", {{"Gapless Playback", "On"}}},
        {"older file gets gapless playback off", "Exclusive Mode\nOn\n", {{"Gapless Playback", "Off"}}},
        {"older file gets the default output", "Exclusive Mode\nOn\n", {{"Output Device", "Default"}}},
        {"a chosen output is kept", "Output Device\nalsa_output.usb-DAC\n", {{"Output Device", "alsa_output.usb-DAC"}}},
    };
    for (const auto& c : cases) {
        // Each case rewrites the same file and loads it into a new store, so no state carries
        // over.
        write_file(folder.file("Settings.dat"), c.bytes);
        Settings_Store store;
        store.load_settings();
        const Settings_Map map = store.snapshot();
        for (const auto& [key, value] : c.expected) {
            const QString name = QString::fromStdString(key);
            EXPECT_TRUE(map.contains(name)) << c.name << ": missing key " << key;
            EXPECT_EQ(map.value(name).toString().toStdString(), value) << c.name << ": key " << key;
        }
    }
}

TEST_F(Settings_Store_Test, junk_and_huge_files_load_without_a_crash)
{
    std::mt19937 random(7);
    // 65536 bytes from a fixed seed, so the same junk is tested on every run.
    std::string junk(1 << 16, '\0');
    for (char& byte : junk)
        byte = static_cast<char>(random());
    write_file(folder.file("Settings.dat"), junk);
    Settings_Store junk_store;
    try {
        // The only error junk may raise is the invalid-theme one; any other exception escapes and
        // fails the test.
        junk_store.load_settings();
    } catch (const std::runtime_error& error) {
        // Junk may happen to contain a "Theme" line; anything else is a fault.
        EXPECT_STREQ(error.what(), "Invalid theme setting.");
    }

    std::string huge;
    // 200000 pairs, 400000 lines. Reading the last key shows that nothing truncates a long file.
    for (int i = 0; i < 200000; ++i)
        huge += "Key " + std::to_string(i) + "\nValue " + std::to_string(i) + "\n";
    write_file(folder.file("Settings.dat"), huge);
    Settings_Store huge_store;
    huge_store.load_settings();
    EXPECT_EQ(huge_store.read_setting("Key 199999"), "Value 199999");
}

TEST_F(Settings_Store_Test, invalid_stored_theme_throws)
{
    write_file(folder.file("Settings.dat"), "Theme\nNo Such Theme\n");
    Settings_Store store;
    EXPECT_THROW(
        {
            try {
                store.load_settings();
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Invalid theme setting.");
                // The message is checked and then rethrown, so EXPECT_THROW still sees the
                // runtime_error.
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(Settings_Store_Test, get_setting_adds_a_missing_key_but_read_setting_does_not)
{
    write_file(folder.file("Settings.dat"), "Theme\nCustom\n");
    Settings_Store store;
    store.load_settings();
    // read_setting returns "" for a missing key without adding it. get_setting inserts it with an
    // empty value, and the next save writes it.
    EXPECT_EQ(store.read_setting("Base Color"), "");
    EXPECT_FALSE(store.snapshot().contains("Base Color"));
    EXPECT_EQ(store.get_setting("Base Color"), "");
    EXPECT_TRUE(store.snapshot().contains("Base Color"));
    store.save_settings();
    EXPECT_NE(read_file("Settings.dat").find("Base Color\n\n"), std::string::npos);
}

TEST_F(Settings_Store_Test, store_setting_rejects_unknown_names_and_reports_changes)
{
    Settings_Store store;
    store.load_settings();
    EXPECT_THROW(store.store_setting("Nope", "x"), std::runtime_error);
    EXPECT_FALSE(store.snapshot().contains("Nope"));
    // Storing the value already held returns false. The comparison is case-sensitive, so "removed"
    // counts as a change.
    EXPECT_FALSE(store.store_setting("Ignore Folder", "Removed"));
    EXPECT_TRUE(store.store_setting("Ignore Folder", "removed"));
    EXPECT_TRUE(store.store_setting("Theme", "Glowstick"));
    // Storing a theme applies its colours at once, without a reload.
    EXPECT_EQ(store.read_setting("Foreground Color"), "#E9FF00");
}

TEST_F(Settings_Store_Test, unwritable_file_throws_the_settings_file_message)
{
    Settings_Store store;
    store.load_settings();
    std::filesystem::create_directory(folder.path() / "Settings.dat"); // a folder cannot be opened as a file
    try {
        store.save_settings();
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to open the settings file.");
    }
}

TEST_F(Settings_Store_Test, reads_from_other_threads_are_safe_during_writes)
{
    Settings_Store store;
    store.load_settings();
    std::atomic<bool> done{false};
    // The reader must only ever see one of the two values stored, never a mixed or empty one. A
    // failed ASSERT returns from the lambda and ends the reader.
    std::thread reader([&] {
        while (!done.load()) {
            const std::string value = store.read_setting("Dithering Mode");
            ASSERT_TRUE(value == "Shibata" || value == "Triangular") << value;
        }
    });
    // 20000 alternating writes give the reader many chances to overlap a store.
    for (int i = 0; i < 20000; ++i)
        store.store_setting("Dithering Mode", i % 2 ? "Shibata" : "Triangular");
    done = true;
    reader.join();
}

} // namespace
