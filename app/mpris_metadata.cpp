/*
 * Turns the interface object's copy of the playing track into MPRIS2 metadata, and answers the
 * player's smaller questions (length, seek target, status, whether the queue has entries) from
 * plain values only. mpris_metadata is the main path. It adds each optional key only when its tag
 * text parses, so a malformed number, year or length leaves that key out instead of sending a
 * zero.
 */
#include "mpris_metadata.h"

#include "interface/file_url.h"

#include <QCryptographicHash>
#include <QDBusObjectPath>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <limits>

QString mpris_track_id(const std::string& key)
{
    // Keys are free text; a hash keeps the path to the characters a path
    // element may hold.
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha1).toHex();
    // The SHA-1 hex digest is always 40 characters of 0-9 and a-f, whatever the key's length or
    // bytes, and equal keys always give equal paths.
    return QStringLiteral("/audio/tessaro/Ormelin3/track/t") + QString::fromLatin1(digest);
}

QString mpris_no_track_id()
{
    return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

// Reads colon-separated fields, multiplying what came before by 60 at each colon: "3:25" gives 205
// s, or 205000000; "1:02:03" gives 3723 s. An empty field ("3::25", ":25", "3:"), any other
// character, or a field above a billion gives 0.
std::int64_t length_microseconds(const std::string& length)
{
    std::int64_t seconds = 0;
    std::int64_t field = 0;
    bool digits = false;
    for (const char c : length) {
        if (c >= '0' && c <= '9') {
            field = field * 10 + (c - '0');
            digits = true;
        } else if (c == ':' && digits) {
            seconds = seconds * 60 + field;
            field = 0;
            digits = false;
        } else {
            return 0;
        }
        // Checked after every character, so a single field stops growing long before the
        // multiplication could overflow.
        if (field > 1'000'000'000)
            return 0;
    }
    if (!digits)
        return 0;
    return (seconds * 60 + field) * 1'000'000;
}

QString file_url_of(const std::string& path)
{
    return QString::fromStdString(file_url(path));
}

// Stops at the first non-digit: "3/12" and "03" both give 3, while "/12" and "" give nothing.
std::optional<int> leading_number(const std::string& text)
{
    long long value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        // Tested after each digit, so the long long never holds more than one digit past the int
        // range and cannot overflow itself.
        if (value > std::numeric_limits<int>::max())
            return std::nullopt;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<QString> year_as_date(const std::string& year)
{
    // "1999" becomes "1999-01-01T00:00:00Z"; "99", "1999-05" and " 1999" give nothing.
    if (year.size() != 4 || !std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return QString::fromStdString(year) + QStringLiteral("-01-01T00:00:00Z");
}

QVariantMap mpris_metadata(const std::optional<Now_Playing>& track)
{
    QVariantMap metadata;
    if (!track) {
        metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(mpris_no_track_id())));
        return metadata;
    }
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(mpris_track_id(track->key))));
    metadata.insert(QStringLiteral("xesam:title"), QString::fromStdString(track->title));
    // The artist goes in as a one-element list even when it is empty; title and album likewise go
    // in unconditionally.
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(track->artist)});
    metadata.insert(QStringLiteral("xesam:album"), QString::fromStdString(track->album));
    if (!track->album_artist.empty())
        metadata.insert(QStringLiteral("xesam:albumArtist"), QStringList{QString::fromStdString(track->album_artist)});
    if (const auto number = leading_number(track->number))
        metadata.insert(QStringLiteral("xesam:trackNumber"), *number);
    if (const auto disc = leading_number(track->disc))
        metadata.insert(QStringLiteral("xesam:discNumber"), *disc);
    if (const auto created = year_as_date(track->year))
        metadata.insert(QStringLiteral("xesam:contentCreated"), *created);
    if (!track->path.empty())
        metadata.insert(QStringLiteral("xesam:url"), file_url_of(track->path));
    if (!track->image.empty())
        metadata.insert(QStringLiteral("mpris:artUrl"), file_url_of(track->image));
    const std::int64_t length = length_microseconds(track->length);
    if (length > 0)
        metadata.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(length));
    return metadata;
}

// Example: position 60000000 with offset -90000000 gives -30000000, which is held at 0. Position
// 200000000 plus 10000000 on a 205000000 track gives 210000000, which is past the end, so
// next_track is set and target is the length.
Relative_Seek relative_seek(std::int64_t position, std::int64_t offset, std::int64_t length)
{
    std::int64_t target = 0;
    // A huge offset holds at the end of the range instead of wrapping.
    if (__builtin_add_overflow(position, offset, &target))
        target = offset > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    if (target < 0)
        target = 0;
    // A target exactly at the length stays a seek within the track, not a move to the next one.
    if (target > length)
        return {true, length};
    return {false, target};
}

QString mpris_playback_status(bool playing, bool track_loaded)
{
    if (playing)
        return QStringLiteral("Playing");
    return track_loaded ? QStringLiteral("Paused") : QStringLiteral("Stopped");
}

// Whitespace is trimmed first, so " [] " also counts as empty; any other non-empty text, even text
// that is not valid JSON, counts as having entries.
bool queue_has_entries(const QString& queue_list)
{
    const QString text = queue_list.trimmed();
    return !text.isEmpty() && text != QLatin1String("null") && text != QLatin1String("[]");
}
