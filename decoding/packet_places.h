#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;

// Where a file's packets lie. Some demuxers (MP3) find a time only by
// reading every packet up to it from the furthest point they have read, which
// in an hour-long file takes longer than a seek may; given the places
// beforehand they go straight there.
struct Packet_Place {
    std::int64_t position = 0;
    // In the stream's time base.
    std::int64_t timestamp = 0;
    int size = 0;
};

// Whether the file's demuxer seeks by reading forward.
bool seeks_by_reading(const AVFormatContext& context);

// Reads the packets of stream `stream_index` of the file at `path`, decoding
// none, and notes the place of one in every `every`. Empty when the file
// cannot be read or `cancel` is raised first.
std::vector<Packet_Place> scan_packet_places(
    const std::string& path, int stream_index, const std::atomic<bool>& cancel, int every = 8);
