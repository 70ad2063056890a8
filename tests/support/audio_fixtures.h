#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test_support {

// What to generate with the ffmpeg command line. The signal is a sine of
// `frequency` Hz at `amplitude` (0..1 of full scale, values above 1 clip in
// the source format only if it is an integer format).
struct Audio_Spec {
    double seconds = 1.0;
    int sample_rate = 44100;
    int channels = 2;
    std::string codec = "flac";          // ffmpeg encoder name, e.g. flac, libmp3lame, libopus, libvorbis, pcm_s16le
    std::string sample_format;           // ffmpeg -sample_fmt, empty for the encoder's default
    double frequency = 440.0;
    double amplitude = 0.5;
    double phase = 0.0;                  // radians at the first sample
    std::map<std::string, std::string> tags;        // container metadata (-metadata)
    std::vector<std::string> extra_arguments;       // placed right before the output path
};

// Runs ffmpeg (no shell involved) to write `path`; throws std::runtime_error
// when ffmpeg fails. Returns `path`.
std::string make_audio_file(const std::string& path, const Audio_Spec& spec = {});

// Cuts the 16-bit FLAC `whole` into FLAC files `parts`, the i-th from
// source sample starts[i] to the next start (the last to the end), with
// tags[i] as its container tags where given; throws on failure.
void split_audio_file(const std::string& whole, const std::vector<std::uint64_t>& starts,
    const std::vector<std::string>& parts, const std::vector<std::map<std::string, std::string>>& tags = {});

// Runs a program with arguments (no shell) and returns its exit status;
// stdout is captured into `output` when given.
int run_program(const std::vector<std::string>& arguments, std::string* output = nullptr);

} // namespace test_support
