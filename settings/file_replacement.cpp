#include "settings/file_replacement.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The permissions a newly created file would get: 0666 less the umask,
// read without changing the process-wide umask.
mode_t new_file_mode()
{
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "Umask:") {
            unsigned mask = 0;
            if (status >> std::oct >> mask)
                return static_cast<mode_t>(0666 & ~mask);
            break;
        }
    }
    return 0644;
}

// The file `path` names once every symbolic link is followed. A link to a
// missing file names that file, so the write creates it where the link
// points and the link stays a link. Empty for a loop of links.
std::string link_target(const std::string& path)
{
    constexpr int most_links = 40;
    std::string current = path;
    for (int followed = 0; followed <= most_links; ++followed) {
        struct stat status {};
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        std::vector<char> buffer(PATH_MAX + 1);
        const ssize_t length = readlink(current.c_str(), buffer.data(), buffer.size() - 1);
        if (length <= 0)
            return current;
        std::string next(buffer.data(), static_cast<std::size_t>(length));
        // A relative link is read from the link's own folder.
        const auto slash = current.find_last_of('/');
        if (next.front() != '/' && slash != std::string::npos)
            next = current.substr(0, slash + 1) + next;
        current = next;
    }
    return {};
}

bool write_all(int descriptor, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The file's rights keep this process from writing it (a read-only file
// system is no refusal of the file: that failure comes with the write).
bool refused_to_us(const std::string& target)
{
    return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// Where no temporary file can be made beside the file (a read-only folder
// holding a writable file), the file is rewritten where it is. A failure
// part way can leave it damaged, so every step is checked and reported.
Replacement_Result write_in_place(const std::string& target, const std::string& bytes)
{
    const int descriptor = open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return Replacement_Result::open_failed;
    bool good = write_all(descriptor, bytes) && ftruncate(descriptor, static_cast<off_t>(bytes.size())) == 0
        && fsync(descriptor) == 0;
    good = close(descriptor) == 0 && good;
    return good ? Replacement_Result::written : Replacement_Result::write_failed;
}

} // namespace

Replacement_Result replace_file(const std::string& path, const std::string& bytes)
{
    const std::string target = link_target(path);
    if (target.empty())
        return Replacement_Result::open_failed;
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A folder or a device of that name cannot be opened as the file.
    struct stat existing {};
    const bool existed = stat(target.c_str(), &existing) == 0;
    if (existed && !S_ISREG(existing.st_mode))
        return Replacement_Result::open_failed;
    // A file made read-only is one its owner wants left alone; the replace
    // would go round that through the folder's rights.
    if (existed && ((existing.st_mode & 0222) == 0 || refused_to_us(target)))
        return Replacement_Result::write_failed;
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return existed ? write_in_place(target, bytes) : Replacement_Result::open_failed;

    const mode_t mode = existed ? (existing.st_mode & 07777) : new_file_mode();
    // Flushed to disk before the rename, so a crash leaves the old file or
    // the whole new one; some file systems report a full disk only here.
    bool good = fchmod(descriptor, mode) == 0 && write_all(descriptor, bytes) && fsync(descriptor) == 0;
    good = close(descriptor) == 0 && good;
    good = good && rename(temporary.data(), target.c_str()) == 0;
    if (!good) {
        unlink(temporary.data());
        return Replacement_Result::write_failed;
    }
    return Replacement_Result::written;
}
