#include "library/library_keys.h"

#include "library/text_rules.h"

std::string artist_key(const File_Facts& facts)
{
    return ascii_upper(facts.artist_name);
}

std::string album_key(const File_Facts& facts)
{
    return ascii_upper(facts.year + facts.album_title + facts.artist_name);
}

std::string track_key(const File_Facts& facts)
{
    return ascii_upper(facts.disc + facts.number + facts.title + facts.year + facts.album_title + facts.artist_name);
}

std::string sheet_track_key(const File_Facts& facts, const std::string& path)
{
    std::string key = track_key(facts);
    key += '\0';
    key += path;
    key += '\0';
    key += std::to_string(facts.start_sample);
    return key;
}
