#pragma once
// A small library of generated tracks, an interface object and an engine
// that plays into a simulated device.
#include "audio/simulated_endpoint.h"
#include "interface/library_loading.h"
#include "interface/qml_interface.h"
#include "interface/scene_engine.h"
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <sstream>

class Recording_Folder_Opener final : public Folder_Opener {
public:
    std::vector<std::string> opened;
    void open_folder(const std::string& folder) override { opened.push_back(folder); }
};

// Waits, delivering queued UI-thread calls, until `done` holds or the time
// runs out. It sleeps between events (processEvents with a time limit would
// spin and take a core from the threads under test); the timer wakes it for
// states that change without an event.
template <typename Predicate>
bool wait_until(Predicate done, int timeout_ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(2);
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
    return true;
}

class Playback_Fixture : public ::testing::Test {
protected:
    // Five tracks T1..T5 of one album, numbered 1..5, `seconds` long each.
    void make_library(int tracks = 5, double seconds = 0.5, const std::string& codec = "flac")
    {
        for (int i = 1; i <= tracks; ++i) {
            test_support::Audio_Spec spec;
            spec.seconds = seconds;
            spec.channels = 1;
            spec.codec = codec;
            spec.sample_format = "s16";
            spec.tags = {{"ARTIST", "Artist"}, {"ALBUM", "Album"}, {"TITLE", "T" + std::to_string(i)},
                {"TRACK", std::to_string(i)}, {"DATE", "2000"}};
            test_support::make_audio_file(folder.file("music/Artist/Album/" + std::to_string(i) + ".flac"), spec);
        }
    }

    void start_engine()
    {
        device.config().accepted_formats = {};
        device.config().engine_rate = 44100;
        interface_object = std::make_unique<QML_Interface>();
        engine = std::make_unique<Scene_Engine>(*interface_object, endpoints ? endpoints : device.factory(),
            diagnostics, folders);
        interface_object->set_engine(engine.get());
        engine->controller().set_load_pause(std::chrono::milliseconds(0));
        // Free-running passes must not hold a real-time priority.
        engine->controller().render_state().realtime_priority = false;
        interface_object->setSetting("Library Directory", QString::fromStdString(folder.file("music") + "/"));
    }

    // Loads the library the way the scene does and waits for the load.
    void load_library()
    {
        interface_object->loadLibrary();
        ASSERT_TRUE(wait_until([&] { return !engine->loader().busy(); }, 60000));
        ASSERT_TRUE(wait_until([&] { return !interface_object->property("loading").toBool(); }));
    }

    // Waits until playback has run every command given so far and its
    // changes have reached the interface object.
    void settle()
    {
        std::future<void> done = engine->playback().flush();
        ASSERT_TRUE(wait_until([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            60000));
        interface_object->ui_dispatch().deliver_pending();
    }

    // Stops playback the way the scene's pause does and waits for it.
    void stop_playback()
    {
        engine->playback().pause();
        settle();
    }

    std::vector<std::string> queue_titles()
    {
        std::vector<std::string> titles;
        for (const Track* track : engine->queue().tracks())
            titles.push_back(track->title);
        return titles;
    }

    QString text() const { return interface_object->property("playingTrackText").toString(); }

    void TearDown() override
    {
        if (engine)
            engine->shut_down();
        engine.reset();
        interface_object.reset();
    }

    test_support::Temp_Folder folder;
    test_support::Working_Directory cwd{folder.path()};
    Simulated_Device device;
    std::ostringstream diagnostics;
    Recording_Folder_Opener folders;
    std::unique_ptr<QML_Interface> interface_object;
    // Replaces the simulated device's endpoints when set before start_engine.
    Endpoint_Factory endpoints;
    std::unique_ptr<Scene_Engine> engine;
};
