// Saving and loading queue files through the engine: every saved queue
// loads back, and a failed save leaves the old file whole.
#include "playback_fixture.h"

#include "playback/queue_file.h"
#include "support/small_tmpfs.h"

#include <filesystem>
#include <functional>

namespace {

using test_support::read_file;

class Queue_File_Test : public Playback_Fixture {
protected:
    void SetUp() override
    {
        make_library();
        start_engine();
        load_library();
    }

    std::string save_error(const std::string& path)
    {
        ::testing::internal::CaptureStderr();
        interface_object->saveQueue(QString::fromStdString(path));
        settle();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(Queue_File_Test, every_chosen_name_loads_back_what_was_saved)
{
    std::filesystem::create_directories(folder.file("queues.d"));
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"mine", "mine.o3p"},
        {"mine.txt", "mine.o3p"},
        {"mine.o3p", "mine.o3p"},
        {"queues.d/mine", "queues.d/mine.o3p"},
        {"queues.d/mine.list", "queues.d/mine.o3p"},
    };
    for (const auto& c : cases) {
        // A queue of T4, T2 with the index on T2, saved; then another queue.
        // Playback runs each command in turn; one given while it switches
        // tracks would be dropped, so each is let through first.
        for (const auto& command : std::vector<std::function<void()>>{[&] { interface_object->clearQueue(); },
                 [&] { interface_object->addTrackToQueue(3); }, [&] { interface_object->addTrackToQueue(1); }}) {
            command();
            settle();
        }
        const std::string chosen = folder.file(c.chosen);
        interface_object->saveQueue(QString::fromStdString(chosen));
        settle();
        EXPECT_TRUE(std::filesystem::exists(folder.file(c.written))) << c.chosen;
        interface_object->clearQueue();
        settle();
        interface_object->addTrackToQueue(0);
        settle();

        interface_object->loadQueue(QString::fromStdString(chosen));
        settle();
        EXPECT_EQ(queue_titles(), (std::vector<std::string>{"T4", "T2"})) << c.chosen;
        std::filesystem::remove(folder.file(c.written));
    }
    // Nothing but the ".o3p" files was ever written.
    EXPECT_FALSE(std::filesystem::exists(folder.file("mine")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("mine.txt")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("queues")));
}

TEST_F(Queue_File_Test, a_full_disk_keeps_the_old_file_and_says_so_on_stderr)
{
    test_support::Small_Tmpfs disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs more rights than this run has";
    const std::string path = disk.folder() + "mine.o3p";
    interface_object->saveQueue(QString::fromStdString(path));
    settle();
    const std::string old_file = read_file(path);
    ASSERT_FALSE(old_file.empty());
    disk.fill();
    // Enough entries that the new file needs pages the disk no longer has.
    for (int i = 0; i < 200; ++i) {
        interface_object->addTrackToQueue(i % 5);
        settle();
    }
    const std::string errors = save_error(path);
    EXPECT_EQ(read_file(path), old_file);
    EXPECT_NE(errors.find("mine.o3p"), std::string::npos) << errors;
    // Queue and playback are untouched by the failure.
    EXPECT_EQ(queue_titles().size(), 205u);
}

TEST_F(Queue_File_Test, a_read_only_folder_keeps_the_old_file_and_says_so_on_stderr)
{
    test_support::Small_Tmpfs disk(64);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs more rights than this run has";
    const std::string path = disk.folder() + "mine.o3p";
    interface_object->saveQueue(QString::fromStdString(path));
    settle();
    const std::string old_file = read_file(path);
    ASSERT_TRUE(disk.make_read_only());
    interface_object->clearQueue();
    settle();
    const std::string errors = save_error(path);
    EXPECT_EQ(read_file(path), old_file);
    EXPECT_NE(errors.find("mine.o3p"), std::string::npos) << errors;
}

} // namespace
