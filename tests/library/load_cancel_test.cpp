// Abandoning a library load from another thread, and failures while the
// reader threads run.
#include "library/library.h"
#include "library/parallel_reading.h"
#include "library/scanner.h"

#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace {

// A folder of `count` files with audio names; the readers here never open them.
std::string make_files(const test_support::Temp_Folder& temp, int count)
{
    const std::string root = temp.path().string() + "/";
    for (int i = 0; i < count; ++i)
        test_support::write_file(root + "track" + std::to_string(1000 + i) + ".flac", "");
    return root;
}

File_Facts facts_for(const std::string& path)
{
    File_Facts facts;
    facts.title = path;
    return facts;
}

TEST(Load_Cancel, raised_during_the_walk_stops_it_at_the_next_entry)
{
    test_support::Temp_Folder temp;
    const std::string root = make_files(temp, 50);
    Load_Cancel cancel;
    int handed_on = 0;
    scan_library(root, "", [&](const std::string&, const std::string&) {
        if (++handed_on == 5)
            cancel.cancel();
    }, &cancel);
    EXPECT_EQ(handed_on, 5);
}

TEST(Load_Cancel, raised_while_reading_ends_the_load_with_an_empty_library)
{
    test_support::Temp_Folder temp;
    const std::string root = make_files(temp, 400);
    Load_Cancel cancel;
    std::atomic<int> reads{0};
    Scan_Options options;
    options.threads = 2;
    options.cancel = &cancel;
    options.reader_factory = [&] {
        return File_Reader([&](const std::string& path) {
            if (++reads == 20)
                cancel.cancel();
            return facts_for(path);
        });
    };
    Library library;
    library.load_library(root, "", options);
    EXPECT_TRUE(library.empty());
    EXPECT_EQ(library.track_count(), 0u);
    // Each reader finishes at most the file it is on.
    EXPECT_LE(reads.load(), 20 + 2);
}

TEST(Load_Cancel, a_load_without_cancel_reads_everything)
{
    test_support::Temp_Folder temp;
    const std::string root = make_files(temp, 30);
    Load_Cancel cancel;
    Scan_Options options;
    options.threads = 2;
    options.cancel = &cancel;
    options.reader_factory = [] { return File_Reader(facts_for); };
    Library library;
    library.load_library(root, "", options);
    EXPECT_EQ(library.track_count(), 30u);
}

// A throw while the readers run (adding a file ran out of memory, say)
// reaches the caller after every reader has been joined, instead of ending
// the process through std::terminate.
TEST(Parallel_Reading, a_throw_while_adding_reaches_the_caller_after_the_readers_end)
{
    std::vector<Found_File> files;
    for (int i = 0; i < 200; ++i)
        files.push_back({"/", "/file" + std::to_string(i)});
    std::atomic<int> reads{0};
    const File_Reader_Factory factory = [&] {
        return File_Reader([&](const std::string& path) {
            ++reads;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return facts_for(path);
        });
    };
    EXPECT_THROW(read_files_in_order(files, 3, factory,
                     [](std::size_t i, std::optional<File_Facts>&) {
                         if (i == 3)
                             throw std::bad_alloc();
                     }),
        std::bad_alloc);
    const int after_return = reads.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Nothing reads on after the call returned: the readers were joined.
    EXPECT_EQ(reads.load(), after_return);
    EXPECT_LT(after_return, 200);
}

} // namespace
