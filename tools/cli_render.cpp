// ormelin-cli render: prepares a file as playback would, plays it once into
// a simulated device that offers exactly one rate and container, and saves
// the bytes the device received. With --track N it renders one track of an
// album image: FILE is the image (its sheet beside it or in its tags) or the
// .cue sheet.
#include "cli_commands.h"

#include "audio/audio_output.h"
#include "audio/render.h"
#include "audio/stop_signal.h"
#include "audio/simulated_endpoint.h"
#include "decoding/decoder.h"
#include "decoding/dither_modes.h"
#include "decoding/track_information.h"
#include "library/track_reader.h"
#include "playback/signal_path.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

struct Render_Options {
    std::string file;
    uint32_t rate = 0;
    int container_bits = 24;
    // "none" skips the dither stage; the player itself has no such choice.
    std::string dithering_mode = "Shibata";
    bool exclusive = false;
    // Plays the file's own integers when nothing needs changing them.
    bool bit_perfect = false;
    // A sheet's track number; 0 renders the whole file.
    int track = 0;
    // Converts as it plays, as a track too long to be held whole does,
    // whatever the track's length.
    bool streamed = false;
    std::string out;
};

struct Ignored_Progress final : Progress_Sink {
    void publish_progress(float) override {}
};

std::optional<uint32_t> parse_rate(const char* text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (!*text || *end || value == 0 || value > 4000000)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Returns false on a malformed command line.
bool parse_options(int argc, char** argv, Render_Options& options)
{
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--exclusive") {
            options.exclusive = true;
        } else if (argument == "--bit-perfect") {
            options.bit_perfect = true;
        } else if (argument == "--stream") {
            options.streamed = true;
        } else if (argument == "--rate" && has_value) {
            const auto rate = parse_rate(argv[++i]);
            if (!rate)
                return false;
            options.rate = *rate;
        } else if (argument == "--container" && has_value) {
            const std::string bits = argv[++i];
            if (bits != "24" && bits != "32")
                return false;
            options.container_bits = bits == "32" ? 32 : 24;
        } else if (argument == "--dither" && has_value) {
            options.dithering_mode = argv[++i];
        } else if (argument == "--track" && has_value) {
            const auto number = parse_rate(argv[++i]);
            if (!number || *number > 99)
                return false;
            options.track = static_cast<int>(*number);
        } else if (argument == "--out" && has_value) {
            options.out = argv[++i];
        } else if (argument.rfind("--", 0) != 0 && options.file.empty()) {
            options.file = argument;
        } else {
            return false;
        }
    }
    return !options.file.empty() && options.rate != 0 && !options.out.empty();
}

// The device's bytes go straight to the file: an hour of audio is not held.
std::ofstream open_output(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("Could not write " + path + ".");
    return out;
}

} // namespace

int run_render_command(int argc, char** argv)
{
    Render_Options options;
    if (!parse_options(argc, argv, options)) {
        std::cerr << "usage: ormelin-cli render FILE --rate R [--track N] [--container 24|32] [--dither MODE|none] "
                     "[--exclusive] [--bit-perfect] [--stream] --out PATH\n";
        return 2;
    }
    const bool undithered = options.dithering_mode == "none";
    // The decoder still needs a valid mode; its floating-point output is
    // the same for every mode.
    const std::string decoder_mode = undithered ? "Shibata" : options.dithering_mode;
    if (!undithered)
        dither_method_for(decoder_mode);

    Simulated_Device device;
    device.config().engine_rate = options.rate;
    device.config().accepted_formats = {{options.rate, options.container_bits}};
    // The rate search lines go to standard error: standard output carries
    // the information text alone.
    Audio_Output output(device.factory(), std::cerr);

    Decoder decoder;
    if (options.streamed)
        decoder.set_whole_track_budget(0);
    if (options.track == 0) {
        decoder.open_file(options.file);
    } else {
        const std::optional<Sheet_Track_Place> place = find_sheet_track(options.file, options.track);
        if (!place) {
            std::cerr << "No track " << options.track << " in " << options.file << ".\n";
            return 1;
        }
        decoder.open_file(place->path);
        decoder.set_span(place->start_sample, place->end_sample);
    }
    output.open_endpoint();
    output.open_stream(options.exclusive, decoder.sample_rate());
    const uint32_t rate = options.exclusive ? output.stream_rate() : output.engine_rate();
    decoder.prepare_conversion(rate, decoder_mode);
    decoder.decode_track();
    decoder.normalize_track();
    const Device_Path device_path = output.device_path();
    output.release_stream();

    Render_State state;
    state.realtime_priority = false;
    state.restart_track = true;
    const Stop_Signal stop;
    Ignored_Progress progress;
    Pcm_Track track;
    track.feed = decoder.feed();
    if (!track.feed) {
        track.left = decoder.channel_buffer(0).data();
        track.right = decoder.channel_buffer(1).data();
    }
    track.sample_count = static_cast<uint64_t>(decoder.sample_count());
    const Source_Facts source = source_facts(decoder);
    Player_Steps steps;
    steps.stream_rate = rate;
    steps.gain = decoder.normalization_applied() ? decoder.normalization_gain() : 1.0;
    steps.exact = options.bit_perfect && plays_unchanged(source, rate, steps.gain);
    if (!steps.exact && !undithered)
        steps.dithering = options.dithering_mode;
    track.exact = steps.exact;
    track.dither_method = undithered || steps.exact ? dither_none : decoder.dither_method();
    track.song_rate = decoder.sample_rate();
    std::ofstream out = open_output(options.out);
    device.config().record_to = [&out](const uint8_t* bytes, std::size_t size) {
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    };
    render_track(output, state, track, progress, options.exclusive, stop);
    out.close();
    if (!out)
        throw std::runtime_error("Could not write " + options.out + ".");
    std::cout << track_information(decoder, options.exclusive, options.dithering_mode) << '\n';
    std::cout << describe_signal_path(source, steps, device_path) << '\n';
    return 0;
}
