#pragma once
#include "audio/render.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

// One preallocated slot for the render pass's progress. The render thread
// only stores into it (no allocation, no lock, no call into the UI); the UI
// side takes the latest value when it likes. A newer value replaces one
// that was not taken yet, which is what a progress bar wants.
class Progress_Mailbox final : public Progress_Sink {
public:
    void publish_progress(float value) override
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        slot.store(full | bits, std::memory_order_release);
    }

    std::optional<float> take() noexcept
    {
        const uint64_t held = slot.exchange(0, std::memory_order_acq_rel);
        if (!(held & full))
            return std::nullopt;
        const auto bits = static_cast<uint32_t>(held);
        float value = 0.0f;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Forgets a value of a pass that has ended, before a newer change (a
    // new track's reset to 0) is announced, so the old value cannot land
    // after it.
    void discard() noexcept { slot.store(0, std::memory_order_release); }

private:
    static constexpr uint64_t full = uint64_t{1} << 32;
    std::atomic<uint64_t> slot{0};
};
