/*
 * Builds the fixed sequence of labelled lines that describes a prepared track. It reads the
 * decoder's codec context, counts, rates and normalization state, and adds the playback settings
 * passed in. Gains are printed with six decimals through std::to_chars, so the output does not
 * depend on the locale.
 */
#include "decoding/track_information.h"

#include "decoding/decoder.h"

#include <charconv>
#include <cmath>
#include <string>

std::string fixed_six_decimals(double value)
{
    // Non-finite values never reach to_chars. As an example, 1.5 gives "1.500000".
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    // The largest double has 309 integer digits, so with a sign, a point and six decimals it needs
    // 317 characters, which fits in 400.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

std::string track_information(const Decoder& decoder, bool exclusive, const std::string& dithering_mode)
{
    const AVCodecContext* context = decoder.codec_context();
    // With no codec context the format is AV_SAMPLE_FMT_NONE. Its name may be null, which the
    // Sample Format line replaces with "".
    const AVSampleFormat format = context ? context->sample_fmt : AV_SAMPLE_FMT_NONE;
    const char* format_name = av_get_sample_fmt_name(format);

    std::string text = "Codec: " + decoder.format_name();
    text += "\nStream Index: " + std::to_string(decoder.stream_index());
    text += std::string("\nPlanar: ") + (av_sample_fmt_is_planar(format) ? "Yes" : "No");
    text += "\nChannels: " + std::to_string(decoder.channels());
    text += "\nSamples: " + std::to_string(decoder.sample_count());
    text += "\nSample Rate: " + std::to_string(decoder.sample_rate()) + " Hz";
    text += std::string("\nSample Format: ") + (format_name ? format_name : "");
    text += "\nBit Depth: " + std::to_string(decoder.bit_depth());
    text += std::string("\nPlayback Mode: ") + (exclusive ? "Exclusive" : "Shared");
    text += "\nNormalization: "
        + (decoder.normalization_applied() ? fixed_six_decimals(decoder.normalization_gain()) + "x" : "Not Applied");
    // Any channel count other than two, mono included, is reported as "On".
    text += std::string("\nStereo Downmix: ") + (decoder.channels() != 2 ? "On" : "Not Applied");
    text += "\nResampling: "
        + (decoder.resampling_active() ? std::to_string(decoder.output_rate()) + " Hz" : std::string("Off"));
    text += "\nDithering Mode: " + dithering_mode;
    text += "\nInternal Bit Depth: 64";
    return text;
}
