/*
 * Splits text at each LF and drops one CR right before an LF. Empty input gives no lines, "a\n"
 * gives only "a", and "a\r\nb\r" gives "a" and "b\r", since the last CR has no LF after it.
 */
#include "text_lines.h"

std::vector<std::string> split_text_lines(const std::string& bytes)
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
