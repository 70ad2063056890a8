/*
 * Checks what Decoder::open_file reads from a generated file before any decoding: tags, stream
 * facts, the channel layout, and the messages thrown for unusable inputs. Each test writes its
 * files into the fixture's temporary folder through make. One Decoder is reopened across cases, so
 * the tests also show that each open replaces what the previous one set. close_file is checked to
 * clear the contexts and the facts.
 */
#include "decoding/decoder.h"

#include "decoding_fixtures.h"

#include <gtest/gtest.h>

namespace {

using decoding_test::error_of;
using test_support::Audio_Spec;
using test_support::make_audio_file;

class Decoder_Open : public ::testing::Test {
protected:
    test_support::Temp_Folder folder;
    Decoder decoder;

    // Returns the generated file's path inside the temporary folder.
    std::string make(const std::string& name, const Audio_Spec& spec = {})
    {
        return make_audio_file(folder.file(name), spec);
    }
};

TEST_F(Decoder_Open, reads_tags_and_stream_facts_of_a_flac_file)
{
    Audio_Spec spec;
    spec.seconds = 10.0;
    spec.sample_format = "s16";
    spec.tags = {{"ARTIST", "Solo, Guest"}, {"album", "Album"}, {"DATE", "1999-05-01"}, {"disc", "01/02"},
        {"track", "007"}, {"title", "Song"}};
    // Tag keys match regardless of case. The artist keeps only the text before the first comma,
    // the track number loses its leading zeros, the year field is cut down to the year, and the
    // disc stays as written.
    decoder.open_file(make("tagged.flac", spec));
    EXPECT_EQ(decoder.artist_name(), "Solo");
    EXPECT_EQ(decoder.album_title(), "Album");
    EXPECT_EQ(decoder.year(), "1999");
    EXPECT_EQ(decoder.disc(), "01/02");
    EXPECT_EQ(decoder.number(), "7");
    EXPECT_EQ(decoder.title(), "Song");
    EXPECT_EQ(decoder.length(), "0:10");
    // sample_count is per channel: 10 seconds at 44100 Hz gives 441000.
    EXPECT_EQ(decoder.sample_count(), 441000);
    EXPECT_EQ(decoder.sample_rate(), 44100);
    EXPECT_EQ(decoder.bit_depth(), 16);
    EXPECT_EQ(decoder.channels(), 2);
    EXPECT_EQ(decoder.stream_index(), 0);
    EXPECT_EQ(decoder.format_name(), "FLAC");

    // The next file has no tags: nothing of the previous one may remain.
    decoder.open_file(make("untagged.flac"));
    for (const auto* value : {&decoder.artist_name(), &decoder.album_title(), &decoder.year(), &decoder.disc(),
             &decoder.number(), &decoder.title()})
        EXPECT_EQ(*value, "");
}

TEST_F(Decoder_Open, album_artist_wins_in_a_file_whichever_key_comes_first)
{
    // The tag map is written in key order: "Artist" sorts before "album_artist", "ALBUM_ARTIST" before "artist".
    Audio_Spec first;
    // One file for each key order: the album artist must win wherever the plain artist key falls.
    first.tags = {{"Artist", "A feat. B"}, {"album_artist", "C"}};
    decoder.open_file(make("one.flac", first));
    EXPECT_EQ(decoder.artist_name(), "C");
    Audio_Spec second;
    second.tags = {{"ALBUM_ARTIST", "C"}, {"artist", "A feat. B"}};
    decoder.open_file(make("two.flac", second));
    EXPECT_EQ(decoder.artist_name(), "C");
}

TEST_F(Decoder_Open, reads_ogg_and_opus_tags_kept_with_the_stream)
{
    for (const auto& [name, codec] : {std::pair{"vorbis.ogg", "libvorbis"}, std::pair{"opus.opus", "libopus"}}) {
        Audio_Spec spec;
        spec.codec = codec;
        spec.sample_rate = 48000;
        spec.tags = {{"ARTIST", "Ogg Artist"}, {"TITLE", "Ogg Title"}, {"TRACK", "02"}};
        decoder.open_file(make(name, spec));
        EXPECT_EQ(decoder.artist_name(), "Ogg Artist") << name;
        EXPECT_EQ(decoder.title(), "Ogg Title") << name;
        EXPECT_EQ(decoder.number(), "2") << name;
        // These lossy codecs keep their tags with the stream rather than the container, and their
        // bit depth is reported as 0.
        EXPECT_EQ(decoder.bit_depth(), 0) << name;
    }
}

TEST_F(Decoder_Open, length_rounds_half_seconds_up)
{
    const struct {
        double seconds;
        const char* length;
        std::int64_t samples;
    } cases[] = {{59.5, "1:00", 476000}, {59.4, "0:59", 475200}};
    for (const auto& c : cases) {
        Audio_Spec spec;
        spec.seconds = c.seconds;
        spec.sample_rate = 8000;
        spec.channels = 1;
        spec.codec = "pcm_s16le";
        decoder.open_file(make("length.wav", spec));
        EXPECT_EQ(decoder.length(), c.length) << c.seconds;
        EXPECT_EQ(decoder.sample_count(), c.samples) << c.seconds;
    }
}

TEST_F(Decoder_Open, stream_without_layout_gets_the_default_layout)
{
    Audio_Spec spec;
    spec.codec = "pcm_s16le";
    // A 16-bit PCM WAV carries no layout, so the decoder falls back to the default for two
    // channels, the stereo layout.
    decoder.open_file(make("plain.wav", spec));
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    EXPECT_EQ(av_channel_layout_compare(&decoder.channel_layout(), &stereo), 0);
}

TEST_F(Decoder_Open, broken_inputs_fail_with_their_messages)
{
    const auto missing = folder.file("missing.flac");
    const auto empty = folder.file("empty.flac");
    test_support::write_file(empty, "");
    const auto noise = folder.file("noise.mp3");
    std::string bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.push_back(static_cast<char>((i * 7919 + 13) % 251));
    test_support::write_file(noise, bytes);
    // A PNG image behind an MP3 name: it opens, but it holds no audio stream.
    const auto picture = folder.file("picture.mp3");
    decoding_test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16:d=0.04", "-frames:v", "1", "-c:v", "png",
        "-f", "image2", picture});
    std::string piped;
    // Matroska written to stdout rather than a file, so the muxer cannot seek back; the saved copy
    // is expected to fail with an invalid duration.
    ASSERT_EQ(test_support::run_program({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                  "-i", "sine=d=1", "-c:a", "flac", "-f", "matroska", "pipe:1"},
                  &piped),
        0);
    const auto unknown_duration = folder.file("unknown.mka");
    test_support::write_file(unknown_duration, piped);

    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, "Could not open the file \"" + missing + "\"."},
        // FFmpeg falls back to the extension and finds a stream it cannot use.
        {empty, "Could not find a supported audio stream."},
        {noise, "Could not open the file \"" + noise + "\"."},
        {picture, "Could not find a supported audio stream."},
        {unknown_duration, "Invalid duration."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { decoder.open_file(c.path); }), c.message) << c.path;
}

TEST_F(Decoder_Open, close_file_leaves_no_current_file)
{
    decoder.open_file(make("a.flac"));
    decoder.close_file();
    // close_file releases both FFmpeg contexts and clears the format name, length and sample
    // count.
    EXPECT_EQ(decoder.format_context(), nullptr);
    EXPECT_EQ(decoder.codec_context(), nullptr);
    EXPECT_EQ(decoder.format_name(), "");
    EXPECT_EQ(decoder.length(), "");
    EXPECT_EQ(decoder.sample_count(), 0);
}

} // namespace
