#include "mpris_metadata.h"

#include "library/track.h"

#include <QCryptographicHash>
#include <QDBusObjectPath>
#include <QStringList>
#include <QUrl>

bool Now_Playing::operator==(const Now_Playing& other) const
{
    return key == other.key && title == other.title && artist == other.artist && album == other.album
        && image == other.image && length == other.length;
}

std::optional<Now_Playing> now_playing_of(const Track* track)
{
    if (!track)
        return std::nullopt;
    Now_Playing facts;
    facts.key = track->key;
    facts.title = track->title;
    facts.artist = track->artist ? track->artist->name : std::string();
    facts.album = track->album ? track->album->title : std::string();
    facts.image = track->image;
    facts.length = track->length;
    return facts;
}

QString mpris_track_id(const std::string& key)
{
    // Keys are free text; a hash keeps the path to the characters a path
    // element may hold.
    const QByteArray digest
        = QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("/audio/tessaro/Ormelin3/track/t") + QString::fromLatin1(digest);
}

QString mpris_no_track_id()
{
    return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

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
        if (field > 1'000'000'000)
            return 0;
    }
    if (!digits)
        return 0;
    return (seconds * 60 + field) * 1'000'000;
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
    metadata.insert(QStringLiteral("xesam:artist"), QStringList{QString::fromStdString(track->artist)});
    metadata.insert(QStringLiteral("xesam:album"), QString::fromStdString(track->album));
    if (!track->image.empty())
        metadata.insert(QStringLiteral("mpris:artUrl"),
            QUrl::fromLocalFile(QString::fromStdString(track->image)).toString(QUrl::FullyEncoded));
    const std::int64_t length = length_microseconds(track->length);
    if (length > 0)
        metadata.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(length));
    return metadata;
}

QString mpris_playback_status(bool playing, bool track_loaded)
{
    if (playing)
        return QStringLiteral("Playing");
    return track_loaded ? QStringLiteral("Paused") : QStringLiteral("Stopped");
}

bool queue_has_entries(const QString& queue_list)
{
    const QString text = queue_list.trimmed();
    return !text.isEmpty() && text != QLatin1String("null") && text != QLatin1String("[]");
}
