#pragma once
#include "decoding/decoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// What the track that plays next needs to be prepared exactly as its turn
// would prepare it.
struct Prefetch_Request {
    std::string key;
    std::string path;
    bool exclusive = false;
    // The "Dithering Mode" value.
    std::string dithering_mode;
    // The rate the next stream will use.
    uint32_t rate = 0;
    // Exclusive mode: the rate holds only for a file of this source rate
    // (another one makes the rate search start elsewhere); 0 for any.
    int song_rate = 0;

    bool same_as(const Prefetch_Request& other) const
    {
        return key == other.key && path == other.path && exclusive == other.exclusive
            && dithering_mode == other.dithering_mode && rate == other.rate && song_rate == other.song_rate;
    }
};

// The next queue entry, decoded, converted and normalized on a background
// thread of lower priority while the current one plays, so that its turn
// needs only the pause between tracks. Holds at most one track; every
// member may be called from any thread.
class Prefetch {
public:
    Prefetch() = default;
    ~Prefetch();
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    // Starts preparing `request` unless it is held or under way already;
    // whatever was held or under way for another request is discarded.
    // Nothing is prepared when this one does not fit beside the playing
    // track in the memory the system can still give.
    void start(Prefetch_Request request);
    // The prepared track when it was made for exactly `wanted`, waiting for
    // one under way; null otherwise. What is held is given up either way.
    std::unique_ptr<Decoder> take(const Prefetch_Request& wanted);
    // Discards a track held or under way unless it is for `key`.
    void keep_only(const std::string& key);
    // Ends a preparation under way at once and discards what is held.
    void stop();

    // For tests and diagnostics: the key of a finished preparation held,
    // empty when none; and whether the last request was refused for memory.
    std::string held_key() const;
    // What the track held was made for; empty when none is held.
    Prefetch_Request held_request() const;
    bool refused_for_memory() const;

private:
    void cancel_and_join(std::unique_lock<std::mutex>& lock);
    void run(Prefetch_Request request, std::shared_ptr<std::atomic<bool>> cancelled);

    // Held through a whole start, take, keep_only or stop: each lets go of
    // `mutex` while it joins the old worker, and a second caller must not
    // start another worker in that window.
    std::mutex control;
    mutable std::mutex mutex;
    std::condition_variable done;
    std::thread worker;
    // Counts the requests started, so a take waiting for one sees it replaced.
    uint64_t generation = 0;
    // Raised to end the preparation under way; each has its own.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    Prefetch_Request current;
    bool active = false;
    bool finished = false;
    bool refused = false;
    std::unique_ptr<Decoder> ready;
};

// The memory check for a prefetch. The playing track is already held, so
// what the system can still give has it counted: the next track's whole
// conversion must fit in the rest.
bool prefetch_fits(uint64_t next_bytes);
