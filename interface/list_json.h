#pragma once
#include "library/library.h"

#include <string>
#include <vector>

// The compact JSON texts the scene parses: no spaces, non-ASCII written as
// UTF-8, and the literal null for a list without entries. Tag and path
// bytes that are not UTF-8 are repaired first so a list is always produced.

// Replaces every maximal ill-formed subsequence with U+FFFD, the way
// browsers decode, and leaves valid UTF-8 unchanged.
std::string repair_utf8(const std::string& text);

// ["name",...]
std::string artist_list_json(const Library& library);
// [["image","year","title"],...]
std::string album_list_json(const Artist& artist);
// [["disc","number","title","length"],...]
std::string track_list_json(const Album& album);
// [[1,"artist","album","title"],...]
std::string queue_list_json(const std::vector<const Track*>& queue);
