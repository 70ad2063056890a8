#include "settings_file.h"

namespace {

// Next line of `bytes` from `offset`; false at the end with nothing left.
// A CR counts as part of the line end only right before the LF, the way a
// text-mode reader treats it.
bool read_line(const std::string& bytes, size_t& offset, std::string& line)
{
    if (offset >= bytes.size())
        return false;
    size_t end = bytes.find('\n', offset);
    const bool terminated = end != std::string::npos;
    if (!terminated)
        end = bytes.size();
    size_t content_end = end;
    if (terminated && content_end > offset && bytes[content_end - 1] == '\r')
        --content_end;
    line.assign(bytes, offset, content_end - offset);
    offset = terminated ? end + 1 : end;
    return true;
}

} // namespace

std::vector<std::pair<std::string, std::string>> parse_settings_text(const std::string& bytes)
{
    std::vector<std::pair<std::string, std::string>> entries;
    size_t offset = 0;
    std::string key;
    while (read_line(bytes, offset, key)) {
        std::string value;
        if (!read_line(bytes, offset, value))
            value.clear();
        entries.emplace_back(std::move(key), std::move(value));
        key.clear();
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
