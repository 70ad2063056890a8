// Search benchmark: 50,000 generated tracks (2,500 artists, 5 albums each,
// 4 tracks an album); queries of one to four words typed one key at a time,
// with corrections. For each key: the time from the key to the library
// page's three list texts through the interface object (the search on its
// worker, the lists posted back to the UI thread) and the longest the UI
// thread was kept meanwhile; the search index alone, next to a plain scan
// that folds every text at every key; and the index's build time as a share
// of the library's.
#include "search/generated_library.h"

#include "interface/qml_interface.h"
#include "library/library.h"
#include "library/search_index.h"
#include "library/text_folding.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point started)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

// Queries as typed: '\b' is a backspace, which takes one character back.
const std::vector<std::string> typed_queries = {
    "bjork",
    "beyonce\b\b\b\b\b\b\bsorensen live",
    "STRASSE",
    "greatest hits 1987",
    "MÜLLER concerto",
    "coeur lumiere",
    "the midnight river 1999",
    "dvorka\b\bak symphony minor",
    "zzq",
    "love",
    "ne",
    "ελενη ελπιδα",
    "алена зима",
    "electriques fantomes",
    "cafe noel hiver",
    "guðmundsdottir",
};

// Every state of the search field while `typed` is typed, key by key.
std::vector<std::string> field_states(const std::string& typed)
{
    std::vector<std::string> states;
    std::string field;
    for (std::size_t i = 0; i < typed.size();) {
        if (typed[i] == '\b') {
            while (!field.empty() && (static_cast<unsigned char>(field.back()) & 0xC0) == 0x80)
                field.pop_back();
            if (!field.empty())
                field.pop_back();
            ++i;
        } else {
            // One key gives a whole character, however many bytes it takes.
            std::size_t end = i + 1;
            while (end < typed.size() && (static_cast<unsigned char>(typed[end]) & 0xC0) == 0x80)
                ++end;
            field.append(typed, i, end - i);
            i = end;
        }
        states.push_back(field);
    }
    return states;
}

std::vector<std::string> split_words(const std::string& folded)
{
    std::vector<std::string> out;
    std::string word;
    for (const char c : folded + " ") {
        if (static_cast<unsigned char>(c) <= ' ') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// The reference: every text folded anew at every key, every track looked at.
std::size_t linear_scan(const Library& library, const std::string& query)
{
    const std::vector<std::string> query_words = split_words(fold_for_search(query));
    if (query_words.empty())
        return 0;
    std::size_t found = 0;
    for (const Artist* artist : library.artists()) {
        for (const Album* album : artist->albums) {
            for (const Track* track : album->tracks) {
                const std::string texts[] = {fold_for_search(artist->name), fold_for_search(album->title),
                    fold_for_search(album->year), fold_for_search(track->title)};
                const bool all = std::all_of(query_words.begin(), query_words.end(), [&](const std::string& word) {
                    return std::any_of(std::begin(texts), std::end(texts),
                        [&](const std::string& text) { return text.find(word) != std::string::npos; });
                });
                found += all;
            }
        }
    }
    return found;
}

struct Span {
    double wall_ms = 0;
    double cpu_ms = 0;
};

double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

template <typename Work>
Span measure(Work&& work)
{
    const double cpu_started = thread_cpu_ms();
    const auto started = Clock::now();
    work();
    return {milliseconds_since(started), thread_cpu_ms() - cpu_started};
}

Span best(const Span& a, const Span& b)
{
    return {std::min(a.wall_ms, b.wall_ms), std::min(a.cpu_ms, b.cpu_ms)};
}

struct Key_Time {
    std::string field;
    bool ends_query = false;
    double milliseconds = 1e300;
    std::size_t tracks = 0;
    // Through the interface: the longest stretch the UI thread worked.
    double ui_block_ms = 1e300;
};

std::vector<Key_Time> typed_keys()
{
    std::vector<Key_Time> keys;
    for (const std::string& typed : typed_queries) {
        for (const std::string& field : field_states(typed))
            keys.push_back({field, false, 1e300, 0, 1e300});
        keys.back().ends_query = true;
    }
    return keys;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

std::vector<double> times_of(const std::vector<Key_Time>& keys)
{
    std::vector<double> out;
    for (const auto& key : keys)
        out.push_back(key.milliseconds);
    return out;
}

void print_distribution(const char* name, const std::vector<double>& values)
{
    std::printf("  %-46s median %7.3f  p95 %7.3f  max %7.3f ms\n", name, percentile(values, 0.5),
        percentile(values, 0.95), percentile(values, 1.0));
}

// Each key's time is the best of `rounds` rounds: the machine is shared, and
// another process's work is not the search's. The field is cleared after
// every query, as a user does before typing another.
std::vector<Key_Time> time_index(const Search_Index& index, int rounds, bool forget_between_keys)
{
    std::vector<Key_Time> keys = typed_keys();
    std::atomic<bool> cancel{false};
    for (int round = 0; round < rounds; ++round) {
        for (Key_Time& key : keys) {
            if (forget_between_keys)
                index.search("");
            const auto started = Clock::now();
            const Search_Result result = index.search(key.field, &cancel);
            key.milliseconds = std::min(key.milliseconds, milliseconds_since(started));
            key.tracks = result.tracks.size();
            if (key.ends_query)
                index.search("");
        }
    }
    return keys;
}

// The UI thread as the library page drives it: keys go to setSearchQuery,
// and between them the thread runs its events (the search's posted lists
// among them). Every stretch of work on it is timed.
class Typing_Session {
public:
    explicit Typing_Session(QML_Interface& interface_object) : object(interface_object)
    {
        QObject::connect(&object, &QML_Interface::artist_list_changed, [this] {
            ++announced;
            announced_at = Clock::now();
        });
    }

    // The key's time to its lists (announced last, once all three texts are
    // in place) and the longest UI-thread stretch until then.
    void key(const std::string& field, double& to_lists_ms, double& block_ms)
    {
        longest_block_ms = 0;
        const int before = announced;
        const auto pressed = Clock::now();
        timed([&] { object.setSearchQuery(QString::fromStdString(field)); });
        wait_for_lists(before);
        to_lists_ms = std::chrono::duration<double, std::milli>(announced_at - pressed).count();
        block_ms = longest_block_ms;
    }

    // Keys back to back, the UI thread running what has arrived between
    // two of them: older searches are cancelled or dropped, and only the
    // last key's lists are waited for.
    double burst(const std::vector<std::string>& fields)
    {
        Clock::time_point pressed;
        for (const std::string& field : fields) {
            pressed = Clock::now();
            const int before = announced;
            timed([&] { object.setSearchQuery(QString::fromStdString(field)); });
            if (&field == &fields.back())
                wait_for_lists(before);
            else
                timed([] { QCoreApplication::processEvents(); });
        }
        return std::chrono::duration<double, std::milli>(announced_at - pressed).count();
    }

    void clear()
    {
        if (!object.read_search_query().isEmpty())
            timed([&] { object.setSearchQuery(QString()); });
    }

    double longest_block_ms = 0;

private:
    template <typename Work>
    void timed(Work&& work)
    {
        const auto started = Clock::now();
        work();
        longest_block_ms = std::max(longest_block_ms, milliseconds_since(started));
    }

    // Each turn of the event loop handles what is ready without waiting, so
    // that it is one stretch of the UI thread's work; between turns the
    // thread sleeps a little, as it would in poll.
    void wait_for_lists(int before)
    {
        while (announced == before) {
            timed([] { QCoreApplication::processEvents(); });
            if (announced == before)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    QML_Interface& object;
    int announced = 0;
    Clock::time_point announced_at;
};

// Each key's figures are the best of `rounds` rounds, as for the index
// alone; `worst_block_ms` gets the longest stretch seen in any round.
std::vector<Key_Time> time_interface(QML_Interface& object, int rounds, double& worst_block_ms)
{
    std::vector<Key_Time> keys = typed_keys();
    Typing_Session session(object);
    for (int round = 0; round < rounds; ++round) {
        for (Key_Time& key : keys) {
            double to_lists = 0;
            double block = 0;
            session.key(key.field, to_lists, block);
            key.milliseconds = std::min(key.milliseconds, to_lists);
            key.ui_block_ms = std::min(key.ui_block_ms, block);
            worst_block_ms = std::max(worst_block_ms, block);
            if (key.ends_query)
                session.clear();
        }
    }
    return keys;
}

std::vector<double> time_bursts(QML_Interface& object, int rounds)
{
    Typing_Session session(object);
    std::vector<double> times;
    for (const std::string& typed : typed_queries) {
        double best = 1e300;
        for (int round = 0; round < rounds; ++round) {
            best = std::min(best, session.burst(field_states(typed)));
            session.clear();
        }
        times.push_back(best);
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The interface object reads its settings from the working folder.
    QTemporaryDir working_folder;
    QDir::setCurrent(working_folder.path());

    constexpr int artists = 2500, albums = 5, tracks = 4, rounds = 5;
    const std::vector<Generated_File> files = generate_files(artists, albums, tracks);

    // The library model built from the files' facts as a load does once it
    // has read them (from the files or the tag cache); the reading itself
    // is left out, which makes the index's share an upper bound. Both are
    // single-threaded: the share is taken from the thread's processor time,
    // which other work on the shared machine does not stretch.
    Span load{1e300, 1e300};
    Span built_index{1e300, 1e300};
    auto library_held = std::make_shared<Library>();
    auto index_held = std::make_shared<Search_Index>();
    for (int round = 0; round < 5; ++round) {
        Library built;
        Span span = measure([&] {
            for (const Generated_File& file : files)
                built.add_file_facts(file.path, file.facts, "");
            built.order_and_number();
        });
        load = best(load, span);
        span = measure([&] { *index_held = Search_Index(built); });
        built_index = best(built_index, span);
        *library_held = std::move(built);
    }
    const Library& library = *library_held;
    const Search_Index& index = *index_held;
    // The index refers to records by index only, so moving the library that
    // it was built from changes nothing.
    const double share = built_index.cpu_ms / load.cpu_ms;

    const std::vector<Key_Time> typed = time_index(index, rounds, false);
    const std::vector<Key_Time> cold = time_index(index, rounds, true);
    std::vector<double> linear;
    std::size_t disagreements = 0;
    for (const Key_Time& key : typed) {
        double best = 1e300;
        std::size_t found = 0;
        for (int round = 0; round < 2; ++round) {
            const auto started = Clock::now();
            found = linear_scan(library, key.field);
            best = std::min(best, milliseconds_since(started));
        }
        linear.push_back(best);
        disagreements += found != key.tracks;
    }

    std::printf("library: %zu tracks, %zu artists (generated names in several languages)\n", library.track_count(),
        library.artists().size());
    std::printf("load measured as: the library model built in memory from the files' facts (add_file_facts for\n"
                "  every file, then order_and_number), what a load does after reading; the reading is left out\n");
    std::printf("  library model build %8.1f ms processor time, %8.1f ms wall clock\n", load.cpu_ms, load.wall_ms);
    std::printf("  search index build  %8.1f ms processor time, %8.1f ms wall clock (%.1f MB held)\n",
        built_index.cpu_ms, built_index.wall_ms, static_cast<double>(index.memory_bytes()) / 1e6);
    std::printf("keys: %zu, from %zu queries of one to four words with corrections; best of %d rounds per key\n",
        typed.size(), typed_queries.size(), rounds);
    print_distribution("index, as typed (narrowing the previous)", times_of(typed));
    print_distribution("index, every key searched afresh", times_of(cold));
    print_distribution("linear scan folding every text per key", linear);
    const auto slowest = std::max_element(cold.begin(), cold.end(),
        [](const Key_Time& a, const Key_Time& b) { return a.milliseconds < b.milliseconds; });
    std::printf("slowest key searched afresh: \"%s\", %zu tracks found\n", slowest->field.c_str(), slowest->tracks);
    std::printf("track counts differing between the index and the linear scan: %zu\n", disagreements);

    // The same keys through the interface object, as the library page types
    // them; the first artist is selected, as after a load.
    index.search("");
    QML_Interface object;
    object.attach_library(library_held, index_held);
    object.set_selected_artist_index(0);
    object.build_artist_list();
    double worst_block = 0;
    const std::vector<Key_Time> through_interface = time_interface(object, rounds, worst_block);
    const std::vector<double> bursts = time_bursts(object, rounds);
    std::vector<double> blocks;
    for (const Key_Time& key : through_interface)
        blocks.push_back(key.ui_block_ms);
    const auto slowest_lists = std::max_element(through_interface.begin(), through_interface.end(),
        [](const Key_Time& a, const Key_Time& b) { return a.milliseconds < b.milliseconds; });
    std::printf("through the interface object: setSearchQuery on the UI thread, the search and its artist list on\n"
                "  the search worker, posted back in order; the selected artist's albums and tracks written and\n"
                "  every list announced on the UI thread; a key's time ends when its last list is announced\n");
    print_distribution("key to lists, each key waited for", times_of(through_interface));
    print_distribution("last key to lists, keys back to back", bursts);
    print_distribution("longest UI-thread stretch per key", blocks);
    std::printf("slowest key to lists: \"%s\"; longest UI-thread stretch in any round: %.3f ms\n",
        slowest_lists->field.c_str(), worst_block);
    std::printf("targets: key_to_lists_ms_max <= 30, ui_block_ms_max <= 16, at 50,000 tracks\n");
    std::printf("key_to_lists_ms_median: %.3f\n", percentile(times_of(through_interface), 0.5));
    std::printf("key_to_lists_ms_p95: %.3f\n", percentile(times_of(through_interface), 0.95));
    std::printf("key_to_lists_ms_max: %.3f\n", percentile(times_of(through_interface), 1.0));
    std::printf("ui_block_ms_max: %.3f\n", percentile(blocks, 1.0));
    std::printf("index_share_of_load: %.3f\n", share);
    std::printf("linear_scan_ms_median: %.3f\n", percentile(linear, 0.5));
    return disagreements == 0 ? 0 : 1;
}
