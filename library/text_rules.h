#pragma once
#include <string>
#include <string_view>
#include <vector>

// Byte-level text rules shared by the scanner and the model. Upper-casing is
// ASCII only so that keys never depend on a locale.
std::string ascii_upper(std::string_view text);

// The part after the last "."; the whole name when it holds none.
std::string_view name_extension(std::string_view name);
// The part before the last "."; the whole name when it holds none.
std::string_view name_stem(std::string_view name);

bool has_listed_extension(std::string_view name, const std::vector<std::string>& extensions);

const std::vector<std::string>& audio_extensions();
const std::vector<std::string>& picture_extensions();
