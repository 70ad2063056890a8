// Scan benchmark: a full load_library of 2,000 small tagged files, next to
// the reader alone, ffprobe, a single-threaded scan and the cover search.
#include "scan/library_generator.h"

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

double process_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor time of the last timed run: with other work on the machine the
// wall-clock speed-up understates how well the scan spreads over the cores.
double last_cpu_seconds = 0.0;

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

std::string cache_root()
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path() / "scan-cache").string() + "/";
}

std::vector<Found_File> list_files(const std::string& root)
{
    std::vector<Found_File> files;
    scan_library(root, "Removed", [&](const std::string& folder, const std::string& path) {
        files.push_back({folder, path});
    });
    return files;
}

long resident_bytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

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

} // namespace

int main()
{
    const std::string root = cache_root();
    generate_library(root, std::max(2u, std::thread::hardware_concurrency()));
    av_log_set_level(AV_LOG_QUIET);

    const auto files = list_files(root);
    const double n = static_cast<double>(files.size());
    std::set<std::string> folders;
    for (const auto& file : files)
        folders.insert(file.folder);

    Library warm;
    warm.load_library(root, "Removed"); // fills the page cache

    const double reader_alone = best_seconds(2, [&] {
        Decoder decoder;
        for (const auto& file : files)
            decoder.open_file(file.path);
    });
    const double covers_once = best_seconds(2, [&] {
        for (const auto& folder : folders)
            find_cover(folder);
    });
    const double covers_per_file = best_seconds(1, [&] {
        for (const auto& file : files)
            find_cover(file.folder);
    });
    const std::size_t probe_sample = std::min<std::size_t>(60, files.size());
    const double ffprobe = best_seconds(1, [&] {
        for (std::size_t i = 0; i < probe_sample; ++i)
            run_quietly("ffprobe", {"ffprobe", "-v", "quiet", "-show_format", "-show_streams",
                                       files[i * files.size() / probe_sample].path});
    }) / static_cast<double>(probe_sample) * n;

    const double listing = best_seconds(2, [&] { list_files(root); });
    const double read_one = best_seconds(2, [&] { read_files(files, 1, track_reader_factory()); });
    const double read_all = best_seconds(2, [&] { read_files(files, std::thread::hardware_concurrency(), track_reader_factory()); });

    Library single;
    const double single_thread = best_seconds(2, [&] { single.load_library(root, "Removed", Scan_Options{1, {}}); });
    Library parallel;
    const double full = best_seconds(3, [&] { parallel.load_library(root, "Removed"); });
    const double full_cpu = last_cpu_seconds;
    Library part;
    const double quarter = best_seconds(3, [&] { part.load_library(root + "part0/", "Removed"); });
    const bool identical = same_library(single, parallel);

    const double bytes_per_track = library_bytes_per_track(files);
    const double quarter_files = static_cast<double>(part.track_count());

    std::printf("files: %.0f in %zu folders, %zu tracks in the library\n", n, folders.size(), parallel.track_count());
    std::printf("%-38s %9s %12s\n", "", "seconds", "files/s");
    std::printf("%-38s %9.3f %12.0f  (processor time %.3f s, %u cores)\n", "load_library (all cores)", full,
        n / full, full_cpu, std::thread::hardware_concurrency());
    std::printf("%-38s %9.3f %12.0f\n", "load_library (one reader)", single_thread, n / single_thread);
    std::printf("%-38s %9.3f %12.0f\n", "open_file loop alone (one thread)", reader_alone, n / reader_alone);
    std::printf("%-38s %9.3f %12.0f\n", "ffprobe (extrapolated)", ffprobe, n / ffprobe);
    std::printf("%-38s %9.3f\n", "folder walk alone", listing);
    std::printf("%-38s %9.3f %12.0f\n", "parallel readers alone (one thread)", read_one, n / read_one);
    std::printf("%-38s %9.3f %12.0f\n", "parallel readers alone (all cores)", read_all, n / read_all);
    std::printf("%-38s %9.3f\n", "cover search, once per folder", covers_once);
    std::printf("%-38s %9.3f\n", "cover search, once per file", covers_per_file);
    std::printf("%-38s %9.3f  (%.0f files; per-file time ratio %.2f)\n", "load_library of one part", quarter,
        quarter_files, (full / n) / (quarter / quarter_files));
    std::printf("time ratio 2000 vs 500 files: %.2f (target at most 4.4)\n", full / quarter);
    std::printf("parallel library identical to single-threaded: %s\n", identical ? "yes" : "NO");
    std::printf("scan_speedup_vs_single_thread: %.2f\n", single_thread / full);
    std::printf("cover_search_overhead: %.4f\n", covers_once / reader_alone);
    std::printf("scan_files_per_second: %.0f\n", n / full);
    std::printf("library_bytes_per_track: %.0f\n", bytes_per_track);
    return identical ? 0 : 1;
}
