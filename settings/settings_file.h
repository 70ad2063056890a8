#pragma once
#include <string>
#include <utility>
#include <vector>

// The layout of Settings.dat: key line, value line, repeated. Line ends are
// LF or CR LF on reading; an odd last key gets an empty value.
std::vector<std::pair<std::string, std::string>> parse_settings_text(const std::string& bytes);
std::string format_settings_text(const std::vector<std::pair<std::string, std::string>>& entries);
