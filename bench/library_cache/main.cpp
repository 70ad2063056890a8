#include "common/flac_library.h"

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

int main()
{
    const auto exe = fs::read_symlink("/proc/self/exe");
    const std::string root = (exe.parent_path() / "library-cache-data").string() + "/";
    generate_flac_library(root + "library/", Library_Shape{10, 100, 5, 10});
    return 0;
}
