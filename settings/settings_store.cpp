/*
 * Keeps the settings map behind one mutex and moves it to and from Settings.dat. Loading puts the
 * built-in defaults down first, then the file's pairs over them, then the theme colours. Saving
 * copies the map under the lock and replaces the file outside it.
 */
#include "settings_store.h"

#include "settings_file.h"

#include "settings/file_replacement.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace {

// These keys are present even when the file lacks them. store_setting accepts only keys already in
// the map, so these keys also decide what can be stored.
const std::pair<const char*, const char*> defaults[] = {
    {"Library Directory", ""},
    {"Ignore Folder", "Removed"},
    {"Exclusive Mode", "Off"},
    {"Gapless Playback", "Off"},
    {"Bit-Perfect", "Off"},
    {"Output Device", "Default"},
    {"Raw Stream", "Off"},
    {"Dithering Mode", "Shibata"},
    {"Theme", "Dark Grey"},
};

bool read_whole_file(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

void Settings_Store::load_settings()
{
    std::lock_guard lock(mutex);
    for (const auto& [key, value] : defaults)
        map.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    std::string bytes;
    if (read_whole_file(file_name, bytes)) {
        // Pairs from the file are inserted after the defaults, so they replace them; keys the
        // defaults lack are added as well.
        for (const auto& [key, value] : parse_settings_text(bytes))
            map.insert(QString::fromStdString(key), QString::fromStdString(value));
    }
    // Run last so that a Theme read from the file picks its colours; a bad theme name throws from
    // here, and the guard releases the lock.
    apply_theme(map);
}

std::string Settings_Store::get_setting(const std::string& key)
{
    std::lock_guard lock(mutex);
    const QString name = QString::fromStdString(key);
    auto found = map.find(name);
    if (found == map.end())
        found = map.insert(name, QString());
    return found.value().toString().toStdString();
}

std::string Settings_Store::read_setting(const std::string& key) const
{
    std::lock_guard lock(mutex);
    return map.value(QString::fromStdString(key)).toString().toStdString();
}

bool Settings_Store::store_setting(const QString& name, const QString& value)
{
    std::lock_guard lock(mutex);
    auto found = map.find(name);
    if (found == map.end())
        throw std::runtime_error("Invalid setting name.");
    // The file has one line per key and per value and no escaping, so a
    // line break would shift every later pair at the next start.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        std::cerr << "The value for the setting \"" << name.toStdString()
                  << "\" holds a line break, which Settings.dat cannot keep; the setting is unchanged.\n";
        return false;
    }
    // Compared before the assignment so that the result tells whether the stored text changed.
    const bool differs = found.value().toString() != value;
    found.value() = value;
    // A preset theme rewrites all six colour keys at once; "Custom" leaves them as they are.
    if (name == QLatin1String("Theme"))
        apply_theme(map);
    return differs;
}

void Settings_Store::save_settings() const
{
    std::vector<std::pair<std::string, std::string>> entries;
    {
        std::lock_guard lock(mutex);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            entries.emplace_back(it.key().toStdString(), it.value().toString().toStdString());
    }
    // The map was copied under the lock above, so the disk work in replace_file does not block
    // other threads.
    switch (replace_file(file_name, format_settings_text(entries))) {
    case Replacement_Result::written:
        return;
    case Replacement_Result::open_failed:
        throw std::runtime_error("Failed to open the settings file.");
    case Replacement_Result::write_failed:
        throw std::runtime_error("Failed to write the settings file.");
    }
}

Settings_Map Settings_Store::snapshot() const
{
    std::lock_guard lock(mutex);
    return map;
}

bool Settings_Store::replace_all(const Settings_Map& replacement)
{
    std::lock_guard lock(mutex);
    // An equal map is left alone and reported as unchanged.
    if (map == replacement)
        return false;
    map = replacement;
    return true;
}
