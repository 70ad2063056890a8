#include "library/parallel_reading.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

void read_share(const std::vector<Found_File>& files, std::vector<std::optional<File_Facts>>& facts,
    std::atomic<std::size_t>& next, const File_Reader_Factory& factory)
{
    File_Reader reader;
    try {
        reader = factory();
    } catch (...) {
        return; // the other readers take this one's share
    }
    for (std::size_t i = next++; i < files.size(); i = next++) {
        try {
            facts[i] = reader(files[i].path);
        } catch (...) {
            // An unreadable file stays out of the library.
        }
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
        workers.emplace_back([&] { read_share(files, facts, next, factory); });
    read_share(files, facts, next, factory);
    for (std::thread& worker : workers)
        worker.join();
    return facts;
}
