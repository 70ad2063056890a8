// Scan benchmark: a full load_library of 2,000 small tagged files, next to
// the reader alone, ffprobe, a single-threaded scan and the cover search.
#include "common/library_generator.h"

#include "decoding/decoder.h"
#include "library/cover_search.h"
#include "library/library.h"
#include "library/parallel_reading.h"
#include "library/scanner.h"
#include "library/track_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ctime>
#include <malloc.h>
#include <set>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Counts processor time across all threads of the process, so a parallel scan reports the total
// work of its readers.
double process_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor time of the last timed run: with other work on the machine the
// wall-clock speed-up understates how well the scan spreads over the cores.
double last_cpu_seconds = 0.0;

// The result is the minimum wall time over `runs` runs, while last_cpu_seconds holds the processor
// time of the last run. measure_loads calls it with one run, so there the two belong to the same
// run.
template <typename Work>
double best_seconds(int runs, Work&& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double cpu_started = process_cpu_seconds();
        const auto started = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - started).count());
        last_cpu_seconds = process_cpu_seconds() - cpu_started;
    }
    return best;
}

// The cache sits next to the executable, so the generated library survives between runs. The
// trailing slash matters because callers append "part0/" directly.
std::string cache_root()
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path() / "scan-cache").string() + "/";
}

// Collects the folder and path of every file scan_library reports, without reading any of them.
std::vector<Found_File> list_files(const std::string& root)
{
    std::vector<Found_File> files;
    scan_library(root, "Removed", [&](const std::string& folder, const std::string& path) {
        files.push_back({folder, path});
    });
    return files;
}

// The second field of /proc/self/statm is resident pages, which is converted to bytes with the
// page size.
long resident_bytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Compares artists, albums and tracks position by position. The two libraries are therefore equal
// only if both were ordered the same way, not merely if they hold the same records.
bool same_library(const Library& a, const Library& b)
{
    if (a.artists().size() != b.artists().size() || a.track_count() != b.track_count())
        return false;
    for (std::size_t i = 0; i < a.artists().size(); ++i) {
        const Artist& x = *a.artists()[i];
        const Artist& y = *b.artists()[i];
        if (x.key != y.key || x.name != y.name || x.albums.size() != y.albums.size())
            return false;
        for (std::size_t j = 0; j < x.albums.size(); ++j) {
            const Album& p = *x.albums[j];
            const Album& q = *y.albums[j];
            if (p.key != q.key || p.image != q.image || p.title != q.title || p.tracks.size() != q.tracks.size())
                return false;
            for (std::size_t k = 0; k < p.tracks.size(); ++k) {
                const Track& s = *p.tracks[k];
                const Track& t = *q.tracks[k];
                if (s.key != t.key || s.path != t.path || s.image != t.image || s.format != t.format
                    || s.length != t.length || s.sample_rate != t.sample_rate || s.index != t.index)
                    return false;
            }
        }
    }
    return true;
}

// Reads the facts with two threads, then releases freed heap to the system with malloc_trim before
// the baseline. This keeps the readers' leftovers out of the measured growth. std::max keeps an
// empty library from dividing by zero.
double library_bytes_per_track(const std::vector<Found_File>& files)
{
    // Facts are read first so that only the library's own records count.
    const auto facts = read_files(files, 2, track_reader_factory());
    malloc_trim(0);
    const long before = resident_bytes();
    Library library;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (facts[i])
            library.add_file_facts(files[i].path, *facts[i], find_cover(files[i].folder));
    library.order_and_number();
    const long after = resident_bytes();
    return static_cast<double>(after - before) / static_cast<double>(std::max<std::size_t>(1, library.track_count()));
}

struct Figures {
    double files = 0;
    std::size_t folders = 0;
    double reader_alone = 0, ffprobe = 0, listing = 0, read_one = 0, read_all = 0;
    double covers_once = 0, covers_per_file = 0;
    // Minimum-tracking fields start at 1e300 so the first measured time always replaces them.
    double single_thread = 1e300, single_cpu = 0, full = 1e300, full_cpu = 0, quarter = 0, quarter_files = 0;
    bool identical = false;
    double bytes_per_track = 0;
};

void measure_parts(const std::string& root, const std::vector<Found_File>& files, Figures& f)
{
    std::set<std::string> folders;
    for (const auto& file : files)
        folders.insert(file.folder);
    f.files = static_cast<double>(files.size());
    f.folders = folders.size();
    f.reader_alone = best_seconds(2, [&] {
        Decoder decoder;
        for (const auto& file : files)
            decoder.open_file(file.path);
    });
    f.covers_once = best_seconds(2, [&] {
        for (const auto& folder : folders)
            find_cover(folder);
    });
    f.covers_per_file = best_seconds(1, [&] {
        for (const auto& file : files)
            find_cover(file.folder);
    });
    // ffprobe runs on at most 20 files spread evenly through the list: with 2000 files these are
    // indices 0, 100, …, 1900. The time is divided by 20 and multiplied by 2000 to estimate the
    // whole library.
    const std::size_t sample = std::min<std::size_t>(20, files.size());
    f.ffprobe = best_seconds(1, [&] {
        for (std::size_t i = 0; i < sample; ++i)
            run_quietly("ffprobe", {"ffprobe", "-v", "quiet", "-show_format", "-show_streams",
                                       files[i * files.size() / sample].path});
    }) / static_cast<double>(sample) * f.files;
    f.listing = best_seconds(2, [&] { list_files(root); });
    const unsigned cores = std::thread::hardware_concurrency();
    f.read_one = best_seconds(2, [&] { read_files(files, 1, track_reader_factory()); });
    f.read_all = best_seconds(2, [&] { read_files(files, cores, track_reader_factory()); });
}

// Each round does one single-reader load and one default load. The fastest of each is kept
// together with its own processor time.
void measure_loads(const std::string& root, Figures& f)
{
    // Single-threaded and parallel loads alternate so that other work on
    // the machine weighs on both alike; the best of each counts.
    Library single;
    Library parallel;
    for (int round = 0; round < 4; ++round) {
        // A Scan_Options with 1 as its first member gives the one-reader load; the parallel load
        // uses the default options.
        const double one = best_seconds(1, [&] { single.load_library(root, "Removed", Scan_Options{1, {}, {}, {}, {}}); });
        if (one < f.single_thread) {
            f.single_thread = one;
            f.single_cpu = last_cpu_seconds;
        }
        const double seconds = best_seconds(1, [&] { parallel.load_library(root, "Removed"); });
        if (seconds < f.full) {
            f.full = seconds;
            f.full_cpu = last_cpu_seconds;
        }
    }
    // Both libraries are kept from their last round and compared, which checks that the parallel
    // load builds the same model.
    f.identical = same_library(single, parallel);
    Library part;
    // One part is a quarter of the library, so the full-to-part time ratio printed later shows how
    // load time grows with four times the files.
    f.quarter = best_seconds(4, [&] { part.load_library(root + "part0/", "Removed"); });
    f.quarter_files = static_cast<double>(part.track_count());
}

void print(const Figures& f)
{
    const double n = f.files;
    std::printf("files: %.0f in %zu folders\n", n, f.folders);
    std::printf("%-38s %9s %12s\n", "", "seconds", "files/s");
    std::printf("%-38s %9.3f %12.0f  (processor time %.3f s, %u cores)\n", "load_library (all cores)", f.full,
        n / f.full, f.full_cpu, std::thread::hardware_concurrency());
    std::printf("%-38s %9.3f %12.0f  (processor time %.3f s)\n", "load_library (one reader)", f.single_thread,
        n / f.single_thread, f.single_cpu);
    std::printf("%-38s %9.3f %12.0f\n", "open_file loop alone (one thread)", f.reader_alone, n / f.reader_alone);
    std::printf("%-38s %9.3f %12.0f\n", "ffprobe (extrapolated)", f.ffprobe, n / f.ffprobe);
    std::printf("%-38s %9.3f\n", "folder walk alone", f.listing);
    std::printf("%-38s %9.3f %12.0f\n", "readers alone (one thread)", f.read_one, n / f.read_one);
    std::printf("%-38s %9.3f %12.0f\n", "readers alone (all cores)", f.read_all, n / f.read_all);
    std::printf("%-38s %9.3f\n", "cover search, once per folder", f.covers_once);
    std::printf("%-38s %9.3f\n", "cover search, once per file", f.covers_per_file);
    std::printf("%-38s %9.3f  (%.0f files)\n", "load_library of one part", f.quarter, f.quarter_files);
    std::printf("time ratio %.0f vs %.0f files: %.2f (target at most 4.4)\n", n, f.quarter_files, f.full / f.quarter);
    std::printf("parallel library identical to single-threaded: %s\n", f.identical ? "yes" : "NO");
    std::printf("scan_speedup_vs_single_thread: %.2f\n", f.single_thread / f.full);
    std::printf("cover_search_overhead: %.4f\n", f.covers_once / f.reader_alone);
    std::printf("scan_files_per_second: %.0f\n", n / f.full);
    std::printf("library_bytes_per_track: %.0f\n", f.bytes_per_track);
}

} // namespace

int main()
{
    const std::string root = cache_root();
    // At least two jobs are used for generation even when hardware_concurrency reports fewer or 0.
    generate_library(root, std::max(2u, std::thread::hardware_concurrency()));
    // Silences FFmpeg's log, whose messages would otherwise be written during the timed opens.
    av_log_set_level(AV_LOG_QUIET);

    const auto files = list_files(root);
    Library warm;
    // A load before any timing fills the page cache, so the first measured run does not pay for
    // disk reads the later ones skip.
    warm.load_library(root, "Removed"); // fills the page cache

    Figures figures;
    measure_parts(root, files, figures);
    measure_loads(root, figures);
    figures.bytes_per_track = library_bytes_per_track(files);
    print(figures);
    // A non-zero status marks a parallel library that differs from the single-threaded one.
    return figures.identical ? 0 : 1;
}
