/*
 * Byte-level helpers for names and text: ASCII upper-casing, splitting a file name at its last
 * dot, and testing the upper-cased extension against fixed lists of audio and picture extensions.
 * Each list is built once, on its first call, and returned by reference.
 */
#include "library/text_rules.h"

#include <algorithm>

std::string ascii_upper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string_view name_extension(std::string_view name)
{
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

std::string_view name_stem(std::string_view name)
{
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool has_listed_extension(std::string_view name, const std::vector<std::string>& extensions)
{
    // A name without a dot counts as all extension, so a file named "flac" matches the audio list;
    // "song." gives an empty extension and false.
    const std::string extension = ascii_upper(name_extension(name));
    if (extension.empty())
        return false;
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

const std::vector<std::string>& audio_extensions()
{
    static const std::vector<std::string> list = {"AA", "AAX", "AAC", "AIFF", "ALAC", "APE", "FLAC", "MP4", "M4A",
        "M4P", "M4B", "MP3", "OGG", "OGA", "OPUS", "TTA", "WAV", "WMA"};
    return list;
}

const std::vector<std::string>& picture_extensions()
{
    static const std::vector<std::string> list = {"JPG", "JPEG", "PNG"};
    return list;
}
