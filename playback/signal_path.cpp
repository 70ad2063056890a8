/*
 * Turns what is known about a track, the player's processing and the output device into a readable
 * signal path and a bit-perfect verdict. source_facts reads the decoder into Source_Facts. The
 * reason helpers then check the source, the player's steps and the device in that order, and each
 * returns an empty string when it finds nothing that changes a sample. signal_path_verdict keeps
 * only the first reason found, while the describe helpers spell out every part.
 */
#include "playback/signal_path.h"

#include "decoding/decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/samplefmt.h>
}

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::string hertz(uint32_t rate)
{
    return std::to_string(rate) + " Hz";
}

std::string percent(double volume)
{
    // Rounds to a whole percent, so a volume of 0.5 gives "50 %".
    return std::to_string(static_cast<long>(std::lround(volume * 100.0))) + " %";
}

std::string channel_count(int channels)
{
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// Significant bits of a sample in a format as ALSA ("S24_3LE", "FLOAT_LE")
// or PipeWire ("S24_32LE", "F32P") names it; 0 for one that is not linear
// PCM (ULAW, IEC958, DSD). A 32-bit float holds 24-bit integers exactly.
int sample_bits(const std::string& format)
{
    if (format.rfind("FLOAT64", 0) == 0)
        return 53;
    if (format.rfind("FLOAT", 0) == 0)
        return 24;
    // Only names that start with S, U or F followed by a digit count as linear PCM here; anything
    // else, such as "IEC958", gives 0.
    if (format.size() < 2 || std::string("SUF").find(format[0]) == std::string::npos
        || !std::isdigit(static_cast<unsigned char>(format[1])))
        return 0;
    // atoi stops at the first non-digit, so "S24_3LE" and "S24_32LE" both give 24 and "U8" gives
    // 8.
    const int width = std::atoi(format.c_str() + 1);
    if (format[0] == 'F')
        return width == 32 ? 24 : width == 64 ? 53 : 0;
    return width;
}

// A device format that carries 24-bit samples without changing them.
bool holds_24_bits(const std::string& format)
{
    return sample_bits(format) >= 24;
}

// Why the source itself cannot reach the card unchanged; empty when it can.
std::string source_reason(const Source_Facts& source)
{
    // Checked in this order, so a lossy float source reports lossy; a bits value of 0, which
    // source_facts gives when no sample format is known, lands on the unknown-size reason.
    if (source.lossy)
        return "the source is lossy (" + source.codec + ")";
    if (source.floating)
        return "the source is floating point";
    if (source.bits > 24)
        return "the source has " + std::to_string(source.bits) + "-bit samples";
    if (source.bits <= 0)
        return "the source's sample size is unknown";
    return {};
}

// Lists every change the player makes, in signal order. signal_path_verdict reports only the first
// one, and describe_player recognises the resampling and normalization entries by their text, so
// those strings must stay as they are.
std::vector<std::string> player_changes(const Source_Facts& source, const Player_Steps& steps)
{
    std::vector<std::string> changes;
    // A source rate of 0, meaning unknown, never counts as resampling.
    if (source.rate > 0 && steps.stream_rate != static_cast<uint32_t>(source.rate))
        changes.push_back("resampled to " + hertz(steps.stream_rate));
    if (source.channels == 1)
        changes.push_back("mixed from 1 channel to 2");
    else if (source.channels > 2)
        changes.push_back("downmixed from " + channel_count(source.channels));
    if (steps.gain != 1.0)
        changes.push_back("normalized");
    // Without dithering, any output that is not the source's own integers is reported as a plain
    // scale to 24 bits.
    if (!steps.dithering.empty())
        changes.push_back("dithered (" + steps.dithering + ")");
    else if (!steps.exact)
        changes.push_back("scaled to 24 bits (positive samples one step low)");
    return changes;
}

// After the mix a sink converts to its own format and hands that to its
// device as it is (a sound card) or encodes it (Bluetooth).
std::string sink_reason(int source_bits, const Device_Path& device)
{
    if (device.sink_format.empty())
        return "the sink's format is unknown";
    const int bits = sample_bits(device.sink_format);
    if (bits == 0)
        return "the device takes " + device.sink_format;
    // A sink narrower than the source cuts bits away: a 24-bit source into a 16-bit sink gives 16
    // < 24 here.
    if (bits < source_bits)
        return "the device takes " + std::to_string(bits) + "-bit samples";
    if (device.sink_factory.rfind("api.bluez5.", 0) == 0) {
        std::string codec = device.sink_codec;
        for (char& c : codec)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return "the sink encodes it for Bluetooth" + (codec.empty() ? std::string() : " (" + codec + ")");
    }
    // A null sink keeps what it takes in its own format, as a card plays it.
    if (device.sink_factory != "api.alsa.pcm.sink" && device.sink_factory != "support.null-audio-sink")
        return "the sink is not a plain PCM device";
    return {};
}

// Walks the device side in order and returns the first reason it finds: an unknown path, a format
// under 24 bits, a channel count other than 2 (0 means unreported and passes), a rate mismatch,
// then, for a sound server, volume, mute, other streams and the sink itself. A direct device needs
// only a matching rate.
std::string device_reason(int source_bits, const Player_Steps& steps, const Device_Path& device)
{
    if (!device.known)
        return "the device does not say what it receives";
    if (!holds_24_bits(device.format))
        return "the device takes " + (device.format.empty() ? std::string("an unknown format") : device.format);
    if (device.channels != 0 && device.channels != 2)
        return "the device takes " + channel_count(device.channels);
    if (device.rate != steps.stream_rate) {
        if (device.rate == 0)
            return "the device's rate is unknown";
        // With a server in the path, a different rate means the server resamples; without one, the
        // card itself runs at that other rate.
        return device.through_server ? "the sound server resamples to " + hertz(device.rate)
                                     : "the card runs at " + hertz(device.rate);
    }
    if (!device.through_server)
        return {};
    // A negative volume or stream count marks a value the reader could not get, and it counts
    // against the verdict.
    if (device.volume < 0.0)
        return "the sink's volume is unknown";
    if (device.volume != 1.0)
        return "volume is " + percent(device.volume);
    if (device.muted)
        return "the sink is muted";
    if (device.other_streams < 0)
        return "other streams may be mixed in";
    if (device.other_streams > 0)
        return "other streams are mixed in";
    return sink_reason(source_bits, device);
}

std::string describe_source(const Source_Facts& source)
{
    std::string text = "Source: " + source.codec + ", " + hertz(static_cast<uint32_t>(source.rate)) + ", ";
    // A lossy source shows "lossy" in place of a bit depth.
    if (source.lossy)
        text += "lossy";
    else
        text += std::to_string(source.bits) + (source.floating ? "-bit float" : "-bit");
    return text + ", " + channel_count(source.channels);
}

std::string describe_player(const Source_Facts& source, const Player_Steps& steps)
{
    if (steps.exact)
        return "Player: unchanged";
    std::string text = "Player: ";
    const std::vector<std::string> changes = player_changes(source, steps);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (i > 0)
            text += ", ";
        // The full form of the resampling says from what.
        if (changes[i].rfind("resampled", 0) == 0)
            text += "resampled from " + hertz(static_cast<uint32_t>(source.rate)) + " to " + hertz(steps.stream_rate);
        else if (changes[i] == "normalized") {
            char gain[32];
            // Six decimals keep gains close to 1 apart; for example, 0.5 prints as 0.500000.
            std::snprintf(gain, sizeof gain, "%.6f", steps.gain);
            text += std::string("normalized by a gain of ") + gain;
        } else
            text += changes[i];
    }
    return text;
}

std::string describe_device(const Device_Path& device)
{
    if (!device.known)
        return "Device: unknown";
    std::string text = "Device: " + device.device;
    if (device.through_server) {
        text += ", graph at " + hertz(device.rate) + ", stream " + device.format;
        text += ", sink " + (device.sink_format.empty() ? std::string("format unknown") : device.sink_format);
        text += ", volume " + (device.volume < 0.0 ? std::string("unknown") : percent(device.volume));
        text += device.muted ? ", muted" : ", not muted";
        if (device.other_streams < 0)
            text += ", other streams unknown";
        else if (device.other_streams == 0)
            text += ", no other streams";
        else
            text += ", " + std::to_string(device.other_streams)
                + (device.other_streams == 1 ? " other stream" : " other streams");
        return text;
    }
    return text + ", " + device.format + ", " + hertz(device.rate) + ", " + channel_count(device.channels);
}

} // namespace

// Takes codec, rate and channels from the decoder and derives the rest through FFmpeg. A source
// counts as lossy unless the codec's descriptor has the lossless property, so a missing codec or
// descriptor also counts as lossy.
Source_Facts source_facts(const Decoder& decoder)
{
    Source_Facts facts;
    facts.codec = decoder.format_name();
    facts.rate = decoder.sample_rate();
    facts.channels = decoder.channels();
    const AVCodecContext* context = decoder.codec_context();
    const AVCodec* codec = decoder.codec();
    const AVCodecDescriptor* descriptor = codec ? avcodec_descriptor_get(codec->id) : nullptr;
    facts.lossy = !descriptor || !(descriptor->props & AV_CODEC_PROP_LOSSLESS);
    const auto format = context ? context->sample_fmt : AV_SAMPLE_FMT_NONE;
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    // Planar and packed forms are folded together first, so a planar float source counts as
    // floating too.
    facts.floating = packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
    const int container = format == AV_SAMPLE_FMT_NONE ? 0 : av_get_bytes_per_sample(format) * 8;
    const int raw = decoder.bit_depth();
    // The decoder's own bit depth wins when it fits in the sample format: a depth of 24 in a
    // 32-bit format gives 24. A float source, or a depth of 0 or one larger than the format, gives
    // the format's width.
    facts.bits = !facts.floating && raw > 0 && raw <= container ? raw : container;
    return facts;
}

// Passes the same checks as source_reason, and also needs stereo, a known rate equal to the
// stream's rate, and a gain compared to exactly 1.0 with no tolerance.
bool plays_unchanged(const Source_Facts& source, uint32_t stream_rate, double gain)
{
    return source_reason(source).empty() && source.channels == 2 && source.rate > 0
        && static_cast<uint32_t>(source.rate) == stream_rate && gain == 1.0;
}

std::string signal_path_verdict(const Source_Facts& source, const Player_Steps& steps, const Device_Path& device)
{
    // The source is checked first, then the player's first change, then the device, so the verdict
    // names the earliest place where a sample is altered.
    std::string reason = source_reason(source);
    if (reason.empty()) {
        const std::vector<std::string> changes = player_changes(source, steps);
        if (!changes.empty())
            reason = changes.front();
    }
    if (reason.empty())
        reason = device_reason(source.bits, steps, device);
    return reason.empty() ? "Bit-perfect" : "Not bit-perfect: " + reason;
}

std::string describe_signal_path(const Source_Facts& source, const Player_Steps& steps, const Device_Path& device)
{
    return describe_source(source) + "\n" + describe_player(source, steps) + "\n" + describe_device(device) + "\n"
        + signal_path_verdict(source, steps, device);
}
