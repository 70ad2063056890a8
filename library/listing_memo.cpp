#include "library/listing_memo.h"

const std::vector<Folder_Entry>& Listing_Memo::listing(const std::string& folder)
{
    const auto found = listings.find(folder);
    if (found != listings.end())
        return found->second;
    // Mapped values of an unordered_map keep their address while others
    // are added, so the walk can go on iterating this one.
    return listings.emplace(folder, list_folder(folder)).first->second;
}
