/*
 * Connects the QML scene to the engine, the browsing state and the background search. The scene's
 * property writes go through write_* methods that compare before storing. Engine-side reports come
 * in through the two announcer classes and the set_* methods, which hand each value to publish.
 * The scene's commands are invokables forwarded to the engine, most of them through
 * unless_track_changing. Queries go to library_search, whose results return through show_found,
 * while a cleared query is answered at once from browsing. A timer polls a progress mailbox.
 */
#include "qml_interface.h"

#include "interface/file_url.h"
#include "interface/list_json.h"
#include "playback/progress_mailbox.h"
#include "playback/queue_file.h"

#include <filesystem>

#include <stdexcept>

namespace {

// The settings that change how the next track is prepared or played.
bool playback_setting(const QString& name)
{
    // Only these four names reach the engine's setting_changed; any other setting is stored and
    // saved without it.
    return name == QLatin1String("Exclusive Mode") || name == QLatin1String("Dithering Mode")
        || name == QLatin1String("Bit-Perfect") || name == QLatin1String("Gapless Playback");
}

} // namespace

// Copies each list text the browsing state changed into its property and
// announces it, in the order the changes happened. A list's indices come
// first, so that a scene reading the list reads the indices that go with it.
class QML_Interface::Browsing_Announcer final : public Browsing_Listener {
public:
    explicit Browsing_Announcer(QML_Interface& announcer_owner) : owner(announcer_owner) {}

    void album_list_changed() override
    {
        owner.assign_and_announce(owner.albumListIndices, QString::fromStdString(owner.browsing->albumListIndices()),
            &QML_Interface::album_list_indices_changed);
        owner.assign_and_announce(owner.albumList, QString::fromStdString(owner.browsing->albumList()),
            &QML_Interface::album_list_changed);
    }
    void track_list_changed() override
    {
        owner.assign_and_announce(owner.trackListIndices, QString::fromStdString(owner.browsing->trackListIndices()),
            &QML_Interface::track_list_indices_changed);
        owner.assign_and_announce(owner.trackList, QString::fromStdString(owner.browsing->trackList()),
            &QML_Interface::track_list_changed);
    }
    void artist_list_changed() override
    {
        owner.assign_and_announce(owner.artistListIndices,
            QString::fromStdString(owner.browsing->artistListIndices()), &QML_Interface::artist_list_indices_changed);
        owner.assign_and_announce(owner.artistList, QString::fromStdString(owner.browsing->artistList()),
            &QML_Interface::artist_list_changed);
    }
    void selected_album_index_changed() override
    {
        owner.assign_and_announce(owner.selectedAlbumIndex, owner.browsing->selectedAlbumIndex(),
            &QML_Interface::selected_album_index_changed);
    }
    void selected_artist_index_changed() override
    {
        owner.assign_and_announce(owner.selectedArtistIndex, owner.browsing->selectedArtistIndex(),
            &QML_Interface::selected_artist_index_changed);
    }

private:
    QML_Interface& owner;
};

// Playback's reports, posted to the UI thread in the order they are made.
class QML_Interface::Playback_Announcer final : public Playback_Listener {
public:
    explicit Playback_Announcer(QML_Interface& announcer_owner) : owner(announcer_owner) {}

    // track_changing is stored directly and no signal follows it.
    void track_changing(bool value) override { owner.track_changing = value; }
    void playing(bool value) override { owner.set_playing(value); }
    void progress(float value) override { owner.set_progress(value); }
    void playing_track_text(const std::string& utf8) override { owner.set_playing_track_text(utf8); }
    void playing_track_format(const std::string& utf8) override { owner.set_playing_track_format(utf8); }
    void playback_problem(const std::string& utf8) override { owner.set_playback_problem(utf8); }
    void playing_track_information(const std::string& utf8) override { owner.set_playing_track_information(utf8); }
    void signal_path(const std::string& utf8) override { owner.set_playing_track_signal_path(utf8); }
    // The scene gets the cover as a file URL, which names the file whatever
    // bytes its folder names hold.
    void playing_track_image(const std::string& path) override { owner.set_playing_track_image(file_url(path)); }
    void playing_track_length(double seconds) override { owner.set_playing_track_length(seconds); }
    void playing_indices(int artist, int album, int track) override { owner.set_playing_indices(artist, album, track); }
    void queue_index(int value) override { owner.set_queue_index(value); }
    void now_playing(const std::optional<Now_Playing>& facts) override
    {
        // facts is copied into the posted task, so the caller's reference may be gone by the time
        // it runs. The listener is called after the store, so it reads the new facts. The task
        // captures this, so the announcer must outlive any task it posts.
        owner.dispatch.post([this, facts] {
            owner.now_playing_facts = facts;
            if (owner.now_playing_listener)
                owner.now_playing_listener();
        });
    }
    void queue_list(const std::vector<const Track*>& entries) override
    {
        // queue_list_json reads every track pointer during this call, and only the text it returns
        // goes on.
        owner.set_queue_list(QString::fromStdString(queue_list_json(entries)));
    }

private:
    QML_Interface& owner;
};

QML_Interface::QML_Interface()
    : browsing_announcer(std::make_unique<Browsing_Announcer>(*this))
    , playback_announcer(std::make_unique<Playback_Announcer>(*this))
    , playingTrackText(QStringLiteral("-"))
    , playingTrackFormat(QStringLiteral("-"))
    , playingTrackSignalPath(QStringLiteral("-"))
{
    // Settings are loaded before anything can read them. The three playing texts start as "-"
    // rather than empty. The timer gets its interval here but only runs once watch_progress is
    // given a mailbox.
    settings_store.load_settings();
    progress_timer.setInterval(progress_poll_ms);
    QObject::connect(&progress_timer, &QTimer::timeout, this, [this] { collect_progress(); });
}

// Defaulted here, where Browsing_Announcer and Playback_Announcer are complete types, as
// unique_ptr needs them to be in order to destroy them.
QML_Interface::~QML_Interface() = default;

Playback_Listener& QML_Interface::playback_listener()
{
    // The reference lasts only as long as this QML_Interface, which owns the announcer.
    return *playback_announcer;
}

void QML_Interface::watch_progress(Progress_Mailbox* mailbox)
{
    // A null mailbox stops the timer. collect_progress still checks progress_source because seek
    // calls it whether or not the timer runs.
    progress_source = mailbox;
    if (mailbox)
        progress_timer.start();
    else
        progress_timer.stop();
}

void QML_Interface::collect_progress()
{
    // Changes posted before the value was taken go first; a reset posted
    // after it was taken comes after it, as it was made.
    dispatch.deliver_pending();
    if (!progress_source)
        return;
    // take yields nothing when no new value has arrived, and then nothing is announced.
    if (const auto value = progress_source->take())
        assign_and_announce(progress, *value, &QML_Interface::progress_changed);
}

// Each handler replaces the one before. An empty function turns it off, since every caller tests
// it before calling.
void QML_Interface::set_fatal_error_handler(std::function<void(const std::string&)> handler)
{
    fatal_error_handler = std::move(handler);
}

void QML_Interface::set_now_playing_listener(std::function<void()> listener)
{
    now_playing_listener = std::move(listener);
}

void QML_Interface::set_seek_listener(std::function<void(float)> listener)
{
    seek_listener = std::move(listener);
}

void QML_Interface::set_background_color_listener(std::function<void(uint32_t)> listener)
{
    background_color_listener = std::move(listener);
}

// ---- Scene writes: compare, then store and announce only a change.

void QML_Interface::write_settings(const QVariantMap& value)
{
    // replace_all reports whether anything changed. Unlike setSetting, this path neither saves the
    // settings nor tells the engine.
    if (settings_store.replace_all(value))
        emit settings_changed();
}

void QML_Interface::write_loading(bool value)
{
    // Like every write_* below, an equal value stores and announces nothing.
    if (value != loading)
        assign_and_announce(loading, value, &QML_Interface::loading_changed);
}

void QML_Interface::write_library_directory(bool value)
{
    if (value != libraryDirectory)
        assign_and_announce(libraryDirectory, value, &QML_Interface::library_directory_changed);
}

void QML_Interface::write_library_empty(bool value)
{
    if (value != libraryEmpty)
        assign_and_announce(libraryEmpty, value, &QML_Interface::library_empty_changed);
}

void QML_Interface::write_artist_list(const QString& value)
{
    if (value != artistList)
        assign_and_announce(artistList, value, &QML_Interface::artist_list_changed);
}

void QML_Interface::write_album_list(const QString& value)
{
    if (value != albumList)
        assign_and_announce(albumList, value, &QML_Interface::album_list_changed);
}

void QML_Interface::write_track_list(const QString& value)
{
    if (value != trackList)
        assign_and_announce(trackList, value, &QML_Interface::track_list_changed);
}

void QML_Interface::write_selected_artist_index(int value)
{
    // Selection writes go to browsing, which reports back through Browsing_Announcer, so the
    // property changes only then, and not at all without a library.
    set_selected_artist_index(value);
}

void QML_Interface::write_selected_album_index(int value)
{
    set_selected_album_index(value);
}

void QML_Interface::write_playing_artist_index(int value)
{
    if (value != playingArtistIndex)
        assign_and_announce(playingArtistIndex, value, &QML_Interface::playing_artist_index_changed);
}

void QML_Interface::write_playing_album_index(int value)
{
    if (value != playingAlbumIndex)
        assign_and_announce(playingAlbumIndex, value, &QML_Interface::playing_album_index_changed);
}

void QML_Interface::write_playing_track_index(int value)
{
    if (value != playingTrackIndex)
        assign_and_announce(playingTrackIndex, value, &QML_Interface::playing_track_index_changed);
}

void QML_Interface::write_queue_list(const QString& value)
{
    if (value != queueList)
        assign_and_announce(queueList, value, &QML_Interface::queue_list_changed);
}

void QML_Interface::write_queue_index(int value)
{
    if (value != queueIndex)
        assign_and_announce(queueIndex, value, &QML_Interface::queue_index_changed);
}

void QML_Interface::write_playing(bool value)
{
    if (value != playing)
        assign_and_announce(playing, value, &QML_Interface::playing_changed);
}

void QML_Interface::write_progress(float value)
{
    // A NaN on either side always counts as a change.
    if (!(value == progress))
        assign_and_announce(progress, value, &QML_Interface::progress_changed);
}

void QML_Interface::write_playing_track_text(const QString& value)
{
    if (value != playingTrackText)
        assign_and_announce(playingTrackText, value, &QML_Interface::playing_track_text_changed);
}

void QML_Interface::write_playing_track_format(const QString& value)
{
    if (value != playingTrackFormat)
        assign_and_announce(playingTrackFormat, value, &QML_Interface::playing_track_format_changed);
}

void QML_Interface::write_playing_track_information(const QString& value)
{
    if (value != playingTrackInformation)
        assign_and_announce(playingTrackInformation, value, &QML_Interface::playing_track_information_changed);
}

void QML_Interface::write_playing_track_image(const QString& value)
{
    if (value != playingTrackImage)
        assign_and_announce(playingTrackImage, value, &QML_Interface::playing_track_image_changed);
}

void QML_Interface::write_playing_track_length(double value)
{
    // != is true when either side is NaN, so a NaN length also always counts as a change.
    if (value != playingTrackLength)
        assign_and_announce(playingTrackLength, value, &QML_Interface::playing_track_length_changed);
}

void QML_Interface::write_playing_track_signal_path(const QString& value)
{
    if (value != playingTrackSignalPath)
        assign_and_announce(playingTrackSignalPath, value, &QML_Interface::playing_track_signal_path_changed);
}

// ---- Selection.

void QML_Interface::attach_library(std::shared_ptr<const Library> library, std::shared_ptr<const Search_Index> index)
{
    // The old Browsing_State is destroyed before the new one is built. A null library leaves
    // browsing empty, and the selection and list calls then do nothing.
    browsing.reset();
    if (library)
        browsing = std::make_unique<Browsing_State>(*library, browsing_announcer.get());
    // Each load starts with the whole library; a query typed for the old
    // one, or a result of it still on its way, has no meaning for it.
    library_search.attach(std::move(library), std::move(index));
    // The query is cleared, and the search is reset to inactive with matches, so the scene shows
    // the whole new library without a no-match state.
    assign_and_announce(searchQuery, QString(), &QML_Interface::search_query_changed);
    announce_search_state(false, true);
}

void QML_Interface::set_selected_artist_index(int index)
{
    if (browsing)
        browsing->set_selected_artist_index(index);
}

void QML_Interface::set_selected_album_index(int index)
{
    if (browsing)
        browsing->set_selected_album_index(index);
}

void QML_Interface::build_artist_list()
{
    if (browsing)
        browsing->build_artist_list();
}

const Artist* QML_Interface::selected_artist() const
{
    // Null when no library is attached, and likewise for selected_album.
    return browsing ? browsing->selected_artist() : nullptr;
}

const Album* QML_Interface::selected_album() const
{
    return browsing ? browsing->selected_album() : nullptr;
}

// ---- Engine-side updates.

void QML_Interface::set_loading(bool value) { publish(&QML_Interface::loading, value, &QML_Interface::loading_changed); }
// These engine-side setters name the member and its signal and leave storing and announcing to
// publish.
void QML_Interface::set_library_empty(bool value) { publish(&QML_Interface::libraryEmpty, value, &QML_Interface::library_empty_changed); }
void QML_Interface::set_artist_list(const QString& value) { publish(&QML_Interface::artistList, value, &QML_Interface::artist_list_changed); }
void QML_Interface::set_album_list(const QString& value) { publish(&QML_Interface::albumList, value, &QML_Interface::album_list_changed); }
void QML_Interface::set_track_list(const QString& value) { publish(&QML_Interface::trackList, value, &QML_Interface::track_list_changed); }
void QML_Interface::set_queue_list(const QString& value) { publish(&QML_Interface::queueList, value, &QML_Interface::queue_list_changed); }
void QML_Interface::set_queue_index(int value) { publish(&QML_Interface::queueIndex, value, &QML_Interface::queue_index_changed); }
void QML_Interface::set_playing(bool value) { publish(&QML_Interface::playing, value, &QML_Interface::playing_changed); }
void QML_Interface::set_progress(float value) { publish(&QML_Interface::progress, value, &QML_Interface::progress_changed); }

void QML_Interface::set_playing_indices(int artist, int album, int track)
{
    // The three indices are published one by one, artist first, each with its own signal.
    publish(&QML_Interface::playingArtistIndex, artist, &QML_Interface::playing_artist_index_changed);
    publish(&QML_Interface::playingAlbumIndex, album, &QML_Interface::playing_album_index_changed);
    publish(&QML_Interface::playingTrackIndex, track, &QML_Interface::playing_track_index_changed);
}

void QML_Interface::set_playing_track_text(const std::string& utf8)
{
    publish(&QML_Interface::playingTrackText, QString::fromStdString(utf8), &QML_Interface::playing_track_text_changed);
}

void QML_Interface::set_playback_problem(const std::string& utf8)
{
    publish(&QML_Interface::playbackProblem, QString::fromStdString(utf8), &QML_Interface::playback_problem_changed);
}

void QML_Interface::set_playing_track_format(const std::string& utf8)
{
    publish(&QML_Interface::playingTrackFormat, QString::fromStdString(utf8), &QML_Interface::playing_track_format_changed);
}

void QML_Interface::set_playing_track_information(const std::string& utf8)
{
    publish(&QML_Interface::playingTrackInformation, QString::fromStdString(utf8),
        &QML_Interface::playing_track_information_changed);
}

void QML_Interface::set_playing_track_signal_path(const std::string& utf8)
{
    publish(&QML_Interface::playingTrackSignalPath, QString::fromStdString(utf8),
        &QML_Interface::playing_track_signal_path_changed);
}

void QML_Interface::set_loading_progress(const std::string& text)
{
    // The text becomes a QString before posting, and it is written when the dispatch delivers the
    // task; write_text then skips a line that has not changed.
    dispatch.post([this, value = QString::fromStdString(text)] { progress_line.write_text(value); });
}

void QML_Interface::set_playing_track_image(const std::string& utf8)
{
    publish(&QML_Interface::playingTrackImage, QString::fromStdString(utf8), &QML_Interface::playing_track_image_changed);
}

void QML_Interface::set_playing_track_length(double seconds)
{
    publish(&QML_Interface::playingTrackLength, seconds, &QML_Interface::playing_track_length_changed);
}

// ---- Invokables.

void QML_Interface::setSetting(QString name, QString value)
{
    // Any std::runtime_error from storing, parsing the base color, the engine or saving goes to
    // fatal_error_handler, or propagates when there is none.
    try {
        const bool differs = settings_store.store_setting(name, value);
        // A Theme write sends the base color to the background listener even when the value is
        // unchanged, and before anything is saved.
        if (name == QLatin1String("Theme") && background_color_listener)
            background_color_listener(parse_color(settings_store.get_setting("Base Color")));
        // Only a real change reaches the engine, the scene's settings_changed and the saved file.
        if (differs) {
            if (engine && playback_setting(name))
                engine->setting_changed(name);
            emit settings_changed();
            settings_store.save_settings();
        }
    } catch (const std::runtime_error& error) {
        if (!fatal_error_handler)
            throw;
        fatal_error_handler(error.what());
    }
}

void QML_Interface::loadLibrary()
{
    // Without an engine the command is ignored, as in the three methods below.
    if (engine)
        engine->load_library();
}

void QML_Interface::showLibraryTrackInExplorer(int index)
{
    if (engine)
        engine->show_library_track_in_explorer(index);
}

void QML_Interface::showQueueTrackInExplorer(int index)
{
    if (engine)
        engine->show_queue_track_in_explorer(index);
}

void QML_Interface::saveQueue(QString file)
{
    if (engine)
        engine->save_queue(file);
}

// Unlike the four methods above, each of these goes through unless_track_changing instead of only
// checking for an engine.
void QML_Interface::playArtistSolo(int index) { unless_track_changing([&](Engine_Commands& e) { e.play_artist_solo(index); }); }
void QML_Interface::playAlbumSolo(int index) { unless_track_changing([&](Engine_Commands& e) { e.play_album_solo(index); }); }
void QML_Interface::playTrackSolo(int index) { unless_track_changing([&](Engine_Commands& e) { e.play_track_solo(index); }); }
void QML_Interface::playLibraryTrack(int index) { unless_track_changing([&](Engine_Commands& e) { e.play_library_track(index); }); }
void QML_Interface::playQueueTrack(int index) { unless_track_changing([&](Engine_Commands& e) { e.play_queue_track(index); }); }
void QML_Interface::addArtistToQueue(int index) { unless_track_changing([&](Engine_Commands& e) { e.add_artist_to_queue(index); }); }
void QML_Interface::addAlbumToQueue(int index) { unless_track_changing([&](Engine_Commands& e) { e.add_album_to_queue(index); }); }
void QML_Interface::addTrackToQueue(int index) { unless_track_changing([&](Engine_Commands& e) { e.add_track_to_queue(index); }); }
void QML_Interface::removeFromQueue(int index) { unless_track_changing([&](Engine_Commands& e) { e.remove_from_queue(index); }); }
void QML_Interface::clearQueue() { unless_track_changing([](Engine_Commands& e) { e.clear_queue(); }); }
void QML_Interface::shuffleQueue() { unless_track_changing([](Engine_Commands& e) { e.shuffle_queue(); }); }
void QML_Interface::loadQueue(QString file) { unless_track_changing([&](Engine_Commands& e) { e.load_queue(file); }); }
void QML_Interface::play() { unless_track_changing([](Engine_Commands& e) { e.play(); }); }
void QML_Interface::pause() { unless_track_changing([](Engine_Commands& e) { e.pause(); }); }
void QML_Interface::previous() { unless_track_changing([](Engine_Commands& e) { e.previous(); }); }
void QML_Interface::next() { unless_track_changing([](Engine_Commands& e) { e.next(); }); }
void QML_Interface::seek(float value)
{
    unless_track_changing([&](Engine_Commands& e) {
        // seek_listener is called inside the lambda, so it hears exactly the seeks the lambda runs
        // for.
        e.seek(value);
        if (seek_listener)
            seek_listener(value);
    });
    // A seek the engine took shows its target at once, so a relative seek
    // made right after counts from it.
    collect_progress();
}

// ---- Search.

void QML_Interface::setSearchQuery(QString text)
{
    // An unchanged query does nothing, so writing the same text again starts no new search.
    if (text == searchQuery)
        return;
    // The query is stored and announced even without a library; nothing more happens then.
    assign_and_announce(searchQuery, text, &QML_Interface::search_query_changed);
    if (!browsing)
        return;
    // Clearing the field is answered at once: the whole lists are at hand.
    if (text.trimmed().isEmpty()) {
        library_search.forget();
        show_everything();
        return;
    }
    // The result arrives later, which is why show_found checks browsing again: the library may
    // have been detached in the meantime.
    library_search.search(text.toStdString(), [this](Found_Lists found) { show_found(std::move(found)); });
}

void QML_Interface::show_found(Found_Lists found)
{
    if (!browsing)
        return;
    // A result marked as unfiltered is shown as the whole lists, just as a cleared field is.
    if (!found.result->filtered) {
        show_everything();
        return;
    }
    // The search counts as active either way, and has matches is false only when no artist
    // matched. The state is announced before the lists change, and browsing then takes ownership
    // of the result and the artist list.
    announce_search_state(true, !found.result->artists.empty());
    browsing->show_only(std::move(found.result), std::move(found.artists));
}

void QML_Interface::show_everything()
{
    // Precondition: browsing is set, which both callers check first. Returning when the lists are
    // not narrowed avoids announcing and rebuilding lists that are already whole.
    if (!browsing->narrowed())
        return;
    announce_search_state(false, true);
    browsing->show_everything();
}

void QML_Interface::announce_search_state(bool active, bool has_matches)
{
    assign_and_announce(searchActive, active, &QML_Interface::search_active_changed);
    assign_and_announce(searchHasMatches, has_matches, &QML_Interface::search_has_matches_changed);
}

QVariantMap QML_Interface::queueSaveTarget(QString file) const
{
    // queue_file_path decides the final path, and the scene gets that path back together with
    // whether something already exists there.
    const std::string target = queue_file_path(file.toStdString());
    std::error_code error;
    // Anything already there under that name counts: a save would replace it.
    const bool exists = std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::not_found
        && !error;
    return {{QStringLiteral("file"), QString::fromStdString(target)}, {QStringLiteral("exists"), exists}};
}

void QML_Interface::set_output_devices(const std::vector<std::pair<std::string, std::string>>& devices)
{
    QVariantList list;
    // "Default" always comes first, ahead of every device, even when no devices are given.
    list.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("Default")},
        {QStringLiteral("description"), QStringLiteral("Default")}});
    for (const auto& [id, description] : devices)
        list.append(QVariantMap{{QStringLiteral("id"), QString::fromStdString(id)},
            {QStringLiteral("description"), QString::fromStdString(description)}});
    // The whole list is compared, so output_devices_changed fires only when an entry or the order
    // of entries differs.
    if (list == outputDevices)
        return;
    outputDevices = list;
    emit output_devices_changed();
}
