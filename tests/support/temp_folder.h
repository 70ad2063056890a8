#pragma once
#include <filesystem>
#include <string>

namespace test_support {

// A fresh folder under the system temp folder, removed with everything in it
// when the object goes out of scope.
class Temp_Folder {
public:
    Temp_Folder();
    ~Temp_Folder();
    Temp_Folder(const Temp_Folder&) = delete;
    Temp_Folder& operator=(const Temp_Folder&) = delete;

    const std::filesystem::path& path() const { return root; }
    // Path of a child, as UTF-8 text with "/" separators.
    std::string file(const std::string& relative) const;

private:
    std::filesystem::path root;
};

// Changes the working directory for the lifetime of the object.
class Working_Directory {
public:
    explicit Working_Directory(const std::filesystem::path& folder);
    ~Working_Directory();
    Working_Directory(const Working_Directory&) = delete;
    Working_Directory& operator=(const Working_Directory&) = delete;

private:
    std::filesystem::path previous;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

} // namespace test_support
