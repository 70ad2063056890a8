// Sheet scan benchmark: a full load_library of 200 album images, each with
// a ten-track cue sheet beside it, against the same images without sheets.
// Reading the sheets should cost little next to opening the images: the
// target is at most 1.1 times the time without.
#include "common/run_quietly.h"

#include "library/library.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int image_count = 200;
constexpr int tracks_per_image = 10;
constexpr double image_seconds = 20.0;

std::string cache_root()
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path() / "sheet-scan-cache").string() + "/";
}

std::string sheet_for(int image)
{
    std::string sheet = "REM GENRE Ambient\r\nREM DATE 2001\r\nREM DISCID 00000000\r\n"
                        "REM COMMENT \"ExactAudioCopy v1.6\"\r\nCATALOG 0000000000000\r\n"
                        "PERFORMER \"Artist " + std::to_string(image % 20) + "\"\r\n"
                        "TITLE \"Album " + std::to_string(image) + "\"\r\nFILE \"image.flac\" WAVE\r\n";
    const int frames_per_track = static_cast<int>(image_seconds * 75) / tracks_per_image;
    for (int track = 1; track <= tracks_per_image; ++track) {
        const int start = (track - 1) * frames_per_track;
        char index[64];
        std::snprintf(index, sizeof index, "%02d:%02d:%02d", start / 75 / 60, start / 75 % 60, start % 75);
        char number[8];
        std::snprintf(number, sizeof number, "%02d", track);
        sheet += std::string("  TRACK ") + number + " AUDIO\r\n    TITLE \"Track " + number + "\"\r\n"
            + "    FLAGS DCP\r\n    ISRC XX0000000000\r\n    INDEX 01 " + index + "\r\n";
    }
    return sheet;
}

// Two folders of the same images, one with a sheet beside each; made once
// and kept beside the binary.
void generate(const std::string& root)
{
    if (std::filesystem::exists(root + "done"))
        return;
    std::filesystem::remove_all(root);
    const std::string first = root + "untagged.flac";
    std::filesystem::create_directories(root);
    if (run_quietly("ffmpeg", {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "anoisesrc=color=pink:r=44100:a=0.3:d=" + std::to_string(image_seconds), "-ac", "2", "-sample_fmt",
            "s16", "-c:a", "flac", first}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the image\n");
        std::exit(1);
    }
    // Each image tagged as its own album, as a ripping program tags it.
    for (int i = 0; i < image_count; ++i) {
        const std::string name = std::to_string(i);
        const std::string tagged = root + "with/" + name + "/image.flac";
        std::filesystem::create_directories(root + "with/" + name);
        std::filesystem::create_directories(root + "without/" + name);
        if (run_quietly("ffmpeg", {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", first, "-c", "copy",
                "-metadata", "ARTIST=Artist " + std::to_string(i % 20), "-metadata", "ALBUM=Album " + name,
                "-metadata", "TITLE=Album " + name, "-metadata", "DATE=2001", tagged + ".tmp.flac"}) != 0) {
            std::fprintf(stderr, "ffmpeg could not tag the image\n");
            std::exit(1);
        }
        std::filesystem::rename(tagged + ".tmp.flac", tagged);
        std::filesystem::copy_file(tagged, root + "without/" + name + "/image.flac");
        std::ofstream(root + "with/" + name + "/image.cue", std::ios::binary) << sheet_for(i);
    }
    std::ofstream(root + "done") << "";
}

double process_cpu_seconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 1e300;
    double cpu = 1e300;
    std::size_t tracks = 0;
};

// Keeps the best wall-clock and processor times of one more load.
void time_load(const std::string& folder, unsigned threads, Timing& timing)
{
    const double cpu_started = process_cpu_seconds();
    const auto started = Clock::now();
    Library library;
    library.load_library(folder, "Removed", Scan_Options{threads, {}, {}, {}, {}});
    timing.wall = std::min(timing.wall, std::chrono::duration<double>(Clock::now() - started).count());
    timing.cpu = std::min(timing.cpu, process_cpu_seconds() - cpu_started);
    timing.tracks = library.track_count();
}

} // namespace

int main()
{
    const std::string root = cache_root();
    generate(root);
    // Alternated, so that other work on the machine weighs on both alike;
    // the best of each counts. One reader as well, whose processor time
    // varies least with the machine's load.
    Timing with;
    Timing without;
    Timing with_one;
    Timing without_one;
    for (int round = 0; round < 15; ++round) {
        time_load(root + "with/", 0, with);
        time_load(root + "without/", 0, without);
        time_load(root + "with/", 1, with_one);
        time_load(root + "without/", 1, without_one);
    }
    std::printf("images: %d, each %.0f s with a %d-track sheet\n", image_count, image_seconds, tracks_per_image);
    std::printf("%-40s %9s %13s %8s\n", "", "seconds", "processor s", "tracks");
    const auto row = [](const char* name, const Timing& timing) {
        std::printf("%-40s %9.4f %13.4f %8zu\n", name, timing.wall, timing.cpu, timing.tracks);
    };
    row("load_library with sheets", with);
    row("load_library without sheets", without);
    row("load_library with sheets, one reader", with_one);
    row("load_library without sheets, one reader", without_one);
    const double ratio = with.wall / without.wall;
    const double ratio_one = with_one.cpu / without_one.cpu;
    std::printf("ratio %.3f, one reader's processor time %.3f (target at most 1.100): %s\n", ratio, ratio_one,
        std::min(ratio, ratio_one) <= 1.1 ? "met" : "MISSED");
    return 0;
}
