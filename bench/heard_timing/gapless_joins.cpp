/*
 * Measures gapless playback on a simulated real-time device. Four seconds of pink noise at 44.1
 * kHz are made as one file and as three parts cut at odd frames; both play through the engine at
 * 48 kHz, and what was handed over is compared frame by frame. Polling the prefetcher's held key
 * gives when each next part was ready, compared with when its first frame was heard. Where a
 * private session bus starts, the parts and a 48 kHz file also play in exclusive mode, for the
 * silence at a same-rate join and the gap when the stream reopens at a new rate.
 */
#include "heard_timing/gapless_joins.h"

#include "audio/simulated_endpoint.h"
#include "common/child_processes.h"
#include "common/quiet_listener.h"
#include "library/library.h"
#include "playback/playback_engine.h"
#include "settings/settings_store.h"

#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// 176,400 frames; the cuts give parts of 61,013, 59,574 and 55,813 frames.
constexpr unsigned long long piece_frames = 44100ULL * 4;
constexpr unsigned long long cuts[] = {61013, 120587};

void run_ffmpeg(const QStringList& arguments)
{
    QProcess ffmpeg;
    QStringList all{"-nostdin", "-loglevel", "error", "-y"};
    all << arguments;
    ffmpeg.start("ffmpeg", all);
    // Throws on a timeout, a failure to start or a nonzero exit code.
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        throw std::runtime_error("ffmpeg could not generate the gapless files");
}

QStringList tags(int number)
{
    return {"-metadata", "ARTIST=Gapless", "-metadata", "ALBUM=Piece", "-metadata",
        "TITLE=Part " + QString::number(number), "-metadata", "TRACK=" + QString::number(number)};
}

void make_files(const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories(folder + "/whole");
    fs::create_directories(folder + "/split");
    const QString whole = QString::fromStdString(folder + "/whole/piece.flac");
    // Stereo 16-bit pink noise; the fixed seed gives the same piece on each run.
    run_ffmpeg({"-f", "lavfi", "-i", "anoisesrc=color=pink:r=44100:a=0.4:seed=3", "-ac", "2", "-af",
        "atrim=end_sample=" + QString::number(piece_frames), "-sample_fmt", "s16", whole});
    const unsigned long long starts[] = {0, cuts[0], cuts[1]};
    for (int i = 0; i < 3; ++i) {
        // Each part is trimmed from the whole file: frames 0 to 61,013, then 61,013 to 120,587,
        // then 120,587 to the end, so together they equal it sample for sample.
        QString trim = "atrim=start_sample=" + QString::number(starts[i]);
        if (i < 2)
            trim += ":end_sample=" + QString::number(starts[i + 1]);
        QStringList arguments{"-i", whole, "-af", trim, "-sample_fmt", "s16"};
        arguments << tags(i + 1) << QString::fromStdString(folder + "/split/" + std::to_string(i + 1) + ".flac");
        run_ffmpeg(arguments);
    }
    // For exclusive mode, the parts and then a file at another rate, which
    // needs a new stream.
    fs::create_directories(folder + "/exclusive");
    for (int i = 1; i <= 3; ++i)
        fs::copy_file(folder + "/split/" + std::to_string(i) + ".flac",
            folder + "/exclusive/" + std::to_string(i) + ".flac");
    // One second of a 500 Hz tone at 48 kHz, tagged as part 4 of the same album.
    QStringList arguments{"-f", "lavfi", "-i", "aevalsrc=0.4*sin(2*PI*500*t):s=48000:d=1", "-ac", "2", "-sample_fmt",
        "s16"};
    arguments << tags(4) << QString::fromStdString(folder + "/exclusive/4.flac");
    run_ffmpeg(arguments);
}

struct Played {
    std::vector<uint8_t> bytes;
    std::vector<Heard_Span> spans;
    // When the prefetch held each queue entry, by index.
    std::vector<std::optional<Clock::time_point>> ready;
};

// Plays from queue index first_index on a device running at 48 kHz that accepts 44.1 and 48 kHz at
// 24 bits, polling every millisecond until frames_wanted frames were handed over or 60 s passed.
Played play(const std::string& music, bool exclusive, int first_index, unsigned long long frames_wanted)
{
    auto library = std::make_shared<Library>();
    library->load_library(music + "/", "Removed");
    Settings_Store settings;
    settings.load_settings();
    settings.store_setting("Gapless Playback", "On");
    settings.store_setting("Exclusive Mode", exclusive ? "On" : "Off");
    Simulated_Device device;
    device.config().engine_rate = 48000;
    device.config().accepted_formats = {{44100, 24}, {48000, 24}};
    device.config().pacing = Event_Pacing::real_time;
    // 6 bytes per frame, two 24-bit channels, as stride assumes, plus headroom.
    device.reserve_written(static_cast<std::size_t>(frames_wanted) * 6 + 65536);
    Quiet_Listener listener;
    std::ostringstream diagnostics;
    Playback_Engine engine(listener, settings, device.factory(), diagnostics);
    engine.install_library(library);
    engine.flush().wait();
    Played played;
    const int tracks = static_cast<int>(library->track_count());
    played.ready.resize(static_cast<std::size_t>(tracks));
    engine.play_queue_position(first_index);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (device.frames_handed_over() < frames_wanted && Clock::now() < deadline) {
        // An entry's ready time is the first poll at which the prefetcher held its key, so it is
        // late by at most about one poll.
        const std::string held = engine.controller().prefetcher().held_key();
        for (int i = 0; i < tracks; ++i)
            if (!played.ready[static_cast<std::size_t>(i)] && !held.empty() && engine.queue().track_at(i)
                && engine.queue().track_at(i)->key == held)
                played.ready[static_cast<std::size_t>(i)] = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Playback is paused and flushed before the bytes and heard spans are taken.
    engine.pause();
    engine.flush().wait();
    played.bytes = device.written();
    played.spans = device.heard();
    return played;
}

constexpr std::size_t stride = 6;

// A frame is silent only if all six bytes are zero; callers keep frame inside bytes.
bool silent(const std::vector<uint8_t>& bytes, std::size_t frame)
{
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(frame * stride),
        bytes.begin() + static_cast<std::ptrdiff_t>((frame + 1) * stride), [](uint8_t b) { return b == 0; });
}

// The index of the first frame with sound, or the frame count when every frame is silent.
std::size_t first_sound(const std::vector<uint8_t>& bytes)
{
    std::size_t frame = 0;
    while ((frame + 1) * stride <= bytes.size() && silent(bytes, frame))
        ++frame;
    return frame;
}

// The longest run of silent frames in [from, to), stopping at the end of bytes: silent, silent,
// sound, silent gives 2.
unsigned long long longest_silence(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to)
{
    unsigned long long longest = 0;
    unsigned long long run = 0;
    for (std::size_t frame = from; frame < to && (frame + 1) * stride <= bytes.size(); ++frame) {
        run = silent(bytes, frame) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Finds the span holding the frame and adds its offset at the span's rate: 4,800 frames into a 48
// kHz span is heard 100 ms after its start; no span gives nullopt.
std::optional<Clock::time_point> heard_at(const std::vector<Heard_Span>& spans, unsigned long long frame)
{
    for (const Heard_Span& span : spans)
        if (frame >= span.first_frame && frame < span.first_frame + span.frames)
            return span.start + std::chrono::nanoseconds((frame - span.first_frame) * 1000000000ULL / span.rate);
    return std::nullopt;
}

} // namespace

Gapless_Figures measure_gapless_joins(const std::string& folder)
{
    make_files(folder);
    Gapless_Figures figures;
    // 176,400 × 48,000 / 44,100 = 192,000 frames after resampling; each run asks half a second
    // more so the piece is whole after any silence before it.
    const unsigned long long frames = piece_frames * 48000 / 44100;
    const Played whole = play(folder + "/whole", false, 0, frames + 24000);
    const Played split = play(folder + "/split", false, 0, frames + 24000);
    const std::size_t whole_start = first_sound(whole.bytes);
    const std::size_t split_start = first_sound(split.bytes);
    // Silence is counted only within the piece's length after its first sound, so the silence
    // after the end is left out.
    figures.join_silence_frames = longest_silence(split.bytes, split_start, split_start + frames);
    // Each recording is read from its own first sound, so a different start delay does not count;
    // a frame missing from either recording counts as differing.
    for (std::size_t frame = 0; frame < frames; ++frame)
        if ((split_start + frame + 1) * stride > split.bytes.size() || (whole_start + frame + 1) * stride > whole.bytes.size()
            || !std::equal(split.bytes.begin() + static_cast<std::ptrdiff_t>((split_start + frame) * stride),
                split.bytes.begin() + static_cast<std::ptrdiff_t>((split_start + frame + 1) * stride),
                whole.bytes.begin() + static_cast<std::ptrdiff_t>((whole_start + frame) * stride)))
            ++figures.frames_differing_from_unsplit;
    // How long before each join was heard the next file was ready.
    double ahead = 1e9;
    for (int join = 0; join < 2; ++join) {
        // Where the next part starts at 48 kHz, rounded up: cut 61,013 gives 2,928,624,000 /
        // 44,100 = 66,408.7, so frame 66,409.
        const auto join_frame = split_start + (cuts[join] * 48000 + 44099) / 44100;
        const auto heard = heard_at(split.spans, join_frame);
        // The part after join n sits at queue index n + 1.
        const auto& ready = split.ready[static_cast<std::size_t>(join + 1)];
        if (heard && ready)
            ahead = std::min(ahead, std::chrono::duration<double, std::milli>(*heard - *ready).count());
    }
    // The smallest margin over both joins; 1e9 when no join had both times.
    figures.next_ready_ahead_ms_min = ahead;

    // Exclusive mode needs the card from the session bus first: a bus of
    // the benchmark's own, when dbus-daemon is here.
    QProcess bus;
    const std::string root = folder + "/session";
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/runtime");
    // The runtime folder is restricted to its owner, as XDG_RUNTIME_DIR is expected to be.
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    const QProcessEnvironment environment = private_environment(root, bus);
    const QString address = environment.value("DBUS_SESSION_BUS_ADDRESS");
    // Without an address the exclusive figures stay empty.
    if (address.isEmpty())
        return figures;
    // The engine runs in this process, so the address goes into its own environment.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    // From the second file: the same rate into the third, then the 48 kHz one.
    const Played exclusive = play(folder + "/exclusive", true, 1, (piece_frames - cuts[0]) + 48000 + 24000);
    const std::size_t start = first_sound(exclusive.bytes);
    // Measured over the 44.1 kHz remainder only, the length of the parts' frames from the first
    // sound.
    figures.exclusive_join_silence_frames = longest_silence(exclusive.bytes, start, start + piece_frames - cuts[0]);
    // The stream at 44.1 kHz ends, one at 48 kHz starts: the time between
    // the last frame heard of one and the first of the other.
    for (std::size_t i = 1; i < exclusive.spans.size(); ++i) {
        const Heard_Span& before = exclusive.spans[i - 1];
        const Heard_Span& after = exclusive.spans[i];
        // The first span going from 44.1 to 48 kHz; a span ends frames / rate after its start, so
        // 44,100 frames end one second after it.
        if (before.rate == 44100 && after.rate == 48000) {
            const auto ended = before.start + std::chrono::nanoseconds(before.frames * 1000000000ULL / before.rate);
            figures.exclusive_rate_change_gap_ms = std::chrono::duration<double, std::milli>(after.start - ended).count();
            break;
        }
    }
    // The bus ends only after the exclusive run.
    end(bus);
    return figures;
}
