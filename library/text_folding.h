#pragma once
#include <string>
#include <string_view>

// The form in which texts are compared by a library search: case folded by
// Unicode's full folding, decomposed, stripped of accents and other
// combining marks ("Björk" and "BJORK" both give "bjork", "Straße" gives
// "strasse"), with o-slash, ae, oe, l-stroke, d-stroke, eth, thorn and the
// like written as plain letters. Latin, Greek, Cyrillic and the other
// alphabets up to U+07FF, Latin extended additional, Greek extended,
// full-width ASCII and letter-like symbols are folded; other scripts are
// kept as written. Bytes that are not UTF-8 are skipped. Folding a folded
// text changes nothing.
std::string fold_for_search(std::string_view text);

// The same, appended to `out`, so that several texts can be folded into one
// buffer without a string each.
void append_folded_for_search(std::string_view text, std::string& out);
