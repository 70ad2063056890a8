// Timing as the listener hears it, on a simulated device that plays what it
// holds in real time and notes when each frame is heard: a click on a
// 6-second 48 kHz track, the change to a 10-minute 44.1 kHz track and back,
// a minute of play, a pause and play, a seek. Every figure is measured on
// the heard audio (content and time), not on what the engine says.
#include "audio/simulated_endpoint.h"
#include "common/quiet_listener.h"
#include "decoding/decoder.h"
#include "library/library.h"
#include "playback/playback_engine.h"
#include "settings/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t rate = 48000;

bool make_track(const QString& path, const QString& source, const QString& title, const QString& number)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-ac", "2",
        "-sample_fmt", "s16", "-metadata", "ARTIST=Artist", "-metadata", "ALBUM=Album", "-metadata",
        "TITLE=" + title, "-metadata", "TRACK=" + number, path});
    return ffmpeg.waitForFinished(600000) && ffmpeg.exitCode() == 0;
}

// What the device was handed, frame by frame (left channel), and when each
// frame was heard.
class Heard_Audio {
public:
    Heard_Audio(const Simulated_Device& device) : spans(device.heard())
    {
        const auto& bytes = device.written();
        const uint64_t frames = device.frames_handed_over();
        stride = frames ? bytes.size() / frames : 8;
        left.resize(frames);
        for (uint64_t n = 0; n < frames; ++n) {
            int32_t value = 0;
            if (stride == 8) {
                std::memcpy(&value, &bytes[n * stride], 4);
                value >>= 8;
            } else {
                value = static_cast<int32_t>(static_cast<uint32_t>(bytes[n * stride]) | (bytes[n * stride + 1] << 8)
                    | (static_cast<uint32_t>(static_cast<int8_t>(bytes[n * stride + 2])) << 16));
            }
            left[n] = value;
        }
    }

    // Time the frame was heard; none when it was dropped unheard.
    bool heard_at(uint64_t frame, Clock::time_point& when) const
    {
        for (const Heard_Span& span : spans) {
            if (frame >= span.first_frame && frame < span.first_frame + span.frames) {
                when = span.start + std::chrono::nanoseconds((frame - span.first_frame) * 1000000000ULL / span.rate);
                return true;
            }
        }
        return false;
    }
    // The frame heard at `when` (the last one heard before it).
    bool frame_at(Clock::time_point when, uint64_t& frame) const
    {
        for (const Heard_Span& span : spans) {
            const auto end = span.start + std::chrono::nanoseconds(span.frames * 1000000000ULL / span.rate);
            if (when >= span.start && when < end) {
                frame = span.first_frame
                    + static_cast<uint64_t>(std::chrono::duration<double>(when - span.start).count() * span.rate);
                return true;
            }
        }
        return false;
    }
    // First heard frame from `from` on that is not silent.
    uint64_t first_sound(uint64_t from) const
    {
        Clock::time_point ignored;
        for (uint64_t n = from; n < left.size(); ++n)
            if (left[n] != 0 && heard_at(n, ignored))
                return n;
        return left.size();
    }
    // First heard frame from `from` on that starts a run of `count` silent ones.
    uint64_t first_silence(uint64_t from, uint64_t count) const
    {
        uint64_t run = 0;
        for (uint64_t n = from; n < left.size(); ++n) {
            run = left[n] == 0 ? run + 1 : 0;
            if (run == count)
                return n + 1 - count;
        }
        return left.size();
    }
    // Where `length` frames from `at` appear between `begin` and `end`.
    uint64_t find(uint64_t at, uint64_t length, uint64_t begin, uint64_t end) const
    {
        uint64_t best = begin;
        double best_difference = std::numeric_limits<double>::max();
        for (uint64_t n = begin; n + length <= end; ++n) {
            double difference = 0.0;
            for (uint64_t i = 0; i < length && difference < best_difference; ++i)
                difference += std::abs(static_cast<double>(left[n + i]) - static_cast<double>(left[at + i]));
            if (difference < best_difference) {
                best_difference = difference;
                best = n;
            }
        }
        return best;
    }
    const std::vector<Heard_Span>& heard() const { return spans; }
    uint64_t size() const { return left.size(); }

private:
    std::vector<Heard_Span> spans;
    std::size_t stride = 8;
    std::vector<int32_t> left;
};

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

template <typename Predicate>
void wait_until(Predicate done)
{
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The silence between the last sounding frame before `from`'s silent run
// and the next sounding frame, as heard.
double gap_ms(const Heard_Audio& audio, uint64_t from, uint64_t& next_start)
{
    const uint64_t silence = audio.first_silence(from, rate / 100);
    next_start = audio.first_sound(silence);
    Clock::time_point last_heard;
    Clock::time_point next_heard;
    if (silence == 0 || !audio.heard_at(silence - 1, last_heard) || !audio.heard_at(next_start, next_heard))
        return -1.0;
    return ms_between(last_heard, next_heard) - 1000.0 / rate;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    QDir().mkpath(folder.path() + "/music/Artist/Album");
    const QString short_path = folder.path() + "/music/Artist/Album/1.flac";
    // A tone that starts at its peak, and a slow sweep, so that every
    // stretch of the long track is unlike any other.
    if (!make_track(short_path, "aevalsrc=0.5*cos(2*PI*440*t):s=48000:d=6", "Short", "1")
        || !make_track(folder.path() + "/music/Artist/Album/2.flac",
            "aevalsrc=0.5*cos(2*PI*(300*t+0.5*t*t)):s=44100:d=600", "Long", "2")) {
        std::cerr << "ffmpeg could not generate the tracks\n";
        return 1;
    }

    // The short track's preparation on its own, the fastest of three.
    double prepare_ms = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        Decoder decoder;
        decoder.open_file(short_path.toStdString());
        decoder.prepare_conversion(rate, "Shibata");
        decoder.decode_track();
        decoder.normalize_track();
        prepare_ms = std::min(prepare_ms, ms_between(start, Clock::now()));
    }

    Simulated_Device device;
    device.config().engine_rate = rate;
    device.config().pacing = Event_Pacing::real_time;
    device.reserve_written(static_cast<std::size_t>(rate) * 8 * 120);
    Quiet_Listener listener;
    Settings_Store settings;
    settings.load_settings();
    std::ostringstream diagnostics;
    Playback_Engine engine(listener, settings, device.factory(), diagnostics);
    // The render thread asks for real-time priority as the player's does.
    engine.controller().render_state().realtime_priority = true;
    auto library = std::make_shared<Library>();
    library->load_library((folder.path() + "/music/").toStdString(), "Removed");
    engine.install_library(library);
    engine.flush().wait();
    engine.controller().forget_loaded_track();
    Render_State& render = engine.controller().render_state();
    const uint64_t long_frames = 600ULL * rate;

    // Click on the short track; it plays into the long one.
    listener.arm();
    const auto click = Clock::now();
    engine.play_queue_position(0);
    wait_until([&] { return engine.queue().index() == 1 && render.render_running.load(); });

    // A minute of the long track; each progress value the engine publishes
    // is noted with the moment it was published.
    std::vector<std::pair<Clock::time_point, float>> reports;
    const auto long_start = Clock::now();
    const uint64_t underruns_before = device.underruns();
    while (Clock::now() - long_start < std::chrono::seconds(60)) {
        if (const auto value = engine.progress_mailbox().take())
            reports.emplace_back(Clock::now(), *value);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const uint64_t underruns = device.underruns() - underruns_before;

    // Pause and play.
    const uint64_t before_pause = device.frames_handed_over();
    engine.pause();
    engine.flush().wait();
    const uint64_t after_pause = device.frames_handed_over();
    engine.play();
    wait_until([&] { return device.frames_handed_over() > after_pause + rate / 2; });

    // A seek to the middle.
    const uint64_t flushes_before = device.flushes();
    const auto seek_time = Clock::now();
    engine.seek(0.5f);
    wait_until([&] { return device.flushes() > flushes_before; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // A seek to the last 0.3 s: the long track ends and the short one follows.
    engine.seek(0.9995f);
    wait_until([&] { return engine.queue().index() == 0 && render.render_running.load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    engine.pause();
    engine.flush().wait();
    engine.shut_down();

    const Heard_Audio audio(device);
    // Click to sound.
    Clock::time_point first_heard;
    const uint64_t short_start = audio.first_sound(0);
    audio.heard_at(short_start, first_heard);
    const double click_ms = ms_between(click, first_heard);
    // The same preparation inside the player: the click's command, the
    // pause and the prepare, up to the load's end.
    const double load_in_run_ms = listener.loaded.load() ? ms_between(click, listener.loaded_at) : -1.0;
    const double prepare_in_run_ms = load_in_run_ms - 200.0;

    // Short track to long track.
    uint64_t long_start_frame = 0;
    const double gap_in = gap_ms(audio, short_start, long_start_frame);

    // Reported position against the frame heard when it was reported.
    // A report taken late (the benchmark's own thread descheduled) looks
    // behind by that much; the 95th percentile is shown beside the largest.
    std::vector<double> errors;
    for (const auto& [when, value] : reports) {
        uint64_t frame = 0;
        if (!audio.frame_at(when, frame) || frame < long_start_frame || frame >= before_pause)
            continue;
        const double heard = static_cast<double>(frame - long_start_frame);
        const double reported = static_cast<double>(value) * static_cast<double>(long_frames);
        errors.push_back(std::abs(reported - heard) * 1000.0 / rate);
    }
    std::sort(errors.begin(), errors.end());
    const double position_error = errors.empty() ? -1.0 : errors.back();
    const double position_error_p95 = errors.empty() ? -1.0 : errors[errors.size() * 95 / 100];
    const double position_error_median = errors.empty() ? -1.0 : errors[errors.size() / 2];

    // Pause and play: the last frame heard before the pause against the
    // first one heard after it, found by its content.
    uint64_t heard_end = 0;
    for (const Heard_Span& span : audio.heard())
        if (span.first_frame < after_pause)
            heard_end = std::max(heard_end, span.first_frame + span.frames);
    const uint64_t resumed = audio.first_sound(after_pause);
    const uint64_t match = audio.find(resumed, 256, long_start_frame, before_pause - 256);
    const double skip_ms = (static_cast<double>(match) - static_cast<double>(heard_end)) * 1000.0 / rate;

    // Seek to sound: the first frame handed over after the drop, heard.
    double seek_ms = -1.0;
    for (const Heard_Span& span : audio.heard()) {
        if (span.flushes_before > flushes_before && span.frames > 0) {
            seek_ms = ms_between(seek_time, span.start);
            break;
        }
    }

    // Long track to short track, after the second seek.
    uint64_t search_from = 0;
    for (const Heard_Span& span : audio.heard())
        if (span.flushes_before > flushes_before + 1) {
            search_from = span.first_frame;
            break;
        }
    uint64_t short_again = 0;
    const double gap_out = search_from ? gap_ms(audio, search_from, short_again) : -1.0;

    std::printf("%-34s %10s %12s\n", "figure", "measured", "limit");
    std::printf("%-34s %10.1f %12.1f  (200 ms pause + prepare %.1f ms in this run + 30; "
                "the decode alone, warm: %.1f ms)\n",
        "click to sound (ms)", click_ms, 200.0 + prepare_in_run_ms + 30.0, prepare_in_run_ms, prepare_ms);
    std::printf("%-34s %10.1f %12.1f\n", "  of it: load end to sound (ms)", click_ms - load_in_run_ms, 30.0);
    std::printf("%-34s %10.1f %12.1f\n", "gap 6 s 48 kHz -> 10 min 44.1 kHz", gap_in, 230.0);
    std::printf("%-34s %10.1f %12.1f\n", "gap 10 min 44.1 kHz -> 6 s 48 kHz", gap_out, 230.0);
    std::printf("%-34s %10.1f %12.1f  (negative: replayed)\n", "pause/resume skip (ms)", skip_ms, 10.0);
    std::printf("%-34s %10.1f %12.1f\n", "seek to sound (ms)", seek_ms, 100.0);
    std::printf("%-34s %10.1f %12.1f  (%zu reports; median %.1f, 95th percentile %.1f)\n", "position error (ms)",
        position_error, 30.0, errors.size(), position_error_median, position_error_p95);
    std::printf("%-34s %10llu %12d  (60 s of play)\n", "underruns", static_cast<unsigned long long>(underruns), 0);
    std::printf("click_to_sound_ms: %.1f\n", click_ms);
    std::printf("prepare_ms: %.1f\n", prepare_in_run_ms);
    std::printf("decode_alone_ms: %.1f\n", prepare_ms);
    std::printf("track_gap_ms: %.1f\n", std::max(gap_in, gap_out));
    std::printf("track_gap_in_ms: %.1f\n", gap_in);
    std::printf("track_gap_out_ms: %.1f\n", gap_out);
    std::printf("pause_resume_skip_ms: %.1f\n", std::abs(skip_ms));
    std::printf("seek_to_sound_ms: %.1f\n", seek_ms);
    std::printf("position_error_ms: %.1f\n", position_error);
    std::printf("position_error_p95_ms: %.1f\n", position_error_p95);
    std::printf("underruns: %llu\n", static_cast<unsigned long long>(underruns));
    return 0;
}
