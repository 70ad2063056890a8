#pragma once
// Album images for the cue sheet tests: pink noise in one FLAC file, and the
// sheet a ripping program writes for it.
#include "support/audio_fixtures.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sheet_image {

constexpr int rate = 44100;
// 3.5 seconds: tracks start at frames 0, 80 and 220 of the ripper's sheet.
constexpr std::uint64_t image_samples = 154350;
constexpr std::uint64_t frame_samples = rate / 75;
constexpr std::uint64_t track_starts[] = {0, 80 * frame_samples, 220 * frame_samples};

// Stereo 16-bit FLAC of `samples` samples of pink noise (its channels
// differ), with `metadata` as container tags.
inline std::string make_image(const std::string& path, std::uint64_t samples = image_samples,
    const std::vector<std::pair<std::string, std::string>>& metadata = {}, unsigned seed = 7)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string noise = "anoisesrc=color=pink:r=" + std::to_string(rate) + ":a=0.4:seed=";
    std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
        "lavfi", "-i", noise + std::to_string(seed), "-f", "lavfi", "-i", noise + std::to_string(seed + 1),
        "-filter_complex", "[0][1]amerge=inputs=2,atrim=end_sample=" + std::to_string(samples), "-sample_fmt", "s16",
        "-c:a", "flac"};
    for (const auto& [key, value] : metadata) {
        arguments.push_back("-metadata");
        arguments.push_back(key + "=" + value);
    }
    arguments.push_back(path);
    if (test_support::run_program(arguments) != 0)
        throw std::runtime_error("ffmpeg could not generate " + path);
    return path;
}

// The sheet a ripping program writes for a 3-track image named `file`.
inline std::string ripper_sheet(const std::string& file = "image.flac")
{
    return "REM GENRE \"Post Rock\"\r\n"
           "REM DATE 2004\r\n"
           "REM DISCID 2A0B9C03\r\n"
           "REM COMMENT \"ExactAudioCopy v1.6\"\r\n"
           "REM DISCNUMBER 2\r\n"
           "CATALOG 0123456789012\r\n"
           "PERFORMER \"Sigur R\xc3\xb3s\"\r\n"
           "TITLE \"\xc3\x81g\xc3\xa6tis byrjun\"\r\n"
           "FILE \"" + file + "\" WAVE\r\n"
           "  TRACK 01 AUDIO\r\n"
           "    TITLE \"Intro\"\r\n"
           "    PERFORMER \"Sigur R\xc3\xb3s\"\r\n"
           "    FLAGS DCP\r\n"
           "    ISRC ISXXX0400001\r\n"
           "    INDEX 01 00:00:00\r\n"
           "  TRACK 02 AUDIO\r\n"
           "    TITLE \"Svefn-g-englar\"\r\n"
           "    PERFORMER \"Sigur R\xc3\xb3s feat. Guest\"\r\n"
           "    ISRC ISXXX0400002\r\n"
           "    INDEX 00 00:00:70\r\n"
           "    INDEX 01 00:01:05\r\n"
           "  TRACK 03 AUDIO\r\n"
           "    TITLE \"Star\xc3\xa1lfur\"\r\n"
           "    INDEX 00 00:02:60\r\n"
           "    INDEX 01 00:02:70\r\n";
}

// UTF-8 text of Latin-1 letters as Windows-1252 bytes.
inline std::string to_windows_1252(const std::string& utf8)
{
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c == 0xc2 || c == 0xc3) && i + 1 < utf8.size())
            bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3f));
        else
            bytes += static_cast<char>(c);
    }
    return bytes;
}

} // namespace sheet_image
