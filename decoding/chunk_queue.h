#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// One decoded frame after format conversion: planar float samples at the
// source rate, one plane per channel to resample.
struct Sample_Chunk {
    std::vector<std::vector<float>> planes;
    int count = 0;
};

// A bounded single-producer queue of chunks shared by the resampling lanes.
// A closed, empty queue hands out null.
class Chunk_Queue {
public:
    explicit Chunk_Queue(std::size_t limit) : capacity(limit) {}

    void push(std::shared_ptr<const Sample_Chunk> chunk)
    {
        std::unique_lock<std::mutex> lock(mutex);
        not_full.wait(lock, [this] { return items.size() < capacity || closed; });
        items.push_back(std::move(chunk));
        not_empty.notify_one();
    }

    std::shared_ptr<const Sample_Chunk> pop()
    {
        std::unique_lock<std::mutex> lock(mutex);
        not_empty.wait(lock, [this] { return !items.empty() || closed; });
        if (items.empty())
            return nullptr;
        auto chunk = std::move(items.front());
        items.pop_front();
        not_full.notify_one();
        return chunk;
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
    std::deque<std::shared_ptr<const Sample_Chunk>> items;
    bool closed = false;
};
