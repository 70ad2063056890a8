/*
 * Puts the player on the session bus by routing bus calls through the interface object and keeping
 * the desktop told of changes. The constructor creates both adaptors and hooks the interface
 * object's change signals and its now-playing and seek listeners to announce_changes and
 * announce_seek. Until publish succeeds, announcements still update the remembered facts but send
 * nothing. announce_changes compares freshly computed Player_Facts with the last announced set and
 * sends a single PropertiesChanged holding only the differences. Positions are in microseconds and
 * reach the interface object as a fraction of the track's length.
 */
#include "mpris_service.h"

#include "interface/qml_interface.h"
#include "mpris_adaptors.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <algorithm>
#include <cmath>

Mpris_Service::Mpris_Service(QML_Interface& interface_ref, Mpris_Window_Actions actions)
    : interface_object(interface_ref)
    , window(std::move(actions))
{
    // The root adaptor is not kept: as a child of this object it is deleted with it. The player
    // adaptor is kept so that Seeked can be emitted through it.
    new Mpris_Root_Adaptor(*this);
    player_adaptor = new Mpris_Player_Adaptor(*this);
    // Starting from the facts as they are now, the first announce_changes reports only what
    // changed after construction.
    announced = current_facts();
    // Everything the player properties are made of changes through one of
    // these signals, always on this thread.
    for (auto signal : {&QML_Interface::playing_changed, &QML_Interface::queue_list_changed,
             &QML_Interface::queue_index_changed, &QML_Interface::playing_track_text_changed,
             &QML_Interface::playing_track_image_changed})
        connect(&interface_object, signal, this, &Mpris_Service::announce_changes);
    interface_object.set_now_playing_listener([this] { announce_changes(); });
    interface_object.set_seek_listener([this](float fraction) { announce_seek(fraction); });
}

// The listeners are cleared first so the interface object cannot call into this object once it is
// gone. Only a published service has a bus to unregister from.
Mpris_Service::~Mpris_Service()
{
    interface_object.set_now_playing_listener({});
    interface_object.set_seek_listener({});
    if (!bus)
        return;
    bus->unregisterObject(object_path());
    if (!registered_name.isEmpty())
        bus->unregisterService(registered_name);
}

QString Mpris_Service::bus_name()
{
    return QStringLiteral("org.mpris.MediaPlayer2.ormelin3");
}

QString Mpris_Service::object_path()
{
    return QStringLiteral("/org/mpris/MediaPlayer2");
}

bool Mpris_Service::publish(QDBusConnection connection)
{
    // The object is registered before any name is taken. If neither name can be had, the object is
    // unregistered again, so a failed publish leaves nothing behind.
    if (!connection.isConnected() || !connection.registerObject(object_path(), this, QDBusConnection::ExportAdaptors))
        return false;
    // A second player on the same desktop takes a name of its own.
    const QString instance_name
        = bus_name() + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    // The shared name is tried first; the fallback carries the process id, so it differs for each
    // running process.
    for (const QString& name : {bus_name(), instance_name}) {
        if (connection.registerService(name)) {
            registered_name = name;
            bus = connection;
            return true;
        }
    }
    connection.unregisterObject(object_path());
    return false;
}

void Mpris_Service::raise()
{
    if (window.raise)
        window.raise();
}

void Mpris_Service::quit()
{
    if (window.quit)
        window.quit();
}

void Mpris_Service::play_pause()
{
    if (interface_object.read_playing())
        interface_object.pause();
    else
        interface_object.play();
}

void Mpris_Service::play()
{
    interface_object.play();
}

void Mpris_Service::pause()
{
    interface_object.pause();
}

void Mpris_Service::stop()
{
    // The engine has one way to stop: it keeps the track and its position.
    interface_object.pause();
}

void Mpris_Service::next()
{
    interface_object.next();
}

void Mpris_Service::previous()
{
    interface_object.previous();
}

const std::optional<Now_Playing>& Mpris_Service::now_playing() const
{
    return interface_object.now_playing();
}

// Gives 0 when no track plays or its length text does not parse; every caller treats 0 as "cannot
// seek".
qlonglong Mpris_Service::track_length() const
{
    const std::optional<Now_Playing>& track = now_playing();
    return track ? length_microseconds(track->length) : 0;
}

// Target in microseconds becomes a fraction of the track: for example, 102500000 on a 205000000
// track sends 0.5.
void Mpris_Service::seek_to(qlonglong target)
{
    const qlonglong length = track_length();
    if (length <= 0)
        return;
    // Seeked goes out from announce_seek, once the interface object has
    // passed the seek on.
    interface_object.seek(static_cast<float>(static_cast<double>(target) / static_cast<double>(length)));
}

void Mpris_Service::announce_seek(float fraction)
{
    // The engine seeks only while it renders; the desktop hears of a jump
    // only when one is made.
    const qlonglong length = track_length();
    if (length <= 0 || std::isnan(fraction) || !interface_object.read_playing())
        return;
    // Clamping keeps a fraction outside 0 to 1 from reporting a position before the start or past
    // the end of the track.
    const double at = std::clamp(static_cast<double>(fraction), 0.0, 1.0) * static_cast<double>(length);
    emit player_adaptor->Seeked(static_cast<qlonglong>(at));
}

void Mpris_Service::seek(qlonglong offset)
{
    const qlonglong length = track_length();
    if (length <= 0)
        return;
    const Relative_Seek seek = relative_seek(position(), offset, length);
    // Past the end the desktop expects the next track.
    if (seek.next_track)
        next();
    else
        seek_to(seek.target);
}

void Mpris_Service::set_position(const QDBusObjectPath& track_id, qlonglong target)
{
    const std::optional<Now_Playing>& track = now_playing();
    // A position for a track that no longer plays is stale and ignored.
    if (!track || track_id.path() != mpris_track_id(track->key))
        return;
    // A target outside 0 to the track's length is ignored rather than clamped.
    if (target < 0 || target > length_microseconds(track->length))
        return;
    seek_to(target);
}

QString Mpris_Service::playback_status() const
{
    return mpris_playback_status(interface_object.read_playing(), now_playing().has_value());
}

QVariantMap Mpris_Service::metadata() const
{
    return mpris_metadata(now_playing());
}

qlonglong Mpris_Service::position() const
{
    // Progress fraction times length: 0.25 of a 205000000 track gives 51250000. Without a
    // parseable length this is always 0.
    return static_cast<qlonglong>(static_cast<double>(interface_object.read_progress()) * static_cast<double>(track_length()));
}

bool Mpris_Service::can_play() const
{
    return queue_has_entries(interface_object.read_queue_list());
}

bool Mpris_Service::can_seek() const
{
    // Seeking is offered only while playing, the same condition under which announce_seek sends
    // Seeked.
    return interface_object.read_playing() && track_length() > 0;
}

Mpris_Service::Player_Facts Mpris_Service::current_facts() const
{
    return {playback_status(), now_playing(), can_play(), can_seek()};
}

void Mpris_Service::announce_changes()
{
    // The remembered facts are updated even with no bus, so a later publish does not replay
    // changes that happened before it.
    const Player_Facts facts = current_facts();
    QVariantMap changed;
    if (facts.status != announced.status)
        changed.insert(QStringLiteral("PlaybackStatus"), facts.status);
    // The whole Now_Playing value is compared, so a changed tag on the same track also resends
    // Metadata.
    if (facts.track != announced.track)
        changed.insert(QStringLiteral("Metadata"), mpris_metadata(facts.track));
    // The four capability properties share one fact, so they always change together.
    if (facts.can_play != announced.can_play) {
        for (const char* name : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"})
            changed.insert(QString::fromLatin1(name), facts.can_play);
    }
    if (facts.can_seek != announced.can_seek)
        changed.insert(QStringLiteral("CanSeek"), facts.can_seek);
    announced = facts;
    if (changed.isEmpty() || !bus)
        return;
    QDBusMessage message = QDBusMessage::createSignal(
        object_path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // These are PropertiesChanged's three arguments: the interface name, the changed values, and
    // the invalidated property names, which are always empty here.
    message << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    bus->send(message);
}
