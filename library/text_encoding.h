#pragma once
#include <string>
#include <string_view>

// Text found in files written on other systems (cue sheets, playlists),
// brought to UTF-8. Everything works on bytes; no locale is involved.

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view bytes) noexcept;

// Every byte through the Windows-1252 table. The five bytes that table leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) become U+FFFD.
std::string windows_1252_to_utf8(std::string_view bytes);

// UTF-16 without its byte-order mark; an unpaired surrogate becomes U+FFFD
// and an odd last byte is dropped.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);

// The text of a file of unknown encoding: UTF-16 when it starts with a
// UTF-16 byte-order mark, or when at least half of its two-byte units are
// ASCII with their NUL in one byte order's place (as a Windows program writes
// a sheet without a mark); else UTF-8 (its byte-order mark removed) when the
// bytes are valid UTF-8; else the code page that uchardet names, converted
// by iconv, when it reads letters of another script than Latin (Cyrillic,
// Greek, Japanese...); else Windows-1252, which most Windows programs write:
// also when the detector is unsure, names a code page iconv does not know
// or one the bytes do not fit.
std::string text_to_utf8(std::string_view bytes);
