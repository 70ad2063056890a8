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

void read_share(const std::vector<Found_File>& files, std::vector<std::optional<File_Facts>>& facts,
    std::atomic<std::size_t>& next, const File_Reader_Factory& factory, Completion* completion)
{
    File_Reader reader;
    try {
        reader = factory();
    } catch (...) {
        reader = nullptr; // every file of this share reads as unreadable
    }
    for (std::size_t i = next++; i < files.size(); i = next++) {
        try {
            if (reader)
                facts[i] = reader(files[i].path);
        } catch (...) {
            // An unreadable file stays out of the library.
        }
        if (completion)
            completion->mark(i);
    }
}

} // namespace

std::vector<std::optional<File_Facts>> read_files(
    const std::vector<Found_File>& files, unsigned threads, const File_Reader_Factory& factory)
{
    std::vector<std::optional<File_Facts>> facts(files.size());
    std::atomic<std::size_t> next{0};
    const std::size_t helpers = std::min<std::size_t>(std::max(threads, 1u), files.size() + 1) - 1;
    std::vector<std::thread> workers;
    workers.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i)
        workers.emplace_back([&] { read_share(files, facts, next, factory, nullptr); });
    read_share(files, facts, next, factory, nullptr);
    for (std::thread& worker : workers)
        worker.join();
    return facts;
}

void read_files_in_order(const std::vector<Found_File>& files, unsigned threads, const File_Reader_Factory& factory,
    const std::function<void(std::size_t, std::optional<File_Facts>&)>& take)
{
    if (files.empty())
        return;
    std::vector<std::optional<File_Facts>> facts(files.size());
    std::atomic<std::size_t> next{0};
    Completion completion(files.size());
    const std::size_t readers = std::min<std::size_t>(std::max(threads, 1u), files.size());
    std::vector<std::thread> workers;
    workers.reserve(readers);
    for (std::size_t i = 0; i < readers; ++i)
        workers.emplace_back([&] { read_share(files, facts, next, factory, &completion); });
    for (std::size_t i = 0; i < files.size(); ++i) {
        completion.wait_for(i);
        take(i, facts[i]);
    }
    for (std::thread& worker : workers)
        worker.join();
}
