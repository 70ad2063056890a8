#pragma once
#include "audio/sample_feed.h"
#include "decoding/packet_places.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Decoder;

// A long track converted a few seconds ahead of the device instead of
// whole: a thread of its own decodes and resamples the file again, in the
// same order and precision as the whole-track conversion (so the samples
// are the same), clamps and normalizes them by the gain found beforehand,
// and keeps a bounded window of them. Memory does not grow with the
// track's length.
class Track_Stream : public Sample_Feed {
public:
    struct Source {
        std::string path;
        // The span of an album image, as given to Decoder::set_span.
        std::uint64_t span_start = 0;
        std::uint64_t span_end = 0;
        std::uint32_t rate = 0;
        std::string dithering_mode;
        // Applied when normalization is; the frames the conversion gives.
        bool normalized = false;
        double gain = 1.0;
        std::uint64_t frames = 0;
    };

    // Frames kept ahead of the last read, and behind it (a resume rewinds
    // by what the device held): seconds at the output rate.
    static constexpr double ahead_seconds = 4.0;
    static constexpr double behind_seconds = 1.0;

    explicit Track_Stream(Source source);
    ~Track_Stream() override;
    Track_Stream(const Track_Stream&) = delete;
    Track_Stream& operator=(const Track_Stream&) = delete;

    uint32_t read(uint64_t position, uint32_t count, double* left, double* right,
        const std::atomic<bool>& stop) override;

    std::uint64_t frame_count() const { return source.frames; }
    // The most bytes the window holds, for memory checks.
    static std::uint64_t window_bytes(std::uint32_t rate);
    // How many times the conversion started over (a seek), for tests.
    int restarts() const;

private:
    struct Block {
        std::uint64_t first = 0;
        std::vector<double> left;
        std::vector<double> right;
        std::uint64_t end() const { return first + left.size(); }
    };

    void produce();
    void convert_ahead(Decoder& decoder, std::unique_lock<std::mutex>& lock);
    void copy_out(std::uint64_t position, uint32_t count, double* left, double* right) const;
    void drop_behind();

    const Source source;
    const std::uint64_t ahead_frames;
    const std::uint64_t behind_frames;

    mutable std::mutex mutex;
    std::condition_variable produced;
    std::condition_variable wanted;
    std::deque<Block> blocks;
    // The frames held are [window_start, window_end).
    std::uint64_t window_start = 0;
    std::uint64_t window_end = 0;
    std::uint64_t last_read = 0;
    bool source_ended = false;
    // Why the converter could not open the file; every read throws it.
    std::exception_ptr unreadable;
    bool restart_pending = false;
    std::uint64_t restart_at = 0;
    int restart_count = 0;
    bool quitting = false;
    // Raised to make the converting thread leave what it decodes at once.
    std::atomic<bool> abandon{false};
    std::thread worker;
    // Files that seek by reading forward are read through once beside the
    // conversion, and their packets' places handed to it.
    std::thread place_scanner;
    std::atomic<bool> stop_scanning{false};
    std::vector<Packet_Place> found_places;
    bool places_found = false;
};
