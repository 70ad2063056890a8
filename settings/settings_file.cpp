/*
 * Reads and writes the settings text as alternating key and value lines. parse_settings_text pairs
 * the split lines two by two, and format_settings_text writes each pair back as two lines ending
 * in LF.
 */
#include "settings_file.h"

#include "text_lines.h"

std::vector<std::pair<std::string, std::string>> parse_settings_text(const std::string& bytes)
{
    std::vector<std::string> lines = split_text_lines(bytes);
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < lines.size(); i += 2) {
        // A key on the last line has no value line: its value is empty.
        std::string value = i + 1 < lines.size() ? std::move(lines[i + 1]) : std::string();
        entries.emplace_back(std::move(lines[i]), std::move(value));
    }
    return entries;
}

std::string format_settings_text(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string text;
    for (const auto& [key, value] : entries) {
        text += key;
        text += '\n';
        text += value;
        text += '\n';
    }
    return text;
}
