#pragma once
#include "interface/engine_commands.h"
#include "interface/qml_interface.h"
#include "library/library.h"
#include "library/search_index.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

// Counts the commands the scene sends; the scene tests need no real engine.
class Recording_Engine final : public Engine_Commands {
public:
    int load_library_calls = 0;
    QStringList saved_queues;
    // Raised like the real loader does, from the loading flow's side.
    QML_Interface* interface = nullptr;

    void load_library() override
    {
        ++load_library_calls;
        if (interface)
            interface->set_loading(true);
    }
    // The library page's commands, with the index each names
    // ("playLibraryTrack 3").
    QStringList library_commands;

    void show_library_track_in_explorer(int index) override { record("showLibraryTrackInExplorer", index); }
    void show_queue_track_in_explorer(int) override {}
    void play_artist_solo(int index) override { record("playArtistSolo", index); }
    void play_album_solo(int index) override { record("playAlbumSolo", index); }
    void play_track_solo(int index) override { record("playTrackSolo", index); }
    void play_library_track(int index) override { record("playLibraryTrack", index); }
    void play_queue_track(int) override {}
    void add_artist_to_queue(int index) override { record("addArtistToQueue", index); }
    void add_album_to_queue(int index) override { record("addAlbumToQueue", index); }
    void add_track_to_queue(int index) override { record("addTrackToQueue", index); }
    void remove_from_queue(int) override {}
    void clear_queue() override {}
    void shuffle_queue() override {}
    void save_queue(const QString& file) override { saved_queues.append(file); }
    void load_queue(const QString&) override {}
    // The playback commands that got through, in order ("seek 0.25").
    QStringList playback_commands;

    void play() override { playback_commands << QStringLiteral("play"); }
    void pause() override { playback_commands << QStringLiteral("pause"); }
    void previous() override { playback_commands << QStringLiteral("previous"); }
    void next() override { playback_commands << QStringLiteral("next"); }
    void seek(float value) override { playback_commands << QStringLiteral("seek %1").arg(static_cast<double>(value), 0, 'f', 4); }

private:
    void record(const char* command, int index) { library_commands << QStringLiteral("%1 %2").arg(command).arg(index); }
};

// Stands in for the native window host: records the window-control calls.
class Fake_Window : public QObject {
    Q_OBJECT
    Q_PROPERTY(int closeCalls MEMBER close_calls)
    Q_PROPERTY(int maximizeCalls MEMBER maximize_calls)
    Q_PROPERTY(int minimizeCalls MEMBER minimize_calls)

public:
    using QObject::QObject;
    Q_INVOKABLE void close() { ++close_calls; }
    Q_INVOKABLE void toggle_maximize() { ++maximize_calls; }
    Q_INVOKABLE void minimize() { ++minimize_calls; }

private:
    int close_calls = 0;
    int maximize_calls = 0;
    int minimize_calls = 0;
};

// One per QML engine (each test file has its own): the two singletons the
// scene imports, plus files and widget-dialog handling the tests need. It is
// the scene tests' context property `fixture`.
class Scene_Fixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(int loadLibraryCalls READ load_library_calls)
    Q_PROPERTY(QStringList savedQueues READ saved_queues)
    Q_PROPERTY(QStringList playbackCommands READ playback_commands)
    Q_PROPERTY(QStringList libraryCommands READ library_commands)

public:
    explicit Scene_Fixture(QObject* parent);
    ~Scene_Fixture() override;

    QML_Interface* interface_object() { return interface; }
    Loading_Progress* loading_progress() { return &interface->loading_progress(); }
    Fake_Window* window() { return &fake_window; }
    int load_library_calls() const { return engine.load_library_calls; }
    QStringList saved_queues() const { return engine.saved_queues; }
    Q_INVOKABLE void forgetSavedQueues() { engine.saved_queues.clear(); }
    QStringList playback_commands() const { return engine.playback_commands; }
    Q_INVOKABLE void forgetPlaybackCommands() { engine.playback_commands.clear(); }
    QStringList library_commands() const { return engine.library_commands; }
    Q_INVOKABLE void forgetLibraryCommands() { engine.library_commands.clear(); }
    // Browses a library of the tracks given as [artist, year, album, number,
    // title] arrays, as a load that found them leaves the interface object:
    // first artist selected, lists written, a search index at hand.
    Q_INVOKABLE void browseLibrary(const QVariantList& tracks);
    // The desktop's outputs as [id, description] pairs.
    Q_INVOKABLE void showOutputDevices(const QVariantList& devices);
    // What the playback worker raises while it switches tracks.
    Q_INVOKABLE void setTrackChanging(bool value) { interface->track_changing = value; }

    // Creates a folder (and its parents) under the fixture's temporary
    // folder and returns its absolute path.
    Q_INVOKABLE QString makeFolder(const QString& relative_path);
    // Writes `text` to a file (creating its folders) and returns its path.
    Q_INVOKABLE QString writeFile(const QString& relative_path, const QString& text);
    // Writes a `size` x `size` PNG "cover.png" of one colour into
    // `relative_folder`, whose name is written as Latin-1 bytes when
    // `latin1` (so "\u00e9" becomes the lone byte E9, which is not UTF-8),
    // else as UTF-8; returns the file URL the engine gives for it.
    Q_INVOKABLE QString writeCover(const QString& relative_folder, bool latin1, const QString& color, int size);
    // Writes a `size` x `size` PNG of one colour and returns its path.
    Q_INVOKABLE QString writeImage(const QString& relative_path, const QString& color, int size);
    Q_INVOKABLE QString homePath() const;
    // Registers a regular-weight font named like the scene's own typeface,
    // as a system font of that family would be; true when it took.
    Q_INVOKABLE bool addRivalFont(const QString& family);
    // The folder shown by the visible widget file dialog, empty if none.
    Q_INVOKABLE QString fileDialogFolder() const;
    // Chooses `folder` in the visible widget file dialog and accepts it.
    Q_INVOKABLE bool acceptFileDialogFolder(const QString& folder);

private:
    QTemporaryDir files;
    Recording_Engine engine;
    // Outlive the interface object, which browses them.
    std::shared_ptr<Library> library;
    std::shared_ptr<const Search_Index> search_index;
    QML_Interface* interface = nullptr;
    Fake_Window fake_window;
};
