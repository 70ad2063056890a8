/*
 * Runs library searches on a worker thread started by the first query, with at most one request
 * waiting. A new query, attach or forget drops the waiting request and raises `cancel` so that a
 * running search can stop early. Each request records the generation current when it was made. Its
 * answer is posted to the UI dispatch and delivered only if no later overtake has moved the
 * generation on by then. Each request holds its own share of the library and index, so a search
 * that is still running keeps them alive across an attach.
 */
#include "interface/library_search.h"

#include "interface/ui_dispatch.h"

Library_Search::Library_Search(const Ui_Dispatch& ui_dispatch)
    : dispatch(ui_dispatch)
{
}

Library_Search::~Library_Search()
{
    {
        std::lock_guard lock(mutex);
        stopping = true;
        // Dropping the request lets the woken worker see only `stopping`.
        pending.reset();
    }
    cancel = true;
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void Library_Search::attach(std::shared_ptr<const Library> searched, std::shared_ptr<const Search_Index> searched_index)
{
    overtake();
    library = std::move(searched);
    index = std::move(searched_index);
}

void Library_Search::forget()
{
    overtake();
}

void Library_Search::overtake()
{
    // Bumping the generation makes any answer already posted for an older request drop itself on
    // delivery.
    ++generation;
    std::lock_guard lock(mutex);
    pending.reset();
    cancel = true;
}

void Library_Search::search(const std::string& query, Delivery deliver)
{
    overtake();
    // Without an attached library and index, the query is dropped, though any older one is still
    // overtaken.
    if (!library || !index)
        return;
    {
        std::lock_guard lock(mutex);
        pending = Request{generation, query, library, index, std::move(deliver)};
        // Started with the first query: most interface objects never search.
        if (!worker.joinable())
            worker = std::thread([this] { run(); });
    }
    wake.notify_all();
}

void Library_Search::run()
{
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return pending || stopping; });
        if (stopping)
            return;
        Request request = std::move(*pending);
        pending.reset();
        // Lowered under the lock that a newer query raises it under, so a
        // raise is never lost.
        cancel = false;
        lock.unlock();
        answer(std::move(request));
        lock.lock();
    }
}

void Library_Search::answer(Request request)
{
    // The search is handed `cancel` to poll, and a cancelled or overtaken search posts nothing.
    auto result = std::make_shared<Search_Result>(request.index->search(request.query, &cancel));
    if (result->cancelled || cancel)
        return;
    Found_Lists found;
    found.query = std::move(request.query);
    // The narrowed artist list is built only for a filtered result.
    if (result->filtered)
        found.artists = artist_list_json(*request.library, *result);
    found.result = std::move(result);
    dispatch.post([this, generation = request.generation, deliver = std::move(request.deliver),
                      found = std::move(found)]() mutable {
        // This is checked when the posted work runs, not when it is posted, so a query made in
        // between wins.
        if (generation == this->generation)
            deliver(std::move(found));
    });
}
