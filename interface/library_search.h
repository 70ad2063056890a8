#pragma once
#include "interface/list_json.h"
#include "library/library.h"
#include "library/search_index.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class Ui_Dispatch;

// What one query found, with the artist list already written for it.
struct Found_Lists {
    std::string query;
    std::shared_ptr<const Search_Result> result;
    Narrowed_List artists;
};

// Searches the browsed library on a thread of its own, so that the UI
// thread never waits for a search or for writing its artist list, which at
// tens of thousands of tracks can take longer than a frame. Only the newest
// query counts: a new one raises the cancel flag of the search in progress,
// and a result that a newer query or library has overtaken is dropped on
// the UI thread, where the results arrive through the ordered dispatch.
class Library_Search {
public:
    using Delivery = std::function<void(Found_Lists)>;

    explicit Library_Search(const Ui_Dispatch& dispatch);
    ~Library_Search();
    Library_Search(const Library_Search&) = delete;
    Library_Search& operator=(const Library_Search&) = delete;

    // UI thread: search `library` through `index` from now on (null: none);
    // whatever was asked of the previous one is dropped.
    void attach(std::shared_ptr<const Library> library, std::shared_ptr<const Search_Index> index);
    // UI thread: searches for `query` and hands what it found to `deliver`
    // on the UI thread, unless a newer query or library comes first.
    void search(const std::string& query, Delivery deliver);
    // UI thread: drops the query asked last, as a cleared field does.
    void forget();

private:
    struct Request {
        std::uint64_t generation = 0;
        std::string query;
        std::shared_ptr<const Library> library;
        std::shared_ptr<const Search_Index> index;
        Delivery deliver;
    };

    void run();
    void answer(Request request);
    // Overtakes everything asked so far.
    void overtake();

    const Ui_Dispatch& dispatch;
    std::shared_ptr<const Library> library;
    std::shared_ptr<const Search_Index> index;
    // Counts queries and libraries; UI thread only.
    std::uint64_t generation = 0;

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> pending;
    bool stopping = false;
    // Raised for the search in progress when it is overtaken.
    std::atomic<bool> cancel{false};
    std::thread worker;
};
