#pragma once
#include "browsing.h"
#include "engine_commands.h"
#include "library_search.h"
#include "loading_progress.h"
#include "playback/playback_listener.h"
#include "settings/settings_store.h"
#include "ui_dispatch.h"

#include <QObject>
#include <QVariant>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Progress_Mailbox;

// The one object through which the scene reads the engine's state and sends
// it commands. Scene writes compare first and announce only a change; engine
// code assigns and announces unconditionally, from any thread, through the
// ordered UI dispatch. Playback reports through playback_listener(), whose
// changes are posted to the UI thread the same way; the render pass's
// progress is collected from its mailbox on a timer of the UI thread.
class QML_Interface : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap settings READ read_settings WRITE write_settings NOTIFY settings_changed)
    Q_PROPERTY(bool loading READ read_loading WRITE write_loading NOTIFY loading_changed)
    Q_PROPERTY(bool libraryDirectory READ read_library_directory WRITE write_library_directory NOTIFY library_directory_changed)
    Q_PROPERTY(bool libraryEmpty READ read_library_empty WRITE write_library_empty NOTIFY library_empty_changed)
    Q_PROPERTY(QString artistList READ read_artist_list WRITE write_artist_list NOTIFY artist_list_changed)
    Q_PROPERTY(QString albumList READ read_album_list WRITE write_album_list NOTIFY album_list_changed)
    Q_PROPERTY(QString trackList READ read_track_list WRITE write_track_list NOTIFY track_list_changed)
    Q_PROPERTY(int selectedArtistIndex READ read_selected_artist_index WRITE write_selected_artist_index NOTIFY selected_artist_index_changed)
    Q_PROPERTY(int selectedAlbumIndex READ read_selected_album_index WRITE write_selected_album_index NOTIFY selected_album_index_changed)
    Q_PROPERTY(int playingArtistIndex READ read_playing_artist_index WRITE write_playing_artist_index NOTIFY playing_artist_index_changed)
    Q_PROPERTY(int playingAlbumIndex READ read_playing_album_index WRITE write_playing_album_index NOTIFY playing_album_index_changed)
    Q_PROPERTY(int playingTrackIndex READ read_playing_track_index WRITE write_playing_track_index NOTIFY playing_track_index_changed)
    Q_PROPERTY(QString queueList READ read_queue_list WRITE write_queue_list NOTIFY queue_list_changed)
    Q_PROPERTY(int queueIndex READ read_queue_index WRITE write_queue_index NOTIFY queue_index_changed)
    Q_PROPERTY(bool playing READ read_playing WRITE write_playing NOTIFY playing_changed)
    Q_PROPERTY(float progress READ read_progress WRITE write_progress NOTIFY progress_changed)
    Q_PROPERTY(QString playingTrackText READ read_playing_track_text WRITE write_playing_track_text NOTIFY playing_track_text_changed)
    Q_PROPERTY(QString playingTrackFormat READ read_playing_track_format WRITE write_playing_track_format NOTIFY playing_track_format_changed)
    Q_PROPERTY(QString playingTrackInformation READ read_playing_track_information WRITE write_playing_track_information NOTIFY playing_track_information_changed)
    Q_PROPERTY(QString playingTrackImage READ read_playing_track_image WRITE write_playing_track_image NOTIFY playing_track_image_changed)
    // Seconds of the prepared track, 0 while none is; the keyboard seeks by
    // seconds through the same fraction the progress bar gives seek().
    Q_PROPERTY(double playingTrackLength READ read_playing_track_length WRITE write_playing_track_length NOTIFY playing_track_length_changed)
    // Why the output could not be had; empty while nothing is wrong.
    Q_PROPERTY(QString playbackProblem READ read_playback_problem NOTIFY playback_problem_changed)
    // The playing track's way from the file to the card, one step a line,
    // the verdict last; "-" while none plays.
    Q_PROPERTY(QString playingTrackSignalPath READ read_playing_track_signal_path WRITE write_playing_track_signal_path NOTIFY playing_track_signal_path_changed)
    // Beside each list, while a search narrows it, the index of each of its
    // entries in the whole list as a JSON array; empty while the list is
    // whole. The scene passes these indices, never its row numbers, to the
    // commands and the selection.
    Q_PROPERTY(QString artistListIndices READ read_artist_list_indices NOTIFY artist_list_indices_changed)
    Q_PROPERTY(QString albumListIndices READ read_album_list_indices NOTIFY album_list_indices_changed)
    Q_PROPERTY(QString trackListIndices READ read_track_list_indices NOTIFY track_list_indices_changed)
    // The library page's search field. The lists follow it a moment later:
    // `searchActive` once they are narrowed to what it found, and
    // `searchHasMatches` false while it found nothing.
    Q_PROPERTY(QString searchQuery READ read_search_query WRITE setSearchQuery NOTIFY search_query_changed)
    Q_PROPERTY(bool searchActive READ read_search_active NOTIFY search_active_changed)
    Q_PROPERTY(bool searchHasMatches READ read_search_has_matches NOTIFY search_has_matches_changed)
    // The outputs "Output Device" chooses from: "Default" first, then each
    // output as {id, description}, in the order the desktop lists them.
    Q_PROPERTY(QVariantList outputDevices READ read_output_devices NOTIFY output_devices_changed)

public:
    QML_Interface();
    ~QML_Interface() override;

    // Commands go to the engine once one is attached; until then they do
    // nothing.
    void set_engine(Engine_Commands* commands) { engine = commands; }
    // Where fatal errors of setSetting go (the app's error box). Without a
    // handler they propagate to the caller.
    void set_fatal_error_handler(std::function<void(const std::string&)> handler);
    // Called with the new background colour value after a theme change.
    void set_background_color_listener(std::function<void(uint32_t)> listener);

    Settings_Store& settings_store_ref() { return settings_store; }
    std::string get_setting(const std::string& key) { return settings_store.get_setting(key); }
    // Safe from any thread; never adds a key.
    std::string read_setting(const std::string& key) const { return settings_store.read_setting(key); }

    // Set while a track switch is in progress; most commands are dropped.
    std::atomic<bool> track_changing{false};

    // Selection accessors (browsing state). Without a library they change
    // nothing.
    void set_selected_artist_index(int index);
    void set_selected_album_index(int index);
    void build_artist_list();
    // UI thread: browse `library` from now on (null before a rebuild),
    // searching it through `index`. The selection starts empty; indices and
    // list texts keep their values until the selection next changes. The
    // search field is cleared.
    void attach_library(std::shared_ptr<const Library> library, std::shared_ptr<const Search_Index> index);
    const Artist* selected_artist() const;
    const Album* selected_album() const;

    // Engine-side updates: assign and announce, from any thread.
    void set_loading(bool value);
    void set_library_empty(bool value);
    void set_artist_list(const QString& value);
    void set_album_list(const QString& value);
    void set_track_list(const QString& value);
    void set_playing_indices(int artist, int album, int track);
    void set_queue_list(const QString& value);
    void set_queue_index(int value);
    void set_playing(bool value);
    void set_progress(float value);
    void set_playing_track_text(const std::string& utf8);
    void set_playing_track_format(const std::string& utf8);
    void set_playing_track_information(const std::string& utf8);
    void set_playing_track_image(const std::string& utf8);
    void set_playing_track_signal_path(const std::string& utf8);
    // The line under "Loading"; empty text hides it.
    void set_loading_progress(const std::string& text);
    Loading_Progress& loading_progress() { return progress_line; }

    // UI thread: a copy of the loaded track's facts, as playback last
    // published them; nothing when no track is loaded.
    const std::optional<Now_Playing>& now_playing() const { return now_playing_facts; }
    // Called on the UI thread after each change of now_playing(), in order
    // with the property changes around it.
    void set_now_playing_listener(std::function<void()> listener);
    // Called with the fraction of each seek passed on to the engine (not
    // dropped during a track switch), whoever asked for it.
    void set_seek_listener(std::function<void(float)> listener);
    void set_playing_track_length(double seconds);
    void set_playback_problem(const std::string& utf8);
    QString read_playback_problem() const { return playbackProblem; }

    const Ui_Dispatch& ui_dispatch() const { return dispatch; }
    // What playback reports to; every change reaches the scene in order.
    Playback_Listener& playback_listener();
    // UI thread: collect the render pass's progress from `mailbox` (null:
    // stop collecting).
    void watch_progress(Progress_Mailbox* mailbox);
    // How often the render pass's progress is collected.
    static constexpr int progress_poll_ms = 50;

    // Property reads (the scene's view).
    QVariantMap read_settings() const { return settings_store.snapshot(); }
    bool read_loading() const { return loading; }
    bool read_library_directory() const { return libraryDirectory; }
    bool read_library_empty() const { return libraryEmpty; }
    QString read_artist_list() const { return artistList; }
    QString read_album_list() const { return albumList; }
    QString read_track_list() const { return trackList; }
    int read_selected_artist_index() const { return selectedArtistIndex; }
    int read_selected_album_index() const { return selectedAlbumIndex; }
    int read_playing_artist_index() const { return playingArtistIndex; }
    int read_playing_album_index() const { return playingAlbumIndex; }
    int read_playing_track_index() const { return playingTrackIndex; }
    QString read_queue_list() const { return queueList; }
    int read_queue_index() const { return queueIndex; }
    bool read_playing() const { return playing; }
    float read_progress() const { return progress; }
    QString read_playing_track_text() const { return playingTrackText; }
    QString read_playing_track_format() const { return playingTrackFormat; }
    QString read_playing_track_information() const { return playingTrackInformation; }
    QString read_playing_track_image() const { return playingTrackImage; }
    double read_playing_track_length() const { return playingTrackLength; }
    QString read_playing_track_signal_path() const { return playingTrackSignalPath; }
    QString read_artist_list_indices() const { return artistListIndices; }
    QString read_album_list_indices() const { return albumListIndices; }
    QString read_track_list_indices() const { return trackListIndices; }
    QString read_search_query() const { return searchQuery; }
    bool read_search_active() const { return searchActive; }
    bool read_search_has_matches() const { return searchHasMatches; }
    QVariantList read_output_devices() const { return outputDevices; }
    // UI thread: the desktop's outputs now, as (id, description) pairs.
    void set_output_devices(const std::vector<std::pair<std::string, std::string>>& devices);

    // Property writes through the meta-object (the scene's writes).
    void write_settings(const QVariantMap& value);
    void write_loading(bool value);
    void write_library_directory(bool value);
    void write_library_empty(bool value);
    void write_artist_list(const QString& value);
    void write_album_list(const QString& value);
    void write_track_list(const QString& value);
    void write_selected_artist_index(int value);
    void write_selected_album_index(int value);
    void write_playing_artist_index(int value);
    void write_playing_album_index(int value);
    void write_playing_track_index(int value);
    void write_queue_list(const QString& value);
    void write_queue_index(int value);
    void write_playing(bool value);
    void write_progress(float value);
    void write_playing_track_text(const QString& value);
    void write_playing_track_format(const QString& value);
    void write_playing_track_information(const QString& value);
    void write_playing_track_image(const QString& value);
    void write_playing_track_length(double value);
    void write_playing_track_signal_path(const QString& value);

signals:
    void settings_changed();
    void loading_changed();
    void library_directory_changed();
    void library_empty_changed();
    void artist_list_changed();
    void album_list_changed();
    void track_list_changed();
    void selected_artist_index_changed();
    void selected_album_index_changed();
    void playing_artist_index_changed();
    void playing_album_index_changed();
    void playing_track_index_changed();
    void queue_list_changed();
    void queue_index_changed();
    void playing_changed();
    void progress_changed();
    void playing_track_text_changed();
    void playing_track_format_changed();
    void playing_track_information_changed();
    void playing_track_image_changed();
    void playing_track_length_changed();
    void playback_problem_changed();
    void playing_track_signal_path_changed();
    void artist_list_indices_changed();
    void album_list_indices_changed();
    void track_list_indices_changed();
    void search_query_changed();
    void search_active_changed();
    void search_has_matches_changed();
    void output_devices_changed();

public:
    Q_INVOKABLE void setSetting(QString name, QString value);
    Q_INVOKABLE void loadLibrary();
    Q_INVOKABLE void showLibraryTrackInExplorer(int index);
    Q_INVOKABLE void showQueueTrackInExplorer(int index);
    Q_INVOKABLE void playArtistSolo(int index);
    Q_INVOKABLE void playAlbumSolo(int index);
    Q_INVOKABLE void playTrackSolo(int index);
    Q_INVOKABLE void playLibraryTrack(int index);
    Q_INVOKABLE void playQueueTrack(int index);
    Q_INVOKABLE void addArtistToQueue(int index);
    Q_INVOKABLE void addAlbumToQueue(int index);
    Q_INVOKABLE void addTrackToQueue(int index);
    Q_INVOKABLE void removeFromQueue(int index);
    Q_INVOKABLE void clearQueue();
    Q_INVOKABLE void shuffleQueue();
    Q_INVOKABLE void saveQueue(QString file);
    Q_INVOKABLE void loadQueue(QString file);
    Q_INVOKABLE void play();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    Q_INVOKABLE void seek(float value);
    // The file a queue saved under the typed name `file` goes to (the one
    // saveQueue writes and loadQueue reads), as "file", and whether that
    // file is there already, as "exists"; the scene asks before replacing.
    Q_INVOKABLE QVariantMap queueSaveTarget(QString file) const;
    // Narrows the library page's lists to the tracks whose artist, album,
    // year or title hold every word of `text`, whatever their case and
    // accents; a blank text shows everything again, with the selection
    // from before the search.
    Q_INVOKABLE void setSearchQuery(QString text);

private:
    template <typename T, typename Signal>
    void assign_and_announce(T& field, const T& value, Signal signal)
    {
        field = value;
        emit(this->*signal)();
    }
    // Posts an assignment and its signal to the UI thread.
    template <typename T, typename Signal>
    void publish(T QML_Interface::*field, T value, Signal signal)
    {
        dispatch.post([this, field, value = std::move(value), signal] { assign_and_announce(this->*field, value, signal); });
    }
    // Runs a command unless a track switch is in progress.
    template <typename Command>
    void unless_track_changing(Command command)
    {
        if (!track_changing.load() && engine)
            command(*engine);
    }

    class Browsing_Announcer;
    class Playback_Announcer;
    void collect_progress();
    void show_found(Found_Lists found);
    void show_everything();
    void announce_search_state(bool active, bool has_matches);

    // Before the dispatch, so nothing posted to it outlives it.
    Loading_Progress progress_line;
    Ui_Dispatch dispatch{this};
    // After the dispatch: ended before it, so nothing it posts outlives it.
    Library_Search library_search{dispatch};
    std::unique_ptr<Browsing_Announcer> browsing_announcer;
    std::unique_ptr<Playback_Announcer> playback_announcer;
    Progress_Mailbox* progress_source = nullptr;
    QTimer progress_timer;
    std::unique_ptr<Browsing_State> browsing;
    Settings_Store settings_store;
    Engine_Commands* engine = nullptr;
    std::function<void(const std::string&)> fatal_error_handler;
    std::function<void(uint32_t)> background_color_listener;
    std::function<void()> now_playing_listener;
    std::function<void(float)> seek_listener;
    std::optional<Now_Playing> now_playing_facts;

    bool loading = true;
    bool libraryDirectory = true;
    bool libraryEmpty = true;
    QString artistList;
    QString albumList;
    QString trackList;
    int selectedArtistIndex = 0;
    int selectedAlbumIndex = 0;
    int playingArtistIndex = 0;
    int playingAlbumIndex = 0;
    int playingTrackIndex = 0;
    QString queueList;
    int queueIndex = 0;
    bool playing = false;
    float progress = 0.0f;
    QString playingTrackText;
    QString playingTrackFormat;
    QString playingTrackInformation;
    QString playingTrackImage;
    double playingTrackLength = 0.0;
    QString playbackProblem;
    QString playingTrackSignalPath;
    QString artistListIndices;
    QString albumListIndices;
    QString trackListIndices;
    QString searchQuery;
    bool searchActive = false;
    bool searchHasMatches = true;
    QVariantList outputDevices;
};
