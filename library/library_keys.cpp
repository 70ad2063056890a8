/*
 * Builds the lookup keys of artists, albums and tracks by joining a file's tag values and
 * upper-casing them with ascii_upper; whole files fall back to their name when untitled, and sheet
 * tracks extend the plain track key.
 */
#include "library/library_keys.h"

#include "library/text_rules.h"

std::string artist_key(const File_Facts& facts)
{
    return ascii_upper(facts.artist_name);
}

std::string album_key(const File_Facts& facts)
{
    // Year, album and artist, in that order: year "1999", album "Abc", artist "Xy" give
    // "1999ABCXY".
    return ascii_upper(facts.year + facts.album_title + facts.artist_name);
}

namespace {

std::string track_key_titled(const File_Facts& facts, const std::string& title)
{
    return ascii_upper(facts.disc + facts.number + title + facts.year + facts.album_title + facts.artist_name);
}

} // namespace

std::string track_key(const File_Facts& facts)
{
    return track_key_titled(facts, facts.title);
}

std::string listed_title(const File_Facts& facts, const std::string& path)
{
    if (!facts.title.empty())
        return facts.title;
    // A path without "/" is taken whole as the file name.
    const auto slash = path.rfind('/');
    return std::string(name_stem(slash == std::string::npos ? std::string_view(path)
                                                            : std::string_view(path).substr(slash + 1)));
}

std::string file_track_key(const File_Facts& facts, const std::string& path)
{
    return track_key_titled(facts, listed_title(facts, path));
}

std::string sheet_track_key(const File_Facts& facts, const std::string& path)
{
    std::string key = track_key(facts);
    // The NUL is kept as a byte of the std::string and counts in its length.
    key += '\0';
    key += path;
    key += '\0';
    // A track starting at sample 44100 ends its key with the digits "44100".
    key += std::to_string(facts.start_sample);
    return key;
}
