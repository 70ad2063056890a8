#pragma once
#include <string>

// A file URL for a path of bytes: "file://" and the path with every byte
// other than the unreserved ones and "/" percent-encoded. A folder name that
// is not UTF-8 still names the real file, and the URL is plain ASCII.
// The empty path gives the empty text.
std::string file_url(const std::string& path);

// The path of bytes that a URL made by file_url names; the empty text when
// `url` is not a file URL.
std::string path_of_file_url(const std::string& url);
