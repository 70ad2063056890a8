/*
 * Creates a uniquely named scratch folder that is deleted with its contents, switches the working
 * directory for a scope, and writes or reads whole files as raw bytes.
 */
#include "temp_folder.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace test_support {

Temp_Folder::Temp_Folder()
{
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    // Up to 100 random names are tried. create_directory returns false for a name that exists, so
    // an existing folder is never reused.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("ormelin-test-" + std::to_string(device()));
        if (std::filesystem::create_directory(candidate)) {
            root = candidate;
            return;
        }
    }
    throw std::runtime_error("Could not create a temporary folder.");
}

Temp_Folder::~Temp_Folder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::filesystem::remove_all(root, ignored);
}

std::string Temp_Folder::file(const std::string& relative) const
{
    return (root / relative).generic_string();
}

Working_Directory::Working_Directory(const std::filesystem::path& folder)
    : previous(std::filesystem::current_path())
{
    std::filesystem::current_path(folder);
}

Working_Directory::~Working_Directory()
{
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

void write_file(const std::string& path, const std::string& bytes)
{
    // Missing parent folders are created first, and the file is then replaced.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace test_support
