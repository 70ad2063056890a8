#pragma once
#include "library/library.h"
#include "library/search_index.h"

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

// A list narrowed by a search: its entries, written as above, and beside
// them each entry's index in the whole list ([3,7,...]), which the scene
// hands back in its commands so that they name the same record as without a
// search. Both are null when nothing matched.
struct Narrowed_List {
    std::string entries;
    std::string indices;
};
Narrowed_List artist_list_json(const Library& library, const Search_Result& found);
Narrowed_List album_list_json(const Artist& artist, Search_Result::Slice<Search_Result::Album_Hit> found);
Narrowed_List track_list_json(const Album& album, Search_Result::Slice<std::int32_t> found);
