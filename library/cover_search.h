#pragma once
#include "library/folder_listing.h"

#include <map>
#include <string>

// The cover of a folder: the first file named "cover" (any case) with a
// picture extension met by a depth-first walk in listing order, searching
// each subfolder completely where it is listed, down to 6 levels below.
// Returns empty text when there is none.
std::string find_cover(const std::string& folder);
std::string search_cover(const std::string& folder, int depth, Walk_Path& path);

// A folder's cover depends only on its contents, so one scan searches each
// folder once and reuses the answer for its other files.
class Cover_Cache {
public:
    const std::string& cover_of(const std::string& folder);

private:
    std::map<std::string, std::string> covers;
};
