#pragma once
// Helpers shared by the decoding tests: generated audio and error checks.
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace decoding_test {

// Runs ffmpeg with the given arguments (after the quiet flags); fails the test when it fails.
inline void run_ffmpeg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(test_support::run_program(command), 0);
}

// The message of the runtime error `action` raises; empty when none.
inline std::string error_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return {};
}

// A stereo 32-bit float WAV where every fourth sample is a crest: at
// 11025 Hz and a 44100 Hz rate the samples are exactly 0, a, 0, -a, so the
// peak is `amplitude` itself (as a float). Both channels carry the same wave.
inline std::string make_crest_file(const std::string& path, double amplitude, const std::string& codec = "pcm_f32le")
{
    const auto wave = std::to_string(amplitude) + "*sin(2*PI*11025*t)";
    run_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + wave + "|" + wave + ":s=44100:d=1", "-c:a", codec, path});
    return path;
}

} // namespace decoding_test
