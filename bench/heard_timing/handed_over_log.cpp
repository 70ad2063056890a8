/*
 * Records the left channel of every frame the engine releases to an endpoint. wrap turns a factory
 * into one whose endpoints forward each call to the real one and, on release_buffer, append one
 * 24-bit-scaled left sample per frame, or zero for a silent release, under the log's mutex; frames
 * and left read under the same mutex. The log must outlive every endpoint it wrapped, since each
 * holds a reference to it.
 */
#include "heard_timing/handed_over_log.h"

#include "audio/forwarding_endpoint.h"

#include <cstring>

class Handed_Over_Log::Noting_Endpoint final : public Forwarding_Endpoint {
public:
    Noting_Endpoint(std::unique_ptr<Endpoint> wrapped, Handed_Over_Log& log_ref)
        : Forwarding_Endpoint(std::move(wrapped)), log(log_ref)
    {
    }
    Initialize_Result initialize(bool exclusive, int64_t duration, const Stream_Format& format) override
    {
        // Bytes per sample container: 32 bits give 4, 24 give 3.
        container_bytes = static_cast<uint32_t>(format.container_bits) / 8;
        return Forwarding_Endpoint::initialize(exclusive, duration, format);
    }
    Buffer_Request get_buffer(uint32_t frames) override
    {
        const Buffer_Request request = Forwarding_Endpoint::get_buffer(frames);
        // The block is kept only when granted, so a release after a failed request logs zeros.
        block = request.status == Buffer_Status::ok ? request.block : nullptr;
        return request;
    }
    bool release_buffer(uint32_t frames, bool silent) override
    {
        note(frames, silent);
        return Forwarding_Endpoint::release_buffer(frames, silent);
    }

private:
    void note(uint32_t frames, bool silent)
    {
        const std::lock_guard<std::mutex> lock(log.guard);
        for (uint32_t n = 0; n < frames; ++n) {
            int32_t value = 0;
            if (!silent && block) {
                // Samples are interleaved in stereo, so frame n's left sample starts at n × 2 ×
                // container_bytes.
                const uint8_t* sample = block + static_cast<std::size_t>(n) * 2 * container_bytes;
                if (container_bytes == 4) {
                    std::memcpy(&value, sample, 4);
                    // Shifted by 8 to put 32-bit containers on the 24-bit scale of 3-byte ones.
                    value >>= 8;
                } else if (container_bytes == 3) {
                    // Little-endian with the sign taken from the top byte: ff ff ff gives -1.
                    // Other container sizes log zero.
                    value = static_cast<int32_t>(static_cast<uint32_t>(sample[0]) | (sample[1] << 8)
                        | (static_cast<uint32_t>(static_cast<int8_t>(sample[2])) << 16));
                }
            }
            log.left_channel.push_back(value);
        }
    }

    Handed_Over_Log& log;
    uint32_t container_bytes = 4;
    uint8_t* block = nullptr;
};

Handed_Over_Log::Handed_Over_Log(double seconds, uint32_t rate)
{
    // Reserved for the whole run so appends under the lock seldom reallocate.
    left_channel.reserve(static_cast<std::size_t>(seconds * rate));
}

Endpoint_Factory Handed_Over_Log::wrap(Endpoint_Factory factory)
{
    return [this, factory = std::move(factory)]() -> std::unique_ptr<Endpoint> {
        auto inner = factory();
        // A factory that made no endpoint yields none, unwrapped.
        if (!inner)
            return nullptr;
        return std::make_unique<Noting_Endpoint>(std::move(inner), *this);
    };
}

uint64_t Handed_Over_Log::frames() const
{
    const std::lock_guard<std::mutex> lock(guard);
    return left_channel.size();
}

std::vector<int32_t> Handed_Over_Log::left() const
{
    const std::lock_guard<std::mutex> lock(guard);
    return left_channel;
}
