#include "library/search_index.h"

#include "library/text_folding.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <mutex>
#include <string.h> // memmem

namespace {

// Ends every text in the haystack. Queries are split at every byte up to
// the space, so no query word holds it.
constexpr char separator = '\n';

bool separates_words(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// How many tracks a search goes through between two looks at the cancel flag.
constexpr std::uint32_t tracks_between_cancel_checks = 4096;

bool raised(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

bool contains(std::string_view haystack, const std::string& word)
{
    return memmem(haystack.data(), haystack.size(), word.data(), word.size()) != nullptr;
}

// The folded words of a query, longest first, without a word that another
// one holds: a track holding the longer one holds it too.
std::vector<std::string> query_words(const std::string& query)
{
    const std::string folded = fold_for_search(query);
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < folded.size()) {
        if (separates_words(folded[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < folded.size() && !separates_words(folded[end]))
            ++end;
        words.push_back(folded.substr(at, end - at));
        at = end;
    }
    std::stable_sort(words.begin(), words.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::vector<std::string> kept;
    for (std::string& word : words) {
        const bool held = std::any_of(kept.begin(), kept.end(),
            [&](const std::string& longer) { return longer.find(word) != std::string::npos; });
        if (!held)
            kept.push_back(std::move(word));
    }
    return kept;
}

// True when every track holding all of `now` holds all of `before`.
bool narrows(const std::vector<std::string>& now, const std::vector<std::string>& before)
{
    return std::all_of(before.begin(), before.end(), [&](const std::string& old_word) {
        return std::any_of(now.begin(), now.end(),
            [&](const std::string& word) { return word.find(old_word) != std::string::npos; });
    });
}

} // namespace

// The last search that ran to its end, which a search narrowing it can
// start from. Searches on several threads share it.
struct Search_Index::Previous {
    std::mutex mutex;
    std::vector<std::string> words;
    std::shared_ptr<const std::vector<std::uint32_t>> found;
};

Search_Index::Search_Index()
    : track_start{0}
    , previous(std::make_unique<Previous>())
{
}

Search_Index::Search_Index(const Library& library)
    : Search_Index()
{
    track_start.reserve(library.track_count() + 1);
    track_album.reserve(library.track_count());
    track_index.reserve(library.track_count());
    artist_index.reserve(library.artists().size());

    // An artist's and an album's texts are folded once, then copied into
    // each of their tracks.
    std::string artist_texts;
    std::vector<std::uint32_t> artist_text_start{0};
    std::string album_texts;
    std::vector<std::uint32_t> album_text_start{0};
    std::vector<const Track*> tracks;
    tracks.reserve(library.track_count());
    for (const Artist* artist : library.artists()) {
        const auto artist_number = static_cast<std::uint32_t>(artist_index.size());
        artist_index.push_back(artist->index);
        append_folded_for_search(artist->name, artist_texts);
        artist_texts += separator;
        artist_text_start.push_back(static_cast<std::uint32_t>(artist_texts.size()));
        for (const Album* album : artist->albums) {
            const auto album_number = static_cast<std::uint32_t>(album_index.size());
            album_index.push_back(album->index);
            album_artist.push_back(artist_number);
            append_folded_for_search(album->title, album_texts);
            album_texts += separator;
            append_folded_for_search(album->year, album_texts);
            album_texts += separator;
            album_text_start.push_back(static_cast<std::uint32_t>(album_texts.size()));
            // A track's index is its place in its album (order_and_number);
            // reading it from the record would cost a cache miss per track.
            for (std::size_t place = 0; place < album->tracks.size(); ++place) {
                assert(album->tracks[place]->index == static_cast<std::int32_t>(place));
                tracks.push_back(album->tracks[place]);
                track_album.push_back(album_number);
                track_index.push_back(static_cast<std::int32_t>(place));
            }
        }
    }

    const auto text = [](const std::string& texts, const std::vector<std::uint32_t>& start, std::uint32_t i) {
        return std::string_view(texts.data() + start[i], start[i + 1] - start[i]);
    };
    // Track records lie apart in memory, and waiting for each one's title
    // is most of the work: records and titles a few tracks ahead are asked
    // for early.
    constexpr std::size_t record_ahead = 8;
    constexpr std::size_t title_ahead = 4;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        if (t + record_ahead < tracks.size())
            __builtin_prefetch(&tracks[t + record_ahead]->title);
        if (t + title_ahead < tracks.size())
            __builtin_prefetch(tracks[t + title_ahead]->title.data());
        const std::uint32_t album = track_album[t];
        haystacks += text(artist_texts, artist_text_start, album_artist[album]);
        haystacks += text(album_texts, album_text_start, album);
        append_folded_for_search(tracks[t]->title, haystacks);
        haystacks += separator;
        assert(haystacks.size() <= std::numeric_limits<std::uint32_t>::max());
        track_start.push_back(static_cast<std::uint32_t>(haystacks.size()));
    }
    // Grown by doubling: sizing it first would read every record twice.
    haystacks.shrink_to_fit();
}

Search_Index::~Search_Index() = default;
Search_Index::Search_Index(Search_Index&&) noexcept = default;
Search_Index& Search_Index::operator=(Search_Index&&) noexcept = default;

std::size_t Search_Index::memory_bytes() const
{
    const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return haystacks.capacity() + bytes(track_start) + bytes(track_album) + bytes(track_index) + bytes(album_artist)
        + bytes(album_index) + bytes(artist_index);
}

Search_Result Search_Index::search(const std::string& query, const std::atomic<bool>* cancel) const
{
    Search_Result result;
    const Words words = query_words(query);
    if (words.empty()) {
        // The field was cleared: the next query starts afresh.
        const std::lock_guard<std::mutex> lock(previous->mutex);
        previous->words.clear();
        previous->found.reset();
        return result;
    }
    result.filtered = true;

    std::shared_ptr<const std::vector<std::uint32_t>> candidates;
    {
        const std::lock_guard<std::mutex> lock(previous->mutex);
        if (previous->found && narrows(words, previous->words))
            candidates = previous->found;
    }
    auto found = std::make_shared<std::vector<std::uint32_t>>();
    const bool complete = candidates ? scan_among(*candidates, words, cancel, *found)
                                     : scan_all(words, cancel, *found);
    if (!complete) {
        result.cancelled = true;
        return result;
    }
    result = grouped(*found);
    const std::lock_guard<std::mutex> lock(previous->mutex);
    previous->words = words;
    previous->found = std::move(found);
    return result;
}

bool Search_Index::holds_all(std::uint32_t track, const Words& words, std::size_t from_word) const
{
    const std::string_view texts(haystacks.data() + track_start[track], track_start[track + 1] - track_start[track]);
    for (std::size_t i = from_word; i < words.size(); ++i)
        if (!contains(texts, words[i]))
            return false;
    return true;
}

bool Search_Index::scan_all(const Words& words, const std::atomic<bool>* cancel, std::vector<std::uint32_t>& found) const
{
    // The longest word is looked for through the whole buffer at once, which
    // skips the tracks without it far faster than one look per track; the
    // other words are then looked for in the tracks that hold it.
    const std::string& first_word = words.front();
    const char* const base = haystacks.data();
    const auto tracks = static_cast<std::uint32_t>(track_count());
    for (std::uint32_t chunk = 0; chunk < tracks; chunk += tracks_between_cancel_checks) {
        if (raised(cancel))
            return false;
        const std::uint32_t chunk_end = std::min(tracks, chunk + tracks_between_cancel_checks);
        const char* at = base + track_start[chunk];
        const char* const end = base + track_start[chunk_end];
        while (at < end) {
            const void* hit = memmem(at, static_cast<std::size_t>(end - at), first_word.data(), first_word.size());
            if (!hit)
                break;
            const auto offset = static_cast<std::uint32_t>(static_cast<const char*>(hit) - base);
            const auto next = std::upper_bound(track_start.begin() + chunk + 1, track_start.begin() + chunk_end + 1, offset);
            const auto track = static_cast<std::uint32_t>(next - track_start.begin() - 1);
            if (holds_all(track, words, 1))
                found.push_back(track);
            at = base + *next;
        }
    }
    return true;
}

bool Search_Index::scan_among(const std::vector<std::uint32_t>& candidates, const Words& words,
    const std::atomic<bool>* cancel, std::vector<std::uint32_t>& found) const
{
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (i % tracks_between_cancel_checks == 0 && raised(cancel))
            return false;
        if (holds_all(candidates[i], words, 0))
            found.push_back(candidates[i]);
    }
    return true;
}

Search_Result Search_Index::grouped(const std::vector<std::uint32_t>& found) const
{
    Search_Result result;
    result.filtered = true;
    result.tracks.reserve(found.size());
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t last_album = none;
    std::uint32_t last_artist = none;
    for (const std::uint32_t track : found) {
        const std::uint32_t album = track_album[track];
        if (album != last_album) {
            const std::uint32_t artist = album_artist[album];
            if (artist != last_artist) {
                result.artists.push_back({artist_index[artist], static_cast<std::uint32_t>(result.albums.size()), 0});
                last_artist = artist;
            }
            result.albums.push_back({album_index[album], static_cast<std::uint32_t>(result.tracks.size()), 0});
            ++result.artists.back().album_count;
            last_album = album;
        }
        result.tracks.push_back(track_index[track]);
        ++result.albums.back().track_count;
    }
    return result;
}
