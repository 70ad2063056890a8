/*
 * Forwards every MPRIS2 method call and property read that arrives on the bus to the Mpris_Service
 * each adaptor was built for, and keeps no state of its own. Both adaptors take that service as
 * their parent object, so registering the service with ExportAdaptors exports them, and Qt deletes
 * them with it.
 */
#include "mpris_adaptors.h"

#include "mpris_service.h"

Mpris_Root_Adaptor::Mpris_Root_Adaptor(Mpris_Service& service_ref)
    : QDBusAbstractAdaptor(&service_ref)
    , service(service_ref)
{
}

void Mpris_Root_Adaptor::Raise() { service.raise(); }
void Mpris_Root_Adaptor::Quit() { service.quit(); }

Mpris_Player_Adaptor::Mpris_Player_Adaptor(Mpris_Service& service_ref)
    : QDBusAbstractAdaptor(&service_ref)
    , service(service_ref)
{
}

QString Mpris_Player_Adaptor::playback_status() const { return service.playback_status(); }
QString Mpris_Player_Adaptor::loop_status() const { return service.loop_status(); }
QVariantMap Mpris_Player_Adaptor::metadata() const { return service.metadata(); }
qlonglong Mpris_Player_Adaptor::position() const { return service.position(); }
bool Mpris_Player_Adaptor::can_play() const { return service.can_play(); }
bool Mpris_Player_Adaptor::can_seek() const { return service.can_seek(); }

void Mpris_Player_Adaptor::Next() { service.next(); }
void Mpris_Player_Adaptor::Previous() { service.previous(); }
void Mpris_Player_Adaptor::Pause() { service.pause(); }
void Mpris_Player_Adaptor::PlayPause() { service.play_pause(); }
void Mpris_Player_Adaptor::Stop() { service.stop(); }
void Mpris_Player_Adaptor::Play() { service.play(); }
// Offset is relative and in microseconds; the service turns it into a target inside the track or a
// move to the next track.
void Mpris_Player_Adaptor::Seek(qlonglong Offset) { service.seek(Offset); }
void Mpris_Player_Adaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    service.set_position(TrackId, Position);
}
void Mpris_Player_Adaptor::OpenUri(const QString&) {}
