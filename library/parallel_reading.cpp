#include "library/parallel_reading.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Which slots are read, for a consumer that takes them in order.
class Completion {
public:
    explicit Completion(std::size_t count) : done(new bool[count]()) {}

    // Before any reader starts: a slot that needs no reading.
    void mark_known(std::size_t index) { done[index] = true; }

    void mark(std::size_t index)
    {
        {
            std::lock_guard lock(mutex);
            done[index] = true;
        }
        changed.notify_one();
    }

    void wait_for(std::size_t index)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done[index]; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::unique_ptr<bool[]> done;
};

// The reader threads of one call. They are told to stop and joined on every
// way out of the call, an exception included (a failed thread start, or a
// throw while adding files), so no reader outlives the slots it fills.
class Reader_Threads {
public:
    Reader_Threads() = default;
    Reader_Threads(const Reader_Threads&) = delete;
    Reader_Threads& operator=(const Reader_Threads&) = delete;
    ~Reader_Threads()
    {
        stop = true;
        for (std::thread& thread : threads)
            thread.join();
    }

    template <typename Work>
    void start(std::size_t count, const Work& work)
    {
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            threads.emplace_back(work);
    }

    std::atomic<bool> stop{false};

private:
    std::vector<std::thread> threads;
};

struct Share {
    const std::vector<Found_File>& files;
    std::vector<std::optional<File_Facts>>& facts;
    std::atomic<std::size_t>& next;
    const File_Reader_Factory& factory;
    Completion* completion;
    const std::atomic<bool>& stop;
    const Load_Cancel* cancel;
    const bool* known; // slots not to read, marked done before the readers start; null: none
};

void read_share(const Share& share)
{
    File_Reader reader;
    try {
        reader = share.factory();
    } catch (...) {
        reader = nullptr; // every file of this share reads as unreadable
    }
    for (std::size_t i = share.next++; i < share.files.size(); i = share.next++) {
        if (share.known && share.known[i])
            continue;
        // After a stop the remaining slots are only marked, so a waiting
        // consumer is never left hanging.
        const bool reading = reader && !share.stop.load() && !load_cancelled(share.cancel);
        try {
            if (reading)
                share.facts[i] = reader(share.files[i].path);
        } catch (...) {
            // An unreadable file stays out of the library.
        }
        if (share.completion)
            share.completion->mark(i);
    }
}

} // namespace

std::vector<std::optional<File_Facts>> read_files(
    const std::vector<Found_File>& files, unsigned threads, const File_Reader_Factory& factory)
{
    std::vector<std::optional<File_Facts>> facts(files.size());
    std::atomic<std::size_t> next{0};
    const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), files.size() + 1) - 1;
    {
        Reader_Threads readers;
        const Share share{files, facts, next, factory, nullptr, readers.stop, nullptr, nullptr};
        readers.start(helpers, [&share] { read_share(share); });
        read_share(share);
    }
    return facts;
}

void read_files_in_order(const std::vector<Found_File>& files, unsigned threads, const File_Reader_Factory& factory,
    const std::function<void(std::size_t, std::optional<File_Facts>&)>& take, const Load_Cancel* cancel,
    std::vector<std::optional<File_Facts>> known)
{
    if (files.empty())
        return;
    std::vector<std::optional<File_Facts>> facts = std::move(known);
    facts.resize(files.size());
    std::atomic<std::size_t> next{0};
    Completion completion(files.size());
    std::unique_ptr<bool[]> skip(new bool[files.size()]());
    std::size_t unread = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        skip[i] = facts[i].has_value();
        if (skip[i])
            completion.mark_known(i);
        else
            ++unread;
    }
    const std::size_t count = std::min<std::size_t>(std::max(threads, 1u), unread);
    // Declared after everything the readers touch, so it is joined first.
    Reader_Threads readers;
    const Share share{files, facts, next, factory, &completion, readers.stop, cancel, skip.get()};
    readers.start(count, [&share] { read_share(share); });
    for (std::size_t i = 0; i < files.size(); ++i) {
        completion.wait_for(i);
        if (load_cancelled(cancel))
            return;
        take(i, facts[i]);
        // Handed on: the facts need not stay for the rest of the load.
        facts[i].reset();
    }
}
