#pragma once
#include <atomic>
#include <cstdint>

// A track too long to be held in memory whole, converted while it plays:
// the render pass asks it for each period's samples.
class Sample_Feed {
public:
    virtual ~Sample_Feed() = default;
    // Copies the frames [position, position + count) of both channels into
    // `left` and `right`, waiting while they are being converted. Returns
    // how many it copied: all of them, fewer where the track ends, or none
    // once `stop` is raised. Reading anywhere but near the last read starts
    // the conversion again there (a seek). Throws std::runtime_error at
    // once when the track's file can no longer be opened.
    virtual uint32_t read(uint64_t position, uint32_t count, double* left, double* right,
        const std::atomic<bool>& stop) = 0;
};
