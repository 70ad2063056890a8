// Starts the real player on a virtual display with no library folder and
// looks at its window: the scene must reach the setup page without printing
// a QML warning.
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"
#include "support/window_wait.h"

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using test_support::run_program;
using test_support::Temp_Folder;
using test_support::write_file;

// Where a window sits on the screen and how large it is, as xdotool reports it; any field whose
// key is missing from the output stays 0.
struct Window_Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Runs xdotool with --shell, which prints one KEY=value line per field, and reads X, Y, WIDTH and
// HEIGHT from those lines; other keys and lines without '=' are passed over, so a failed or empty
// run gives an all-zero geometry.
Window_Geometry window_geometry(const std::string& window)
{
    std::string text;
    run_program({"xdotool", "getwindowgeometry", "--shell", window}, &text);
    Window_Geometry geometry;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        // atoi reads the digits after '=' and yields 0 for text that is not a number.
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X")
            geometry.x = value;
        else if (key == "Y")
            geometry.y = value;
        else if (key == "WIDTH")
            geometry.width = value;
        else if (key == "HEIGHT")
            geometry.height = value;
    }
    return geometry;
}

// Captures one frame of the window's rectangle from the X display with ffmpeg's x11grab, where the
// input is written as "DISPLAY+x,y" and the size as "WxH"; -y lets each call overwrite shot.png,
// and a capture that cannot be read gives a null QImage, which the caller checks.
QImage grab(const Window_Geometry& geometry, const Temp_Folder& folder)
{
    const std::string file = folder.file("shot.png");
    run_program({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
        std::to_string(geometry.width) + "x" + std::to_string(geometry.height), "-i",
        qEnvironmentVariable("DISPLAY").toStdString() + "+" + std::to_string(geometry.x) + "," + std::to_string(geometry.y),
        "-frames:v", "1", file});
    return QImage(QString::fromStdString(file));
}

// The setup page's "Browse" button is the only wide run of one colour below
// the title bar; the loading page shows text only.
int longest_run_of(const QImage& image, QRgb color, int from_row)
{
    // The longest run of the colour within a single row, over every row from from_row down.
    int longest = 0;
    for (int y = from_row; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is masked off so only RGB is compared; run restarts at 0 on each row, so a run
            // never joins the end of one row to the start of the next.
            run = (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

TEST(Scene_Startup, empty_library_folder_leads_to_the_setup_page_without_qml_warnings)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/test runs the suite under xvfb-run)";
    Temp_Folder folder;
    // The library folder setting is left blank, so there is no library to load, and the theme is
    // fixed so the colours checked below do not depend on a default.
    write_file(folder.file("Settings.dat"), "Library Directory\n\nTheme\nDark Grey\n");
    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    player.setProcessEnvironment(environment);
    player.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    player.start(qEnvironmentVariable("ORMELIN_BINARY_DIR") + QStringLiteral("/ormelin"), QStringList());
    ASSERT_TRUE(player.waitForStarted(10000));
    const std::string window = test_support::window_of_process(player.processId(), environment);
    ASSERT_FALSE(window.empty());
    // Keep the pointer off the button, which dims while hovered.
    run_program({"xdotool", "mousemove", "0", "0"});
    // A failed xdotool call leaves width 0, which the check below catches before any screenshot is
    // taken.
    const Window_Geometry geometry = window_geometry(window);
    ASSERT_GT(geometry.width, 100);

    const QRgb foreground = QColor("#BBBBBB").rgb();
    const QRgb title_bar = QColor("#060606").rgb();
    QImage shot;
    bool setup_shown = false;
    // Loading keeps the loading page up for at least a second.
    for (int attempt = 0; attempt < 60 && !setup_shown; ++attempt) {
        QThread::msleep(500);
        shot = grab(geometry, folder);
        // Row 45 starts below the title bar; a run of at least 60 matching pixels counts as the
        // button.
        setup_shown = !shot.isNull() && longest_run_of(shot, foreground, 45) >= 60;
    }
    EXPECT_TRUE(setup_shown) << "no Browse button seen";
    if (!shot.isNull()) {
        // Row 5 at a quarter of the width falls inside the title bar.
        EXPECT_EQ(shot.pixel(geometry.width / 4, 5) & 0xFFFFFF, title_bar & 0xFFFFFF);
    }
    EXPECT_EQ(player.state(), QProcess::Running);

    // The player is ended before its error output is read, so every warning it printed is
    // included.
    player.terminate();
    player.waitForFinished(5000);
    const QString errors = QString::fromUtf8(player.readAllStandardError());
    // A match on any one of these markers fails the test.
    for (const char* sign : {"qrc:", "QML", "qml:", "Qml"})
        EXPECT_FALSE(errors.contains(QLatin1String(sign))) << errors.toStdString();
}

} // namespace
