#include "ui/scene_session.h"

#include "app/qml_window.h"
#include "audio/alsa_endpoint.h"
#include "interface/folder_opener.h"
#include "interface/qml_interface.h"
#include "interface/scene_engine.h"
#include "playback/shuffle.h"
#include "settings/themes.h"

#include <QApplication>
#include <QJSValue>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Seconds between the process's start and now, from the kernel's record of
// when it started (in clock ticks since boot).
double seconds_since_process_start()
{
    std::ifstream stat_file("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        fields >> field;
    const double started = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    double uptime = 0.0;
    std::ifstream("/proc/uptime") >> uptime;
    return uptime - started;
}

double milliseconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

QObject* find_with_method(QObject* root, const char* signature)
{
    if (!root)
        return nullptr;
    if (root->metaObject()->indexOfMethod(signature) >= 0)
        return root;
    for (QObject* child : root->children())
        if (QObject* found = find_with_method(child, signature))
            return found;
    return nullptr;
}

class Scene_Clock {
public:
    explicit Scene_Clock(QQuickWindow* window)
    {
        QObject::connect(window, &QQuickWindow::afterRendering, window, [this] {
            ++frames;
            last_frame = Clock::now();
            if (watched_frame_synced && watched_frame_end == Clock::time_point())
                watched_frame_end = last_frame;
        }, Qt::DirectConnection);
        // Polishing (creating and laying out delegates) ends where the
        // scene graph starts synchronising; the rest of a frame is drawing.
        // The scene's state is read there too, on the scene's own thread.
        QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [this] {
            last_polished = Clock::now();
            if (watch && !watched_frame_synced && watch()) {
                watched_frame_synced = true;
                watched_frame_sync = last_polished;
            }
        }, Qt::DirectConnection);
    }

    // Notes the end of the first frame drawn from a scene in which `state`
    // holds.
    void watch_for_frame(std::function<bool()> state)
    {
        watch = std::move(state);
    }

    // Runs the event loop until `condition` holds, asleep between events as
    // the player's own loop is: a loop that spun here would take a core from
    // the library load it measures (processEvents with a time limit never
    // waits for events). The timer wakes it for conditions that change
    // without an event of their own.
    static void wait_for(const std::function<bool()>& condition)
    {
        QTimer wake;
        wake.start(2);
        while (!condition())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    // The time of the next frame rendered from now.
    Clock::time_point next_frame()
    {
        const int seen = frames;
        wait_for([&] { return frames > seen; });
        return last_frame;
    }

    int frames = 0;
    Clock::time_point last_frame;
    Clock::time_point last_polished;
    std::function<bool()> watch;
    bool watched_frame_synced = false;
    Clock::time_point watched_frame_sync;
    Clock::time_point watched_frame_end;
};

// How the queue's script time divides: parsing the JSON text, turning the
// entries into row objects; the rest of it is ListModel.append.
std::pair<double, double> queue_script_parts(QQmlEngine* engine, const QString& queue_list)
{
    QJSValue measure = engine->evaluate(QStringLiteral(
        "(function(text) {"
        "  var t0 = Date.now(); var entries = JSON.parse(text); var t1 = Date.now();"
        "  var rows = entries.map(function(e) { return {number: e[0], artist: e[1], album: e[2], track: e[3]} });"
        "  var t2 = Date.now(); return [t1 - t0, t2 - t1, rows.length]; })"));
    const QJSValue result = measure.call({QJSValue(queue_list)});
    return {result.property(0).toNumber(), result.property(1).toNumber()};
}

} // namespace

int run_scene_session(int argc, char** argv, const std::string& library)
{
    const auto entered = Clock::now();
    const double start_offset = seconds_since_process_start();
    const auto since_start = [&](Clock::time_point at) {
        return start_offset + std::chrono::duration<double>(at - entered).count();
    };

    // A fresh working folder with only the library folder set.
    char folder_template[] = "/tmp/ormelin-bench-ui-XXXXXX";
    const std::string folder = mkdtemp(folder_template);
    std::filesystem::current_path(folder);
    std::ofstream("Settings.dat") << "Library Directory\n" << library << "\n";

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    choose_scene_render_loop();
    QApplication application(argc, argv);
    shuffle_engine();
    auto interface_object = std::make_unique<QML_Interface>();
    // Nothing plays; the device is ALSA's null sink so that loading the first
    // track needs no sound card.
    Alsa_Device_Names names;
    names.shared = "sink";
    names.exclusive = "sink";
    names.configuration = "pcm.sink { type null }\n";
    std::ostringstream diagnostics;
    Desktop_Folder_Opener folder_opener;
    auto engine = std::make_unique<Scene_Engine>(*interface_object, alsa_endpoint_factory(names), diagnostics,
        folder_opener);
    interface_object->set_engine(engine.get());
    const auto load_started = Clock::now();
    engine->loader().preload();
    auto host = std::make_unique<QML_Window>(parse_color(interface_object->get_setting("Base Color")));
    host->resize(1280, 900);
    qmlRegisterSingletonInstance("Tessaro.QML_Window", 1, 0, "QML_Window", host.get());
    qmlRegisterSingletonInstance("Tessaro.QML_Interface", 1, 0, "QML_Interface", interface_object.get());
    qmlRegisterSingletonInstance("Tessaro.QML_Interface", 1, 0, "QML_Loading_Progress",
        &interface_object->loading_progress());
    host->build_scene(QUrl(QStringLiteral("qrc:/QML/Main.qml"), QUrl::TolerantMode));
    host->show();

    QQuickView* scene = host->scene();
    QObject* main_item = scene->rootObject();
    Scene_Clock clock(scene);
    const auto first_frame = clock.next_frame();

    // Ready is the end of the first frame that shows the library page with
    // the scene taking clicks again.
    const auto library_page_interactive = [&] {
        return main_item->property("selectedPage").toString() == "Library"
            && main_item->property("loadCount").toInt() == 0;
    };
    clock.watch_for_frame(library_page_interactive);
    Clock::time_point load_end;
    Scene_Clock::wait_for([&] {
        if (interface_object->read_loading())
            return false;
        if (load_end == Clock::time_point())
            load_end = Clock::now();
        return clock.watched_frame_end != Clock::time_point();
    });
    const auto ready = clock.watched_frame_end;
    const auto interactive = clock.watched_frame_sync;

    // Let the page finish fading in before the columns are timed.
    const auto settle = [&](int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        Scene_Clock::wait_for([&] { return Clock::now() >= until; });
    };
    settle(800);
    QObject* album_list = find_with_method(main_item, "populateAlbums()");
    QObject* track_list = find_with_method(main_item, "populateTracks()");
    if (!album_list || !track_list) {
        std::cerr << "library columns not found\n";
        return 1;
    }
    // What a click on an artist runs, less the fixed fades: the new
    // selection builds the lists, and both columns re-read them.
    std::vector<double> switches, album_times, track_times, frame_times, polish_times;
    for (int artist = 1; artist <= 21; ++artist) {
        const auto started = Clock::now();
        interface_object->setProperty("selectedArtistIndex", artist);
        QMetaObject::invokeMethod(album_list, "populateAlbums");
        const auto albums_done = Clock::now();
        QMetaObject::invokeMethod(track_list, "populateTracks");
        const auto tracks_done = Clock::now();
        const auto shown = clock.next_frame();
        switches.push_back(milliseconds(started, shown));
        album_times.push_back(milliseconds(started, albums_done));
        track_times.push_back(milliseconds(albums_done, tracks_done));
        frame_times.push_back(milliseconds(tracks_done, shown));
        polish_times.push_back(milliseconds(tracks_done, clock.last_polished));
        settle(50);
    }

    QMetaObject::invokeMethod(main_item, "loadPage", Q_ARG(QVariant, QVariant(QStringLiteral("Player"))));
    Scene_Clock::wait_for([&] {
        return main_item->property("selectedPage").toString() == "Player"
            && main_item->property("loadCount").toInt() == 0 && find_with_method(main_item, "populateQueue()");
    });
    settle(800);
    QObject* queue = find_with_method(main_item, "populateQueue()");
    std::vector<double> queue_times, queue_script, queue_frame, queue_parse, queue_rows;
    for (int run = 0; run < 5; ++run) {
        const auto started = Clock::now();
        QMetaObject::invokeMethod(queue, "populateQueue");
        const auto filled = Clock::now();
        const auto shown = clock.next_frame();
        queue_times.push_back(milliseconds(started, shown));
        queue_script.push_back(milliseconds(started, filled));
        queue_frame.push_back(milliseconds(filled, shown));
        const auto parts = queue_script_parts(scene->engine(), interface_object->read_queue_list());
        queue_parse.push_back(parts.first);
        queue_rows.push_back(parts.second);
        settle(100);
    }

    std::cout << "main_entered_s " << start_offset << "\n"
              << "load_started_s " << since_start(load_started) << "\n"
              << "first_frame_s " << since_start(first_frame) << "\n"
              << "load_s " << std::chrono::duration<double>(load_end - first_frame).count() << "\n"
              << "library_page_ms " << milliseconds(load_end, interactive) << "\n"
              << "ready_s " << since_start(ready) << "\n"
              << "ready_frame_ms " << milliseconds(interactive, ready) << "\n"
              << "switches " << switches.size() << "\n"
              << "artist_switch_ms " << median(switches) << "\n"
              << "album_populate_ms " << median(album_times) << "\n"
              << "track_populate_ms " << median(track_times) << "\n"
              << "switch_frame_ms " << median(frame_times) << "\n"
              << "switch_polish_ms " << median(polish_times) << "\n"
              << "queue_parse_ms " << median(queue_parse) << "\n"
              << "queue_rows_ms " << median(queue_rows) << "\n"
              << "queue_populate_ms " << median(queue_times) << "\n"
              << "queue_script_ms " << median(queue_script) << "\n"
              << "queue_frame_ms " << median(queue_frame) << "\n";
    std::cout.flush();

    engine->shut_down();
    interface_object->set_engine(nullptr);
    engine.reset();
    host.reset();
    interface_object.reset();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
