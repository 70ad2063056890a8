/*
 * Builds a FLAC library by encoding one short sine tone with ffmpeg and copying its bytes into
 * every file with a new tag block. split_template walks the template's metadata, keeping every
 * block except tags and padding in head and everything after the last block as frames.
 * write_tagged writes head, a new Vorbis comment block flagged as last, then the frames.
 * generate_flac_library lays the files out in part, artist and album folders and writes a marker
 * only at the end, so a later call returns at once and an interrupted one starts over.
 */
#include "common/flac_library.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<char>;

// A FLAC block header is one byte holding this flag and the type, followed by a 24-bit big-endian
// length.
constexpr unsigned char vorbis_comment_block = 4;
constexpr unsigned char padding_block = 1;
constexpr unsigned char last_block_flag = 0x80;

// Vorbis comment lengths are 32-bit little-endian, unlike FLAC block lengths; 300 is written as
// 0x2c 0x01 0x00 0x00.
void put_le32(Bytes& out, std::size_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// The body is the vendor length and vendor, the tag count, then each tag as a length and
// "KEY=value"; ARTIST with "Artist 3" gives the 15-byte field "ARTIST=Artist 3".
Bytes vorbis_comment(const std::vector<std::pair<std::string, std::string>>& tags)
{
    const std::string vendor = "ormelin bench";
    Bytes body;
    put_le32(body, vendor.size());
    body.insert(body.end(), vendor.begin(), vendor.end());
    put_le32(body, tags.size());
    for (const auto& [key, value] : tags) {
        const std::string field = key + "=" + value;
        put_le32(body, field.size());
        body.insert(body.end(), field.begin(), field.end());
    }
    return body;
}

// A FLAC file split where a tag block goes: the marker and every metadata
// block except tags and padding, and the audio frames after them.
struct Flac_Template {
    Bytes head;
    Bytes frames;
};

Flac_Template split_template(const Bytes& file)
{
    // The fLaC marker must open the file, and every block header must lie inside it.
    if (file.size() < 8 || std::string(file.begin(), file.begin() + 4) != "fLaC")
        throw std::runtime_error("the FLAC template is not a FLAC file");
    Flac_Template parts;
    parts.head.assign(file.begin(), file.begin() + 4);
    std::size_t at = 4;
    bool last = false;
    while (!last) {
        if (at + 4 > file.size())
            throw std::runtime_error("the FLAC template ends inside its metadata");
        // A header byte of 0x84 has the last flag set and type 4, a tag block, so it is dropped.
        const auto header = static_cast<unsigned char>(file[at]);
        last = (header & last_block_flag) != 0;
        // Three bytes big-endian: 0x00 0x01 0x02 give 258.
        const std::size_t length = (std::size_t(static_cast<unsigned char>(file[at + 1])) << 16)
            | (std::size_t(static_cast<unsigned char>(file[at + 2])) << 8) | static_cast<unsigned char>(file[at + 3]);
        const unsigned char type = header & 0x7f;
        if (type != vorbis_comment_block && type != padding_block) {
            parts.head.push_back(static_cast<char>(type)); // never last: the tags follow
            // Copies the three length bytes and the block body after the header byte already
            // written.
            parts.head.insert(parts.head.end(), file.begin() + static_cast<long>(at) + 1,
                file.begin() + static_cast<long>(at + 4 + length));
        }
        // Dropped blocks still advance the offset, so frames begin right after the block flagged
        // last.
        at += 4 + length;
    }
    parts.frames.assign(file.begin() + static_cast<long>(at), file.end());
    return parts;
}

void write_tagged(const std::string& path, const Flac_Template& flac,
    const std::vector<std::pair<std::string, std::string>>& tags)
{
    const Bytes body = vorbis_comment(tags);
    // The new tag block carries the last flag, its 24-bit length taken from the body's size.
    Bytes header = {static_cast<char>(last_block_flag | vorbis_comment_block),
        static_cast<char>((body.size() >> 16) & 0xff), static_cast<char>((body.size() >> 8) & 0xff),
        static_cast<char>(body.size() & 0xff)};
    std::ofstream out(path, std::ios::binary);
    out.write(flac.head.data(), static_cast<std::streamsize>(flac.head.size()));
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    out.write(flac.frames.data(), static_cast<std::streamsize>(flac.frames.size()));
    // The stream is checked once after every write; a failed open or any failed write leaves it
    // false.
    if (!out)
        throw std::runtime_error("could not write " + path);
}

// Pads to two digits so names sort by track: 7 gives "07", 12 stays "12".
std::string two_digits(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

} // namespace

void generate_flac_library(const std::string& root, const Library_Shape& shape, const Flac_Template_Spec& audio)
{
    // root is joined without a separator, so it must end with a slash.
    const std::string marker = root + "complete";
    if (fs::exists(marker))
        return;
    std::cerr << "generating " << shape.files() << " files in " << root << " (once)\n";
    const std::string template_file = root + ".template.flac";
    fs::create_directories(root);
    // The argument list starts with the program's name, as argv does.
    if (run_quietly("ffmpeg", {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=" + std::to_string(audio.sample_rate)
                + ":duration=" + std::to_string(audio.seconds),
            "-c:a", "flac", template_file}) != 0)
        throw std::runtime_error("ffmpeg could not generate the benchmark template");
    std::ifstream in(template_file, std::ios::binary);
    const Flac_Template flac = split_template(Bytes(std::istreambuf_iterator<char>(in), {}));
    for (int p = 0; p < shape.parts; ++p)
        for (int a = 0; a < shape.artists_per_part; ++a)
            for (int b = 0; b < shape.albums_per_artist; ++b) {
                // Artist numbers run on across parts: with 10 artists per part, part 1 holds
                // Artist 10 to Artist 19.
                const std::string artist = "Artist " + std::to_string(p * shape.artists_per_part + a);
                const std::string album = "Album " + std::to_string(b);
                const std::string folder = root + "part" + std::to_string(p) + "/" + artist + "/" + album + "/";
                fs::create_directories(folder);
                for (int t = 1; t <= shape.tracks_per_album; ++t)
                    write_tagged(folder + two_digits(t) + " Track.flac", flac,
                        {{"ARTIST", artist}, {"ALBUM", album}, {"DATE", std::to_string(1990 + b)},
                            {"TRACKNUMBER", std::to_string(t)}, {"TITLE", "Track " + std::to_string(t)}});
                // Albums 0, 2 and 4 get a cover; it holds only the text "jpeg".
                if (audio.covers && b % 2 == 0)
                    std::ofstream(folder + "cover.jpg") << "jpeg";
            }
    std::ofstream(marker) << "ok\n";
}
