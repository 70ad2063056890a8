#include "queue_file.h"

#include "settings/text_lines.h"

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
    return split_text_lines(bytes);
}

std::string queue_file_read_path(const std::string& path)
{
    const size_t name_start = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < name_start)
        return path + ".o3p";
    return path.substr(0, dot) + ".o3p";
}
