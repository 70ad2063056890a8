/*
 * Tests the library's byte-to-text helpers: UTF-8 validity checking, Windows-1252 conversion, and
 * text_to_utf8, which turns bytes of unknown encoding into UTF-8. Each test runs a table of cases
 * through one function and compares the result. The last table builds its Windows-1251 and UTF-16
 * inputs with two local helpers, so the expected text can be written as readable UTF-8.
 */
#include "library/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct Utf8_Case {
    std::string bytes;
    bool valid;
};

TEST(Text_Encoding, Utf8Validity)
{
    // The inputs sit just inside and just outside each UTF-8 rule. The `s` suffix on "a\0b" keeps
    // the embedded NUL; a plain literal would end the string at it.
    const Utf8_Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"Caf\xC3\xA9", true},
        {"\xE2\x82\xAC \xED\x9F\xBF", true}, // the euro sign, U+D7FF just below the surrogates
        {"\xF0\x9F\x8E\xB5 \xF4\x8F\xBF\xBF", true}, // four bytes, U+10FFFF
        {"a\0b"s, true},
        {"Caf\xE9", false}, // Windows-1252
        {"\xC3", false}, // cut short
        {"\xE2\x82", false},
        {"\xC0\x80", false}, // overlong NUL
        {"\xC1\xBF", false},
        {"\xE0\x80\xAF", false}, // overlong "/"
        {"\xF0\x8F\xBF\xBF", false}, // overlong U+FFFF
        {"\xED\xA0\x80", false}, // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\x80", false}, // a lone continuation byte
        {"\xC3\xA9\xA9", false},
        {"\xFF\xFE", false},
    };
    // PrintToString shows the bytes escaped, so a failing case can be told apart even when it is
    // not printable.
    for (const auto& c : cases)
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Text_Encoding, Windows1252WholeTable)
{
    std::string high;
    // Bytes 0x80 to 0x9F are where Windows-1252 differs from Latin-1. The expected string shows
    // the five bytes it leaves unassigned coming out as U+FFFD.
    for (int byte = 0x80; byte < 0xA0; ++byte)
        high += static_cast<char>(byte);
    EXPECT_EQ(windows_1252_to_utf8(high),
        "€\uFFFD‚ƒ„…†‡ˆ‰Š‹Œ\uFFFDŽ\uFFFD"
        "\uFFFD‘’“”•–—˜™š›œ\uFFFDžŸ");
    // The rest is Latin-1, ASCII unchanged.
    EXPECT_EQ(windows_1252_to_utf8("Bj\xF6rk, Caf\xE9 \xA0\xA9\xBF\xC0\xFF"), "Björk, Café \u00A0©¿Àÿ");
    // The `s` literals make both strings keep the trailing NUL, so this checks that it passes
    // through.
    EXPECT_EQ(windows_1252_to_utf8("\t\"x\"\0"s), "\t\"x\"\0"s);
}

struct Text_Case {
    const char* what;
    std::string bytes;
    std::string text;
};

// UTF-8 text of ASCII and the Russian alphabet as Windows-1251 bytes.
std::string to_windows_1251(const std::string& utf8)
{
    std::string bytes;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            bytes += static_cast<char>(c);
            continue;
        }
        // Every non-ASCII character is assumed to be a two-byte sequence, which holds for
        // Cyrillic. For example, "К" is D0 9A, giving (0x10 << 6) | 0x1A = 0x41A.
        const int code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
        // Ё and ё lie apart from the rest in Windows-1251. А to я map in order onto 0xC0 to 0xFF,
        // so 0x41A becomes 0xCA.
        bytes += static_cast<char>(code == 0x401 ? 0xA8 : code == 0x451 ? 0xB8 : code - 0x410 + 0xC0);
    }
    return bytes;
}

// UTF-16 code units without a byte-order mark.
std::string utf16(const std::u16string& text, bool big_endian)
{
    std::string bytes;
    for (const char16_t unit : text) {
        // No byte-order mark is written, so the test relies on text_to_utf8 recognising UTF-16
        // from the bytes alone.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

// A whole sheet of Cyrillic text gives the detector enough bytes to pick Windows-1251.
const std::string cyrillic_sheet = "PERFORMER \"Кино\"\r\n"
                                   "TITLE \"Группа крови\"\r\n"
                                   "FILE \"Кино - Группа крови.flac\" WAVE\r\n"
                                   "  TRACK 01 AUDIO\r\n"
                                   "    TITLE \"Трек 01\"\r\n"
                                   "    INDEX 01 00:00:00\r\n";

TEST(Text_Encoding, TextOfUnknownEncoding)
{
    // A UTF-8 mark is removed only once. A single invalid byte turns the whole input into
    // Windows-1252. An FF FE or FE FF mark selects UTF-16, where lone surrogates become U+FFFD and
    // a trailing odd byte is dropped.
    const Text_Case cases[] = {
        {"UTF-8 stays", "Bj\xC3\xB6rk \xE2\x80\x9Cq\xE2\x80\x9D", "Björk “q”"},
        {"its byte-order mark goes", "\xEF\xBB\xBFTITLE \xC3\xA9", "TITLE é"},
        {"only the first mark goes", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\uFEFFx"},
        {"Windows-1252", "\x93" "Caf\xE9\x94 \x96 \x80" "5", "“Café” – €5"},
        {"one bad byte makes it all Windows-1252", "\xC3\xA9 \xE9", "Ã© é"},
        {"mark, then Windows-1252", "\xEF\xBB\xBF" "Caf\xE9", "Café"},
        {"UTF-16LE", "\xFF\xFE" "B\0j\0\xF6\0r\0k\0"s, "Björk"},
        {"UTF-16BE", "\xFE\xFF" "\0B\0j\0\xF6\0r\0k"s, "Björk"},
        {"UTF-16 pair", "\xFF\xFE\x3C\xD8\xB5\xDF"s, "\U0001F3B5"},
        {"UTF-16 lone surrogates", "\xFF\xFE\x3C\xD8" "a\0\xB5\xDF"s, "\uFFFDa\uFFFD"},
        {"UTF-16 odd byte dropped", "\xFF\xFE" "a\0b"s, "a"},
        {"UTF-16LE without a mark", utf16(u"TITLE \"\u0422\u0440\u0435\u043A 01\"\r\n", false),
            "TITLE \"Трек 01\"\r\n"},
        {"UTF-16BE without a mark", utf16(u"FILE \"\u00C9t\u00E9.flac\" WAVE", true), "FILE \"Été.flac\" WAVE"},
        {"Windows-1251 found by the detector", to_windows_1251(cyrillic_sheet), cyrillic_sheet},
        // The detector names VISCII: a Latin reading is Windows-1252's.
        {"Windows-1252 that the detector takes for Vietnamese", "PERFORMER \"M\xF8\"\r\n", "PERFORMER \"Mø\"\r\n"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_to_utf8(c.bytes), c.text) << c.what;
}

} // namespace
