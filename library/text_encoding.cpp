#include "library/text_encoding.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <memory>
#include <optional>
#include <type_traits>
#include <uchardet.h>
#include <utility>

namespace {

constexpr char32_t replacement_character = 0xFFFD;

void append_utf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Windows-1252 0x80-0x9F; the rest of the table is Latin-1.
constexpr char16_t windows_1252_high[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, //
    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

bool starts_with(std::string_view bytes, std::string_view prefix)
{
    return bytes.substr(0, prefix.size()) == prefix;
}

enum class Byte_Order { none, little_endian, big_endian };

// Sheets are mostly ASCII keywords and numbers, so UTF-16 without a mark
// shows as a NUL in every other byte; no text of a single-byte or UTF-8 code
// page holds that many NULs.
Byte_Order unmarked_utf16_order(std::string_view bytes) noexcept
{
    const auto ascii = [](char c) { return c != '\0' && static_cast<unsigned char>(c) < 0x80; };
    const std::size_t units = bytes.size() / 2;
    std::size_t little = 0, big = 0;
    for (std::size_t u = 0; u < units; ++u) {
        const char first = bytes[2 * u], second = bytes[2 * u + 1];
        little += ascii(first) && second == '\0';
        big += first == '\0' && ascii(second);
    }
    if (little > big && little * 2 >= units)
        return Byte_Order::little_endian;
    if (big > little && big * 2 >= units)
        return Byte_Order::big_endian;
    return Byte_Order::none;
}

struct Detector_Deleter {
    void operator()(uchardet_t detector) const noexcept { uchardet_delete(detector); }
};

// The code page uchardet names, empty when it is unsure.
std::string detected_code_page(std::string_view bytes)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, Detector_Deleter> detector(uchardet_new());
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? name : "";
}

struct Converter_Closer {
    void operator()(iconv_t converter) const noexcept { iconv_close(converter); }
};

// The bytes through iconv, none when it does not know the code page or a
// byte is not in it.
std::optional<std::string> code_page_to_utf8(std::string_view bytes, const std::string& code_page)
{
    const iconv_t opened = iconv_open("UTF-8", code_page.c_str());
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const std::unique_ptr<std::remove_pointer_t<iconv_t>, Converter_Closer> converter(opened);
    std::string out(bytes.size() * 2 + 16, '\0');
    std::size_t used = 0;
    // iconv takes a pointer to non-const input, which it never writes.
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    for (bool flushed = false; !flushed;) {
        char* out_at = out.data() + used;
        std::size_t out_left = out.size() - used;
        // The last call, without input, ends a stateful code page's shift.
        const bool flushing = in_left == 0;
        const std::size_t result = flushing ? iconv(converter.get(), nullptr, nullptr, &out_at, &out_left)
                                            : iconv(converter.get(), &in, &in_left, &out_at, &out_left);
        used = out.size() - out_left;
        if (result == static_cast<std::size_t>(-1)) {
            if (errno != E2BIG)
                return std::nullopt;
            out.resize(out.size() * 2);
            continue;
        }
        flushed = flushing;
    }
    out.resize(used);
    return out;
}

// Whether valid UTF-8 text holds a letter of another script than Latin:
// Greek to Mongolian, the scripts of East Asia, half-width kana.
bool holds_another_script(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if ((code >= 0x370 && code <= 0x1CFF) || (code >= 0x2E80 && code <= 0xD7FF)
            || (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFF61 && code <= 0xFFDC))
            return true;
        i += length;
    }
    return false;
}

} // namespace

bool is_valid_utf8(std::string_view bytes) noexcept
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The first continuation byte's range rules out overlong forms,
        // surrogates and code points past U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

std::string windows_1252_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte < 0xA0)
            append_utf8(out, windows_1252_high[byte - 0x80]);
        else
            append_utf8(out, byte);
    }
    return out;
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian)
{
    std::string out;
    out.reserve(bytes.size());
    const auto unit_at = [&](std::size_t i) -> char16_t {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    };
    const std::size_t units = bytes.size() / 2;
    for (std::size_t u = 0; u < units; ++u) {
        const char16_t unit = unit_at(2 * u);
        if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
            const char16_t next = unit_at(2 * (u + 1));
            if (next >= 0xDC00 && next <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00));
                ++u;
                continue;
            }
        }
        const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
        append_utf8(out, surrogate ? replacement_character : char32_t(unit));
    }
    return out;
}

std::string text_to_utf8(std::string_view bytes)
{
    if (starts_with(bytes, "\xFF\xFE"))
        return utf16_to_utf8(bytes.substr(2), false);
    if (starts_with(bytes, "\xFE\xFF"))
        return utf16_to_utf8(bytes.substr(2), true);
    if (const Byte_Order order = unmarked_utf16_order(bytes); order != Byte_Order::none)
        return utf16_to_utf8(bytes, order == Byte_Order::big_endian);
    if (starts_with(bytes, "\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    // Before asking the detector: it can take a short UTF-8 text for
    // something else.
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    // The detector tells scripts apart well, even from a few words, but not
    // the code pages of Latin letters: from a sheet's few accented letters
    // it takes French or Icelandic in Windows-1252 for Windows-1250 or
    // ISO-8859-2, and "M\xF8" for Vietnamese. A Latin reading is left to
    // Windows-1252.
    const std::string code_page = detected_code_page(bytes);
    if (!code_page.empty()) {
        std::optional<std::string> text = code_page_to_utf8(bytes, code_page);
        if (text && holds_another_script(*text))
            return std::move(*text);
    }
    return windows_1252_to_utf8(bytes);
}
