#pragma once
#include "library/folder_listing.h"

#include <string>
#include <unordered_map>
#include <vector>

// The folder listings one load has made. The cover search walks the very
// folders the library walk has just listed; with this it lists none twice.
// Listings stay as they were first made for the rest of the load.
class Listing_Memo {
public:
    // The entries of `folder` (a path ending in "/"), listed on first ask.
    // The reference stays valid as long as the memo.
    const std::vector<Folder_Entry>& listing(const std::string& folder);

private:
    std::unordered_map<std::string, std::vector<Folder_Entry>> listings;
};

// Lists through `memo` when there is one, else lists afresh.
inline const std::vector<Folder_Entry>& listing_of(
    const std::string& folder, Listing_Memo* memo, std::vector<Folder_Entry>& fresh)
{
    if (memo)
        return memo->listing(folder);
    fresh = list_folder(folder);
    return fresh;
}
