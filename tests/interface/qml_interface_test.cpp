/*
 * Checks QML_Interface, the object the scene binds to. Its meta-object must list properties, their
 * notify signals and its invokables in fixed parallel order, and its values must start at known
 * defaults. Writes from the scene announce only real changes, while the engine-side setters
 * announce every call and may be called from worker threads, whose changes must reach the object's
 * own thread in the order they were made. Settings are validated, announced, saved to Settings.dat
 * in the working directory and passed to an Engine_Commands when playback reads them, and commands
 * reach that engine except those dropped while track_changing is set.
 */
#include "interface/qml_interface.h"

#include "support/temp_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <cmath>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_support::read_file;
using test_support::Temp_Folder;
using test_support::Working_Directory;
using test_support::write_file;

// Must match the meta-object's property order exactly, and entry i is paired with signal_names[i],
// the signal that notifies it.
const char* const property_names[] = {"settings", "loading", "libraryDirectory", "libraryEmpty", "artistList",
    "albumList", "trackList", "selectedArtistIndex", "selectedAlbumIndex", "playingArtistIndex",
    "playingAlbumIndex", "playingTrackIndex", "queueList", "queueIndex", "playing", "progress",
    "playingTrackText", "playingTrackFormat", "playingTrackInformation", "playingTrackImage", "playingTrackLength",
    "playbackProblem", "playingTrackSignalPath", "artistListIndices", "albumListIndices", "trackListIndices",
    "searchQuery", "searchActive", "searchHasMatches", "outputDevices"};

// Parallel to property_names: the signal at index i notifies property i and, as the first test
// checks, sits in method slot i after the class's method offset, ahead of every invokable.
const char* const signal_names[] = {"settings_changed", "loading_changed", "library_directory_changed",
    "library_empty_changed", "artist_list_changed", "album_list_changed", "track_list_changed",
    "selected_artist_index_changed", "selected_album_index_changed", "playing_artist_index_changed",
    "playing_album_index_changed", "playing_track_index_changed", "queue_list_changed", "queue_index_changed",
    "playing_changed", "progress_changed", "playing_track_text_changed", "playing_track_format_changed",
    "playing_track_information_changed", "playing_track_image_changed", "playing_track_length_changed",
    "playback_problem_changed", "playing_track_signal_path_changed", "artist_list_indices_changed",
    "album_list_indices_changed", "track_list_indices_changed", "search_query_changed", "search_active_changed",
    "search_has_matches_changed", "output_devices_changed"};

// The invokables follow the 30 signals in the method table, in this order. They are matched
// against Qt's normalized signatures, so parameter types are spelled as Qt reports them.
const char* const invokable_signatures[] = {"setSetting(QString,QString)", "loadLibrary()",
    "showLibraryTrackInExplorer(int)", "showQueueTrackInExplorer(int)", "playArtistSolo(int)",
    "playAlbumSolo(int)", "playTrackSolo(int)", "playLibraryTrack(int)", "playQueueTrack(int)",
    "addArtistToQueue(int)", "addAlbumToQueue(int)", "addTrackToQueue(int)", "removeFromQueue(int)",
    "clearQueue()", "shuffleQueue()", "saveQueue(QString)", "loadQueue(QString)", "play()", "pause()",
    "previous()", "next()", "seek(float)",
    // The queue-file name rule the save dialog asks about.
    "queueSaveTarget(QString)", "setSearchQuery(QString)"};

// folder is declared before cwd, so it exists when cwd is built from its path and is destroyed
// after it. Relative paths such as Settings.dat in the tests therefore land in a fresh folder for
// each test.
class Interface_Test : public ::testing::Test {
protected:
    Temp_Folder folder;
    Working_Directory cwd{folder.path()};
};

TEST_F(Interface_Test, meta_object_lists_properties_signals_and_invokables_in_order)
{
    QML_Interface object;
    const QMetaObject* meta = object.metaObject();
    EXPECT_STREQ(meta->className(), "QML_Interface");
    constexpr int properties = std::size(property_names);
    constexpr int invokables = std::size(invokable_signatures);
    // Subtracting the offsets leaves only QML_Interface's own members, without those inherited
    // from QObject.
    ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), properties);
    // Each property contributes one signal, so the class owns 30 signals plus 24 invokables, 54
    // methods in all.
    ASSERT_EQ(meta->methodCount() - meta->methodOffset(), properties + invokables);
    for (int i = 0; i < properties; ++i) {
        const QMetaProperty property = meta->property(meta->propertyOffset() + i);
        EXPECT_STREQ(property.name(), property_names[i]);
        // Only playback says what went wrong with the output; only a search
        // narrows the lists.
        const std::string name = property_names[i];
        // Seven properties are read-only: the four named here plus the three whose names contain
        // ListIndices. The other 23 must be writable from the scene.
        const bool read_only = name == "playbackProblem" || name == "searchActive" || name == "searchHasMatches"
            || name == "outputDevices"
            || name.find("ListIndices") != std::string::npos;
        // Writability must be exactly the opposite of read_only, and every property needs a notify
        // signal.
        EXPECT_TRUE(property.isReadable() && property.isWritable() != read_only && property.hasNotifySignal());
        // Ties property i to method slot i, so the property and signal tables cannot drift apart.
        EXPECT_EQ(property.notifySignalIndex(), meta->methodOffset() + i) << property_names[i];
        const QMetaMethod signal = meta->method(meta->methodOffset() + i);
        EXPECT_EQ(signal.methodType(), QMetaMethod::Signal);
        EXPECT_EQ(signal.name().toStdString(), signal_names[i]);
    }
    for (int i = 0; i < invokables; ++i) {
        const QMetaMethod method = meta->method(meta->methodOffset() + properties + i);
        EXPECT_EQ(method.methodType(), QMetaMethod::Method);
        EXPECT_EQ(method.methodSignature().toStdString(), invokable_signatures[i]);
    }
    // qt_metacast returns the object itself both for its own class name and for its QObject base.
    EXPECT_EQ(object.qt_metacast("QML_Interface"), &object);
    EXPECT_EQ(object.qt_metacast("QObject"), static_cast<QObject*>(&object));
}

TEST_F(Interface_Test, new_object_reads_its_initial_values)
{
    QML_Interface object;
    EXPECT_TRUE(object.property("loading").toBool());
    EXPECT_TRUE(object.property("libraryDirectory").toBool());
    EXPECT_TRUE(object.property("libraryEmpty").toBool());
    for (const char* name : {"selectedArtistIndex", "selectedAlbumIndex", "playingArtistIndex", "playingAlbumIndex",
             "playingTrackIndex", "queueIndex"})
        EXPECT_EQ(object.property(name).toInt(), 0) << name;
    EXPECT_FALSE(object.property("playing").toBool());
    EXPECT_EQ(object.property("progress").toFloat(), 0.0f);
    // The three playing-track text fields start as "-" rather than empty.
    EXPECT_EQ(object.property("playingTrackText").toString(), "-");
    EXPECT_EQ(object.property("playingTrackFormat").toString(), "-");
    EXPECT_EQ(object.property("playingTrackSignalPath").toString(), "-");
    for (const char* name : {"artistList", "albumList", "trackList", "queueList", "playingTrackImage",
             "artistListIndices", "albumListIndices", "trackListIndices", "searchQuery"})
        EXPECT_TRUE(object.property(name).toString().isEmpty()) << name;
    EXPECT_FALSE(object.property("searchActive").toBool());
    // searchHasMatches starts true while searchActive is false, so a fresh object does not report
    // a search without matches.
    EXPECT_TRUE(object.property("searchHasMatches").toBool());
    // With no Settings.dat in the fresh working directory, the settings map holds its defaults,
    // Theme among them.
    EXPECT_EQ(object.property("settings").toMap().value("Theme").toString(), "Dark Grey");
}

// One write pair: same is the starting value of a fresh object, and different is any other value
// of the property's type.
struct Write_Case {
    const char* property;
    QVariant same;
    QVariant different;
};

TEST_F(Interface_Test, scene_writes_announce_only_a_change)
{
    // Each same value is what a fresh object starts with, for example queueIndex 0 and
    // playingTrackText "-", so writing it must stay silent.
    const Write_Case cases[] = {
        {"loading", true, false},
        {"libraryEmpty", true, false},
        {"artistList", QString(), QStringLiteral("[\"A\"]")},
        {"playingArtistIndex", 0, 3},
        {"queueIndex", 0, -1},
        {"playing", false, true},
        {"progress", 0.0f, 0.5f},
        {"playingTrackText", QStringLiteral("-"), QStringLiteral("A - B - C")},
        {"playingTrackImage", QString(), QStringLiteral("/x/cover.jpg")},
        {"playingTrackLength", 0.0, 212.5},
        {"playingTrackSignalPath", QStringLiteral("-"), QStringLiteral("File: FLAC 16-bit\nBit-perfect")},
        {"searchQuery", QString(), QStringLiteral("bj\u00f6rk")},
    };
    // A fresh object for each case, so a previous case's write cannot change the starting value.
    for (const auto& c : cases) {
        QML_Interface object;
        // Reaches the notify signal through the property's metadata, so the case list needs only
        // property names.
        const QMetaProperty property = object.metaObject()->property(object.metaObject()->indexOfProperty(c.property));
        QSignalSpy spy(&object, property.notifySignal());
        // setProperty returns true for a writable property even when the value is unchanged, so
        // only the signal count tells the two apart.
        EXPECT_TRUE(object.setProperty(c.property, c.same));
        EXPECT_EQ(spy.count(), 0) << c.property << " announced an unchanged value";
        EXPECT_TRUE(object.setProperty(c.property, c.different));
        EXPECT_EQ(spy.count(), 1) << c.property;
        // The new value must read back through the property getter.
        EXPECT_EQ(object.property(c.property), c.different) << c.property;
    }
}

// NaN compares unequal to itself, so the unchanged-value check can never match it. Each of the two
// NaN writes counts as a change and announces once, giving 2.
TEST_F(Interface_Test, a_nan_progress_always_counts_as_a_change)
{
    QML_Interface object;
    QSignalSpy spy(&object, &QML_Interface::progress_changed);
    object.setProperty("progress", std::nanf(""));
    object.setProperty("progress", std::nanf(""));
    EXPECT_EQ(spy.count(), 2);
}

// Unlike scene writes, the snake_case setters used by the engine announce even when the value
// equals the current one. "-" and true are the starting values, yet each call emits once.
TEST_F(Interface_Test, engine_setters_announce_unconditionally)
{
    QML_Interface object;
    QSignalSpy text(&object, &QML_Interface::playing_track_text_changed);
    QSignalSpy loading(&object, &QML_Interface::loading_changed);
    object.set_playing_track_text("-");
    object.set_loading(true);
    EXPECT_EQ(text.count(), 1);
    EXPECT_EQ(loading.count(), 1);
    object.set_playing_track_text("Ärtist - Album - Title");
    // The text is taken as UTF-8 bytes, so it reads back equal to QString::fromUtf8 of the same
    // literal.
    EXPECT_EQ(object.property("playingTrackText").toString(), QString::fromUtf8("Ärtist - Album - Title"));
}

// Ignore Folder must start as "Removed": writing that value neither announces nor creates
// Settings.dat. Writing "Old" announces once and is saved with the name on one line and the value
// on the next.
TEST_F(Interface_Test, set_setting_announces_and_saves_only_a_change)
{
    QML_Interface object;
    QSignalSpy spy(&object, &QML_Interface::settings_changed);
    object.setSetting("Ignore Folder", "Removed");
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(std::filesystem::exists("Settings.dat"));
    object.setSetting("Ignore Folder", "Old");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_NE(read_file("Settings.dat").find("Ignore Folder\nOld\n"), std::string::npos);
}

// A value holding \n or \r is refused with a message on stderr naming the setting. The fatal error
// handler is not called, the map is not changed and the file is not written.
TEST_F(Interface_Test, a_value_with_a_line_break_is_refused_announced_nowhere_and_not_saved)
{
    QML_Interface object;
    std::vector<std::string> errors;
    object.set_fatal_error_handler([&](const std::string& message) { errors.push_back(message); });
    QSignalSpy spy(&object, &QML_Interface::settings_changed);
    ::testing::internal::CaptureStderr();
    object.setSetting("Library Directory", "/music/odd\nname/");
    object.setSetting("Theme", "Custom\r");
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(errors.empty());
    // Library Directory stays at its default of an empty string and Theme stays at Dark Grey.
    EXPECT_EQ(object.property("settings").toMap().value("Library Directory").toString(), "");
    EXPECT_EQ(object.property("settings").toMap().value("Theme").toString(), "Dark Grey");
    EXPECT_FALSE(std::filesystem::exists("Settings.dat"));
    EXPECT_NE(stderr_text.find("Library Directory"), std::string::npos) << stderr_text;
}

TEST_F(Interface_Test, theme_change_updates_colours_and_the_window_background)
{
    QML_Interface object;
    std::vector<uint32_t> backgrounds;
    object.set_background_color_listener([&](uint32_t color) { backgrounds.push_back(color); });
    // Choosing a preset theme rewrites colour settings such as Base Color.
    object.setSetting("Theme", "Light Grey");
    EXPECT_EQ(object.property("settings").toMap().value("Base Color").toString(), "#E6E6E6");
    // Custom keeps the colours but still announces and saves the new value.
    QSignalSpy spy(&object, &QML_Interface::settings_changed);
    object.setSetting("Theme", "Custom");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(object.property("settings").toMap().value("Base Color").toString(), "#E6E6E6");
    // The background follows a theme write even when the value is unchanged.
    object.setSetting("Theme", "Custom");
    // Three background calls are made, one each for Light Grey, Custom and the unchanged Custom
    // write. The first carries Base Color as a number, #E6E6E6 becoming 0xE6E6E6.
    ASSERT_EQ(backgrounds.size(), 3u);
    EXPECT_EQ(backgrounds[0], 0xE6E6E6u);
    // Custom is saved even though the preset colours are kept.
    EXPECT_NE(read_file("Settings.dat").find("Theme\nCustom\n"), std::string::npos);
}

// An unknown name, an invalid theme value and a settings file that cannot be opened are fatal.
// Each reaches the handler in call order with these exact messages.
TEST_F(Interface_Test, fatal_setting_errors_go_to_the_handler)
{
    QML_Interface object;
    std::vector<std::string> errors;
    object.set_fatal_error_handler([&](const std::string& message) { errors.push_back(message); });
    object.setSetting("No Such Setting", "x");
    object.setSetting("Theme", "Bogus");
    // A folder named Settings.dat makes opening the settings file fail on the next changed
    // setting.
    std::filesystem::create_directory("Settings.dat");
    object.setSetting("Ignore Folder", "Other");
    const std::vector<std::string> expected = {
        "Invalid setting name.", "Invalid theme setting.", "Failed to open the settings file."};
    EXPECT_EQ(errors, expected);
}

// Engine_Commands implementation that records a tag for every call and ignores the arguments.
// setting_changed also records the setting name, so the tests can tell which setting was passed
// on.
class Recording_Engine : public Engine_Commands {
public:
    std::vector<std::string> calls;
    void load_library() override { calls.push_back("loadLibrary"); }
    void show_library_track_in_explorer(int) override { calls.push_back("showLibrary"); }
    void show_queue_track_in_explorer(int) override { calls.push_back("showQueue"); }
    void play_artist_solo(int) override { calls.push_back("playArtistSolo"); }
    void play_album_solo(int) override { calls.push_back("playAlbumSolo"); }
    void play_track_solo(int) override { calls.push_back("playTrackSolo"); }
    void play_library_track(int) override { calls.push_back("playLibraryTrack"); }
    void play_queue_track(int) override { calls.push_back("playQueueTrack"); }
    void add_artist_to_queue(int) override { calls.push_back("addArtist"); }
    void add_album_to_queue(int) override { calls.push_back("addAlbum"); }
    void add_track_to_queue(int) override { calls.push_back("addTrack"); }
    void remove_from_queue(int) override { calls.push_back("remove"); }
    void clear_queue() override { calls.push_back("clear"); }
    void shuffle_queue() override { calls.push_back("shuffle"); }
    void save_queue(const QString&) override { calls.push_back("saveQueue"); }
    void load_queue(const QString&) override { calls.push_back("loadQueue"); }
    void play() override { calls.push_back("play"); }
    void pause() override { calls.push_back("pause"); }
    void previous() override { calls.push_back("previous"); }
    void next() override { calls.push_back("next"); }
    void seek(float) override { calls.push_back("seek"); }
    void setting_changed(const QString& name) override { calls.push_back("setting " + name.toStdString()); }
};

// Only settings that playback reads reach setting_changed, and only when their value changes.
// Other settings are stored without telling the engine.
TEST_F(Interface_Test, a_changed_output_setting_reaches_the_engine)
{
    struct Setting_Case {
        const char* name;
        const char* value;
        bool told;
    };
    const Setting_Case cases[] = {
        {"Exclusive Mode", "On", true},
        {"Dithering Mode", "Triangular", true},
        {"Bit-Perfect", "On", true},
        // Unchanged: nothing to prepare anew.
        {"Bit-Perfect", "On", false},
        {"Bit-Perfect", "Off", true},
        {"Gapless Playback", "On", true},
        // Settings playback does not read.
        {"Theme", "Light Grey", false},
        {"Ignore Folder", "Old", false},
    };
    QML_Interface object;
    Recording_Engine engine;
    object.set_engine(&engine);
    for (const auto& c : cases) {
        // Cleared per case, so each case sees only the calls its own write caused.
        engine.calls.clear();
        object.setSetting(c.name, c.value);
        // The stored value holds whether or not the engine was told.
        EXPECT_EQ(object.read_setting(c.name), c.value) << c.name;
        const std::vector<std::string> expected
            = c.told ? std::vector<std::string>{std::string("setting ") + c.name} : std::vector<std::string>{};
        EXPECT_EQ(engine.calls, expected) << c.name << " = " << c.value;
    }
    // The last Bit-Perfect value, Off, is the one saved.
    EXPECT_NE(read_file("Settings.dat").find("Bit-Perfect\nOff\n"), std::string::npos);
}

// While track_changing is true, clearQueue, next, seek, playQueueTrack, loadQueue, play and pause
// are dropped rather than delayed. loadLibrary, saveQueue and the two show-in-explorer commands
// still pass, in call order.
TEST_F(Interface_Test, track_switch_drops_exactly_the_blocked_commands)
{
    QML_Interface object;
    Recording_Engine engine;
    object.set_engine(&engine);
    // track_changing is a public field, set directly here.
    object.track_changing = true;
    object.clearQueue();
    object.next();
    object.seek(0.5f);
    object.playQueueTrack(0);
    object.loadQueue("x.o3p");
    object.play();
    object.pause();
    object.loadLibrary();
    object.saveQueue("x.o3p");
    object.showLibraryTrackInExplorer(0);
    object.showQueueTrackInExplorer(0);
    const std::vector<std::string> kept = {"loadLibrary", "saveQueue", "showLibrary", "showQueue"};
    EXPECT_EQ(engine.calls, kept);
    // Once it is cleared, a blocked command such as clearQueue passes again, and nothing dropped
    // earlier is replayed.
    object.track_changing = false;
    engine.calls.clear();
    object.clearQueue();
    object.seek(0.25f);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"clear", "seek"}));
}

// Four workers each post 20000 queue index changes. Every change must be delivered on the object's
// own thread with none merged away, and each worker's values must arrive in the order that worker
// set them.
TEST_F(Interface_Test, changes_from_worker_threads_arrive_in_order_on_the_ui_thread)
{
    QML_Interface object;
    std::vector<int> seen;
    bool wrong_thread = false;
    QObject::connect(&object, &QML_Interface::queue_index_changed, [&] {
        // Checked on every delivery, so a single call on another thread fails the test.
        wrong_thread |= QThread::currentThread() != object.thread();
        seen.push_back(object.property("queueIndex").toInt());
    });
    constexpr int writers = 4;
    constexpr int per_writer = 20000;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // Writer w sets w * 20000 + i, so writer 1 covers 20000 to 39999 and no two writers share
        // a value.
        threads.emplace_back([&object, w] {
            for (int i = 0; i < per_writer; ++i) {
                object.set_queue_index(w * per_writer + i);
                object.set_progress(static_cast<float>(i)); // interleaved traffic
            }
        });
    }
    // Deliver while the writers are still posting.
    while (static_cast<int>(seen.size()) < writers * per_writer)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (auto& thread : threads)
        thread.join();
    // Drains anything still queued, such as remaining progress changes, before checking.
    QCoreApplication::processEvents();
    EXPECT_FALSE(wrong_thread);
    ASSERT_EQ(seen.size(), static_cast<size_t>(writers * per_writer));
    // Each writer's values arrive in the order it made them.
    std::vector<int> last(writers, -1);
    for (int value : seen) {
        // Integer division recovers the writer, for example 45123 / 20000 = 2.
        const int writer = value / per_writer;
        // Strictly greater, so a value that is repeated or out of order for its writer fails.
        ASSERT_GT(value, last[writer]);
        last[writer] = value;
    }
}

// The signal path describes the information shown beside it: a reader on
// the UI thread must never see one track's path with another's information.
TEST_F(Interface_Test, the_signal_path_arrives_in_order_with_the_information)
{
    QML_Interface object;
    std::vector<std::string> seen;
    QObject::connect(&object, &QML_Interface::playing_track_information_changed,
        [&] { seen.push_back("info " + object.property("playingTrackInformation").toString().toStdString()); });
    QObject::connect(&object, &QML_Interface::playing_track_signal_path_changed,
        [&] { seen.push_back("path " + object.property("playingTrackSignalPath").toString().toStdString()); });
    // Each of the 2000 tracks posts an information change and then a signal path change, followed
    // by a final "-" pair, so 2 * (2000 + 1) = 4002 changes are expected.
    constexpr int tracks = 2000;
    std::thread worker([&object] {
        // The worker reports through the Playback_Listener the object hands out, from a thread
        // other than the object's own.
        Playback_Listener& listener = object.playback_listener();
        for (int i = 0; i < tracks; ++i) {
            listener.playing_track_information(std::to_string(i));
            listener.signal_path("File " + std::to_string(i) + "\nBit-perfect");
        }
        listener.playing_track_information("-");
        listener.signal_path("-");
    });
    // Deliver while the worker is still posting; a change that never
    // arrives fails rather than hangs.
    const size_t expected_count = 2 * (tracks + 1);
    QElapsedTimer waited;
    waited.start();
    // Waits at most 60000 ms in total.
    while (seen.size() < expected_count && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), expected_count);
    for (int i = 0; i < tracks; ++i) {
        // Even slots hold the information for track i and odd slots the matching path, so a path
        // delivered ahead of its information fails.
        ASSERT_EQ(seen[2 * static_cast<size_t>(i)], "info " + std::to_string(i));
        ASSERT_EQ(seen[2 * static_cast<size_t>(i) + 1], "path File " + std::to_string(i) + "\nBit-perfect");
    }
    EXPECT_EQ(seen[expected_count - 1], "path -");
    // The last posted path is the one left in the property.
    EXPECT_EQ(object.property("playingTrackSignalPath").toString(), "-");
}

// A worker posts 5000 queue index changes and is joined before any are delivered. A change then
// made on the UI thread must still be seen after all of them and remain the final value. The whole
// sequence is repeated for three rounds.
TEST_F(Interface_Test, a_change_on_the_ui_thread_comes_after_those_posted_before_it)
{
    QML_Interface object;
    std::vector<int> seen;
    QObject::connect(&object, &QML_Interface::queue_index_changed,
        [&] { seen.push_back(object.property("queueIndex").toInt()); });
    constexpr int posted = 5000;
    for (int round = 0; round < 3; ++round) {
        seen.clear();
        // A worker's changes, still waiting for the UI thread, then one made
        // on the UI thread itself.
        std::thread worker([&object] {
            for (int i = 0; i < posted; ++i)
                object.set_queue_index(i);
        });
        // Joining first means all 5000 changes are posted before the UI-thread write.
        worker.join();
        object.set_queue_index(-1);
        // No event has been processed until now, so all 5001 deliveries happen in this one call.
        QCoreApplication::processEvents();
        ASSERT_EQ(seen.size(), static_cast<size_t>(posted + 1));
        for (int i = 0; i < posted; ++i)
            ASSERT_EQ(seen[static_cast<size_t>(i)], i);
        EXPECT_EQ(seen.back(), -1);
        EXPECT_EQ(object.property("queueIndex").toInt(), -1);
    }
}

// The list shown to the scene starts with a Default entry whose id and description are both
// "Default", followed by the given devices in order, each as a map with id and description. An
// identical second list is not announced.
TEST_F(Interface_Test, output_devices_list_default_first_and_announce_only_a_change)
{
    QML_Interface object;
    int announced = 0;
    QObject::connect(&object, &QML_Interface::output_devices_changed, [&] { ++announced; });
    const std::vector<std::pair<std::string, std::string>> devices = {
        {"alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo"},
        {"alsa_output.usb-DAC", "USB DAC"}};
    object.set_output_devices(devices);
    object.set_output_devices(devices);
    EXPECT_EQ(announced, 1);
    const QVariantList shown = object.property("outputDevices").toList();
    // Two devices plus Default give three entries, so index 2 is the second device.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0].toMap().value("id").toString(), "Default");
    EXPECT_EQ(shown[0].toMap().value("description").toString(), "Default");
    EXPECT_EQ(shown[2].toMap().value("id").toString(), "alsa_output.usb-DAC");
    EXPECT_EQ(shown[2].toMap().value("description").toString(), "USB DAC");
}

} // namespace
