#include "queue_file.h"

std::string format_queue_file(const std::vector<std::string>& keys)
{
    std::string bytes;
    for (const std::string& key : keys) {
        for (char c : key) {
            if (c == '\n')
                bytes += '\r';
            bytes += c;
        }
        bytes += "\r\n";
    }
    return bytes;
}

std::vector<std::string> parse_queue_file(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        const bool terminated = end != std::string::npos;
        if (!terminated)
            end = bytes.size();
        size_t content_end = end;
        if (terminated && content_end > start && bytes[content_end - 1] == '\r')
            --content_end;
        lines.emplace_back(bytes, start, content_end - start);
        start = terminated ? end + 1 : end;
    }
    return lines;
}

std::string queue_file_read_path(const std::string& path)
{
    const size_t name_start = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < name_start)
        return path + ".o3p";
    return path.substr(0, dot) + ".o3p";
}
