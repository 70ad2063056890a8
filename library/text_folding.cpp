#include "library/text_folding.h"

#include "library/text_folding_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

bool continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The code point starting at `at` and its length in bytes; a length of 0
// when the bytes there are not UTF-8 (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate, or beyond U+10FFFF).
std::size_t decode(std::string_view text, std::size_t at, char32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (!continuation(byte(i)))
            return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

const Folding_Entry* listed_folding(char32_t code)
{
    const Folding_Entry* end = folding_table + folding_table_size;
    const Folding_Entry* found = std::lower_bound(folding_table, end, code,
        [](const Folding_Entry& entry, char32_t wanted) { return entry.code < wanted; });
    return found != end && found->code == code ? found : nullptr;
}

struct Two_Byte_Form {
    const char* text = nullptr; // null: the code point is kept as written
    std::size_t length = 0;
};

// Latin, Greek and Cyrillic letters are two bytes long and make most of the
// folding work, so their forms are looked up directly rather than searched.
const std::array<Two_Byte_Form, 0x800>& two_byte_forms()
{
    static const std::array<Two_Byte_Form, 0x800> forms = [] {
        std::array<Two_Byte_Form, 0x800> made {};
        for (std::size_t i = 0; i < folding_table_size && folding_table[i].code < 0x800; ++i)
            made[folding_table[i].code] = {folding_table[i].folded, std::strlen(folding_table[i].folded)};
        return made;
    }();
    return forms;
}

// Lower-cases ASCII in place; written as a plain loop the compiler vectorises.
void ascii_lower(char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        text[i] = static_cast<char>(static_cast<unsigned>(byte - 'A') < 26u ? byte + ('a' - 'A') : byte);
    }
}

} // namespace

void append_folded_for_search(std::string_view text, std::string& out)
{
    const auto& forms = two_byte_forms();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t ascii_end = at;
        while (ascii_end < text.size() && static_cast<unsigned char>(text[ascii_end]) < 0x80)
            ++ascii_end;
        if (ascii_end > at) {
            const std::size_t old_size = out.size();
            out.append(text, at, ascii_end - at);
            ascii_lower(out.data() + old_size, ascii_end - at);
            at = ascii_end;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = decode(text, at, code);
        if (length == 0) {
            ++at;
            continue;
        }
        if (code < forms.size()) {
            if (forms[code].text)
                out.append(forms[code].text, forms[code].length);
            else
                out.append(text, at, length);
        } else if (const Folding_Entry* entry = listed_folding(code)) {
            out += entry->folded;
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
}

std::string fold_for_search(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    append_folded_for_search(text, out);
    return out;
}
