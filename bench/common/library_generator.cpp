/*
 * Generates a mixed-format library with ffmpeg in three steps. make_templates encodes a one-second
 * tone once per codec. plan builds one ffmpeg command per album that stream-copies those templates
 * into the album's track files with new tags. generate_library creates every folder, runs the
 * commands on a pool of threads, and writes covers and then a completion marker, so a run that
 * failed is done again the next time.
 */
#include "common/library_generator.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;


namespace {

struct Job {
    std::string path;
    std::vector<std::string> arguments;
};

// The two arrays are parallel, and their order is also the input order, so "-map k" in plan takes
// the template encoded with codec k.
const char* const codecs[] = {"flac", "libmp3lame", "libopus"};
const char* const extensions[] = {".flac", ".mp3", ".opus"};

std::string two_digits(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// One ffmpeg run per album: it copies the three short encoded templates
// into the album's ten files, each with its own tags, which costs far less
// than starting an encoder per file.
std::vector<Job> plan(const std::string& root, const std::string& templates, const Library_Shape& shape)
{
    // counter runs across every album, so formats rotate over the whole library: with 10 tracks,
    // album 0 starts with FLAC and album 1 with MP3 (10 % 3 = 1).
    std::vector<Job> jobs;
    int counter = 0;
    for (int p = 0; p < shape.parts; ++p)
        for (int a = 0; a < shape.artists_per_part; ++a)
            for (int b = 0; b < shape.albums_per_artist; ++b) {
                const std::string artist = "Artist " + std::to_string(p * shape.artists_per_part + a);
                const std::string album = "Album " + std::to_string(b);
                Job job;
                job.path = root + "part" + std::to_string(p) + "/" + artist + "/" + album + "/";
                job.arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
                for (const char* extension : extensions) {
                    job.arguments.push_back("-i");
                    job.arguments.push_back(templates + "template" + extension);
                }
                for (int t = 1; t <= shape.tracks_per_album; ++t) {
                    const int kind = counter++ % 3;
                    // -c copy avoids re-encoding, and -map_metadata -1 drops the template's tags
                    // so only these reach the file.
                    const std::vector<std::string> output = {"-map", std::to_string(kind) + ":a", "-c", "copy",
                        "-map_metadata", "-1", "-metadata", "artist=" + artist, "-metadata", "album=" + album,
                        "-metadata", "date=" + std::to_string(1990 + b), "-metadata", "track=" + std::to_string(t),
                        "-metadata", "title=Track " + std::to_string(t),
                        job.path + two_digits(t) + " Track" + extensions[kind]};
                    job.arguments.insert(job.arguments.end(), output.begin(), output.end());
                }
                jobs.push_back(job);
            }
    return jobs;
}

void make_templates(const std::string& templates)
{
    for (int kind = 0; kind < 3; ++kind) {
        const std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:a", codecs[kind],
            templates + "template" + extensions[kind]};
        // Any of the three templates failing stops generation before an album is planned.
        if (run_quietly("ffmpeg", arguments) != 0)
            throw std::runtime_error("ffmpeg could not generate the benchmark templates");
    }
}

void write_covers(const std::string& root, const Library_Shape& shape)
{
    for (int p = 0; p < shape.parts; ++p)
        for (int a = 0; a < shape.artists_per_part; ++a)
            for (int b = 0; b < shape.albums_per_artist; b += 2) {
                const std::string folder = root + "part" + std::to_string(p) + "/Artist "
                    + std::to_string(p * shape.artists_per_part + a) + "/Album " + std::to_string(b) + "/";
                std::ofstream(folder + "cover.jpg") << "jpeg";
            }
}

} // namespace


void generate_library(const std::string& root, unsigned jobs, const Library_Shape& shape)
{
    const std::string marker = root + "complete";
    if (fs::exists(marker))
        return;
    std::cerr << "generating " << shape.files() << " files in " << root << " (once)\n";
    const std::string templates = root + ".templates/";
    fs::create_directories(templates);
    make_templates(templates);
    const auto work = plan(root, templates, shape);
    // Every folder exists before a worker starts, so commands only write files.
    for (const auto& job : work)
        fs::create_directories(job.path);
    // Each worker takes the next unclaimed index with an atomic increment, so no album runs twice.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < jobs; ++w)
        workers.emplace_back([&] {
            // After a failure workers take no new jobs, but commands already running finish.
            for (std::size_t i = next++; i < work.size() && !failed; i = next++)
                if (run_quietly("ffmpeg", work[i].arguments) != 0)
                    failed = true;
        });
    for (auto& worker : workers)
        worker.join();
    if (failed)
        throw std::runtime_error("ffmpeg could not generate the benchmark library");
    // The marker comes last, after every track and cover.
    write_covers(root, shape);
    std::ofstream(marker) << "ok\n";
}
