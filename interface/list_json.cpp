/*
 * Turns library records into the compact JSON list texts the scene reads, passing every tag string
 * through repair_utf8 first so that nlohmann::json, whose dump throws on invalid UTF-8 by default,
 * always gets valid text. Whole lists walk a record's children in order. Narrowed lists walk a
 * search's hits instead and write, beside each entry, that record's index in the whole list. Every
 * list, whole or narrowed, goes through written, so an empty one comes out as null.
 */
#include "interface/list_json.h"

#include "interface/file_url.h"

#include <nlohmann/json.hpp>

namespace {

// Appended once for each ill-formed subsequence that repair_utf8 finds, in place of all of that
// subsequence's bytes.
const char replacement[] = "\xEF\xBF\xBD";

bool in_range(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

// Length of the sequence a lead byte starts and the range its second byte
// must fall in; 0 for a byte that cannot start one.
int sequence_length(unsigned char lead, unsigned char& low, unsigned char& high)
{
    // Second bytes default to the continuation range. Only the leads E0, ED, F0 and F4 narrow it,
    // which keeps out overlong forms, encoded surrogates and code points past U+10FFFF, as UTF-8's
    // table of well-formed sequences requires.
    low = 0x80;
    high = 0xBF;
    // C0 and C1 match no range and so get 0, since they could only start overlong two-byte forms.
    if (in_range(lead, 0xC2, 0xDF))
        return 2;
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    if (in_range(lead, 0xE0, 0xEF))
        return 3;
    if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    if (in_range(lead, 0xF0, 0xF4))
        return 4;
    // Continuation bytes 80..BF and the leads F5..FF end up here, so each one becomes a
    // replacement of its own.
    return 0;
}

// Every string field passes through here before it enters a JSON value.
std::string text(const std::string& value)
{
    return repair_utf8(value);
}

std::string written(const nlohmann::json& list)
{
    // The scene reads the literal null as a list with no entries, so an empty [] is never written.
    if (list.empty())
        return "null";
    return list.dump();
}

nlohmann::json artist_entry(const Artist& artist)
{
    return text(artist.name);
}

nlohmann::json album_entry(const Album& album)
{
    return nlohmann::json::array({file_url(album.image), text(album.year), text(album.title)});
}

nlohmann::json track_entry(const Track& track)
{
    return nlohmann::json::array({text(track.disc), text(track.number), text(track.title), text(track.length)});
}

// The entries of `records` at the indices `found` gives, each index read by
// `index_of` from an element of `found`.
template <typename Record, typename Found, typename Index_Of, typename Entry>
Narrowed_List narrowed(const std::vector<Record*>& records, const Found& found, Index_Of index_of, Entry entry)
{
    nlohmann::json entries = nlohmann::json::array();
    nlohmann::json indices = nlohmann::json::array();
    for (const auto& hit : found) {
        const std::int32_t index = index_of(hit);
        // records.at throws std::out_of_range for an index past the end. A negative index, cast to
        // size_t, becomes huge and throws the same way.
        entries.push_back(entry(*records.at(static_cast<std::size_t>(index))));
        // The index is written as the hit gave it, so entries[k] and indices[k] always describe
        // the same record.
        indices.push_back(index);
    }
    return {written(entries), written(indices)};
}

} // namespace

std::string repair_utf8(const std::string& input)
{
    std::string output;
    output.reserve(input.size());
    std::size_t at = 0;
    while (at < input.size()) {
        const auto lead = static_cast<unsigned char>(input[at]);
        // ASCII bytes are copied one at a time and never start a replacement.
        if (lead < 0x80) {
            output += input[at++];
            continue;
        }
        unsigned char low = 0;
        unsigned char high = 0;
        const int length = sequence_length(lead, low, high);
        std::size_t next = at + 1;
        bool complete = length > 0;
        // next only moves past bytes that fit, so when the check fails it points at the breaking
        // byte. For example, E2 82 41 gives one replacement for E2 82, and 41 is then copied as
        // ASCII.
        for (int i = 1; complete && i < length; ++i, ++next) {
            // Running out of input also breaks the sequence: "A" followed by E2 82 at the very end
            // gives "A" and one replacement.
            const bool fits = next < input.size()
                && in_range(static_cast<unsigned char>(input[next]), i == 1 ? low : 0x80, i == 1 ? high : 0xBF);
            if (!fits) {
                complete = false;
                break; // the byte that broke the sequence starts the next one
            }
        }
        if (complete)
            output.append(input, at, next - at);
        else
            output += replacement;
        // Even a lead with length 0 moves at forward by one, because next starts at at + 1, so the
        // loop always ends.
        at = next;
    }
    return output;
}

std::string artist_list_json(const Library& library)
{
    nlohmann::json list = nlohmann::json::array();
    // Artists are written in library.artists() order, the same order that the narrowed artist
    // list's indices count in.
    for (const Artist* artist : library.artists())
        list.push_back(artist_entry(*artist));
    return written(list);
}

std::string album_list_json(const Artist& artist)
{
    nlohmann::json list = nlohmann::json::array();
    for (const Album* album : artist.albums)
        list.push_back(album_entry(*album));
    return written(list);
}

std::string track_list_json(const Album& album)
{
    nlohmann::json list = nlohmann::json::array();
    for (const Track* track : album.tracks)
        list.push_back(track_entry(*track));
    return written(list);
}

std::string queue_list_json(const std::vector<const Track*>& queue)
{
    nlohmann::json list = nlohmann::json::array();
    // Positions count from 1 and follow the queue's order.
    std::int64_t position = 1;
    for (const Track* track : queue) {
        // A track without an artist or album gets an empty string in that place rather than losing
        // it, so every entry stays four wide.
        const std::string artist = track->artist ? track->artist->name : std::string();
        const std::string album = track->album ? track->album->title : std::string();
        list.push_back(nlohmann::json::array({position++, text(artist), text(album), text(track->title)}));
    }
    return written(list);
}

Narrowed_List artist_list_json(const Library& library, const Search_Result& found)
{
    // Each hit's artist field is read as an index into library.artists(), the list that
    // artist_list_json writes in full.
    return narrowed(library.artists(), found.artists, [](const Search_Result::Artist_Hit& hit) { return hit.artist; },
        artist_entry);
}

Narrowed_List album_list_json(const Artist& artist, Search_Result::Slice<Search_Result::Album_Hit> found)
{
    return narrowed(artist.albums, found, [](const Search_Result::Album_Hit& hit) { return hit.album; }, album_entry);
}

Narrowed_List track_list_json(const Album& album, Search_Result::Slice<std::int32_t> found)
{
    // Track hits are already bare indices into album.tracks.
    return narrowed(album.tracks, found, [](std::int32_t track) { return track; }, track_entry);
}
