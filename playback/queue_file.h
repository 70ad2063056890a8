#pragma once
#include <optional>
#include <string>
#include <vector>

// Queue files (".o3p"): one track key per line, CR LF after every line,
// no header and no byte-order mark.

// The bytes of a queue file; an LF inside a key goes out as CR LF too.
std::string format_queue_file(const std::vector<std::string>& keys);
// The lines of a queue file: LF ends a line, a CR right before it belongs to
// the line end, and a last line without a line end still counts.
std::vector<std::string> parse_queue_file(const std::string& bytes);
// The file a chosen queue file name stands for, both when saving and when
// loading, so every saved queue loads back: the file name's extension
// replaced by ".o3p" (appended when the file name has none; a dot in a
// folder name is not an extension).
std::string queue_file_path(const std::string& chosen);

// Saves `keys` as the queue file for `chosen`, replacing an old one whole
// or not at all; a failure is reported on stderr and gives false.
bool save_queue_file(const std::string& chosen, const std::vector<std::string>& keys);
// The lines of the queue file for `chosen`; nothing when it cannot be read.
std::optional<std::vector<std::string>> load_queue_file(const std::string& chosen);
