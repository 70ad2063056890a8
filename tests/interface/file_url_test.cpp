// File URLs for paths of bytes: what the scene and the desktop are given
// for covers and tracks.
#include "interface/file_url.h"

#include <gtest/gtest.h>

namespace {

TEST(File_Url, every_path_byte_survives_the_round_trip)
{
    const struct {
        std::string path;
        std::string url;
    } cases[] = {
        {"/music/cover.jpg", "file:///music/cover.jpg"},
        {"/a b/#1 50% ?/c.png", "file:///a%20b/%231%2050%25%20%3F/c.png"},
        {"/M\xC3\xBFsic/c.png", "file:///M%C3%BFsic/c.png"},
        // A folder name that is not UTF-8: the lone byte E9.
        {"/Caf\xE9/cover.jpg", "file:///Caf%E9/cover.jpg"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_url(c.path), c.url) << c.path;
        EXPECT_EQ(path_of_file_url(c.url), c.path) << c.url;
    }
}

TEST(File_Url, text_that_is_not_a_file_url_names_nothing)
{
    EXPECT_EQ(path_of_file_url("/music/cover.jpg"), "");
    EXPECT_EQ(path_of_file_url("http://host/x"), "");
    // A "%" that starts no escape is kept as it is.
    EXPECT_EQ(path_of_file_url("file:///a%zz/b%4"), "/a%zz/b%4");
}

} // namespace
