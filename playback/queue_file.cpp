/*
 * Saving derives the file path from the chosen name, formats the keys and hands the bytes to
 * replace_file, reporting each failure on stderr. Loading reads the whole file in binary and
 * splits it into lines.
 */
#include "queue_file.h"

#include "settings/file_replacement.h"
#include "settings/text_lines.h"

#include <fstream>
#include <iostream>
#include <iterator>

std::string format_queue_file(const std::vector<std::string>& keys)
{
    std::string bytes;
    for (const std::string& key : keys) {
        for (char c : key) {
            // An LF inside a key gets a CR before it, so "a\nb" goes out as "a\r\nb\r\n" and loads
            // back as two keys.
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

std::string queue_file_path(const std::string& path)
{
    const size_t name_start = path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1;
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash is in a folder name: "/m.d/list" gives "/m.d/list.o3p", while
    // "/m/list.txt" gives "/m/list.o3p".
    if (dot == std::string::npos || dot < name_start)
        return path + ".o3p";
    return path.substr(0, dot) + ".o3p";
}

bool save_queue_file(const std::string& chosen, const std::vector<std::string>& keys)
{
    const std::string path = queue_file_path(chosen);
    switch (replace_file(path, format_queue_file(keys))) {
    case Replacement_Result::written:
        return true;
    case Replacement_Result::open_failed:
        std::cerr << "Could not create the queue file \"" << path << "\".\n";
        return false;
    case Replacement_Result::write_failed:
        std::cerr << "Could not write the queue file \"" << path << "\"; the old file is unchanged.\n";
        return false;
    }
    // Reached only when replace_file returns a value none of the cases above names.
    return false;
}

std::optional<std::vector<std::string>> load_queue_file(const std::string& chosen)
{
    // Binary mode hands the CR bytes to the parser unchanged.
    std::ifstream in(queue_file_path(chosen), std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file is expected here; only a failed read gives no result.
    if (in.bad())
        return std::nullopt;
    return parse_queue_file(bytes);
}
