#pragma once
// What a stream was handed, as runs of silent ('S') and filled ('F')
// frames, noted by an endpoint wrapped around the one that plays.
#include "audio/forwarding_endpoint.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace test_support {

struct Stream_Log {
    std::mutex mutex;
    std::vector<std::pair<char, std::uint64_t>> events;

    void note(char kind, std::uint64_t frames)
    {
        std::lock_guard lock(mutex);
        if (!events.empty() && events.back().first == kind)
            events.back().second += frames;
        else
            events.emplace_back(kind, frames);
    }
    std::vector<std::pair<char, std::uint64_t>> copy()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

class Logging_Endpoint final : public Forwarding_Endpoint {
public:
    Logging_Endpoint(std::unique_ptr<Endpoint> wrapped, Stream_Log& target)
        : Forwarding_Endpoint(std::move(wrapped)), log(target)
    {
    }
    bool release_buffer(std::uint32_t frames, bool silent) override
    {
        log.note(silent ? 'S' : 'F', frames);
        return Forwarding_Endpoint::release_buffer(frames, silent);
    }

private:
    Stream_Log& log;
};

} // namespace test_support
