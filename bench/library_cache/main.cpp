#include "common/library_generator.h"

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

int main()
{
    const auto exe = fs::read_symlink("/proc/self/exe");
    const std::string root = (exe.parent_path() / "library-cache-data").string() + "/";
    generate_library(root + "library/", std::max(2u, std::thread::hardware_concurrency()), Library_Shape{10, 100, 5, 10});
    return 0;
}
