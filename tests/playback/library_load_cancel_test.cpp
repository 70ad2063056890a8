// Shutting the engine down while its library load scans: the scan is
// abandoned and nothing after it (installing the library, filling the
// queue, loading a track) runs.
#include "playback_fixture.h"

#include <QElapsedTimer>
#include <filesystem>
#include <thread>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

bool reading_under(const std::string& folder)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        const auto target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder, 0) == 0)
            return true;
    }
    return false;
}

class Load_Cancel_Test : public Playback_Fixture {};

TEST_F(Load_Cancel_Test, ending_the_engine_mid_scan_abandons_the_load_without_its_later_steps)
{
    // One playable track, then many files FFmpeg is slow to give up on.
    make_library(1);
    std::string noise(2'000'000, '\0');
    unsigned state = 7;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    test_support::write_file(folder.file("noise.mp3"), noise);
    fs::create_directories(folder.file("music/Slow"));
    for (int i = 0; i < 1000; ++i)
        fs::create_hard_link(folder.file("noise.mp3"), folder.file("music/Slow/n" + std::to_string(i) + ".mp3"));
    start_engine();
    // FFmpeg complains about every one of the noise files.
    av_log_set_level(AV_LOG_QUIET);

    interface_object->loadLibrary();
    ASSERT_TRUE(wait_until([&] { return reading_under(folder.file("music/Slow/")); }, 60000));
    QElapsedTimer ending;
    ending.start();
    engine.reset();
    std::cout << "engine ended " << ending.elapsed() << " ms into shutdown\n";
    // The scan of a thousand slow files would take far longer than this.
    EXPECT_LT(ending.elapsed(), 15000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(interface_object->property("libraryEmpty").toBool());
    EXPECT_TRUE(interface_object->property("queueList").toString().isEmpty());
    EXPECT_NE(text(), "Artist - Album - T1");
    EXPECT_FALSE(reading_under(folder.file("music/")));
}

} // namespace
