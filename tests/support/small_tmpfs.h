#pragma once
#include <string>

namespace test_support {

// A tmpfs of `kilobytes` mounted on a fresh folder for the lifetime of the
// object, to meet a full or read-only file system. Mounting needs the
// rights to do so; without them mounted() is false and the test skips.
class Small_Tmpfs {
public:
    explicit Small_Tmpfs(int kilobytes);
    ~Small_Tmpfs();
    Small_Tmpfs(const Small_Tmpfs&) = delete;
    Small_Tmpfs& operator=(const Small_Tmpfs&) = delete;

    bool mounted() const { return is_mounted; }
    // The mount point, ending in "/".
    const std::string& folder() const { return mount_point; }
    // Takes every free byte, so the next write fails with a full disk.
    void fill();
    // Makes the whole file system read-only; false when that fails.
    bool make_read_only();

private:
    std::string mount_point;
    bool is_mounted = false;
};

} // namespace test_support
