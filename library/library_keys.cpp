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
