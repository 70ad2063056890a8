#pragma once
// The player on the desktop's session bus (MPRIS2): media keys, panels and
// sound menus see what plays and send play, pause, next and the rest. Every
// command goes through the interface object, so it is dropped during a
// track switch exactly like the scene's.
#include "mpris_metadata.h"

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <optional>

class QDBusObjectPath;
class QML_Interface;
class Mpris_Player_Adaptor;

struct Mpris_Window_Actions {
    std::function<void()> raise;
    std::function<void()> quit;
};

class Mpris_Service final : public QObject {
    Q_OBJECT

public:
    // The playing track's facts come from the copy the interface object
    // keeps, never from the library itself.
    Mpris_Service(QML_Interface& interface_object, Mpris_Window_Actions window);
    ~Mpris_Service() override;

    // Exports the object and takes the player's bus name (or, when another
    // player holds it, a name for this instance). False when the bus
    // refuses; nothing stays registered then.
    bool publish(QDBusConnection bus);
    static QString bus_name();
    static QString object_path();

    // org.mpris.MediaPlayer2
    void raise();
    void quit();

    // org.mpris.MediaPlayer2.Player
    void play_pause();
    void play();
    void pause();
    void stop();
    void next();
    void previous();
    void seek(qlonglong offset);
    void set_position(const QDBusObjectPath& track_id, qlonglong position);
    QString playback_status() const;
    // The queue plays on from its start after its last entry.
    QString loop_status() const { return QStringLiteral("Playlist"); }
    QVariantMap metadata() const;
    qlonglong position() const;
    bool can_play() const;
    bool can_seek() const;

private:
    struct Player_Facts {
        QString status;
        std::optional<Now_Playing> track;
        bool can_play = false;
        bool can_seek = false;
    };
    Player_Facts current_facts() const;
    // Tells the bus which player properties changed since the last call.
    void announce_changes();
    qlonglong track_length() const;
    void seek_to(qlonglong target);
    const std::optional<Now_Playing>& now_playing() const;
    // Every seek the interface object passes on, from the scene, the
    // keyboard or the bus: the desktop hears where playback jumped to.
    void announce_seek(float fraction);

    QML_Interface& interface_object;
    Mpris_Window_Actions window;
    Mpris_Player_Adaptor* player_adaptor = nullptr;
    std::optional<QDBusConnection> bus;
    QString registered_name;
    Player_Facts announced;
};
