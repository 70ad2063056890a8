#include "ui/ui_library.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <unistd.h>


namespace fs = std::filesystem;

namespace {

std::string padded(int n, int width)
{
    std::string text = std::to_string(n);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), '0') + text;
}

// One ffmpeg run per album copies a tiny encoded template into the album's
// ten files, each with its own tags: far cheaper than one encoder per file.
std::vector<std::string> album_job(const std::string& root, const std::string& template_file, int artist, int album)
{
    const std::string artist_name = "Artist " + padded(artist, 3);
    const std::string album_name = "Album " + padded(album, 1);
    const std::string folder = root + artist_name + "/" + album_name + "/";
    fs::create_directories(folder);
    std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
        "-i", template_file};
    for (int t = 1; t <= ui_tracks_per_album; ++t) {
        const std::vector<std::string> output = {"-map", "0:a", "-c", "copy", "-map_metadata", "-1",
            "-metadata", "artist=" + artist_name, "-metadata", "album=" + album_name,
            "-metadata", "date=" + std::to_string(2000 + album), "-metadata", "track=" + std::to_string(t),
            "-metadata", "title=Track " + std::to_string(t), folder + padded(t, 2) + " Track.flac"};
        arguments.insert(arguments.end(), output.begin(), output.end());
    }
    return arguments;
}

} // namespace


void generate_ui_library(const std::string& root, unsigned jobs)
{
    const std::string marker = root + ".complete";
    if (fs::exists(marker))
        return;
    std::cerr << "generating " << ui_artists * ui_albums_per_artist * ui_tracks_per_album << " files in " << root
              << " (once)\n";
    fs::create_directories(root);
    const std::string template_file = root + ".template.flac";
    if (run_quietly("ffmpeg", {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
            "-i", "sine=frequency=440:sample_rate=8000:duration=0.05", "-ac", "1", "-c:a", "flac", template_file})
        != 0)
        throw std::runtime_error("ffmpeg could not generate the benchmark template");
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const int albums = ui_artists * ui_albums_per_artist;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < jobs; ++w)
        workers.emplace_back([&] {
            for (int i = next++; i < albums && !failed; i = next++) {
                const auto arguments
                    = album_job(root, template_file, i / ui_albums_per_artist, i % ui_albums_per_artist);
                if (run_quietly("ffmpeg", arguments) != 0)
                    failed = true;
            }
        });
    for (auto& worker : workers)
        worker.join();
    if (failed)
        throw std::runtime_error("ffmpeg could not generate the benchmark library");
    std::ofstream(marker) << "ok\n";
}
