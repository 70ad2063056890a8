#pragma once
#include "themes.h"

#include <mutex>
#include <string>

// The settings map and its file. Written only on the UI thread; the library
// loading thread and the playback task read it concurrently, so every access
// goes through one mutex.
class Settings_Store {
public:
    static constexpr const char* file_name = "Settings.dat";

    // Defaults, then the file (if it can be read), then the theme. Throws
    // "Invalid theme setting.".
    void load_settings();

    // UI thread: a missing key is added with an empty value.
    std::string get_setting(const std::string& key);
    // Any thread: never adds a key; a missing key reads as empty.
    std::string read_setting(const std::string& key) const;

    // Stores `value`; returns whether it differed. Throws "Invalid setting
    // name." for an unknown key and "Invalid theme setting." for a bad theme.
    // A value holding CR or LF is refused with a message on stderr: the old
    // value stays and the result is false, so nothing is saved.
    bool store_setting(const QString& name, const QString& value);

    // Replaces the file with the whole map; throws "Failed to open the
    // settings file." or "Failed to write the settings file.", and the old
    // file then stays whole.
    void save_settings() const;

    Settings_Map snapshot() const;
    // Replaces the whole map (a scene write of the property); returns
    // whether it differed.
    bool replace_all(const Settings_Map& replacement);

private:
    mutable std::mutex mutex;
    Settings_Map map;
};
