// Hour-long tracks, which the player converts while it plays instead of
// holding them whole: an 80-minute 44.1 kHz FLAC played shared at 48 kHz, a
// 30-minute 192 kHz 24-bit FLAC played exclusive at 192 kHz and a 2-hour
// MP3 played at 48 kHz. For each, in child processes of its own: the
// engine's peak memory and the time from the play command to the first
// period on a device that plays in real time, with an empty peak cache and
// with the peak cached, and a seek to the middle; `ormelin-cli render` of
// the whole file; and ffmpeg's own decode and SoX resampling as the
// reference. The reference and the first play run --rounds times (2).
// --minutes-scale S shortens every track for a quick try.
#include "common/child_processes.h"
#include "decoding/decoder.h"
#include "library/tag_cache.h"
#include "long_track/engine_play.h"
#include "long_track/long_tracks.h"
#include "long_track/measured_run.h"
#include "long_track/results_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

struct Options {
    double minutes_scale = 1.0;
    // Rounds of the reference and of the first play.
    int rounds = 2;
    std::string cli;
    // The child's part.
    bool play = false;
    Engine_Play_Request request;
};

bool parse_options(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--minutes-scale" && has_value) {
            options.minutes_scale = std::atof(argv[++i]);
            if (!(options.minutes_scale > 0.0))
                return false;
        } else if (argument == "--rounds" && has_value) {
            options.rounds = std::atoi(argv[++i]);
            if (options.rounds < 1)
                return false;
        } else if (argument == "--cli" && has_value) {
            options.cli = argv[++i];
        } else if (argument == "--play" && has_value) {
            options.play = true;
            options.request.music_folder = argv[++i];
        } else if (argument == "--cache" && has_value) {
            options.request.tag_cache = argv[++i];
        } else if (argument == "--rate" && has_value) {
            options.request.rate = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (argument == "--timeout" && has_value) {
            options.request.timeout_seconds = std::atof(argv[++i]);
        } else if (argument == "--exclusive") {
            options.request.exclusive = true;
        } else {
            return false;
        }
    }
    return true;
}

std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Whether the player converts `path` as it plays, as its decoder decides.
bool streamed(const std::string& path, std::uint32_t rate)
{
    Decoder decoder;
    decoder.open_file(path);
    decoder.prepare_conversion(rate, "Shibata");
    return decoder.will_stream();
}

// A tag cache whose table of peaks is there, with nothing in it.
void make_empty_tag_cache(const std::string& path)
{
    std::filesystem::remove(path);
    Tag_Cache fresh(path);
    fresh.save();
    if (!fresh.usable())
        std::cerr << "  the tag cache could not be made: " << fresh.problem() << '\n';
}

Engine_Figures figures_of(const Measured_Run& run)
{
    if (!run.ok())
        return std::nullopt;
    Engine_Figures figures = parse_figures(run.output);
    for (const char* key : {"first_period_ms", "seek_ms", "peak_kib", "underruns"})
        if (!figures->count(key))
            return std::nullopt;
    return figures;
}

// Two rounds of the same play: the faster start (the other was slowed by
// something else on the machine), and the worse of everything else.
Engine_Figures merge_rounds(const Engine_Figures& one, const Engine_Figures& other)
{
    if (!one || !other)
        return std::nullopt;
    auto merged = *one;
    merged["first_period_ms"] = std::min(one->at("first_period_ms"), other->at("first_period_ms"));
    merged["seek_ms"] = std::max(one->at("seek_ms"), other->at("seek_ms"));
    merged["peak_kib"] = std::max(one->at("peak_kib"), other->at("peak_kib"));
    merged["underruns"] = one->at("underruns") + other->at("underruns");
    return merged;
}

// One play through the engine in a child process; the tag cache at
// `cache` holds the peak after the first.
Measured_Run play_in_child(const std::string& self, const Long_Track_Case& track, const Generated_Case& place,
    const std::string& cache)
{
    std::vector<std::string> arguments{self, "--play", place.music_folder, "--rate",
        std::to_string(track.play_rate), "--cache", cache, "--timeout",
        std::to_string(std::max(600.0, track.minutes * 60.0))};
    if (track.exclusive)
        arguments.push_back("--exclusive");
    return run_measured(arguments, true);
}

Case_Figures measure_case(const Options& options, const std::string& self, const Long_Track_Case& track,
    const Generated_Case& place, const std::string& cache)
{
    Case_Figures figures;
    figures.streamed = streamed(place.long_track, track.play_rate);
    const std::string rate = std::to_string(track.play_rate);
    const auto note = [&](const char* what, const Measured_Run& run) {
        std::cerr << "  " << what << ": " << (run.ok() ? "" : "FAILED, ") << run.seconds << " s, "
                  << run.peak_kib / 1024 << " MiB peak (load " << load_average() << ")\n";
    };
    std::cerr << track.key << " (" << track.minutes << " min)\n";

    const std::vector<std::string> reference{"ffmpeg", "-nostdin", "-loglevel", "error", "-i", place.long_track,
        "-af", "aresample=" + rate + ":resampler=soxr:precision=33", "-f", "null", "-"};
    // The reference and the first play take turns, so that a build on the
    // other core slows both alike.
    for (int round = 0; round < options.rounds; ++round) {
        const Measured_Run run = run_measured(reference, false);
        note("ffmpeg reference", run);
        if (round == 0 || !run.ok() || (figures.reference.ok() && run.seconds < figures.reference.seconds))
            figures.reference = run;
        make_empty_tag_cache(cache);
        const Measured_Run first = play_in_child(self, track, place, cache);
        note("engine, first play", first);
        figures.first = round == 0 ? figures_of(first) : merge_rounds(figures.first, figures_of(first));
    }
    const Measured_Run cached = play_in_child(self, track, place, cache);
    note("engine, peak cached", cached);
    figures.cached = figures_of(cached);

    std::vector<std::string> render{options.cli, "render", place.long_track, "--rate", rate};
    if (track.exclusive)
        render.push_back("--exclusive");
    for (const char* tail : {"--dither", "none", "--out", "/dev/null"})
        render.emplace_back(tail);
    figures.cli_render = run_measured(render, false);
    note("ormelin-cli render", figures.cli_render);
    return figures;
}

int run_benchmark(const Options& options, const std::string& self)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::cerr << "no temporary folder\n";
        return 1;
    }
    // The engine's children read and write Settings.dat here, not in the
    // user's folder.
    QDir::setCurrent(folder.path());
    const std::string root = folder.path().toStdString();
    // Exclusive mode asks the session bus for the card: a private bus
    // answers, and nobody else holds the card.
    QProcess bus;
    const QProcessEnvironment session = private_environment(root + "/session", bus);
    setenv("DBUS_SESSION_BUS_ADDRESS", session.value("DBUS_SESSION_BUS_ADDRESS").toUtf8().constData(), 1);

    std::printf("load average at the start: %s\n", load_average().c_str());
    const std::vector<Long_Track_Case> cases = long_track_cases(options.minutes_scale);
    const auto generation_start = std::chrono::steady_clock::now();
    std::vector<Generated_Case> places;
    try {
        places = generate_cases(root, cases);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        end(bus);
        return 1;
    }
    const std::chrono::duration<double> generation = std::chrono::steady_clock::now() - generation_start;
    std::printf("generated the tracks in %.1f s; load average %s\n", generation.count(), load_average().c_str());

    std::vector<Case_Figures> figures;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        figures.push_back(measure_case(options, self, cases[n], places[n], root + "/" + cases[n].key + "/tags.cache"));
        // Each file is gone once measured: they take gigabytes between them.
        std::filesystem::remove(places[n].long_track);
    }
    end(bus);
    std::printf("load average at the end: %s\n", load_average().c_str());
    std::printf("with an empty peak cache, %d rounds: the fastest start, the slowest seek, the most memory; the "
                "fastest ffmpeg of as many\n\n",
        options.rounds);
    print_results(cases, figures);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::cerr << "usage: bench_long_track [--minutes-scale S] [--rounds N] [--cli PATH/ormelin-cli]\n";
        return 2;
    }
    if (options.play)
        return play_in_engine(options.request);

    QCoreApplication application(argc, argv);
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    if (options.cli.empty())
        options.cli = (self.parent_path().parent_path() / "ormelin-cli").string();
    else
        options.cli = std::filesystem::absolute(options.cli).string();
    if (!std::filesystem::exists(options.cli)) {
        std::cerr << "no ormelin-cli at " << options.cli << " (build it, or give --cli)\n";
        return 1;
    }
    return run_benchmark(options, self.string());
}
