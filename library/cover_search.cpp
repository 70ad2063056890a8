/*
 * Finds a folder's cover picture by a depth-first walk that returns the first match, and caches
 * the answer per folder. find_cover registers the start folder in a Walk_Path; search_cover enters
 * each subfolder into that path before recursing and leaves it afterwards, skipping any folder the
 * path will not enter. Listings come through listing_of, with the memo when one is given.
 */
#include "library/cover_search.h"

#include "library/listing_memo.h"
#include "library/text_rules.h"

namespace {

// Depth is 0 at the start folder and subfolders are entered only below 6, so files 6 levels down
// are the deepest checked.
constexpr int deepest_cover_level = 6;

bool is_cover_name(const std::string& name)
{
    return ascii_upper(name_stem(name)) == "COVER" && has_listed_extension(name, picture_extensions());
}

} // namespace

std::string find_cover(const std::string& folder, Listing_Memo* memo)
{
    Walk_Path path;
    // A start folder the path will not enter has no cover.
    if (!path.enter(folder))
        return {};
    return search_cover(folder, 0, path, memo);
}

std::string search_cover(const std::string& folder, int depth, Walk_Path& path, Listing_Memo* memo)
{
    std::vector<Folder_Entry> fresh;
    for (const Folder_Entry& entry : listing_of(folder, memo, fresh)) {
        if (entry.hidden)
            continue;
        if (entry.folder) {
            if (depth >= deepest_cover_level)
                continue;
            const std::string child = folder + entry.name + "/";
            if (!path.enter(child))
                continue;
            std::string found = search_cover(child, depth + 1, path, memo);
            path.leave();
            if (!found.empty())
                return found;
        } else if (is_cover_name(entry.name)) {
            // Entries are checked in listing order, so a cover inside a subfolder listed earlier
            // wins over one in this folder.
            return folder + entry.name;
        }
    }
    return {};
}

const std::string& Cover_Cache::cover_of(const std::string& folder)
{
    const auto found = covers.find(folder);
    if (found != covers.end())
        return found->second;
    // A folder without a cover caches empty text as well, so it is searched only once.
    return covers.emplace(folder, find_cover(folder, memo)).first->second;
}
