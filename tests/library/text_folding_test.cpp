#include "library/text_folding.h"

#include <QString>
#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8(char32_t code)
{
    return QString::fromUcs4(&code, 1).toStdString();
}

struct Folding_Case {
    const char* text;
    const char* folded;
};

const Folding_Case folding_cases[] = {
    {"Björk", "bjork"},
    {"BJÖRK", "bjork"},
    {"Beyoncé", "beyonce"},
    {"AC/DC 1980", "ac/dc 1980"},
    {"Straße", "strasse"},
    {"STRASSE", "strasse"},
    {"\u1E9E", "ss"}, // capital sharp s
    {"Øystein Ænes", "oystein aenes"},
    {"Œuvre", "oeuvre"},
    {"Łódź", "lodz"},
    {"Đorđe", "dorde"},
    {"Þórður", "thordur"},
    {"Ħamrun", "hamrun"},
    {"İstanbul ılık", "istanbul ilik"},
    {"Ĳssel", "ijssel"},
    {"Ǆemal ǅ", "dzemal dz"},
    {"Ångström", "angstrom"},
    {"Nguyễn Đức", "nguyen duc"},
    {"ŞĂRMĂ", "sarma"},
    {"Ύμνος ΣΊΣΥΦΟΣ", "υμνοσ σισυφοσ"}, // accents, final sigma
    {"ᾼ", "αι"},                      // iota subscript by full folding
    {"Ёлка ЙОГА", "елка иога"},
    {"Ґанок Їжак", "ґанок іжак"}, // ґ is a letter of its own
    {"Beyonce\u0301", "beyonce"},     // already decomposed
    {"ﬁn ﬀ", "fin ff"},
    {"Ｂｊｏｒｋ", "bjork"},          // full-width
    {"Ⅻ ①", "xii 1"},
    {"a\u00A0b\u2003c\u3000d", "a b c d"}, // no-break and wide spaces
    {"Be\u00ADyon\u200Bce\uFEFF", "beyonce"}, // soft hyphen, zero-width space, BOM
    {"東京 서울 🎵", "東京 서울 🎵"},  // scripts the folder leaves alone
    {"", ""},
};

TEST(Text_Folding, Table)
{
    for (const auto& c : folding_cases)
        EXPECT_EQ(fold_for_search(c.text), c.folded) << c.text;
}

struct Broken_Case {
    const char* name;
    std::string text;
    const char* folded;
};

TEST(Text_Folding, BytesThatAreNotUtf8AreSkipped)
{
    const Broken_Case cases[] = {
        {"stray continuation", "a\x80" "B\xBF", "ab"},
        {"bad lead bytes", "\xFF\xFE" "x\xF8\xFC", "x"},
        {"cut at the end", "Caf\xC3", "caf"},
        {"cut before ASCII", "\xE2\x82" "A", "a"},
        {"cut four-byte", "\xF0\x9F\x8E" "Z", "z"},
        {"overlong slash", "\xC0\xAF" "/\xE0\x80\xAF", "/"},
        {"surrogate", "\xED\xA0\x80" "x", "x"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80" "y", "y"},
        {"a good letter after a bad one", "\xC3\xC3\x89t\xC3\xA9", "ete"},
        {"nul kept", std::string("a\0b", 3), nullptr},
    };
    for (const auto& c : cases) {
        const std::string expected = c.folded ? c.folded : c.text;
        EXPECT_EQ(fold_for_search(c.text), expected) << c.name;
    }
}

TEST(Text_Folding, AppendsToWhatIsThere)
{
    std::string out = "x|";
    append_folded_for_search("ÉTÉ", out);
    append_folded_for_search("|Öl", out);
    EXPECT_EQ(out, "x|ete|ol");
}

// A query is folded like the texts it is looked for in, so folding twice
// must change nothing, whatever the code point.
TEST(Text_Folding, FoldingIsStableForEveryCodePoint)
{
    for (char32_t code = 1; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        const std::string once = fold_for_search(utf8(code));
        const std::string twice = fold_for_search(once);
        if (once != twice) {
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(code) << " folds to " << once << " then " << twice;
            return;
        }
    }
}

// Upper and lower case of a letter fold alike, and an accented letter folds
// like its base letter, checked against Qt's own Unicode tables for the
// alphabets a library's names mostly use.
TEST(Text_Folding, AgreesWithQtOverLatinGreekAndCyrillic)
{
    int checked = 0;
    for (char32_t code = 0x41; code <= 0x52F; ++code) {
        const QString text = QString::fromUcs4(&code, 1);
        const QChar letter = text.at(0);
        if (!letter.isLetter() || text.size() != 1)
            continue;
        const std::string folded = fold_for_search(utf8(code));
        EXPECT_EQ(fold_for_search(text.toLower().toStdString()), folded) << "U+" << std::hex << unsigned(code);
        EXPECT_EQ(fold_for_search(text.toUpper().toStdString()), folded) << "U+" << std::hex << unsigned(code);
        // Qt's canonical decomposition, marks dropped, folded again.
        QString base;
        for (const QChar c : text.normalized(QString::NormalizationForm_D))
            if (c.category() != QChar::Mark_NonSpacing)
                base += c;
        EXPECT_EQ(fold_for_search(base.toStdString()), folded) << "U+" << std::hex << unsigned(code);
        ++checked;
    }
    EXPECT_GT(checked, 900);
}

} // namespace
