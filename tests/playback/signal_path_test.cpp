// The signal path's verdict: bit-perfect only when nothing on the way
// changes a sample, else the first thing that does.
#include "decoding/decoder.h"
#include "playback/signal_path.h"
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Baseline source: 16-bit stereo FLAC at 44100 Hz, which every case below starts from before its
// change.
Source_Facts flac_16_bit()
{
    Source_Facts source;
    source.codec = "FLAC";
    source.rate = 44100;
    source.bits = 16;
    source.channels = 2;
    return source;
}

// Baseline player steps: same rate as the source and marked exact, so the player alters nothing.
Player_Steps unchanged_steps()
{
    Player_Steps steps;
    steps.stream_rate = 44100;
    steps.exact = true;
    return steps;
}

// A hardware card that reports its format, rate and channels directly, with no sound server in
// between.
Device_Path card_at(uint32_t rate)
{
    Device_Path device;
    device.known = true;
    device.device = "hw:0 (USB Audio DAC)";
    device.format = "S32_LE";
    device.rate = rate;
    device.channels = 2;
    return device;
}

Device_Path sink_at(uint32_t rate)
{
    // Starts from the card and then adds the server side: full volume, not muted, no other
    // streams, and a plain ALSA PCM sink at S32LE.
    Device_Path device = card_at(rate);
    device.device = "Built-in Audio Analog Stereo";
    device.format = "S24_32LE";
    device.through_server = true;
    device.volume = 1.0;
    device.muted = false;
    device.other_streams = 0;
    device.sink_format = "S32LE";
    device.sink_factory = "api.alsa.pcm.sink";
    return device;
}

// One row: a name for the trace, a function that alters the baseline trio, and the verdict
// expected afterwards.
struct Verdict_Case {
    const char* name;
    void (*change)(Source_Facts&, Player_Steps&, Device_Path&);
    const char* verdict;
};

TEST(Signal_Path, TheVerdictNamesTheFirstChangeOnTheWay)
{
    const Verdict_Case cases[] = {
        {"bit-perfect on the card", [](Source_Facts&, Player_Steps&, Device_Path&) {}, "Bit-perfect"},
        {"bit-perfect through the server",
            [](Source_Facts&, Player_Steps&, Device_Path& d) { d = sink_at(44100); }, "Bit-perfect"},
        {"resampled",
            [](Source_Facts&, Player_Steps& p, Device_Path& d) {
                // Dithering is set too, yet the expected verdict names only the resampling, since
                // the verdict reports the first change along the path.
                p.exact = false;
                p.stream_rate = 48000;
                p.dithering = "Shibata";
                // The card moves to 48000 Hz as well, so the device itself is not what differs.
                d = card_at(48000);
            },
            "Not bit-perfect: resampled to 48000 Hz"},
        {"normalized",
            [](Source_Facts&, Player_Steps& p, Device_Path&) {
                p.exact = false;
                p.gain = 0.97;
            },
            "Not bit-perfect: normalized"},
        {"mono",
            [](Source_Facts& s, Player_Steps& p, Device_Path&) {
                // A mono source with inexact steps is reported as a mix from 1 channel to 2.
                s.channels = 1;
                p.exact = false;
            },
            "Not bit-perfect: mixed from 1 channel to 2"},
        {"lossy",
            [](Source_Facts& s, Player_Steps& p, Device_Path&) {
                s.codec = "MP3";
                s.lossy = true;
                s.floating = true;
                s.bits = 32;
                // The lossy flag comes before the floating point and 32-bit facts that are also
                // set here.
                p.exact = false;
            },
            "Not bit-perfect: the source is lossy (MP3)"},
        {"32-bit float source",
            [](Source_Facts& s, Player_Steps& p, Device_Path&) {
                s.codec = "PCM_F32LE";
                s.floating = true;
                s.bits = 32;
                p.exact = false;
            },
            "Not bit-perfect: the source is floating point"},
        {"32-bit integer source",
            [](Source_Facts& s, Player_Steps& p, Device_Path&) {
                s.bits = 32;
                p.exact = false;
            },
            "Not bit-perfect: the source has 32-bit samples"},
        {"dither on",
            [](Source_Facts&, Player_Steps& p, Device_Path&) {
                p.exact = false;
                p.dithering = "Shibata";
            },
            "Not bit-perfect: dithered (Shibata)"},
        {"the usual encoding without dither",
            [](Source_Facts&, Player_Steps& p, Device_Path&) { p.exact = false; },
            "Not bit-perfect: scaled to 24 bits (positive samples one step low)"},
        {"the server resamples",
            [](Source_Facts&, Player_Steps&, Device_Path& d) { d = sink_at(48000); },
            "Not bit-perfect: the sound server resamples to 48000 Hz"},
        {"sink volume",
            [](Source_Facts&, Player_Steps&, Device_Path& d) {
                d = sink_at(44100);
                // A sink volume of 0.72 appears as a whole percent, 72 %.
                d.volume = 0.72;
            },
            "Not bit-perfect: volume is 72 %"},
        {"muted",
            [](Source_Facts&, Player_Steps&, Device_Path& d) {
                d = sink_at(44100);
                d.muted = true;
            },
            "Not bit-perfect: the sink is muted"},
        {"another stream",
            [](Source_Facts&, Player_Steps&, Device_Path& d) {
                d = sink_at(44100);
                d.other_streams = 1;
            },
            "Not bit-perfect: other streams are mixed in"},
        {"a device that does not tell",
            [](Source_Facts&, Player_Steps&, Device_Path& d) { d = Device_Path{}; },
            "Not bit-perfect: the device does not say what it receives"},
        {"a 16-bit card",
            [](Source_Facts&, Player_Steps&, Device_Path& d) { d.format = "S16_LE"; },
            "Not bit-perfect: the device takes S16_LE"},
    };
    // Each case starts from a fresh baseline, so no change leaks into the next row.
    for (const Verdict_Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source_Facts source = flac_16_bit();
        Player_Steps steps = unchanged_steps();
        Device_Path device = card_at(44100);
        c.change(source, steps, device);
        EXPECT_EQ(signal_path_verdict(source, steps, device), c.verdict);
        const std::string text = describe_signal_path(source, steps, device);
        // The full description must end with the same verdict as its last line, after the final
        // newline.
        EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.verdict);
    }
}

TEST(Signal_Path, SaysWhatEachStepDid)
{
    Player_Steps steps;
    steps.stream_rate = 48000;
    steps.gain = 0.5;
    steps.dithering = "Shibata";
    Device_Path device = sink_at(48000);
    device.volume = 0.5;
    // The gain is printed with six decimals and the sink volume as a whole percent, 0.5 giving 50
    // %.
    EXPECT_EQ(describe_signal_path(flac_16_bit(), steps, device),
        "Source: FLAC, 44100 Hz, 16-bit, 2 channels\n"
        "Player: resampled from 44100 Hz to 48000 Hz, normalized by a gain of 0.500000, dithered (Shibata)\n"
        "Device: Built-in Audio Analog Stereo, graph at 48000 Hz, stream S24_32LE, sink S32LE, volume 50 %, not muted, "
        "no other streams\n"
        "Not bit-perfect: resampled to 48000 Hz");
    // With exact steps the Player line reads just "unchanged", and a direct card shows format,
    // rate and channels.
    EXPECT_EQ(describe_signal_path(flac_16_bit(), unchanged_steps(), card_at(44100)),
        "Source: FLAC, 44100 Hz, 16-bit, 2 channels\nPlayer: unchanged\n"
        "Device: hw:0 (USB Audio DAC), S32_LE, 44100 Hz, 2 channels\nBit-perfect");
}

// A source bit depth, the sink's format, factory and codec, and the verdict expected with
// unchanged player steps.
struct Sink_Case {
    int source_bits;
    const char* sink_format;
    const char* sink_factory;
    const char* sink_codec;
    const char* verdict;
};

// After the mix the sink converts to its own format before its device,
// and a Bluetooth sink encodes what it gets.
TEST(Signal_Path, TheSinksOwnFormatAndDeviceDecideThroughTheServer)
{
    // A 24-bit source plays bit-perfect into S24LE, S24_32LE, S32LE, F32LE and F32P, but not into
    // S16LE or S20LE; a 16-bit source plays bit-perfect into S16LE.
    const Sink_Case cases[] = {
        {24, "S16LE", "api.alsa.pcm.sink", "", "Not bit-perfect: the device takes 16-bit samples"},
        {24, "S24LE", "api.alsa.pcm.sink", "", "Bit-perfect"},
        {24, "S24_32LE", "api.alsa.pcm.sink", "", "Bit-perfect"},
        {24, "S32LE", "api.alsa.pcm.sink", "", "Bit-perfect"},
        {24, "F32LE", "api.alsa.pcm.sink", "", "Bit-perfect"},
        {24, "F32P", "support.null-audio-sink", "", "Bit-perfect"},
        {24, "S20LE", "api.alsa.pcm.sink", "", "Not bit-perfect: the device takes 20-bit samples"},
        {16, "S16LE", "api.alsa.pcm.sink", "", "Bit-perfect"},
        {16, "U8", "api.alsa.pcm.sink", "", "Not bit-perfect: the device takes 8-bit samples"},
        {24, "ULAW", "api.alsa.pcm.sink", "", "Not bit-perfect: the device takes ULAW"},
        {24, "", "api.alsa.pcm.sink", "", "Not bit-perfect: the sink's format is unknown"},
        {24, "S24LE", "api.bluez5.a2dp.sink", "ldac", "Not bit-perfect: the sink encodes it for Bluetooth (LDAC)"},
        {16, "S16LE", "api.bluez5.sco.sink", "", "Not bit-perfect: the sink encodes it for Bluetooth"},
        {24, "S16LE", "api.bluez5.a2dp.sink", "sbc", "Not bit-perfect: the device takes 16-bit samples"},
        // A filter, a network tunnel: made by a stream, not by a device.
        {24, "F32P", "", "", "Not bit-perfect: the sink is not a plain PCM device"},
        {24, "S32LE", "api.jack.sink", "", "Not bit-perfect: the sink is not a plain PCM device"},
    };
    for (const Sink_Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source_bits) + "-bit source, sink " + c.sink_format + " " + c.sink_factory);
        // Only the source depth and the three sink fields change; the sink stays at 44100 Hz, full
        // volume and unmuted.
        Source_Facts source = flac_16_bit();
        source.bits = c.source_bits;
        Device_Path device = sink_at(44100);
        device.sink_format = c.sink_format;
        device.sink_factory = c.sink_factory;
        device.sink_codec = c.sink_codec;
        EXPECT_EQ(signal_path_verdict(source, unchanged_steps(), device), c.verdict);
    }
}

// A real file to encode: its codec and sample format, its channel count, and whether it should
// play unchanged at its own rate and full gain.
struct Source_Case {
    const char* name;
    std::string codec;
    std::string sample_format;
    int channels;
    bool unchanged;
};

TEST(Signal_Path, OnlyStereoIntegerSourcesOfAtMost24BitsPlayUnchanged)
{
    const Source_Case cases[] = {
        {"16-bit FLAC", "flac", "s16", 2, true},
        {"24-bit FLAC", "flac", "s32", 2, true},
        {"16-bit WAV", "pcm_s16le", "", 2, true},
        {"24-bit WAV", "pcm_s24le", "", 2, true},
        {"32-bit WAV", "pcm_s32le", "", 2, false},
        {"float WAV", "pcm_f32le", "", 2, false},
        {"mono FLAC", "flac", "s16", 1, false},
        {"MP3", "libmp3lame", "", 2, false},
    };
    test_support::Temp_Folder folder;
    for (const Source_Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::Audio_Spec spec;
        spec.codec = c.codec;
        spec.sample_format = c.sample_format;
        spec.channels = c.channels;
        spec.seconds = 0.2;
        // The codec alone picks the extension: FLAC, MP3, and WAV for every PCM codec.
        const std::string extension = c.codec == "flac" ? ".flac" : c.codec == "libmp3lame" ? ".mp3" : ".wav";
        Decoder decoder;
        decoder.open_file(test_support::make_audio_file(folder.file(std::string(c.name) + extension), spec));
        // The facts are read from the decoded file rather than set by hand, so the decoder's
        // reporting is exercised too.
        EXPECT_EQ(plays_unchanged(source_facts(decoder), 44100, 1.0), c.unchanged);
        // Every source, even one that qualifies, fails at 48000 Hz or at a gain of 0.99.
        EXPECT_FALSE(plays_unchanged(source_facts(decoder), 48000, 1.0));
        EXPECT_FALSE(plays_unchanged(source_facts(decoder), 44100, 0.99));
    }
}

} // namespace
