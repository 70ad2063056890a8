// Tag cache benchmark on 50,000 and 20,000 tagged FLAC files (5,000 and
// 2,000 album folders): a load without a cache, the first load that fills
// one, and a warm start with a valid cache (files in the page cache), each
// to the library built and every list text ready; the cache's bytes and
// the library's resident memory per track.
#include "common/flac_library.h"

#include "interface/browsing.h"
#include "interface/list_json.h"
#include "library/library.h"
#include "library/tag_cache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

long resident_bytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Every list text the library page and the queue could be shown, as the
// player builds them after a load.
void build_lists(const Library& library)
{
    Browsing_State state(library);
    if (library.empty())
        return;
    state.build_artist_list();
    state.set_selected_artist_index(0);
    std::vector<const Track*> queue;
    for (const Artist* artist : library.artists())
        for (const Album* album : artist->albums)
            queue.insert(queue.end(), album->tracks.begin(), album->tracks.end());
    const std::string queue_list = queue_list_json(queue);
    if (queue_list.empty())
        std::fprintf(stderr, "no queue list\n");
}

// One start: the cache file opened anew (as a start of the player opens
// it), the library loaded, the lists built. Returns seconds.
double start_seconds(Library& library, const std::string& folder, const std::string& cache_file)
{
    const auto started = Clock::now();
    if (cache_file.empty()) {
        library.load_library(folder, "Removed");
    } else {
        Tag_Cache cache(cache_file);
        Scan_Options options;
        options.tag_cache = &cache;
        library.load_library(folder, "Removed", options);
        if (!cache.problem().empty())
            std::fprintf(stderr, "%s\n", cache.problem().c_str());
    }
    build_lists(library);
    return std::chrono::duration<double>(Clock::now() - started).count();
}

struct Figures {
    std::size_t tracks = 0;
    double uncached = 1e300, filling = 1e300, warm = 1e300;
    double cache_bytes_per_track = 0;
    double resident_per_track = 0;
};

void remove_cache(const std::string& file)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(file + suffix);
}

Figures measure(const std::string& folder, const std::string& cache_file, int runs)
{
    Figures f;
    {
        Library warm_up;
        start_seconds(warm_up, folder, ""); // the files into the page cache
    }
    // The three kinds of start alternate, so other work on the machine
    // weighs on each alike; the best of each counts.
    for (int run = 0; run < runs; ++run) {
        Library library;
        f.uncached = std::min(f.uncached, start_seconds(library, folder, ""));
        remove_cache(cache_file);
        f.filling = std::min(f.filling, start_seconds(library, folder, cache_file));
        f.warm = std::min(f.warm, start_seconds(library, folder, cache_file));
        f.tracks = library.track_count();
    }
    f.cache_bytes_per_track = static_cast<double>(fs::file_size(cache_file)) / static_cast<double>(f.tracks);
    malloc_trim(0);
    const long before = resident_bytes();
    {
        Library library;
        start_seconds(library, folder, cache_file);
        malloc_trim(0);
        f.resident_per_track = static_cast<double>(resident_bytes() - before) / static_cast<double>(f.tracks);
    }
    return f;
}

void print(const char* name, const Figures& f)
{
    std::printf("%s: %zu tracks\n", name, f.tracks);
    std::printf("  %-44s %8.3f s\n", "no cache (today's load)", f.uncached);
    std::printf("  %-44s %8.3f s\n", "first start, filling the cache", f.filling);
    std::printf("  %-44s %8.3f s  (%.1fx faster than no cache)\n", "warm start, valid cache", f.warm,
        f.uncached / f.warm);
    std::printf("  %-44s %8.0f bytes\n", "cache per track", f.cache_bytes_per_track);
    std::printf("  %-44s %8.0f bytes\n", "resident memory per track (warm start)", f.resident_per_track);
}

} // namespace

int main()
{
    av_log_set_level(AV_LOG_QUIET);
    const auto exe = fs::read_symlink("/proc/self/exe");
    const std::string root = (exe.parent_path() / "library-cache-data").string() + "/";
    const std::string large = root + "library/";
    generate_flac_library(large, Library_Shape{10, 100, 5, 10});
    // The 20,000-track library is the first four parts of the large one.
    const std::string small = root + "library-20000/";
    fs::create_directories(small);
    for (int part = 0; part < 4; ++part) {
        const std::string link = small + "part" + std::to_string(part);
        // A link left by a build elsewhere may point into a folder gone since.
        fs::remove(link);
        fs::create_directory_symlink(large + "part" + std::to_string(part), link);
    }

    const Figures figures_large = measure(large, root + "cache-50000.sqlite", 2);
    const Figures figures_small = measure(small, root + "cache-20000.sqlite", 3);
    print("50,000 files in 5,000 folders", figures_large);
    print("20,000 files in 2,000 folders", figures_small);
    std::printf("targets: library_warm_start_s <= 1.0 and >= 5x faster than no cache, "
                "cache <= 500 bytes per track, resident < 2048 bytes per track\n");
    std::printf("library_warm_start_s: %.3f\n", figures_large.warm);
    std::printf("library_uncached_start_s: %.3f\n", figures_large.uncached);
    std::printf("library_warm_start_speedup: %.1f\n", figures_large.uncached / figures_large.warm);
    std::printf("library_cache_bytes_per_track: %.0f\n", figures_large.cache_bytes_per_track);
    std::printf("library_resident_bytes_per_track: %.0f\n", figures_large.resident_per_track);
    return 0;
}
