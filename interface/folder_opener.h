#pragma once
#include <string>

// Shows a folder in the desktop's file manager.
class Folder_Opener {
public:
    virtual ~Folder_Opener() = default;
    virtual void open_folder(const std::string& folder_utf8) = 0;
};

// Opens folders through the desktop's URL handler with a file URL; no
// command line is ever built from the path.
class Desktop_Folder_Opener final : public Folder_Opener {
public:
    void open_folder(const std::string& folder_utf8) override;
};

// The folder of a track: the path up to its last "/", or the whole path.
std::string containing_folder(const std::string& path);
