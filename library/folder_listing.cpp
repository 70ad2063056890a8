#include "library/folder_listing.h"

#include "library/text_rules.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace {

struct Dir_Closer {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};
using Dir_Handle = std::unique_ptr<DIR, Dir_Closer>;

bool is_folder(const std::string& path, unsigned char type)
{
    if (type == DT_DIR)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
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
        Folder_Entry listed;
        listed.folder = is_folder(folder + name, entry->d_type);
        listed.hidden = name.front() == '.';
        listed.name = std::move(name);
        keyed.emplace_back(ascii_upper(listed.name), std::move(listed));
    }
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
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
