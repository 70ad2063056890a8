/*
 * Lists the benchmark's long-track cases and generates their files with ffmpeg. Each case gets a
 * short track 1, encoded and awaited one case at a time. It also gets a long track 2, whose
 * encoder is left running so that all the long tracks encode side by side. generate_cases returns
 * only after every encoder has ended.
 */
#include "long_track/long_tracks.h"

#include "long_track/measured_run.h"

#include <filesystem>
#include <stdexcept>

namespace {

// Builds the ffmpeg command line for `seconds` of generated noise, with the case's codec arguments
// and its tags, written to `path`.
std::vector<std::string> encode_arguments(const Long_Track_Case& track, double seconds, const std::string& number,
    const std::string& path)
{
    // Pink noise is music-like in spectrum and, unlike a tone, gives the
    // decoders real work; one channel copied to two keeps FLAC files small.
    std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
        "anoisesrc=color=pink:amplitude=0.5:sample_rate=" + std::to_string(track.source_rate)
            + ":duration=" + std::to_string(seconds),
        "-ac", "2"};
    // The codec arguments come after the input and before the output path, so ffmpeg applies them
    // to that output.
    arguments.insert(arguments.end(), track.codec.begin(), track.codec.end());
    for (const std::string& tag : std::vector<std::string>{"ARTIST=Artist", "ALBUM=Album " + track.key, "TITLE=Track " + number,
             "TRACK=" + number}) {
        arguments.push_back("-metadata");
        arguments.push_back(tag);
    }
    arguments.push_back(path);
    return arguments;
}

} // namespace

std::vector<Long_Track_Case> long_track_cases(double minutes_scale)
{
    // Compression level 0 makes FLAC encoding fastest.
    const std::vector<std::string> flac16{"-c:a", "flac", "-compression_level", "0", "-sample_fmt", "s16"};
    // FLAC keeps 24 of the 32 bits given (bits_per_raw_sample).
    const std::vector<std::string> flac24{"-c:a", "flac", "-compression_level", "0", "-sample_fmt", "s32"};
    // The encoder's fastest setting: the file is a 192 kb/s MP3 all the same.
    const std::vector<std::string> mp3{"-c:a", "libmp3lame", "-b:a", "192k", "-compression_level", "9"};
    // The fields follow Long_Track_Case: key, title, playback, minutes, source rate, extension,
    // codec, play rate, exclusive. A minutes_scale of 0.01 makes the first case 0.8 minutes.
    return {
        {"flac_44k_shared", "FLAC 44.1k/16", "shared 48k", 80.0 * minutes_scale, 44100, "flac", flac16, 48000,
            false},
        {"flac_192k_exclusive", "FLAC 192k/24", "exclusive 192k", 30.0 * minutes_scale, 192000, "flac", flac24,
            192000, true},
        {"mp3_44k_shared", "MP3 192k 44.1k", "shared 48k", 120.0 * minutes_scale, 44100, "mp3", mp3, 48000, false},
    };
}

std::vector<Generated_Case> generate_cases(const std::string& root, const std::vector<Long_Track_Case>& cases)
{
    std::vector<Generated_Case> generated;
    std::vector<Started_Program> encoders;
    for (const Long_Track_Case& track : cases) {
        Generated_Case place;
        place.music_folder = root + "/" + track.key + "/music/";
        const std::string album = place.music_folder + "Artist/Album/";
        std::filesystem::create_directories(album);
        place.long_track = album + "2." + track.extension;
        if (!run_measured(encode_arguments(track, 2.0, "1", album + "1." + track.extension), true).ok())
            throw std::runtime_error("ffmpeg could not generate " + album + "1." + track.extension);
        // The long track is started, not awaited, so the cases' long encodes overlap.
        encoders.push_back(start_program(encode_arguments(track, track.minutes * 60.0, "2", place.long_track), true));
        generated.push_back(place);
    }
    bool all_made = true;
    for (Started_Program& encoder : encoders)
        all_made = finish_program(encoder).ok() && all_made;
    if (!all_made)
        throw std::runtime_error("ffmpeg could not generate the long tracks");
    // The entries are in the same order as `cases`, so index n of one matches index n of the
    // other.
    return generated;
}
