/*
 * Builds a file's stamp from stat (size, modification and change times, inode) and reads the
 * real-time clock, both as nanoseconds since the epoch.
 */
#include "library/file_stamp.h"

#include <sys/stat.h>
#include <time.h>

namespace {

std::int64_t nanoseconds(const timespec& time)
{
    // Seconds times 10^9 plus the nanosecond field, so 2 s and 500 ns give 2000000500.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
}

} // namespace

std::optional<File_Stamp> file_stamp(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    File_Stamp stamp;
    stamp.size = static_cast<std::int64_t>(status.st_size);
    stamp.modified_ns = nanoseconds(status.st_mtim);
    stamp.changed_ns = nanoseconds(status.st_ctim);
    stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    return stamp;
}

std::int64_t wall_clock_ns()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}
