#include "library/cue_sheet.h"

#include "library/text_encoding.h"
#include "library/text_rules.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace {

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The first word and the rest, both trimmed.
std::pair<std::string_view, std::string_view> split_word(std::string_view text)
{
    text = trimmed(text);
    const auto end = std::find_if(text.begin(), text.end(), is_blank) - text.begin();
    return {text.substr(0, end), trimmed(text.substr(end))};
}

// A value quoted or not. Cue sheets have no escapes, so a quoted value runs
// to the line's last quote: inner quotes stay. An unclosed quote is dropped.
std::string_view unquoted(std::string_view rest)
{
    if (rest.empty() || rest.front() != '"')
        return rest;
    rest.remove_prefix(1);
    const auto close = rest.rfind('"');
    return trimmed(close == std::string_view::npos ? rest : rest.substr(0, close));
}

bool all_digits(std::string_view text, std::size_t max_digits)
{
    return !text.empty() && text.size() <= max_digits
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint64_t digits_value(std::string_view digits)
{
    std::uint64_t value = 0;
    for (const char c : digits)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

// mm:ss:ff, minutes as many as a long image needs (up to seven digits).
std::optional<std::uint64_t> position_frames(std::string_view text)
{
    const auto first = text.find(':');
    const auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto minutes = text.substr(0, first);
    const auto seconds = text.substr(first + 1, second - first - 1);
    const auto frames = text.substr(second + 1);
    if (!all_digits(minutes, 7) || !all_digits(seconds, 2) || !all_digits(frames, 2))
        return std::nullopt;
    if (digits_value(seconds) >= 60 || digits_value(frames) >= cue_frames_per_second)
        return std::nullopt;
    return (digits_value(minutes) * 60 + digits_value(seconds)) * cue_frames_per_second + digits_value(frames);
}

// Control characters mean binary junk, not text.
bool readable(std::string_view line)
{
    return line.size() <= cue_max_line_bytes && std::none_of(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F;
    });
}

void set_field(std::string& field, std::string_view value, bool only_if_empty)
{
    if (!only_if_empty || field.empty())
        field = std::string(value);
}

} // namespace

std::string_view take_cue_line(std::string_view& text) noexcept
{
    const auto end = std::min(text.find_first_of("\r\n"), text.size());
    const auto line = text.substr(0, end);
    const bool crlf = end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n';
    text.remove_prefix(std::min(text.size(), end + (crlf ? 2 : 1)));
    return line;
}

void Cue_Parser::feed(std::string_view line)
{
    if (!readable(line))
        return;
    auto [word, rest] = split_word(line);
    if (word.empty())
        return;
    const std::string keyword = ascii_upper(word);
    if (keyword == "FILE") {
        // A FILE line inside a TRACK before its INDEX 01 moves the track to
        // the new file, as in sheets that append each gap to the file before.
        const bool carry = state == State::track && !track_has_index01;
        if (state == State::track && !carry)
            close_track();
        start_file(rest);
        if (state == State::file && carry) {
            // Its INDEX 00 lies in the file before: the track starts there
            // only if it has no INDEX 01 in this one.
            if (track.index00_frames) {
                carried_index00 = Carried_Index{sheet.files.size() - 2, *track.index00_frames};
                track.index00_frames.reset();
            }
            state = State::track;
        }
    } else if (keyword == "TRACK") {
        if (state == State::header || state == State::ignore_file) {
            state = State::ignore_file;
            return;
        }
        if (state == State::track)
            close_track();
        start_track(rest);
    } else if (state == State::header || state == State::file) {
        feed_header(keyword, rest);
    } else if (state == State::track) {
        feed_track(keyword, rest);
    }
}

void Cue_Parser::feed_header(std::string_view keyword, std::string_view rest)
{
    const bool only_if_empty = state == State::file;
    if (keyword == "TITLE") {
        set_field(sheet.title, unquoted(rest), only_if_empty);
    } else if (keyword == "PERFORMER") {
        set_field(sheet.performer, unquoted(rest), only_if_empty);
    } else if (keyword == "CATALOG") {
        set_field(sheet.catalog, unquoted(rest), only_if_empty);
    } else if (keyword == "REM") {
        const auto [kind_word, value] = split_word(rest);
        const std::string kind = ascii_upper(kind_word);
        if (kind == "DATE")
            set_field(sheet.date, unquoted(value), only_if_empty);
        else if (kind == "GENRE")
            set_field(sheet.genre, unquoted(value), only_if_empty);
        else if (kind == "DISCNUMBER")
            set_field(sheet.disc, unquoted(value), only_if_empty);
    }
}

void Cue_Parser::feed_track(std::string_view keyword, std::string_view rest)
{
    if (keyword == "TITLE") {
        track.title = std::string(unquoted(rest));
    } else if (keyword == "PERFORMER") {
        track.performer = std::string(unquoted(rest));
    } else if (keyword == "ISRC") {
        track.isrc = std::string(unquoted(rest));
    } else if (keyword == "INDEX") {
        const auto [number, position] = split_word(rest);
        const auto frames = position_frames(position);
        if (!all_digits(number, 2) || !frames)
            return;
        const auto index = digits_value(number);
        if (index == 0 && !track.index00_frames) {
            track.index00_frames = frames;
        } else if (index == 1 && !track_has_index01) {
            track.index01_frames = *frames;
            track_has_index01 = true;
        }
    }
}

void Cue_Parser::start_file(std::string_view rest)
{
    std::string_view name, type;
    const auto close = rest.rfind('"');
    if (rest.size() > 1 && rest.front() == '"' && close > 0) {
        name = trimmed(rest.substr(1, close - 1));
        type = trimmed(rest.substr(close + 1));
    } else {
        if (!rest.empty() && rest.front() == '"')
            rest.remove_prefix(1);
        // Unquoted, the type is the last word; a word with a dot is a file
        // name's end, as no type holds a dot.
        const auto blank = rest.find_last_of(" \t");
        const auto last = blank == std::string_view::npos ? rest : rest.substr(blank + 1);
        const bool typed = blank != std::string_view::npos && last.find('.') == std::string_view::npos;
        name = typed ? trimmed(rest.substr(0, blank)) : rest;
        type = typed ? last : std::string_view();
    }
    if (name.empty()) {
        state = State::ignore_file;
        return;
    }
    sheet.files.push_back(Cue_File{std::string(name), ascii_upper(type), {}});
    state = State::file;
}

void Cue_Parser::start_track(std::string_view rest)
{
    const auto [number, type] = split_word(rest);
    if (!all_digits(number, 3)) {
        state = State::ignore_track;
        return;
    }
    track = Cue_Track{};
    track.number = static_cast<int>(digits_value(number));
    // A TRACK line without a type is taken as audio, as hand-written sheets
    // leave it out.
    track.audio = type.empty() || ascii_upper(split_word(type).first) == "AUDIO";
    track_has_index01 = false;
    carried_index00.reset();
    state = State::track;
}

void Cue_Parser::close_track()
{
    state = State::ignore_track;
    if (sheet.files.empty())
        return;
    std::size_t file = sheet.files.size() - 1;
    // Some rippers write only INDEX 00 for a track: it starts there, in the
    // file where that INDEX lies.
    if (!track_has_index01) {
        if (!track.index00_frames && carried_index00) {
            file = carried_index00->file;
            track.index00_frames = carried_index00->frames;
        }
        if (!track.index00_frames)
            return;
        track.index01_frames = *track.index00_frames;
    }
    auto& tracks = sheet.files[file].tracks;
    if (!tracks.empty() && track.index01_frames <= tracks.back().index01_frames)
        return;
    if (track.index00_frames) {
        const bool after_own_start = *track.index00_frames > track.index01_frames;
        const bool before_previous = !tracks.empty() && *track.index00_frames < tracks.back().index01_frames;
        if (after_own_start || before_previous)
            track.index00_frames.reset();
    }
    tracks.push_back(std::move(track));
}

Cue_Sheet Cue_Parser::finish()
{
    if (state == State::track)
        close_track();
    auto& files = sheet.files;
    files.erase(std::remove_if(files.begin(), files.end(), [](const Cue_File& f) { return f.tracks.empty(); }),
        files.end());
    Cue_Sheet result = std::move(sheet);
    *this = Cue_Parser();
    return result;
}

std::optional<Cue_Sheet> parse_cue_sheet(std::string_view bytes)
{
    if (bytes.size() > cue_max_sheet_bytes)
        return std::nullopt;
    std::string text = text_to_utf8(bytes);
    // A CUESHEET tag may keep the terminating NUL of the string it came from.
    // Only decoded text can lose it: in UTF-16 it is half of a letter.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    Cue_Parser parser;
    for (std::string_view rest = text; !rest.empty();)
        parser.feed(take_cue_line(rest));
    Cue_Sheet sheet = parser.finish();
    if (sheet.files.empty())
        return std::nullopt;
    return sheet;
}

std::uint64_t cue_frames_to_samples(std::uint64_t frames, int rate) noexcept
{
    if (rate <= 0)
        return 0;
    const auto samples_per_second = static_cast<std::uint64_t>(rate);
    const std::uint64_t seconds = frames / cue_frames_per_second;
    const std::uint64_t rest = frames % cue_frames_per_second;
    // frames * rate / 75 split as whole seconds plus the rest, so that the
    // product cannot overflow before the division; the rest rounds down.
    if (seconds > std::numeric_limits<std::uint64_t>::max() / samples_per_second - 1)
        return std::numeric_limits<std::uint64_t>::max();
    return seconds * samples_per_second + rest * samples_per_second / cue_frames_per_second;
}

std::vector<Cue_Span> track_spans(const Cue_File& file, std::uint64_t file_samples, int rate)
{
    std::vector<Cue_Span> spans;
    if (rate <= 0)
        return spans;
    // The starts that count, data tracks included as they end the track
    // before them.
    std::vector<std::pair<std::size_t, std::uint64_t>> starts;
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        const std::uint64_t start = cue_frames_to_samples(file.tracks[i].index01_frames, rate);
        if (start >= file_samples)
            break;
        if (starts.empty() || start > starts.back().second)
            starts.emplace_back(i, start);
    }
    // What lies before the file's first INDEX 01 (a hidden track, or the gap
    // that a per-track rip puts at the head of each file) belongs to its
    // first track: nothing else could play it.
    if (!starts.empty())
        starts.front().second = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const auto [track, start] = starts[k];
        if (!file.tracks[track].audio)
            continue;
        const std::uint64_t end = k + 1 < starts.size() ? starts[k + 1].second : file_samples;
        spans.push_back(Cue_Span{track, file.tracks[track].number, start, end});
    }
    return spans;
}

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ascii_upper(a) == ascii_upper(b);
}

// 3 the same name, 2 the same up to case, 1 the same but for the extension,
// 0 another file.
int name_match(std::string_view file_entry, std::string_view audio_name)
{
    const auto slash = file_entry.find_last_of("/\\");
    const auto name = slash == std::string_view::npos ? file_entry : file_entry.substr(slash + 1);
    if (name == audio_name)
        return 3;
    if (same_ignoring_case(name, audio_name))
        return 2;
    const auto stem = name_stem(audio_name);
    return !stem.empty() && same_ignoring_case(name_stem(name), stem) ? 1 : 0;
}

} // namespace

std::optional<Cue_Match> pick_cue_sheet(std::string_view audio_name, const std::vector<Cue_Candidate>& candidates)
{
    std::optional<Cue_Match> best;
    std::tuple<int, bool, bool> best_rank{0, false, false};
    const auto audio_stem = name_stem(audio_name);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (!candidates[c].sheet)
            continue;
        const auto& files = candidates[c].sheet->files;
        int level = 0;
        std::size_t file = 0;
        for (std::size_t f = 0; f < files.size(); ++f) {
            const int match = name_match(files[f].name, audio_name);
            if (match > level) {
                level = match;
                file = f;
            }
        }
        if (level == 0)
            continue;
        const auto cue_stem = name_stem(candidates[c].cue_name);
        const std::tuple<int, bool, bool> rank{
            level, cue_stem == audio_stem, same_ignoring_case(cue_stem, audio_stem)};
        const bool better = !best || rank > best_rank
            || (rank == best_rank && candidates[c].cue_name < candidates[best->candidate].cue_name);
        if (better) {
            best = Cue_Match{c, file};
            best_rank = rank;
        }
    }
    return best;
}

Cue_Track_Facts cue_track_facts(const Cue_Sheet& sheet, const Cue_Track& track)
{
    Cue_Track_Facts facts;
    facts.number = track.number;
    facts.title = track.title;
    facts.performer = track.performer.empty() ? sheet.performer : track.performer;
    facts.album = sheet.title;
    facts.album_artist = sheet.performer;
    facts.year = sheet.date;
    facts.disc = sheet.disc;
    return facts;
}
