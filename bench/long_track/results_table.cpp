/*
 * Builds a side-by-side table of each long-track case against its targets, then prints the same
 * figures as "case_row: value" lines for scripts. Each row has a label, a target text, a script
 * key and a decimal count. It also has a function that extracts its value from a Case_Figures, and
 * optionally a function that checks that value. An absent value is printed as "failed" and counts
 * as a miss.
 */
#include "long_track/results_table.h"

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Memory and start-up limits, compared with at_most() below.
constexpr double memory_target_mb = 300.0;
constexpr double cached_start_target_ms = 300.0;
constexpr double seek_target_ms = 100.0;

// Returns nullopt both when the engine child failed and when it printed no figure under this key.
std::optional<double> engine_figure(const Engine_Figures& figures, const char* key)
{
    if (!figures)
        return std::nullopt;
    const auto found = figures->find(key);
    if (found == figures->end())
        return std::nullopt;
    return found->second;
}

std::optional<double> megabytes(std::optional<double> kib)
{
    if (!kib)
        return std::nullopt;
    // Converts KiB to decimal megabytes, so 100000 KiB gives 102.4 MB.
    return *kib * 1024.0 / 1e6;
}

// A run that did not exit with 0 has no time, so its cell reads "failed".
std::optional<double> seconds_of(const Measured_Run& run)
{
    return run.ok() ? std::optional<double>(run.seconds) : std::nullopt;
}

// `key` is the suffix of the script line. `decimals` sets the precision of both the cell and that
// line.
struct Row {
    const char* label;
    const char* target;
    const char* key;
    int decimals;
    std::function<std::optional<double>(const Case_Figures&)> value;
    // Whether the value meets its target; empty where there is none.
    std::function<bool(const Case_Figures&, double)> met;
};

std::vector<Row> rows()
{
    // Builds a check that passes when the value is at or under `limit`, inclusive.
    const auto at_most = [](double limit) { return [limit](const Case_Figures&, double value) { return value <= limit; }; };
    return {
        {"engine peak memory, first play (MB)", "<= 300", "engine_first_peak_mb", 1,
            [](const Case_Figures& f) { return megabytes(engine_figure(f.first, "peak_kib")); },
            at_most(memory_target_mb)},
        {"engine peak memory, peak cached (MB)", "<= 300", "engine_cached_peak_mb", 1,
            [](const Case_Figures& f) { return megabytes(engine_figure(f.cached, "peak_kib")); },
            at_most(memory_target_mb)},
        {"play to first period, first play (s)", "<= ffmpeg", "engine_first_start_s", 2,
            [](const Case_Figures& f) {
                // The value is in seconds so it compares with ffmpeg's wall time. The check for
                // this row fails whenever the reference run failed.
                const auto ms = engine_figure(f.first, "first_period_ms");
                return ms ? std::optional<double>(*ms / 1000.0) : std::nullopt;
            },
            [](const Case_Figures& f, double value) { return f.reference.ok() && value <= f.reference.seconds; }},
        {"play to first period, peak cached (ms)", "<= 300", "engine_cached_start_ms", 1,
            [](const Case_Figures& f) { return engine_figure(f.cached, "first_period_ms"); },
            at_most(cached_start_target_ms)},
        {"seek to first period, first play (ms)", "<= 100", "engine_first_seek_ms", 1,
            [](const Case_Figures& f) { return engine_figure(f.first, "seek_ms"); },
            at_most(seek_target_ms)},
        {"seek to first period, peak cached (ms)", "<= 100", "engine_cached_seek_ms", 1,
            [](const Case_Figures& f) { return engine_figure(f.cached, "seek_ms"); },
            at_most(seek_target_ms)},
        {"device underruns, both plays", "0", "engine_underruns", 0,
            [](const Case_Figures& f) -> std::optional<double> {
                // If either play lacks an underrun count, the row is "failed" rather than a
                // partial sum.
                const auto first = engine_figure(f.first, "underruns");
                const auto cached = engine_figure(f.cached, "underruns");
                if (!first || !cached)
                    return std::nullopt;
                return *first + *cached;
            },
            at_most(0.0)},
        {"ormelin-cli render peak memory (MB)", "-", "cli_peak_mb", 1,
            [](const Case_Figures& f) {
                // This row has an empty check, so it is printed as a plain number and never
                // counted as a miss.
                return f.cli_render.ok() ? std::optional<double>(static_cast<double>(f.cli_render.peak_kib) * 1024.0 / 1e6) : std::nullopt;
            },
            {}},
        {"ormelin-cli render wall time (s)", "-", "cli_wall_s", 2,
            [](const Case_Figures& f) { return seconds_of(f.cli_render); }, {}},
        {"ffmpeg soxr reference wall time (s)", "-", "ffmpeg_reference_s", 2,
            [](const Case_Figures& f) { return seconds_of(f.reference); }, {}},
    };
}

constexpr int label_width = 40;
constexpr int column_width = 24;

// Writes two header lines: case titles with the "target" column header, then each case's length
// and playback.
void print_head(const std::vector<Long_Track_Case>& cases)
{
    std::printf("%-*s", label_width, "");
    for (const Long_Track_Case& track : cases)
        std::printf("%*s", column_width, track.title.c_str());
    std::printf("%12s\n%-*s", "target", label_width, "");
    for (const Long_Track_Case& track : cases) {
        char length[32];
        // Minutes are rounded to whole numbers, so 12.4 is printed as "12 min, " followed by the
        // playback text.
        std::snprintf(length, sizeof length, "%.0f min, %s", track.minutes, track.playback.c_str());
        std::printf("%*s", column_width, length);
    }
    std::printf("\n");
}

} // namespace

// Reads `figures` by each case's position, so it must follow the order of `cases` and have at
// least as many entries.
void print_results(const std::vector<Long_Track_Case>& cases, const std::vector<Case_Figures>& figures)
{
    print_head(cases);
    std::printf("%-*s", label_width, "converted while playing");
    for (const Case_Figures& each : figures)
        std::printf("%*s", column_width, each.streamed ? "yes" : "no (held whole)");
    std::printf("\n");
    // Counts both absent values and values that fail their check.
    int misses = 0;
    const std::vector<Row> table = rows();
    for (const Row& row : table) {
        std::printf("%-*s", label_width, row.label);
        for (const Case_Figures& each : figures) {
            const std::optional<double> value = row.value(each);
            char cell[48];
            if (!value) {
                std::snprintf(cell, sizeof cell, "failed");
                ++misses;
            } else if (!row.met) {
                std::snprintf(cell, sizeof cell, "%.*f", row.decimals, *value);
            } else {
                const bool met = row.met(each, *value);
                misses += met ? 0 : 1;
                // For example, 250.04 with one decimal that passes is printed as "250.0 ok".
                std::snprintf(cell, sizeof cell, "%.*f %-4s", row.decimals, *value, met ? "ok" : "MISS");
            }
            std::printf("%*s", column_width, cell);
        }
        std::printf("%12s\n", row.target);
    }
    std::printf("%d figure(s) miss their target\n\n", misses);

    // Failed values are left out here, so a script sees no line for that key.
    for (std::size_t n = 0; n < cases.size(); ++n) {
        for (const Row& row : table) {
            if (const std::optional<double> value = row.value(figures[n]))
                std::printf("%s_%s: %.*f\n", cases[n].key.c_str(), row.key, row.decimals, *value);
        }
    }
}
