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

// A sine where every fourth sample is a crest: at 11025 Hz and a 44100 Hz
// rate the samples are exactly 0, a, 0, -a, so the peak is `amplitude` itself.
inline test_support::Audio_Spec crest_spec(double amplitude, const std::string& codec, int channels = 2)
{
    test_support::Audio_Spec spec;
    spec.codec = codec;
    spec.frequency = 11025.0;
    spec.amplitude = amplitude;
    spec.channels = channels;
    return spec;
}

} // namespace decoding_test
