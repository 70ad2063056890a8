// Feeds arbitrary bytes through open_file, prepare_conversion, decode_track,
// normalize_track and the information text. Any failure must be one of the
// reader's or the pipeline's messages; anything else aborts the run.
#include "decoding/decoder.h"
#include "decoding/track_information.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

// The first input byte modulo 8 picks one of these eight names; for example 0xC3 is 195, and 195 %
// 8 = 3 gives ".opus".
const char* const extensions[] = {".flac", ".mp3", ".ogg", ".opus", ".wav", ".m4a", ".wv", ".ape"};

const std::string& scratch_base()
{
    // The process id keeps parallel fuzzing processes apart, and each input in a process reuses
    // this one base.
    static const std::string base = "/tmp/ormelin-fuzz-" + std::to_string(getpid());
    return base;
}

// True only for an exact match with a listed text, or with the open failure for this run's path.
bool expected_message(const std::string& message, const std::string& path)
{
    static const char* const messages[] = {
        "Could not allocate the format context.",
        "Could not retrieve the stream information.",
        "Could not find a supported audio stream.",
        "Could not initialize the codec context.",
        "Could not set the codec context's parameters.",
        "Invalid duration.",
        "Could not enable the SOX resampler.",
        "Could not set the SOX resampler precision.",
        "Could not enable Chebyshev passband rolloff.",
        "Could not enable Shibata noise shaping dithering.",
        "Could not initialize the resampler.",
        "Could not initialize the decoder.",
        "Could not create the frame.",
        "Could not send a packet to the decoder.",
        "Could not process a decoded frame.",
        "Could not allocate a resample buffer.",
        "Could not resample a frame.",
    };
    for (const char* known : messages)
        if (message == known)
            return true;
    // The open failure names the path, so its text is built here rather than listed.
    return message == "Could not open the file \"" + path + "\".";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no byte to choose from.
    if (size < 1)
        return 0;
    // The first byte picks the name's extension (FFmpeg's probe falls back
    // on it) and the output rate.
    const auto choice = data[0];
    const std::string path = scratch_base() + extensions[choice % 8];
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    // The bytes after the choice byte become the file. A one-byte input gives an empty file.
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    Decoder decoder;
    // Bit 7 turns on parallel conversion and bit 6 picks 48000 Hz over 44100 Hz; 0xC3 gives
    // parallel conversion, 48000 Hz and ".opus".
    decoder.set_parallel_conversion((choice & 0x80) != 0);
    try {
        decoder.open_file(path);
        decoder.prepare_conversion((choice & 0x40) ? 48000u : 44100u, "Shibata");
        decoder.decode_track();
        decoder.normalize_track();
        // After normalization the first two channel buffers must hold the same number of samples.
        if (decoder.channel_buffer(0).size() != decoder.channel_buffer(1).size())
            std::abort();
        // Built only for its failures; the text itself is discarded.
        track_information(decoder, true, "Shibata");
    } catch (const std::runtime_error& error) {
        if (!expected_message(error.what(), path)) {
            std::fprintf(stderr, "unexpected message: %s\n", error.what());
            std::abort();
        }
    }
    // Reached after success or an expected failure; an abort leaves the file in place.
    std::remove(path.c_str());
    return 0;
}
