#pragma once
// The two MPRIS2 interfaces as QtDBus sees them: names and types exactly as
// the desktop expects, every call handed to the Mpris_Service.
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

class Mpris_Service;

class Mpris_Root_Adaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported_uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported_mime_types)

public:
    explicit Mpris_Root_Adaptor(Mpris_Service& service);

    bool can_quit() const { return true; }
    bool can_raise() const { return true; }
    bool has_track_list() const { return false; }
    QString identity() const { return QStringLiteral("Ormelin 3"); }
    QString desktop_entry() const { return QStringLiteral("audio.tessaro.Ormelin3"); }
    QStringList supported_uri_schemes() const { return {}; }
    QStringList supported_mime_types() const { return {}; }

public slots:
    void Raise();
    void Quit();

private:
    Mpris_Service& service;
};

class Mpris_Player_Adaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(QString LoopStatus READ loop_status)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ can_play)
    Q_PROPERTY(bool CanGoPrevious READ can_play)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_play)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ can_control)

public:
    explicit Mpris_Player_Adaptor(Mpris_Service& service);

    QString playback_status() const;
    // Read-only: the queue always repeats, and the desktop cannot change it.
    QString loop_status() const;
    // The player plays at its own rate and volume; the desktop may read
    // them but not change them.
    double rate() const { return 1.0; }
    double volume() const { return 1.0; }
    QVariantMap metadata() const;
    qlonglong position() const;
    bool can_play() const;
    bool can_seek() const;
    bool can_control() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong Offset);
    void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
    // No URI scheme is supported (SupportedUriSchemes is empty), so there
    // is nothing to open.
    void OpenUri(const QString& Uri);

signals:
    void Seeked(qlonglong Position);

private:
    Mpris_Service& service;
};
