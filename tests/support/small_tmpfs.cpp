/*
 * Makes a temporary folder and mounts a size-limited tmpfs on it, which a test can fill or remount
 * read-only. The destructor unmounts it and removes the folder.
 */
#include "small_tmpfs.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace test_support {

Small_Tmpfs::Small_Tmpfs(int kilobytes)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ormelin-tmpfs-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        return;
    mount_point = std::string(name.data()) + "/";
    // For example, 64 gives "size=64k".
    const std::string options = "size=" + std::to_string(kilobytes) + "k";
    is_mounted = mount("tmpfs", name.data(), "tmpfs", 0, options.c_str()) == 0;
}

Small_Tmpfs::~Small_Tmpfs()
{
    if (is_mounted)
        umount2(mount_point.c_str(), MNT_DETACH);
    if (!mount_point.empty())
        rmdir(mount_point.c_str());
}

void Small_Tmpfs::fill()
{
    const std::string filler = mount_point + "filler";
    const int descriptor = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (descriptor < 0)
        return;
    const std::string block(4096, 'x');
    // Loops until write returns 0 or fails, which happens once the size is used up.
    while (write(descriptor, block.data(), block.size()) > 0) {
    }
    // The last partial page, byte by byte.
    while (write(descriptor, "x", 1) > 0) {
    }
    close(descriptor);
}

bool Small_Tmpfs::make_read_only()
{
    return is_mounted
        && mount("tmpfs", mount_point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

} // namespace test_support
