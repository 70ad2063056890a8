// Closing the player while it scans a large library: the scan is abandoned
// and the process ends at once with exit code 0.
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"
#include "support/window_wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>
// Last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

// Files FFmpeg takes long to give up on (a few tens of milliseconds each):
// the whole scan of these takes about a minute on two cores.
constexpr int library_files = 2000;

std::string make_slow_library(const test_support::Temp_Folder& temp)
{
    const std::string root = temp.file("music") + "/";
    fs::create_directories(root + "Artist");
    std::string noise(2'000'000, '\0');
    unsigned state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    const std::string original = temp.file("noise.mp3");
    test_support::write_file(original, noise);
    for (int i = 0; i < library_files; ++i)
        fs::create_hard_link(original, root + "Artist/track" + std::to_string(10000 + i) + ".mp3");
    return root;
}

// Whether the process has a file under `folder` open: its scan is running.
bool reading_under(qint64 pid, const std::string& folder)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const auto target = fs::read_symlink(entry.path(), error);
        if (!error && target.string().rfind(folder, 0) == 0)
            return true;
    }
    return false;
}

// Asks the window to close as a window manager does when the user clicks
// its close button or presses Alt+F4.
bool send_close(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

TEST(Close_During_Scan, the_player_ends_promptly_with_exit_code_0)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/test runs the suite under xvfb-run)";
    test_support::Temp_Folder temp;
    const std::string library = make_slow_library(temp);
    test_support::write_file(temp.file("Settings.dat"), "Library Directory\n" + library + "\n");

    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    player.setProcessEnvironment(environment);
    player.setWorkingDirectory(QString::fromStdString(temp.path().string()));
    // FFmpeg complains about every one of these files.
    player.setStandardErrorFile(QProcess::nullDevice());
    player.start(qEnvironmentVariable("ORMELIN_BINARY_DIR") + QStringLiteral("/ormelin"), QStringList());
    ASSERT_TRUE(player.waitForStarted(10000));
    const std::string windows = test_support::window_of_process(player.processId(), environment);
    ASSERT_FALSE(windows.empty());
    const unsigned long window = std::stoul(windows);

    QElapsedTimer waited;
    waited.start();
    while (!reading_under(player.processId(), library + "Artist/") && waited.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(reading_under(player.processId(), library + "Artist/")) << "the scan never started";
    // Let the scan get well under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(player.state(), QProcess::Running);

    QElapsedTimer closing;
    closing.start();
    ASSERT_TRUE(send_close(window));
    // A generous bound that only a scan run to its end would miss.
    const bool ended = player.waitForFinished(15000);
    const auto exit_ms = closing.elapsed();
    if (!ended) {
        player.kill();
        player.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "still running " << exit_ms << " ms after the close";
    std::cout << "exit after close during scan: " << exit_ms << " ms\n";
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
}

} // namespace
