#pragma once
#include "library/load_cancel.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Library;
class Scene_Engine;
class QML_Interface;

// Rebuilds the library on a thread of its own. The slow part, reading every
// file, happens on that thread into a new library. Browsing switches to it
// on the UI thread and playback on its own worker, each holding a share of
// it, so nothing ever sees a library while it is being built and the old
// one lives until both have let go. Loads are serialised: a request while
// one runs is folded into one more load after it.
class Library_Loader {
public:
    Library_Loader(QML_Interface& interface_object, Scene_Engine& engine);
    ~Library_Loader();
    Library_Loader(const Library_Loader&) = delete;
    Library_Loader& operator=(const Library_Loader&) = delete;

    void request_load();
    // Starts reading the library at start-up, before the scene exists; the
    // loading page's first request then takes this load as its own instead
    // of queuing another, so the scan overlaps the scene's creation.
    void preload();
    // True while a load runs or waits to run.
    bool busy() const;

    // `loading` stays up at least this long so the loading page is seen.
    static constexpr std::chrono::milliseconds minimum_loading_time{1000};

private:
    void run();
    // Takes an unclaimed start-up load as the answer to a request.
    bool claim_preload();
    void load_once();
    // Reads the library, taking unchanged files from the tag cache and
    // showing how far it has come once it takes a while.
    std::shared_ptr<Library> read_library(std::chrono::steady_clock::time_point start);
    void finish_loading(std::chrono::steady_clock::time_point start);
    // Runs `work` on the UI thread and waits for it; false when the loader
    // is shutting down first.
    bool run_on_ui_and_wait(std::function<void()> work);
    // Waits for `done`; false when the loader is shutting down first.
    bool wait_unless_abandoned(std::future<void>& done);

    QML_Interface& interface_object;
    Scene_Engine& engine;
    const std::string cache_path;
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    bool running = false;
    // A start-up load that no request has taken as its own yet.
    bool preload_unclaimed = false;
    // Loader thread only: a library has been handed to browsing and playback.
    bool library_installed = false;
    bool abandoned = false;
    // Raised at shutdown so a scan in progress ends within moments.
    Load_Cancel cancel;
    std::thread worker;
};
