// "Gapless Playback": a piece split into files plays as the unsplit file
// does, sample for sample, in a stream that stays open; switched off, the
// pause between tracks is there.
#include "audio/simulated_endpoint.h"
#include "decoding/sheet_image.h"
#include "library/library.h"
#include "playback/playback_engine.h"
#include "settings/settings_store.h"
#include "support/audio_fixtures.h"
#include "support/fixed_address_bus.h"
#include "support/index_listener.h"
#include "support/quiet_playback_listener.h"
#include "support/state_wait.h"
#include "support/stream_log.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::wait_for_state;

// Frame positions in piece.flac where SetUp cuts it into files: both are used for the three
// per-track files, and only the second is used for the two disc images.
constexpr std::uint64_t cuts[] = {47041, 101117};
// The length of the whole piece in 44100 Hz frames; each frame count the device should receive is
// scaled from this.
constexpr std::uint64_t piece_frames = sheet_image::image_samples;

using test_support::Index_Listener;

using test_support::Logging_Endpoint;
using test_support::Stream_Log;

// The piece as a library may hold it, told as tracks in several ways.
struct Layout {
    const char* name;
    const char* folder;
    std::size_t tracks;
};

// Each folder holds the same audio and must be heard exactly as "whole" is; `tracks` is the count
// load_library must report for that folder.
constexpr Layout layouts[] = {
    {"per-track files", "split", 3},
    // Each file is then a sheet's track spanning it whole.
    {"per-track files with a cue sheet beside them", "sheet", 3},
    // The first image is no whole number of the resampler's steps long:
    // the second image's tracks play on the grid the first one left.
    {"two disc images, two tracks each", "discs", 4},
};

// Pads to two places for cue sheet fields, for example 7 gives "07" and 12 gives "12".
std::string two_digits(int value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// A sheet in a ripper's form: a FILE line for each file, its tracks
// starting at the given CD frames of the file.
std::string sheet_for(const std::string& disc, const std::vector<std::pair<std::string, std::vector<int>>>& files)
{
    // Track numbers run on across FILE entries, so a second file's first track follows the first
    // file's last one.
    std::string text = "REM DISCNUMBER " + disc + "\r\nPERFORMER \"Split\"\r\nTITLE \"Piece\"\r\n";
    int number = 0;
    for (const auto& [name, starts] : files) {
        text += "FILE \"" + name + "\" WAVE\r\n";
        for (const int start : starts) {
            ++number;
            // An INDEX is minutes:seconds:frames at 75 CD frames a second, with minutes always 00;
            // for example, a start of 80 is written 00:01:05, and a start of 60 is written
            // 00:00:60.
            text += "  TRACK " + two_digits(number) + " AUDIO\r\n    TITLE \"Part " + std::to_string(number) + "\"\r\n"
                + "    INDEX 01 00:" + two_digits(start / 75) + ":" + two_digits(start % 75) + "\r\n";
        }
    }
    return text;
}

// The device takes only 44100 Hz at 24 bits, so device_rate decides whether the decoded 44100 Hz
// audio is resampled: the 48000 case is, the 44100 case is not.
struct Mode_Case {
    const char* name;
    bool exclusive;
    std::uint32_t device_rate;
};

class Gapless_Playback : public ::testing::TestWithParam<Mode_Case> {
protected:
    void SetUp() override
    {
        if (GetParam().exclusive) {
            // Exclusive mode asks the session bus for the card first.
            bus.emplace();
            ASSERT_TRUE(bus->ready());
        }
        // Every layout is derived from this one file, so it is the reference the split playbacks
        // are compared against.
        sheet_image::make_image(folder.file("piece.flac"));
        std::vector<std::map<std::string, std::string>> tags;
        std::vector<std::string> parts;
        for (int i = 1; i <= 3; ++i) {
            const std::string number = std::to_string(i);
            tags.push_back({{"artist", "Split"}, {"album", "Piece"}, {"track", number}, {"title", "Part " + number}});
            parts.push_back(folder.file("split/" + number + ".flac"));
        }
        // The three parts carry track-numbered tags; the disc images cut below get no tags and
        // take their track information from their cue sheets.
        test_support::split_audio_file(folder.file("piece.flac"), {0, cuts[0], cuts[1]}, parts, tags);
        std::filesystem::create_directories(folder.file("whole"));
        // The unsplit piece gets its own folder so its library holds one track and nothing else.
        std::filesystem::copy_file(folder.file("piece.flac"), folder.file("whole/piece.flac"));
        std::filesystem::create_directories(folder.file("sheet"));
        for (std::size_t i = 0; i < parts.size(); ++i)
            std::filesystem::copy_file(parts[i], folder.file("sheet/" + std::to_string(i + 1) + ".flac"));
        test_support::write_file(folder.file("sheet/piece.cue"),
            sheet_for("1", {{"1.flac", {0}}, {"2.flac", {0}}, {"3.flac", {0}}}));
        const std::vector<std::string> discs = {folder.file("discs/disc1.flac"), folder.file("discs/disc2.flac")};
        test_support::split_audio_file(folder.file("piece.flac"), {0, cuts[1]}, discs);
        // Each disc gets its own sheet with its own disc number; tracks start at CD frames 0 and
        // 80 on disc 1 and at 0 and 60 on disc 2, giving the four tracks listed in layouts.
        test_support::write_file(folder.file("discs/disc1.cue"), sheet_for("1", {{"disc1.flac", {0, 80}}}));
        test_support::write_file(folder.file("discs/disc2.cue"), sheet_for("2", {{"disc2.flac", {0, 60}}}));
    }

    // Plays the library in `music` from its first track until the queue has
    // gone round once, and returns what the device received.
    std::vector<std::uint8_t> play_through(const std::string& music, std::size_t tracks, const std::string& gapless,
        Stream_Log* log = nullptr)
    {
        // The working directory is the temporary folder for the whole play-through, which is where
        // Settings.dat is removed below.
        test_support::Working_Directory cwd{folder.path()};
        // Removed before load_settings, so no play-through in this folder starts from a file an
        // earlier one left behind.
        std::filesystem::remove(folder.file("Settings.dat"));
        auto library = std::make_shared<Library>();
        library->load_library(music + "/", "Removed");
        EXPECT_EQ(library->track_count(), tracks);
        Settings_Store settings;
        settings.load_settings();
        settings.store_setting("Gapless Playback", QString::fromStdString(gapless));
        settings.store_setting("Exclusive Mode", GetParam().exclusive ? "On" : "Off");
        settings.store_setting("Bit-Perfect", GetParam().exclusive ? "On" : "Off");
        Simulated_Device device;
        device.config().engine_rate = GetParam().device_rate;
        device.config().accepted_formats = {{44100, 24}};
        Index_Listener listener;
        std::ostringstream diagnostics;
        Playback_Engine engine(listener, settings,
            [&]() -> std::unique_ptr<Endpoint> {
                if (log)
                    return std::make_unique<Logging_Endpoint>(device.open(), *log);
                return device.open();
            },
            diagnostics);
        // The SwitchedOff test expects a pause of exactly this length between tracks.
        engine.controller().set_load_pause(std::chrono::milliseconds(200));
        engine.controller().render_state().realtime_priority = false;
        engine.install_library(library);
        // Waits until the library is installed, so play_queue_position(0) refers to its first
        // track.
        engine.flush().wait();
        engine.play_queue_position(0);
        // Every track, and a second more once the queue wrapped.
        const std::uint64_t frames = piece_frames * GetParam().device_rate / 44100;
        EXPECT_TRUE(wait_for_state([&] {
            // Waiting for a further device_rate frames, one second of audio, makes sure the whole
            // piece has been handed over even after silence at the start.
            return listener.changes() >= tracks && device.frames_handed_over() >= frames + GetParam().device_rate;
        }));
        engine.pause();
        // Flushing after the pause lets queued commands finish before written() is read.
        engine.flush().wait();
        return device.written();
    }

    test_support::Temp_Folder folder;
    std::optional<test_support::Fixed_Address_Bus> bus;
};

// The recording from its first sound on, `frames` frames of `stride` bytes.
std::vector<std::uint8_t> from_first_sound(const std::vector<std::uint8_t>& bytes, std::size_t stride,
    std::uint64_t frames)
{
    // Steps over leading frames whose bytes are all zero, one whole frame at a time, so that
    // recordings starting after different amounts of silence line up on their first sound.
    std::size_t first = 0;
    while (first + stride <= bytes.size()
        && std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(first),
            bytes.begin() + static_cast<std::ptrdiff_t>(first + stride), [](std::uint8_t b) { return b == 0; }))
        first += stride;
    // Clamped to the recording's size, so a short recording gives a shorter result; the callers'
    // size assertions then catch it.
    const std::size_t end = std::min(bytes.size(), first + static_cast<std::size_t>(frames) * stride);
    return {bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(end)};
}

TEST_P(Gapless_Playback, TheSplitPiecePlaysAsTheUnsplitFileSampleForSample)
{
    const Mode_Case mode = GetParam();
    const std::uint64_t frames = piece_frames * mode.device_rate / 44100;
    // Two channels of 24 bits.
    const std::size_t stride = 6;
    // The unsplit file must yield the full frame count, or the comparisons below would be against
    // a truncated reference.
    const auto unsplit = from_first_sound(play_through(folder.file("whole"), 1, "On"), stride, frames);
    ASSERT_EQ(unsplit.size(), frames * stride);
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const auto split
            = from_first_sound(play_through(folder.file(layout.folder), layout.tracks, "On"), stride, frames);
        ASSERT_EQ(split.size(), unsplit.size());
        std::size_t differing = 0;
        // Differing frames are counted, not stopped at, so a failure reports how many frames
        // differ.
        for (std::size_t i = 0; i < split.size(); i += stride)
            if (!std::equal(split.begin() + static_cast<std::ptrdiff_t>(i),
                    split.begin() + static_cast<std::ptrdiff_t>(i + stride),
                    unsplit.begin() + static_cast<std::ptrdiff_t>(i)))
                ++differing;
        EXPECT_EQ(differing, 0u) << "of " << frames << " frames";
    }
}

TEST_P(Gapless_Playback, SwitchedOffTheTracksArePausedBetween)
{
    const Mode_Case mode = GetParam();
    Stream_Log log;
    play_through(folder.file("split"), 3, "Off", &log);
    // The first track's sound, then the pause before the second.
    auto first = std::find_if(log.events.begin(), log.events.end(), [](const auto& e) { return e.first == 'F'; });
    ASSERT_NE(first, log.events.end());
    ASSERT_LT(first + 1, log.events.end());
    // The first cut rescaled to the device rate; a 1-frame margin allows for rounding when
    // resampling.
    EXPECT_NEAR(static_cast<double>(first->second), static_cast<double>(cuts[0] * mode.device_rate / 44100), 1.0);
    EXPECT_EQ((first + 1)->first, 'S');
    // The set_load_pause of 200 ms in device frames; for example, at 48000 Hz this is 9600.
    EXPECT_EQ((first + 1)->second, 200u * mode.device_rate / 1000);
}

// Notes when each queue index was announced.
class Timing_Listener final : public Quiet_Playback_Listener {
public:
    // The mutex guards announced between this call and copy(), which the test thread polls.
    void queue_index(int value) override
    {
        std::lock_guard lock(mutex);
        announced.emplace_back(value, std::chrono::steady_clock::now());
    }
    // Returns a snapshot by value, so the test can loop over it without holding the lock.
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> copy() const
    {
        std::lock_guard lock(mutex);
        return announced;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> announced;
};

TEST(Gapless_Heard_Timing, EachTrackIsAnnouncedWhenItsFirstFrameIsHeard)
{
    test_support::Temp_Folder folder;
    test_support::Working_Directory cwd{folder.path()};
    // 0.6 seconds at 48000 Hz, matching spec.seconds and spec.sample_rate below, so each track
    // starts a whole number of frames after the one before it.
    constexpr std::uint64_t track_frames = 28800;
    for (int i = 1; i <= 3; ++i) {
        test_support::Audio_Spec spec;
        spec.seconds = 0.6;
        spec.sample_rate = 48000;
        // Sounding from the first sample, so the recording shows where
        // the first track starts.
        spec.phase = 1.5707963;
        // A different frequency for each track keeps each join audible in the recording.
        spec.frequency = 300.0 * i;
        spec.tags = {{"artist", "Timing"}, {"album", "Joins"}, {"track", std::to_string(i)},
            {"title", "T" + std::to_string(i)}};
        test_support::make_audio_file(folder.file("music/" + std::to_string(i) + ".flac"), spec);
    }
    auto library = std::make_shared<Library>();
    library->load_library(folder.file("music") + "/", "Removed");
    ASSERT_EQ(library->track_count(), 3u);
    Settings_Store settings;
    settings.load_settings();
    settings.store_setting("Gapless Playback", "On");
    Simulated_Device device;
    device.config().engine_rate = 48000;
    // Real-time pacing gives each span a wall-clock start, which heard_at needs to turn frames
    // into times.
    device.config().pacing = Event_Pacing::real_time;
    Timing_Listener listener;
    std::ostringstream diagnostics;
    Playback_Engine engine(listener, settings, device.factory(), diagnostics);
    engine.controller().render_state().realtime_priority = false;
    engine.install_library(library);
    engine.flush().wait();
    engine.play_queue_position(0);
    // Every track announced, and the last one heard well into.
    ASSERT_TRUE(wait_for_state(
        [&] { return listener.copy().size() >= 3 && device.frames_handed_over() > 3 * track_frames + 24000; }));
    engine.pause();
    engine.flush().wait();

    const std::vector<std::uint8_t>& bytes = device.written();
    // The same leading-silence skip as from_first_sound, here used to find the frame where track 1
    // starts.
    std::size_t first = 0;
    while (first + 6 <= bytes.size() && std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(first),
               bytes.begin() + static_cast<std::ptrdiff_t>(first + 6), [](std::uint8_t b) { return b == 0; }))
        first += 6;
    const std::uint64_t first_frame = first / 6;
    const auto spans = device.heard();
    // Converts a frame index into the time it was heard by going through the spans; for example,
    // 4800 frames into a span at 48000 Hz is 100 ms after that span's start. Returns nullopt when
    // no span covers the frame.
    const auto heard_at = [&](std::uint64_t frame) -> std::optional<std::chrono::steady_clock::time_point> {
        for (const Heard_Span& span : spans)
            if (frame >= span.first_frame && frame < span.first_frame + span.frames)
                return span.start + std::chrono::nanoseconds((frame - span.first_frame) * 1000000000ULL / span.rate);
        return std::nullopt;
    };
    const auto announced = listener.copy();
    // Checks announcement indexes 1 and 2, the second and third tracks; the first track is started
    // by a command, so it has no join to time.
    for (int track = 1; track <= 2; ++track) {
        // Track n starts exactly n × 28800 frames after the first sound, because the files play
        // back to back with no gap.
        const auto heard = heard_at(first_frame + track * track_frames);
        ASSERT_TRUE(heard.has_value()) << "track " << track + 1;
        ASSERT_GT(announced.size(), static_cast<std::size_t>(track));
        EXPECT_EQ(announced[static_cast<std::size_t>(track)].first, track);
        const double off_ms
            = std::chrono::duration<double, std::milli>(announced[static_cast<std::size_t>(track)].second - *heard).count();
        // Allows 30 ms either way between the announcement and the moment the track's first frame
        // is heard.
        EXPECT_LE(std::fabs(off_ms), 30.0) << "track " << track + 1 << " announced " << off_ms << " ms from its first frame";
    }
}

// Each case's name becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Modes, Gapless_Playback,
    ::testing::Values(Mode_Case{"shared_48k", false, 48000}, Mode_Case{"exclusive_44k1", true, 44100}),
    [](const ::testing::TestParamInfo<Mode_Case>& param_info) { return std::string(param_info.param.name); });

} // namespace
