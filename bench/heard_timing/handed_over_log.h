#pragma once
// Everything the render loop hands to the endpoints a factory makes, in
// order (the left channel as 24-bit values; silence as zeros), so what a
// listener heard can be found in it, and what was handed over but dropped
// unheard, too.
#include "audio/endpoint.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Handed_Over_Log {
public:
    // Room for `seconds` at `rate`, so noting a block does not allocate.
    Handed_Over_Log(double seconds, uint32_t rate);

    // Endpoints of `factory` that note each block they are handed here.
    Endpoint_Factory wrap(Endpoint_Factory factory);

    uint64_t frames() const;
    // The left channel of every frame handed over so far.
    std::vector<int32_t> left() const;

private:
    class Noting_Endpoint;

    mutable std::mutex guard;
    std::vector<int32_t> left_channel;
};
