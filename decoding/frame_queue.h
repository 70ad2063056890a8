#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
}

// A decoded frame shared read-only by the resampling lanes.
using Shared_Frame = std::shared_ptr<const AVFrame>;

// A bounded single-producer, single-consumer queue of decoded frames. A
// closed, empty queue hands out null. Bounded in bytes as well as frames:
// a few frames of a high-rate multichannel track take megabytes each.
class Frame_Queue {
public:
    Frame_Queue(std::size_t frame_limit, std::size_t byte_limit)
        : frame_capacity(frame_limit), byte_capacity(byte_limit)
    {
    }

    // `bytes` is what the frame's samples take; an empty queue always takes
    // one frame, however large.
    void push(Shared_Frame frame, std::size_t bytes)
    {
        std::unique_lock<std::mutex> lock(mutex);
        not_full.wait(lock, [this, bytes] {
            return items.empty() || (items.size() < frame_capacity && queued_bytes + bytes <= byte_capacity)
                || closed;
        });
        items.push_back({std::move(frame), bytes});
        queued_bytes += bytes;
        not_empty.notify_one();
    }

    Shared_Frame pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        not_empty.wait(lock, [this] { return !items.empty() || closed; });
        if (items.empty())
            return nullptr;
        auto frame = std::move(items.front().frame);
        queued_bytes -= items.front().bytes;
        items.pop_front();
        not_full.notify_one();
        return frame;
    }

    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        not_empty.notify_all();
        not_full.notify_all();
    }

private:
    struct Item {
        Shared_Frame frame;
        std::size_t bytes;
    };

    const std::size_t frame_capacity;
    const std::size_t byte_capacity;
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<Item> items;
    std::size_t queued_bytes = 0;
    bool closed = false;
};
