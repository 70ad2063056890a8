#include "library_loading.h"

#include "interface/qml_interface.h"
#include "interface/scene_engine.h"
#include "interface/loading_progress.h"
#include "library/library.h"
#include "library/search_index.h"
#include "library/tag_cache.h"

#include <iostream>
#include <memory>

Library_Loader::Library_Loader(QML_Interface& interface_ref, Scene_Engine& engine_ref)
    : interface_object(interface_ref)
    , engine(engine_ref)
    , cache_path(default_tag_cache_path())
{
}

Library_Loader::~Library_Loader()
{
    {
        std::lock_guard lock(mutex);
        abandoned = true;
    }
    cancel.cancel();
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void Library_Loader::preload()
{
    {
        std::lock_guard lock(mutex);
        preload_unclaimed = true;
        pending = true;
        if (!worker.joinable())
            worker = std::thread([this] { run(); });
    }
    wake.notify_all();
}

void Library_Loader::request_load()
{
    {
        std::lock_guard lock(mutex);
        if (!preload_unclaimed) {
            pending = true;
            if (!worker.joinable())
                worker = std::thread([this] { run(); });
        }
    }
    if (claim_preload())
        return;
    wake.notify_all();
}

bool Library_Loader::claim_preload()
{
    {
        std::lock_guard lock(mutex);
        if (!preload_unclaimed)
            return false;
        preload_unclaimed = false;
    }
    // Requests come from the scene's thread, which sees `loading` as the
    // page that asked saw it. Still up: its fall is yet to come. Already
    // down: the start-up load has ended, and is announced once more after
    // the page's creation, so that the page moves on.
    if (!interface_object.read_loading()) {
        QMetaObject::invokeMethod(
            &interface_object,
            [&object = interface_object] {
                object.set_loading(true);
                object.set_loading(false);
            },
            Qt::QueuedConnection);
    }
    return true;
}

bool Library_Loader::busy() const
{
    std::lock_guard lock(mutex);
    return pending || running;
}

void Library_Loader::run()
{
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return pending || abandoned; });
        if (abandoned)
            return;
        pending = false;
        running = true;
        lock.unlock();
        load_once();
        lock.lock();
        running = false;
    }
}

void Library_Loader::load_once()
{
    interface_object.set_loading(true);
    const auto start = std::chrono::steady_clock::now();
    // Every reference into the current library is retired before the
    // rebuild: playback stops and empties its queue, browsing lets go. Before
    // the first load nothing refers to a library, and the start-up load does
    // not wait for the scene's thread, still busy making the scene.
    if (library_installed) {
        engine.playback().retire_library();
        if (!run_on_ui_and_wait([this] { engine.stop_browsing(); }))
            return;
    }

    auto library = read_library(start);
    // A cancelled load is abandoned: nothing after the scan runs.
    if (cancel.cancelled())
        return;
    // Built here, beside the library, so that neither the UI thread nor the
    // first query waits for it.
    auto index = std::make_shared<const Search_Index>(*library);
    if (!run_on_ui_and_wait([this, library, index] { engine.browse(library, index); }))
        return;
    // The queue becomes the new library and its first track is loaded
    // before the loading page goes away.
    engine.playback().install_library(library);
    library_installed = true;
    std::future<void> installed = engine.playback().flush();
    if (!wait_unless_abandoned(installed))
        return;
    finish_loading(start);
}

std::shared_ptr<Library> Library_Loader::read_library(std::chrono::steady_clock::time_point start)
{
    auto library = std::make_shared<Library>();
    interface_object.set_loading_progress("");
    Progress_Pace pace(start);
    Scan_Options options;
    options.cancel = &cancel;
    options.progress = [this, &pace](const Load_Progress& progress) {
        if (pace.due(std::chrono::steady_clock::now()))
            interface_object.set_loading_progress(loading_progress_text(progress));
    };
    try {
        Tag_Cache cache(cache_path);
        options.tag_cache = &cache;
        library->load_library(interface_object.read_setting("Library Directory"),
            interface_object.read_setting("Ignore Folder"), options);
        if (!cache.problem().empty())
            std::cerr << cache.problem() << '\n';
    } catch (...) {
        // Files that cannot be read are skipped one by one; anything worse
        // leaves an empty library rather than a load that never ends.
        library->clear();
    }
    return library;
}

void Library_Loader::finish_loading(std::chrono::steady_clock::time_point start)
{
    std::unique_lock lock(mutex);
    wake.wait_until(lock, start + minimum_loading_time, [this] { return abandoned; });
    if (abandoned)
        return;
    lock.unlock();
    interface_object.set_loading(false);
}

bool Library_Loader::run_on_ui_and_wait(std::function<void()> work)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    interface_object.ui_dispatch().post([work = std::move(work), done] {
        try {
            work();
        } catch (...) {
            // The engine reports its own failures; the load must still end.
        }
        done->set_value();
    });
    return wait_unless_abandoned(finished);
}

bool Library_Loader::wait_unless_abandoned(std::future<void>& done)
{
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        std::lock_guard lock(mutex);
        if (abandoned)
            return false;
    }
    return true;
}
