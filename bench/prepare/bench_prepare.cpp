// Prepares a five-minute 44.1 kHz 16-bit stereo FLAC for a 48000 Hz stream
// and compares it with the ffmpeg command line doing the same conversion.
#include "decoding/decoder.h"
#include "measurement.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Each measurement is repeated this many times and only the fastest successful run is kept. With 4
// rounds, the single-thread and parallel runs each go first twice.
constexpr int rounds = 4;

// Runs the whole preparation in the calling process: open, set up conversion to 48000 Hz with the
// "Shibata" setting, decode, normalize. It returns the decoder's sample count, which
// measure_in_child stores as the frame count.
long long prepare(const std::string& path, bool parallel)
{
    Decoder decoder;
    decoder.set_parallel_conversion(parallel);
    decoder.open_file(path);
    decoder.prepare_conversion(48000, "Shibata");
    decoder.decode_track();
    decoder.normalize_track();
    return decoder.sample_count();
}

// These are plain functions because measure_in_child takes a function pointer, which cannot carry
// the parallel flag or a capturing lambda.
long long prepare_parallel(const std::string& path) { return prepare(path, true); }
long long prepare_single(const std::string& path) { return prepare(path, false); }

// Negative values mark failed or not-yet-run measurements and are ignored: best_of(-1, 2.5) is
// 2.5, best_of(2.1, 1.9) is 1.9, and two negatives stay negative.
double best_of(double a, double b) { return a < 0 ? b : (b < 0 ? a : std::min(a, b)); }

} // namespace

int main()
{
    // Naming the folder after the process id keeps two benchmark runs from writing the same file.
    const auto folder = std::filesystem::temp_directory_path() / ("ormelin-bench-prepare-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto path = (folder / "five_minutes.flac").string();
    std::printf("generating %s\n", path.c_str());
    // ffmpeg's lavfi source produces the 300-second 44100 Hz stereo test file as 16-bit FLAC. If
    // it fails, nothing can be measured, so the program stops with status 1.
    if (timed_run({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
            "aevalsrc=0.4*sin(2*PI*440*t)+0.3*sin(2*PI*3001*t)+0.1*random(0)|0.4*sin(2*PI*554*t)+0.2*sin(2*PI*"
            "7919*t)+0.1*random(1):s=44100:d=300",
            "-c:a", "flac", "-sample_fmt", "s16", path})
        < 0) {
        std::printf("could not generate the test file\n");
        return 1;
    }

    double cli = -1, decode_only = -1, ours = -1, single = -1;
    Child_Report memory;
    for (int round = 0; round < rounds; ++round) {
        cli = best_of(cli, timed_run({"ffmpeg", "-nostdin", "-i", path, "-af",
            "aresample=48000:resampler=soxr:precision=33:cheby=1", "-f", "f64le", "-y", "/dev/null"}));
        decode_only = best_of(decode_only, timed_run({"ffmpeg", "-nostdin", "-i", path, "-f", "f64le", "-y", "/dev/null"}));
        // Alternate the order: a run right after another gets the huge pages
        // the other has just freed, and would look faster than it is.
        if (round % 2 == 1)
            single = best_of(single, measure_in_child(prepare_single, path).seconds);
        const auto parallel = measure_in_child(prepare_parallel, path);
        ours = best_of(ours, parallel.seconds);
        // Memory figures come from the first parallel run only; later rounds contribute only time.
        if (round == 0)
            memory = parallel;
        if (round % 2 == 0)
            single = best_of(single, measure_in_child(prepare_single, path).seconds);
    }
    std::filesystem::remove_all(folder);

    // If the child reports 14,400,000 frames (300 s at 48000 Hz), the floor is 16 × 14,400,000 /
    // 1024 = 225,000 KiB. A peak 300,000 KiB above the base then gives a ratio of 1.333.
    const double floor_kib = 16.0 * static_cast<double>(memory.frames) / 1024.0;
    const double memory_ratio = static_cast<double>(memory.peak_kib - memory.base_kib) / floor_kib;
    std::printf("best of %d runs, wall seconds\n", rounds);
    std::printf("  %-44s %8.3f\n", "ffmpeg CLI decode + soxr resample to 48000", cli);
    std::printf("  %-44s %8.3f\n", "ffmpeg CLI decode only", decode_only);
    std::printf("  %-44s %8.3f  (%.3f x CLI)\n", "prepare, single thread", single, single / cli);
    std::printf("  %-44s %8.3f  (%.3f x CLI)\n", "prepare, split resampling", ours, ours / cli);
    std::printf("memory: %lld frames, floor 16 B/frame = %.0f KiB, base %ld KiB, peak %ld KiB\n", memory.frames,
        floor_kib, memory.base_kib, memory.peak_kib);
    std::printf("prepare_vs_ffmpeg_cli: %.3f\n", ours / cli);
    std::printf("prepare_peak_memory_vs_floor: %.3f\n", memory_ratio);
    return 0;
}
