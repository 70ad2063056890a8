// UI benchmark on a library of 20,000 tracks (2,000 albums, 500 artists):
// the player's own start-up to an interactive library page, less what the
// library load alone takes (ormelin-cli, same folder, same run), both with
// an empty tag cache and with a valid one; rebuilding
// the album and track columns after an artist click; filling the player
// page's queue with all 20,000 entries. Needs an X display (xvfb-run).
#include "ui/scene_session.h"
#include "ui/ui_library.h"

#include "common/run_quietly.h"
#include "interface/library_loading.h"

#include <QProcess>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <stdexcept>
#include <thread>

namespace {

std::string data_root()
{
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path() / "ui-cache").string() + "/";
}

// The CLI with a tag cache file, as the player keeps one.
double cli_library_seconds(const std::string& cli, const std::string& library, const std::string& cache_file)
{
    const auto started = std::chrono::steady_clock::now();
    if (run_quietly(cli, {cli, "library", library, "--cache", cache_file}) != 0)
        throw std::runtime_error("ormelin-cli library failed");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// One start of the scene in a fresh process, so that its start is a process
// start; the child prints its figures as "name value" lines.
std::map<std::string, double> scene_run(const std::string& self, const std::string& library,
    const std::string& cache_home)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString(cache_home));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QString::fromStdString(self), {"--scene", QString::fromStdString(library)});
    if (!child.waitForStarted(10000) || !child.waitForFinished(300000) || child.exitCode() != 0)
        throw std::runtime_error("the scene run failed");
    std::map<std::string, double> figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2)
            figures[parts[0].toStdString()] = parts[1].toDouble();
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--scene")
        return run_scene_session(argc, argv, argv[2]);

    const std::string root = data_root();
    const std::string library = root + "library/";
    generate_ui_library(library);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string cli = (std::filesystem::path(self).parent_path().parent_path() / "ormelin-cli").string();

    // Both keep a tag cache: the first start of each fills an empty one
    // (today's figures, every file read), the warm start finds it valid.
    const std::string cold_cache = root + "cold-cache/";
    const std::string warm_cache = root + "warm-cache/";
    const auto empty_folder = [](const std::string& folder) {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    };
    // Warm the file cache once, then alternate so that all see the same
    // machine.
    empty_folder(cold_cache);
    cli_library_seconds(cli, library, cold_cache + "cli.sqlite");
    double cli_best = 1e300;
    double cli_warm_best = 1e300;
    std::map<std::string, double> best;
    std::map<std::string, double> warm_best;
    const auto keep_best = [](std::map<std::string, double>& into, const std::map<std::string, double>& figures) {
        for (const auto& [name, value] : figures)
            into[name] = into.count(name) ? std::min(into[name], value) : value;
    };
    empty_folder(warm_cache);
    scene_run(self, library, warm_cache);
    cli_library_seconds(cli, library, warm_cache + "cli.sqlite");
    const int runs = 3;
    for (int run = 0; run < runs; ++run) {
        empty_folder(cold_cache);
        cli_best = std::min(cli_best, cli_library_seconds(cli, library, cold_cache + "cli.sqlite"));
        keep_best(best, scene_run(self, library, cold_cache));
        cli_warm_best = std::min(cli_warm_best, cli_library_seconds(cli, library, warm_cache + "cli.sqlite"));
        keep_best(warm_best, scene_run(self, library, warm_cache));
    }

    std::cout << std::fixed << std::setprecision(3);
    std::cout << "library: " << ui_artists << " artists, " << ui_artists * ui_albums_per_artist << " albums, "
              << ui_artists * ui_albums_per_artist * ui_tracks_per_album << " tracks; best of " << runs << " runs\n";
    std::cout << "ormelin-cli library (filling its cache): " << cli_best << " s\n";
    std::cout << "process start to interactive library: " << best["ready_s"] << " s\n";
    std::cout << "  of which scene created (first frame): " << best["first_frame_s"] << " s\n";
    std::cout << "  library load in the player:           " << best["load_s"] << " s\n";
    std::cout << "  library page created after the load:  " << best["library_page_ms"] << " ms\n";
    std::cout << "artist switch, median of " << best["switches"] << ": album list " << best["album_populate_ms"]
              << " ms, track list " << best["track_populate_ms"] << " ms, frame " << best["switch_frame_ms"]
              << " ms (delegates created and laid out " << best["switch_polish_ms"] << " ms, the rest drawing)\n";
    std::cout << "queue populate (20,000 entries): script " << best["queue_script_ms"] << " ms (JSON.parse "
              << best["queue_parse_ms"] << " ms, row objects " << best["queue_rows_ms"]
              << " ms, the rest ListModel.append), frame " << best["queue_frame_ms"] << " ms\n";
    std::cout << "warm tag cache: ormelin-cli library " << cli_warm_best << " s; process start to interactive library "
              << warm_best["ready_s"] << " s (scene created " << warm_best["first_frame_s"] << " s, load "
              << warm_best["load_s"] << " s after it, library page " << warm_best["library_page_ms"] << " ms)\n";
    // The scene's own fixed timings: the loading flag stays up at least a
    // second from the start of the load, and the library page comes in
    // after the loading page faded out and a pause.
    const double minimum_loading_s = std::chrono::duration<double>(Library_Loader::minimum_loading_time).count();
    const double page_fades_s = 0.300;
    std::cout << "  fixed timings in it: loading shown for at least " << minimum_loading_s << " s from "
              << warm_best["load_started_s"] << " s (main entered at " << warm_best["main_entered_s"]
              << " s, after the libraries loaded), page fade out and pause " << page_fades_s
              << " s; the rest " << warm_best["ready_s"] - warm_best["load_started_s"] - minimum_loading_s - page_fades_s
              << " s (process start to the load's start included)\n";
    std::cout << "targets: ui_ready_overhead_s <= 1.2, ui_artist_switch_ms <= 100, ui_queue_populate_ms <= 300, "
                 "ui_warm_ready_s <= 1.5\n";
    std::cout << "ui_ready_overhead_s: " << best["ready_s"] - cli_best << "\n";
    std::cout << "ui_warm_ready_s: " << warm_best["ready_s"] << "\n";
    std::cout << "ui_warm_ready_overhead_s: " << warm_best["ready_s"] - cli_warm_best << "\n";
    std::cout << "ui_artist_switch_ms: " << best["artist_switch_ms"] << "\n";
    std::cout << "ui_queue_populate_ms: " << best["queue_populate_ms"] << "\n";
    return 0;
}
