// ormelin-cli library --save-queue writes the queue a load leaves behind
// (the whole library in order) as a queue file and prints its list text.
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

TEST(Cli_Save_Queue, writes_the_whole_library_as_a_queue_file)
{
    const std::string cli = std::string(std::getenv("ORMELIN_BINARY_DIR")) + "/ormelin-cli";
    if (!std::filesystem::exists(cli))
        GTEST_SKIP() << "ormelin-cli is not built";
    test_support::Temp_Folder temp;
    const std::string root = temp.path().string() + "/";
    test_support::Audio_Spec spec;
    spec.seconds = 0.2;
    for (const char* title : {"Two", "One"}) {
        spec.tags = {{"artist", "A"}, {"album", "B"}, {"title", title}, {"track", title[0] == 'O' ? "1" : "2"}};
        test_support::make_audio_file(root + "music/" + title + ".flac", spec);
    }
    std::string output;
    ASSERT_EQ(test_support::run_program({cli, "library", root + "music/", "--save-queue", root + "q.o3p"}, &output), 0);
    EXPECT_NE(output.find("\nqueueList [[1,\"A\",\"B\",\"One\"],[2,\"A\",\"B\",\"Two\"]]\n"), std::string::npos) << output;
    EXPECT_EQ(test_support::read_file(root + "q.o3p"), "1ONEBA\r\n2TWOBA\r\n");
}

} // namespace
