// Timing as the listener hears it: a click on a 6-second 48 kHz track, the
// change to a 10-minute 44.1 kHz track and back, a minute of play, a pause
// and play, a seek. Played twice: on a simulated device that plays what it
// holds in real time and notes when each frame is heard, and, where
// PipeWire is installed, through our native stream into a headless PipeWire
// server of the benchmark's own, its null sink recorded with pw-record.
// Every figure is measured on the heard audio (content and time), not on
// what the engine says. Through PipeWire, what the player handed its stream
// is kept too, so frames the pause dropped unheard can be told from frames
// heard twice. Times heard there are the moments pw-record wrote each
// cycle from the sink's monitor: no earlier than the sink took it, and
// possibly a graph cycle later.
#include "audio/routed_endpoint.h"
#include "audio/simulated_endpoint.h"
#include "common/child_processes.h"
#include "common/quiet_listener.h"
#include "decoding/decoder.h"
#include "heard_timing/gapless_joins.h"
#include "heard_timing/handed_over_log.h"
#include "heard_timing/heard_audio.h"
#include "heard_timing/timed_sink_recording.h"
#include "library/library.h"
#include "playback/playback_engine.h"
#include "settings/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr uint32_t rate = 48000;
constexpr double long_seconds = 600.0;
constexpr uint64_t long_frames = static_cast<uint64_t>(long_seconds) * rate;

bool make_track(const QString& path, const QString& source, const QString& title, const QString& number)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2",
        "-sample_fmt", "s16", "-metadata", "ARTIST=Artist", "-metadata", "ALBUM=Album", "-metadata",
        "TITLE=" + title, "-metadata", "TRACK=" + number, path});
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitCode() == 0;
}

// The long track's instantaneous frequency `seconds` into it: a sweep of
// 0.5 cos(2 pi (300 t + t^2 / 2)), 300 Hz rising by 1 Hz a second.
double sweep_frequency(double seconds)
{
    return 300.0 + seconds;
}

template <typename Predicate>
void wait_until(Predicate done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// When the scenario did what, and what the engine reported meanwhile.
struct Scenario_Log {
    Clock::time_point click;
    // The end of the click's load: the track was prepared.
    double load_in_run_ms = -1.0;
    // Each progress value published during the minute of play, with the
    // moment it was published.
    std::vector<std::pair<Clock::time_point, float>> reports;
    Clock::time_point pause;
    Clock::time_point seek;
    Clock::time_point second_seek;
    // Frames handed to the output when the pause was asked for and once it
    // had taken effect.
    uint64_t handed_before_pause = 0;
    uint64_t handed_after_pause = 0;
};

// The simulated device's own counts at the scenario's steps.
struct Device_Counts {
    uint64_t underruns = 0;
    uint64_t flushes_before_seek = 0;
};

// Click on the short track, which plays into the long one; a minute of the
// long one; pause and play; a seek to its middle; a seek to its last 0.3 s,
// after which the short track follows.
// `handed_frames` tells how many frames the output was handed so far.
Scenario_Log play_scenario(Playback_Engine& engine, Quiet_Listener& listener,
    const std::function<uint64_t()>& handed_frames, Simulated_Device* device = nullptr,
    Device_Counts* counts = nullptr)
{
    // The render thread asks for real-time priority as the player's does.
    engine.controller().render_state().realtime_priority = true;
    Render_State& render = engine.controller().render_state();
    Scenario_Log log;
    listener.arm();
    log.click = Clock::now();
    engine.play_queue_position(0);
    wait_until([&] { return engine.queue().index() == 1 && render.render_running.load(); });
    log.load_in_run_ms = listener.loaded.load() ? ms_between(log.click, listener.loaded_at) : -1.0;

    const auto long_start = Clock::now();
    const uint64_t underruns_before = device ? device->underruns() : 0;
    while (Clock::now() - long_start < std::chrono::seconds(60)) {
        if (const auto value = engine.progress_mailbox().take())
            log.reports.emplace_back(Clock::now(), *value);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (device)
        counts->underruns = device->underruns() - underruns_before;

    log.handed_before_pause = handed_frames();
    log.pause = Clock::now();
    engine.pause();
    engine.flush().wait();
    log.handed_after_pause = handed_frames();
    const uint64_t paused_at = render.heard_position.load();
    engine.play();
    wait_until([&] { return render.heard_position.load() > paused_at + rate / 2; });

    if (device)
        counts->flushes_before_seek = device->flushes();
    log.seek = Clock::now();
    engine.seek(0.5f);
    wait_until([&] { return render.heard_position.load() >= long_frames / 2 + rate / 2; });

    log.second_seek = Clock::now();
    engine.seek(0.9995f);
    wait_until([&] { return engine.queue().index() == 0 && render.render_running.load(); });
    wait_until([&] { return render.heard_position.load() > rate / 2; });
    engine.pause();
    engine.flush().wait();
    engine.shut_down();
    return log;
}

struct Figures {
    double click_ms = -1.0;
    double prepare_in_run_ms = -1.0;
    double load_end_to_sound_ms = -1.0;
    double gap_in_ms = -1.0;
    double gap_out_ms = -1.0;
    double skip_ms = 0.0;
    double seek_ms = -1.0;
    double position_error_ms = -1.0;
    double position_error_median_ms = -1.0;
    double position_error_p95_ms = -1.0;
    // Reported less heard, the median: positive when the report runs ahead.
    double position_lead_median_ms = 0.0;
    std::size_t reports = 0;
    // Underruns the device counted, or breaks heard in the recorded sweep.
    uint64_t underruns = 0;
};

void click_figures(const Heard_Audio& audio, const Scenario_Log& log, uint64_t short_start, Figures& figures)
{
    Clock::time_point first_heard;
    audio.heard_at(short_start, first_heard);
    figures.click_ms = ms_between(log.click, first_heard);
    // The click's command, the pause and the preparation, up to the load's end.
    figures.prepare_in_run_ms = log.load_in_run_ms - 200.0;
    figures.load_end_to_sound_ms = figures.click_ms - log.load_in_run_ms;
}

// Reported position against the long-track frame heard when it was
// reported; `heard_frame` gives that frame for a moment, or nothing when the
// long track was not playing then. A report taken late (the benchmark's own
// thread descheduled) looks behind by that much; the 95th percentile is
// shown beside the largest.
void position_figures(const Scenario_Log& log,
    const std::function<std::optional<uint64_t>(Clock::time_point)>& heard_frame, Figures& figures)
{
    std::vector<double> errors;
    std::vector<double> signed_errors;
    for (const auto& [when, value] : log.reports) {
        const auto frame = heard_frame(when);
        if (!frame)
            continue;
        const double heard = static_cast<double>(*frame);
        const double reported = static_cast<double>(value) * static_cast<double>(long_frames);
        errors.push_back(std::abs(reported - heard) * 1000.0 / rate);
        signed_errors.push_back((reported - heard) * 1000.0 / rate);
    }
    std::sort(errors.begin(), errors.end());
    std::sort(signed_errors.begin(), signed_errors.end());
    figures.reports = errors.size();
    if (errors.empty())
        return;
    figures.position_lead_median_ms = signed_errors[signed_errors.size() / 2];
    figures.position_error_ms = errors.back();
    figures.position_error_p95_ms = errors[errors.size() * 95 / 100];
    figures.position_error_median_ms = errors[errors.size() / 2];
}

// Counting from the long track's first heard frame: the device plays every
// frame it is handed, in order, and its spans say when.
std::function<std::optional<uint64_t>(Clock::time_point)> counted_from(
    const Heard_Audio& audio, uint64_t long_start, uint64_t heard_end)
{
    return [&audio, long_start, heard_end](Clock::time_point when) -> std::optional<uint64_t> {
        uint64_t frame = 0;
        if (!audio.frame_at(when, frame) || frame < long_start || frame >= heard_end)
            return std::nullopt;
        return frame - long_start;
    };
}

// On the simulated device, which notes every frame it was handed, what it
// dropped unheard, and each flush.
Figures device_figures(const Heard_Audio& audio, const Scenario_Log& log, const Device_Counts& counts)
{
    Figures figures;
    const uint64_t short_start = audio.first_sound(0);
    click_figures(audio, log, short_start, figures);
    uint64_t long_start = 0;
    figures.gap_in_ms = gap_ms(audio, short_start, rate / 100, long_start);
    position_figures(log, counted_from(audio, long_start, log.handed_before_pause), figures);

    // Pause and play: the last frame heard before the pause against the
    // first one heard after it, found by its content.
    uint64_t heard_end = 0;
    for (const Heard_Span& span : audio.heard())
        if (span.first_frame < log.handed_after_pause)
            heard_end = std::max(heard_end, span.first_frame + span.frames);
    const uint64_t resumed = audio.first_sound(log.handed_after_pause);
    const uint64_t match = audio.find(resumed, 256, long_start, log.handed_before_pause - 256);
    figures.skip_ms = (static_cast<double>(match) - static_cast<double>(heard_end)) * 1000.0 / rate;

    // Seek to sound: the first frame handed over after the drop, heard.
    for (const Heard_Span& span : audio.heard()) {
        if (span.flushes_before > counts.flushes_before_seek && span.frames > 0) {
            figures.seek_ms = ms_between(log.seek, span.start);
            break;
        }
    }
    // Long track to short track, after the second seek.
    for (const Heard_Span& span : audio.heard()) {
        if (span.flushes_before > counts.flushes_before_seek + 1) {
            uint64_t short_again = 0;
            figures.gap_out_ms = gap_ms(audio, span.first_frame, rate / 100, short_again);
            break;
        }
    }
    figures.underruns = counts.underruns;
    return figures;
}

// The sweep's own recurrence x[n+1] = 2 cos(w) x[n] - x[n-1] at frame `n`,
// which is `seconds` into the long track: near the sample resolution where
// the sweep runs on, far above it at a break, a jump or the edge of silence.
double sweep_deviation(const Heard_Audio& audio, uint64_t n, double seconds)
{
    const double w = 2.0 * M_PI * sweep_frequency(seconds) / rate;
    const auto x = [&](uint64_t at) { return static_cast<double>(audio.sample(at)) / 8388608.0; };
    return std::abs(x(n + 1) - 2.0 * std::cos(w) * x(n) + x(n - 1));
}
constexpr double break_threshold = 1e-3;

// On a recording of the sink, which holds everything the sink played,
// silence included, each frame heard from the moment its cycle reached the
// recording, and on `handed`, what the player handed its stream. Pauses and
// seeks show as silence or as a jump in the sweep.
Figures recording_figures(const Heard_Audio& audio, const Heard_Audio& handed, const Scenario_Log& log)
{
    Figures figures;
    // Between tracks there are 200 ms of silence; a seek's own silence is
    // shorter than 150 ms.
    constexpr uint64_t track_silence = rate * 150 / 1000;
    const uint64_t short_start = audio.first_sound(0);
    click_figures(audio, log, short_start, figures);
    uint64_t long_start = 0;
    figures.gap_in_ms = gap_ms(audio, short_start, track_silence, long_start);

    // Pause and play: the pause leaves a silence in the recording. The last
    // frames heard before it and the first ones after it are found in what
    // was handed over before the pause, which holds what the pause dropped
    // unheard as well.
    uint64_t pause_heard = 0;
    audio.frame_at(log.pause, pause_heard);
    const uint64_t heard_end = audio.first_silence(pause_heard > rate / 10 ? pause_heard - rate / 10 : 0, rate / 20);
    const uint64_t resumed = audio.first_sound(heard_end);
    constexpr uint64_t window = 256;
    // The recording's frames found in what was handed over, by their
    // content: a cycle the graph dropped or repeated leaves the count from
    // the track's start behind, the content does not.
    const uint64_t handed_long_start = handed.find(audio, long_start, window, 0, log.handed_before_pause);
    const uint64_t minute_end = std::min(pause_heard, heard_end);
    position_figures(log, [&](Clock::time_point when) -> std::optional<uint64_t> {
        uint64_t frame = 0;
        if (!audio.frame_at(when, frame) || frame < long_start || frame + window >= minute_end)
            return std::nullopt;
        const uint64_t estimate = handed_long_start + (frame - long_start);
        const uint64_t found = handed.find(audio, frame, window, estimate > rate / 5 ? estimate - rate / 5 : 0,
            std::min(estimate + rate / 5, log.handed_before_pause));
        return found - handed_long_start;
    }, figures);
    const uint64_t handed_end = handed.find(audio, heard_end - window, window, 0, log.handed_before_pause) + window;
    const uint64_t handed_resumed = handed.find(audio, resumed, window, 0, log.handed_after_pause);
    figures.skip_ms = (static_cast<double>(handed_resumed) - static_cast<double>(handed_end)) * 1000.0 / rate;

    // Breaks heard during the minute of play, counted once per 10 ms.
    uint64_t last_break = 0;
    for (uint64_t n = long_start + 4; n + 4 < std::min(pause_heard, heard_end); ++n) {
        if (sweep_deviation(audio, n, static_cast<double>(n - long_start) / rate) > break_threshold
            && (last_break == 0 || n - last_break > rate / 100)) {
            ++figures.underruns;
            last_break = n;
        }
    }

    // Seek to sound: where the sweep, continued from the resume, stops, the
    // seek has taken effect; the first sound from there is the new place.
    uint64_t seek_heard = 0;
    audio.frame_at(log.seek, seek_heard);
    // Recording frame n after the resume plays the long track's frame
    // heard at the pause's end, less the skip, plus n - resumed; the
    // frames heard before the pause were counted from the track's start.
    const double resumed_seconds
        = static_cast<double>(heard_end - long_start) / rate + figures.skip_ms / 1000.0;
    const auto seconds_into_track = [&](uint64_t n) {
        return resumed_seconds + static_cast<double>(n - resumed) / rate;
    };
    uint64_t jump = std::max(seek_heard, resumed + 4);
    while (jump + 4 < audio.size() && sweep_deviation(audio, jump, seconds_into_track(jump)) <= break_threshold)
        ++jump;
    Clock::time_point sounded;
    if (jump + 4 < audio.size() && audio.heard_at(audio.first_sound(jump), sounded))
        figures.seek_ms = ms_between(log.seek, sounded);

    // Long track to short track, after the second seek.
    uint64_t second_seek_heard = 0;
    audio.frame_at(log.second_seek, second_seek_heard);
    uint64_t short_again = 0;
    figures.gap_out_ms = gap_ms(audio, second_seek_heard, track_silence, short_again);
    return figures;
}

void print_figures(const char* title, const Figures& figures, double decode_alone_ms, const char* underrun_label)
{
    std::printf("%s\n", title);
    std::printf("%-34s %10s %12s\n", "figure", "measured", "limit");
    std::printf("%-34s %10.1f %12.1f  (200 ms pause + prepare %.1f ms in this run + 30; "
                "the decode alone, warm: %.1f ms)\n",
        "click to sound (ms)", figures.click_ms, 200.0 + figures.prepare_in_run_ms + 30.0,
        figures.prepare_in_run_ms, decode_alone_ms);
    std::printf("%-34s %10.1f %12.1f\n", "  of it: load end to sound (ms)", figures.load_end_to_sound_ms, 30.0);
    std::printf("%-34s %10.1f %12.1f\n", "gap 6 s 48 kHz -> 10 min 44.1 kHz", figures.gap_in_ms, 230.0);
    std::printf("%-34s %10.1f %12.1f\n", "gap 10 min 44.1 kHz -> 6 s 48 kHz", figures.gap_out_ms, 230.0);
    std::printf("%-34s %10.1f %12.1f  (negative: replayed)\n", "pause/resume skip (ms)", figures.skip_ms, 10.0);
    std::printf("%-34s %10.1f %12.1f\n", "seek to sound (ms)", figures.seek_ms, 100.0);
    std::printf("%-34s %10.1f %12.1f  (%zu reports; median %.1f, 95th percentile %.1f; reports run ahead by "
                "%.1f ms, the median)\n",
        "position error (ms)", figures.position_error_ms, 30.0, figures.reports, figures.position_error_median_ms,
        figures.position_error_p95_ms, figures.position_lead_median_ms);
    std::printf("%-34s %10llu %12d  (60 s of play)\n", underrun_label,
        static_cast<unsigned long long>(figures.underruns), 0);
}

void print_keys(const std::string& prefix, const Figures& figures, const char* underrun_key)
{
    const char* p = prefix.c_str();
    std::printf("%sclick_to_sound_ms: %.1f\n", p, figures.click_ms);
    std::printf("%sprepare_ms: %.1f\n", p, figures.prepare_in_run_ms);
    std::printf("%strack_gap_ms: %.1f\n", p, std::max(figures.gap_in_ms, figures.gap_out_ms));
    std::printf("%strack_gap_in_ms: %.1f\n", p, figures.gap_in_ms);
    std::printf("%strack_gap_out_ms: %.1f\n", p, figures.gap_out_ms);
    std::printf("%spause_resume_skip_ms: %.1f\n", p, std::abs(figures.skip_ms));
    std::printf("%sseek_to_sound_ms: %.1f\n", p, figures.seek_ms);
    std::printf("%sposition_error_ms: %.1f\n", p, figures.position_error_ms);
    std::printf("%sposition_error_p95_ms: %.1f\n", p, figures.position_error_p95_ms);
    std::printf("%s%s: %llu\n", p, underrun_key, static_cast<unsigned long long>(figures.underruns));
}

std::unique_ptr<Playback_Engine> engine_on(const QString& music, Quiet_Listener& listener, Settings_Store& settings,
    Endpoint_Factory factory, std::ostringstream& diagnostics)
{
    auto engine = std::make_unique<Playback_Engine>(listener, settings, std::move(factory), diagnostics);
    auto library = std::make_shared<Library>();
    library->load_library(music.toStdString(), "Removed");
    engine->install_library(library);
    engine->flush().wait();
    engine->controller().forget_loaded_track();
    return engine;
}

// The same scenario through our native stream into a headless PipeWire
// server, heard at its null sink. Empty where PipeWire is not installed.
std::optional<Figures> through_pipewire(const QString& folder, const QString& music)
{
    for (const char* program : {"pipewire", "wireplumber", "pw-record"})
        if (QStandardPaths::findExecutable(program).isEmpty())
            return std::nullopt;
    const std::string root = folder.toStdString() + "/session";
    for (const char* sub : {"/home", "/runtime"})
        std::filesystem::create_directories(root + sub);
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    QProcess bus;
    const QProcessEnvironment environment = private_environment(root, bus);
    // Our own stream finds the server through these, as a desktop session's
    // programs do.
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
        setenv(name, environment.value(name).toUtf8().constData(), 1);
    Headless_Pipewire server(environment, root + "/runtime");

    Quiet_Listener listener;
    Settings_Store settings;
    settings.load_settings();
    std::ostringstream diagnostics;
    Handed_Over_Log handed(200.0, rate);
    const auto engine = engine_on(music, listener, settings, handed.wrap(desktop_endpoint_factory()), diagnostics);
    Timed_Sink_Recording recording(environment, "bench-sink", root + "/heard.wav", rate);
    if (!wait_for([&] { return recording.recording(); }, std::chrono::seconds(30)))
        throw std::runtime_error("pw-record wrote nothing");
    const Scenario_Log log = play_scenario(*engine, listener, [&] { return handed.frames(); });
    // The last frames reach the recording a cycle or two later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Heard_Audio audio = recording.finish();
    if (!diagnostics.str().empty())
        std::cerr << "the engine reported: " << diagnostics.str() << '\n';
    return recording_figures(audio, Heard_Audio(handed.left(), {}), log);
}

// Measures and prints the gapless figures; false when they could not be had.
bool report_gapless(const QString& folder, Gapless_Figures& gapless)
{
    try {
        gapless = measure_gapless_joins(folder.toStdString() + "/gapless");
    } catch (const std::exception& error) {
        std::cerr << "bench_heard_timing: gapless: " << error.what() << '\n';
        return false;
    }
    std::printf("\nGapless Playback on, a device model that plays in real time (pink noise in three files):\n");
    std::printf("  shared 48 kHz: longest silence inside the piece %llu frames, frames unlike the unsplit file's %llu; "
                "next file ready %.0f ms before its join at the latest\n",
        gapless.join_silence_frames, gapless.frames_differing_from_unsplit, gapless.next_ready_ahead_ms_min);
    if (gapless.exclusive_join_silence_frames)
        std::printf("  exclusive 44.1 kHz: longest silence at a join %llu frames; the new stream for a 48 kHz file: "
                    "%.1f ms of silence\n",
            *gapless.exclusive_join_silence_frames, gapless.exclusive_rate_change_gap_ms.value_or(-1.0));
    else
        std::printf("  (no session bus here: the exclusive figures are left out)\n");
    return true;
}

void print_gapless_keys(const Gapless_Figures& gapless)
{
    std::printf("gapless_join_silence_frames: %llu\n", gapless.join_silence_frames);
    std::printf("gapless_frames_differing_from_unsplit: %llu\n", gapless.frames_differing_from_unsplit);
    std::printf("gapless_next_ready_ahead_ms_min: %.0f\n", gapless.next_ready_ahead_ms_min);
    if (gapless.exclusive_join_silence_frames)
        std::printf("gapless_exclusive_join_silence_frames: %llu\ngapless_exclusive_rate_change_gap_ms: %.1f\n",
            *gapless.exclusive_join_silence_frames, gapless.exclusive_rate_change_gap_ms.value_or(-1.0));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    QDir().mkpath(folder.path() + "/music/Artist/Album");
    const QString music = folder.path() + "/music/";
    // --gapless-only: the gapless figures alone, without the long scenario.
    if (argc > 1 && std::string(argv[1]) == "--gapless-only") {
        Gapless_Figures gapless;
        if (!report_gapless(folder.path(), gapless))
            return 1;
        print_gapless_keys(gapless);
        return 0;
    }
    const QString short_path = music + "Artist/Album/1.flac";
    // A tone that starts at its peak, and a slow sweep, so that every
    // stretch of the long track is unlike any other.
    if (!make_track(short_path, "aevalsrc=0.5*cos(2*PI*440*t):s=48000:d=6", "Short", "1")
        || !make_track(music + "Artist/Album/2.flac", "aevalsrc=0.5*cos(2*PI*(300*t+0.5*t*t)):s=44100:d=600", "Long",
            "2")) {
        std::cerr << "ffmpeg could not generate the tracks\n";
        return 1;
    }

    // The short track's preparation on its own, the fastest of three.
    double decode_alone_ms = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        Decoder decoder;
        decoder.open_file(short_path.toStdString());
        decoder.prepare_conversion(rate, "Shibata");
        decoder.decode_track();
        decoder.normalize_track();
        decode_alone_ms = std::min(decode_alone_ms, ms_between(start, Clock::now()));
    }

    Simulated_Device device;
    device.config().engine_rate = rate;
    device.config().pacing = Event_Pacing::real_time;
    device.reserve_written(static_cast<std::size_t>(rate) * 8 * 120);
    Quiet_Listener listener;
    Settings_Store settings;
    settings.load_settings();
    std::ostringstream diagnostics;
    Device_Counts counts;
    Figures on_device;
    {
        const auto engine = engine_on(music, listener, settings, device.factory(), diagnostics);
        const Scenario_Log log
            = play_scenario(*engine, listener, [&] { return device.frames_handed_over(); }, &device, &counts);
        on_device = device_figures(Heard_Audio::from_device(device), log, counts);
    }
    print_figures("On a device model that plays in real time:", on_device, decode_alone_ms, "underruns");

    std::optional<Figures> on_server;
    try {
        on_server = through_pipewire(folder.path(), music);
    } catch (const std::exception& error) {
        std::cerr << "bench_heard_timing: through PipeWire: " << error.what() << '\n';
        return 1;
    }
    if (on_server)
        print_figures("Through PipeWire (our native stream; its null sink recorded with pw-record):", *on_server,
            decode_alone_ms, "breaks heard");
    else
        std::printf("(no PipeWire here: the sound-server figures are left out)\n");

    // Gapless joins last: exclusive mode there makes a session bus of its own
    // this process's.
    Gapless_Figures gapless;
    if (!report_gapless(folder.path(), gapless))
        return 1;

    print_keys("", on_device, "underruns");
    std::printf("decode_alone_ms: %.1f\n", decode_alone_ms);
    if (on_server)
        print_keys("pipewire_", *on_server, "breaks_heard");
    print_gapless_keys(gapless);
    return 0;
}
