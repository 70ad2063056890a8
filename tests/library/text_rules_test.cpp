/*
 * Checks the library's name rules: has_listed_extension matches the text after the last dot
 * against audio_extensions() regardless of letter case, ascii_upper changes only the bytes a–z,
 * and name_stem and name_extension split a name at its last dot.
 */
#include "library/text_rules.h"

#include <gtest/gtest.h>

namespace {

struct Extension_Case {
    const char* name;
    bool audio;
};

// Only the part after the last dot counts, so "a.b.wav" passes and "song.mp3.txt" fails; a
// trailing space or newline is kept as part of the extension and stops the match.
const Extension_Case extension_cases[] = {
    {"Song.MP3", true},
    {"song.mp3", true},
    {"song.M4b", true},
    {"flac", true}, // no ".": the whole name is the extension
    {"x.Opus", true},
    {"a.b.wav", true},
    {"song.mp3.txt", false},
    {"song.mp2", false},
    {"song.", false},
    {"cover.jpg", false},
    {"mp3", true},
    {".mp3", true}, // hidden files are skipped by the walk, not here
    {"song.mp3 ", false},
    {"song.FLAC\n", false},
    {"", false},
};

TEST(Text_Rules, AudioExtensionTable)
{
    for (const auto& c : extension_cases)
        EXPECT_EQ(has_listed_extension(c.name, audio_extensions()), c.audio) << c.name;
}

TEST(Text_Rules, EveryAudioExtensionInAnyCase)
{
    for (const std::string& extension : audio_extensions()) {
        EXPECT_TRUE(has_listed_extension("a." + extension, audio_extensions()));
        std::string lower = extension;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        EXPECT_TRUE(has_listed_extension("a." + lower, audio_extensions())) << lower;
    }
    // Pins the table at 18 entries, so adding or removing an extension means changing this count
    // as well.
    EXPECT_EQ(audio_extensions().size(), 18u);
}

TEST(Text_Rules, AsciiUpperLeavesOtherBytes)
{
    EXPECT_EQ(ascii_upper("abc-xyz AC/dc"), "ABC-XYZ AC/DC");
    EXPECT_EQ(ascii_upper("\xc3\xa9t\xc3\xa9"), "\xc3\xa9T\xc3\xa9"); // é stays é
    // An embedded zero byte in a three-byte string shows the conversion goes by the string's size
    // and does not stop at the zero.
    EXPECT_EQ(ascii_upper(std::string("a\0b", 3)), std::string("A\0B", 3));
}

TEST(Text_Rules, StemAndExtension)
{
    EXPECT_EQ(name_stem("cover.jpg.txt"), "cover.jpg");
    EXPECT_EQ(name_extension("cover.jpg.txt"), "txt");
    EXPECT_EQ(name_stem("cover"), "cover");
    // With no dot the whole name is both stem and extension, which is why "flac" and "mp3" count
    // as audio in the table.
    EXPECT_EQ(name_extension("cover"), "cover");
    // A trailing dot leaves an empty extension, so "song." matches nothing.
    EXPECT_EQ(name_extension("cover."), "");
}

} // namespace
