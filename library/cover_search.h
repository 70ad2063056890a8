#pragma once
#include "library/folder_listing.h"

class Listing_Memo;

#include <map>
#include <string>

// The cover of a folder: the first file named "cover" (any case) with a
// picture extension met by a depth-first walk in listing order, searching
// each subfolder completely where it is listed, down to 6 levels below.
// Returns empty text when there is none.
// Listings go through `memo` when given.
std::string find_cover(const std::string& folder, Listing_Memo* memo = nullptr);
std::string search_cover(const std::string& folder, int depth, Walk_Path& path, Listing_Memo* memo = nullptr);

// A folder's cover depends only on its contents, so one scan searches each
// folder once and reuses the answer for its other files.
class Cover_Cache {
public:
    explicit Cover_Cache(Listing_Memo* listings = nullptr) : memo(listings) {}
    const std::string& cover_of(const std::string& folder);

private:
    Listing_Memo* memo;
    std::map<std::string, std::string> covers;
};
