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

std::string resolved_target(const std::string& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path;
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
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

} // namespace

Replacement_Result replace_file(const std::string& path, const std::string& bytes)
{
    const std::string target = resolved_target(path);
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A folder or a device of that name cannot be opened as the file.
    struct stat existing {};
    const bool existed = stat(target.c_str(), &existing) == 0;
    if (existed && !S_ISREG(existing.st_mode))
        return Replacement_Result::open_failed;
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        return Replacement_Result::open_failed;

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
