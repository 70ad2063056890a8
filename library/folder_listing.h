#pragma once
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// One entry of a folder: a folder or a regular file. Symbolic links are
// followed: a link to a folder is a folder. A name starting with "." is
// hidden, as Linux file managers show it.
struct Folder_Entry {
    std::string name;
    bool folder = false;
    bool hidden = false;
};

// Orders names by their ASCII upper-cased bytes, then by the bytes
// themselves, so a listing never depends on the file system's order.
bool listing_before(const std::string& a, const std::string& b);

// The entries of `folder` (a path ending in "/"), without "." and "..", in
// listing order; named pipes, sockets, devices and dangling links are left
// out. A folder that cannot be listed has no entries.
std::vector<Folder_Entry> list_folder(const std::string& folder);

// Identifies a folder after following links, so that a walk can notice it
// is about to enter a folder it is already inside of.
struct Folder_Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Folder_Identity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};
std::optional<Folder_Identity> folder_identity(const std::string& folder);

// The folders from the walk's start down to the current one. Entering a
// folder that is already on it (through a link) is refused, so a link loop
// costs one extra listing instead of multiplying the walk.
class Walk_Path {
public:
    bool enter(const std::string& folder);
    void leave();

private:
    std::vector<Folder_Identity> folders;
};
