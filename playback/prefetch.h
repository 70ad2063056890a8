#pragma once
#include "decoding/decoder.h"
#include "decoding/peak_memo.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the track that plays next needs to be prepared exactly as its turn
// would prepare it.
struct Prefetch_Request {
    std::string key;
    std::string path;
    // A track of an album image: its span of the file, in source samples;
    // 0 and 0 for a whole file.
    uint64_t start_sample = 0;
    uint64_t end_sample = 0;
    bool exclusive = false;
    // The "Dithering Mode" value.
    std::string dithering_mode;
    // The rate the next stream will use.
    uint32_t rate = 0;
    // Exclusive mode: the rate holds only for a file of this source rate
    // (another one makes the rate search start elsewhere); 0 for any.
    int song_rate = 0;
    // Where a long track's peak is remembered; null: nowhere.
    Peak_Memo* peak_memo = nullptr;
    // Longer tracks are streamed (see Decoder::set_whole_track_budget).
    std::uint64_t whole_track_budget = Decoder::default_whole_track_budget;
    // "Gapless Playback": the files it is resampled with.
    Join_Plan join;

    bool same_as(const Prefetch_Request& other) const
    {
        return key == other.key && path == other.path && start_sample == other.start_sample
            && end_sample == other.end_sample && exclusive == other.exclusive
            && dithering_mode == other.dithering_mode && rate == other.rate && song_rate == other.song_rate
            && join == other.join;
    }
};

// What one preparation made: the track, or null with the reason.
struct Prefetch_Result {
    std::unique_ptr<Decoder> decoder;
    bool too_big = false;
};

// Prepares one request on the prefetch thread; it should give up soon after
// `cancelled` is raised, though the prefetch never waits for it to.
using Prefetch_Preparer = std::function<Prefetch_Result(const Prefetch_Request&, std::atomic<bool>& cancelled)>;

// The next queue entry, decoded, converted and normalized on a background
// thread of lower priority while the current one plays, so that its turn
// needs only the pause between tracks. Holds at most one track; every
// member may be called from any thread, and none waits for a preparation
// that was given up: it finishes on its own and is joined later.
class Prefetch {
public:
    Prefetch();
    // Tests prepare with a stand-in for the decode.
    explicit Prefetch(Prefetch_Preparer preparer);
    ~Prefetch();
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    // Starts preparing `request` unless it is held or under way already;
    // whatever was held or under way for another request is discarded.
    // Nothing is prepared when this one does not fit beside the playing
    // track in the memory the system can still give.
    void start(Prefetch_Request request);
    // The prepared track when it was made for exactly `wanted`, waiting for
    // one under way; null otherwise, and null at once when a stop, a new
    // start or keep_only discards it meanwhile. What is held is given up
    // either way.
    std::unique_ptr<Decoder> take(const Prefetch_Request& wanted);
    // Discards a track held or under way unless it is for `key`.
    void keep_only(const std::string& key);
    // Gives up a preparation under way at once and discards what is held.
    void stop();

    // For tests and diagnostics: the key of a finished preparation held,
    // empty when none; and whether the last request was refused for memory.
    std::string held_key() const;
    // What the track held was made for; empty when none is held.
    Prefetch_Request held_request() const;
    bool refused_for_memory() const;
    // How many take calls wait for a preparation now.
    int waiting_takes() const;

private:
    // One preparation thread and the flags it shares with us.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<std::atomic<bool>> exited;
    };
    // Under `mutex`: cancels the worker under way and sets it aside.
    void discard_locked();
    void join_exited_locked();
    void run(const Prefetch_Request& request, const std::shared_ptr<std::atomic<bool>>& cancelled);

    Prefetch_Preparer prepare;
    mutable std::mutex mutex;
    std::condition_variable done;
    Worker worker;
    // Cancelled workers still finishing; joined once they have.
    std::vector<Worker> retired;
    // Counts the requests started and discarded, so a take waiting for one
    // sees it replaced.
    uint64_t generation = 0;
    Prefetch_Request current;
    bool active = false;
    bool finished = false;
    bool refused = false;
    int waiting = 0;
    std::unique_ptr<Decoder> ready;
};

// The memory check for a prefetch. The playing track is already held, so
// what the system can still give has it counted: the next track's whole
// conversion must fit in the rest.
bool prefetch_fits(uint64_t next_bytes);

// The preparation a prefetch makes unless told otherwise: open, convert at
// the request's rate, normalize; no track when the source rate does not
// match, when it fails or when it does not fit.
Prefetch_Result prepare_for_prefetch(const Prefetch_Request& request, std::atomic<bool>& cancelled);
