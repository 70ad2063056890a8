#pragma once
#include <cstdint>
#include <optional>
#include <string>

// What tells that a file is still the one whose tags were read: any write
// changes its size, modification time or change time, and a file replaced
// by another (a rename over it) has another inode. Putting the
// modification time back, as some taggers do, still moves the change time.
struct File_Stamp {
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    std::uint64_t inode = 0;

    bool operator==(const File_Stamp& other) const
    {
        return size == other.size && modified_ns == other.modified_ns && changed_ns == other.changed_ns
            && inode == other.inode;
    }
    bool operator!=(const File_Stamp& other) const { return !(*this == other); }
};

// The stamp of the file at `path` after following links; none when it
// cannot be read.
std::optional<File_Stamp> file_stamp(const std::string& path);

// Nanoseconds since the epoch on the clock file times are taken from.
std::int64_t wall_clock_ns();
