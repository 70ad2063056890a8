/*
 * Lists a folder's subfolders and regular files in an order that does not depend on the file
 * system, and records a walk's folders by device and inode to refuse link loops. Entries are
 * sorted by upper-cased name, then by raw bytes, the same order as listing_before. Walk_Path works
 * as a stack: a leave undoes the last enter that returned true.
 */
#include "library/folder_listing.h"

#include "library/text_rules.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct Dir_Closer {
    // Runs when the handle leaves scope, so every return from list_folder closes an opened
    // directory.
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};
using Dir_Handle = std::unique_ptr<DIR, Dir_Closer>;

enum class Entry_Kind { folder, file, other };

// What an entry is after following links. Only folders and regular files
// are listed: opening a named pipe would block for ever, and sockets,
// devices and dangling links hold no audio.
Entry_Kind kind_of(const std::string& path, unsigned char type)
{
    if (type == DT_DIR)
        return Entry_Kind::folder;
    if (type == DT_REG)
        return Entry_Kind::file;
    // Only links and entries whose type was not reported need stat, which follows links; any other
    // reported type is left out without a call.
    if (type != DT_LNK && type != DT_UNKNOWN)
        return Entry_Kind::other;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return Entry_Kind::other;
    if (S_ISDIR(status.st_mode))
        return Entry_Kind::folder;
    return S_ISREG(status.st_mode) ? Entry_Kind::file : Entry_Kind::other;
}

} // namespace

bool listing_before(const std::string& a, const std::string& b)
{
    const std::string upper_a = ascii_upper(a);
    const std::string upper_b = ascii_upper(b);
    if (upper_a != upper_b)
        return upper_a < upper_b;
    return a < b;
}

std::vector<Folder_Entry> list_folder(const std::string& folder)
{
    Dir_Handle dir(opendir(folder.c_str()));
    if (!dir)
        return {};
    std::vector<std::pair<std::string, Folder_Entry>> keyed;
    while (const dirent* entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The path is the folder joined directly to the name, so the folder must already end in a
        // slash.
        const Entry_Kind kind = kind_of(folder + name, entry->d_type);
        if (kind == Entry_Kind::other)
            continue;
        Folder_Entry listed;
        listed.folder = kind == Entry_Kind::folder;
        listed.hidden = name.front() == '.';
        listed.name = std::move(name);
        // The upper-cased key is computed once per entry instead of on every comparison.
        keyed.emplace_back(ascii_upper(listed.name), std::move(listed));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        // Names equal up to case fall back to bytes, so "A" always sorts before "a".
        return a.second.name < b.second.name;
    });
    std::vector<Folder_Entry> entries;
    entries.reserve(keyed.size());
    for (auto& item : keyed)
        entries.push_back(std::move(item.second));
    return entries;
}

std::optional<Folder_Identity> folder_identity(const std::string& folder)
{
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    return Folder_Identity{status.st_dev, status.st_ino};
}

bool Walk_Path::enter(const std::string& folder)
{
    const auto identity = folder_identity(folder);
    // A folder that cannot be stat'ed, or is already on the path, is refused and nothing is
    // pushed, so its caller must not call leave for it.
    if (!identity || std::find(folders.begin(), folders.end(), *identity) != folders.end())
        return false;
    folders.push_back(*identity);
    return true;
}

void Walk_Path::leave()
{
    if (!folders.empty())
        folders.pop_back();
}
