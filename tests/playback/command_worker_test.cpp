// The playback worker runs commands in order; shutting it down drops what
// has not started, except the file writes and what came before them.
#include "playback/command_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Waiting = std::vector<std::pair<std::string, At_Shut_Down>>;

// Posts `waiting` behind a command that holds the worker, shuts the worker
// down and returns the names of the waiting commands that still ran.
std::vector<std::string> ran_after_shut_down(const Waiting& waiting)
{
    Command_Worker worker;
    std::vector<std::string> ran;
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker.post([&] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    for (const auto& [name, rule] : waiting)
        worker.post([&ran, name = name] { ran.push_back(name); }, rule);

    std::thread closer([&] { worker.shut_down(); });
    // Once posts are refused, the shut-down has decided what stays.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (worker.post([] {}) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::yield();
    release.set_value();
    closer.join();
    EXPECT_FALSE(worker.post([&] { ran.push_back("late"); }, At_Shut_Down::finish));
    return ran;
}

struct Shut_Down_Case {
    const char* name;
    Waiting waiting;
    std::vector<std::string> ran;
};

class Command_Worker_Shut_Down : public ::testing::TestWithParam<Shut_Down_Case> {};

TEST_P(Command_Worker_Shut_Down, keeps_file_writes_and_the_commands_before_them_only)
{
    EXPECT_EQ(ran_after_shut_down(GetParam().waiting), GetParam().ran);
}

const auto drop = At_Shut_Down::drop;
const auto finish = At_Shut_Down::finish;

INSTANTIATE_TEST_SUITE_P(Waiting, Command_Worker_Shut_Down,
    ::testing::Values(Shut_Down_Case{"playback_only", {{"load", drop}, {"play", drop}}, {}},
        Shut_Down_Case{"a_save_between_an_edit_and_a_play", {{"edit", drop}, {"save", finish}, {"play", drop}},
            {"edit", "save"}},
        Shut_Down_Case{"two_saves", {{"save 1", finish}, {"play", drop}, {"save 2", finish}, {"next", drop}},
            {"save 1", "play", "save 2"}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
