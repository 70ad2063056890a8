#pragma once
// A playback listener that counts the queue index changes it was told.
#include "support/quiet_playback_listener.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace test_support {

class Index_Listener final : public Quiet_Playback_Listener {
public:
    void queue_index(int value) override
    {
        std::lock_guard lock(mutex);
        indices.push_back(value);
    }
    std::size_t changes() const
    {
        std::lock_guard lock(mutex);
        return indices.size();
    }

private:
    mutable std::mutex mutex;
    std::vector<int> indices;
};

} // namespace test_support
