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
// closed, empty queue hands out null.
class Frame_Queue {
public:
    explicit Frame_Queue(std::size_t limit) : capacity(limit) {}

    void push(Shared_Frame frame)
    {
        std::unique_lock<std::mutex> lock(mutex);
        not_full.wait(lock, [this] { return items.size() < capacity || closed; });
        items.push_back(std::move(frame));
        not_empty.notify_one();
    }

    Shared_Frame pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        not_empty.wait(lock, [this] { return !items.empty() || closed; });
        if (items.empty())
            return nullptr;
        auto frame = std::move(items.front());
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
    const std::size_t capacity;
    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<Shared_Frame> items;
    bool closed = false;
};
