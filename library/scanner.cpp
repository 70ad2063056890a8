/*
 * Walks a folder tree depth first and hands each audio file to a callback in listing order. Scan
 * carries the walk's settings and a Walk_Path, which scan_folder enters before descending into a
 * child folder and leaves after; a folder it refuses is not walked.
 */
#include "library/scanner.h"

#include "library/folder_listing.h"
#include "library/listing_memo.h"
#include "library/text_rules.h"

namespace {

// The root is level 0, so folders at level 11 are listed for files but their subfolders are not
// entered.
constexpr int deepest_scan_level = 11;

struct Scan {
    const std::string& ignore_name;
    const Per_File_Operation& per_file;
    const Load_Cancel* cancel;
    Listing_Memo* memo;
    Walk_Path path;

    void scan_folder(const std::string& folder, int depth);
    void hand_on(const std::string& folder, const std::string& name) const;
};

void Scan::scan_folder(const std::string& folder, int depth)
{
    std::vector<Folder_Entry> fresh;
    // fresh holds the listing when there is no memo, and it is declared before the loop so it
    // lives as long as the loop reads it.
    for (const Folder_Entry& entry : listing_of(folder, memo, fresh)) {
        // Checked per entry, so each level of a deep walk returns at its next entry once cancel is
        // raised.
        if (load_cancelled(cancel))
            return;
        if (!ignore_name.empty() && entry.name == ignore_name)
            continue;
        if (entry.hidden)
            continue;
        if (entry.folder) {
            if (depth >= deepest_scan_level)
                continue;
            const std::string child = folder + entry.name + "/";
            // leave runs only after a successful enter, which keeps the two paired.
            if (!path.enter(child))
                continue;
            scan_folder(child, depth + 1);
            path.leave();
        } else if (has_listed_extension(entry.name, audio_extensions())) {
            hand_on(folder, entry.name);
        }
    }
}

void Scan::hand_on(const std::string& folder, const std::string& name) const
{
    // Catching everything keeps one file's failure from ending the walk.
    try {
        per_file(folder, folder + name);
    } catch (...) {
        // A file that cannot be added is left out without a message.
    }
}

} // namespace

void scan_library(const std::string& root, const std::string& ignore_name, const Per_File_Operation& per_file,
    const Load_Cancel* cancel, Listing_Memo* memo)
{
    if (root.empty())
        return;
    // "/music" becomes "/music/", so child paths are built by plain joining.
    const std::string folder = root.back() == '/' ? root : root + "/";
    Scan scan{ignore_name, per_file, cancel, memo, {}};
    if (!scan.path.enter(folder))
        return;
    scan.scan_folder(folder, 0);
}
