// The player's frameless window on an X server of the test's own, driven
// with the pointer: the caption moves it, a border resizes it, a
// double-click maximises it and the close circle ends the program. Every
// check polls with a generous limit, so a loaded machine only makes the
// test slower.
#include "support/private_session.h"
#include "support/temp_folder.h"

#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace {

using test_support::Private_Display;
using test_support::Temp_Folder;

constexpr int patience_ms = 120000;

class Window_Host_Process : public ::testing::Test {
protected:
    void start(bool window_manager)
    {
        display = std::make_unique<Private_Display>(window_manager);
        ASSERT_TRUE(display->ready()) << "no private X server";
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display->display());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        player.setProcessEnvironment(environment);
        player.setWorkingDirectory(QString::fromStdString(folder.path().string()));
        // A file, as nothing here runs the event loop that would drain a pipe.
        player.setStandardErrorFile(QString::fromStdString(folder.file("stderr.txt")));
        player.start(qEnvironmentVariable("ORMELIN_BINARY_DIR") + QStringLiteral("/ormelin"), QStringList());
        ASSERT_TRUE(player.waitForStarted(10000));
        // The player's is the only window on this display.
        ASSERT_TRUE(wait_for([&] {
            window = xdotool({"search", "--onlyvisible", "--name", "^Ormelin 3$"}).split('\n', Qt::SkipEmptyParts).value(0);
            return !window.isEmpty();
        })) << "no window; player " << (player.state() == QProcess::Running ? "running" : "ended") << ": "
            << errors().toStdString();
        ASSERT_TRUE(wait_for([&] { return geometry().width() > 0; }));
    }

    void TearDown() override
    {
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(10000);
        }
    }

    QString xdotool(const QStringList& arguments)
    {
        return test_support::run_and_read(QStringLiteral("xdotool"), arguments, environment, nullptr, patience_ms);
    }

    // The window's frame on the screen, from the X server.
    QRect geometry()
    {
        const QString shell = xdotool({"getwindowgeometry", "--shell", window});
        QMap<QString, int> values;
        for (const QString& line : shell.split('\n', Qt::SkipEmptyParts)) {
            const QStringList pair = line.split('=');
            if (pair.size() == 2)
                values[pair[0]] = pair[1].toInt();
        }
        return {values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")};
    }

    bool wait_for(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > patience_ms || player.state() != QProcess::Running)
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    // Presses at `from`, moves in small steps to `to` and on in the same
    // direction, a few pixels per look, until `done` holds; then releases.
    // The window manager drags from wherever the pointer is when the player
    // asks it to, so a busy player starts the drag late and the window
    // trails the pointer by the way it had already gone.
    bool drag(QPoint from, QPoint to, const std::function<bool()>& done)
    {
        xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
        xdotool({"mousedown", "1"});
        constexpr int steps = 10;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
            QThread::msleep(30);
        }
        const QPoint step = (to - from) / 40;
        QPoint at = to;
        const bool reached = wait_for([&] {
            if (done())
                return true;
            // Stay on the screen.
            if (QRect(0, 0, 1920, 1080).contains(at + step))
                at += step;
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
            return false;
        });
        xdotool({"mouseup", "1"});
        settle();
        return reached;
    }

    // Waits until the window keeps its frame for a moment, so that the next
    // step aims at where the window really is.
    void settle()
    {
        QRect last = geometry();
        int same = 0;
        wait_for([&] {
            const QRect now = geometry();
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 3;
        });
    }

    void double_click(QPoint at)
    {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat", "2", "--delay",
            "80", "1"});
    }

    // Clicks `at` until the player ends (the scene may still be loading
    // when the first click arrives).
    bool click_until_exit(QPoint at)
    {
        QElapsedTimer timer;
        timer.start();
        while (player.state() == QProcess::Running && timer.elapsed() < patience_ms) {
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            player.waitForFinished(3000);
        }
        return player.state() == QProcess::NotRunning;
    }

    QString errors() const { return QString::fromStdString(test_support::read_file(folder.file("stderr.txt"))); }

    // The centre of the close circle: 15 px wide, 10 px from the right
    // edge, centred in the 30 px title bar.
    static QPoint close_circle(const QRect& frame) { return frame.topLeft() + QPoint(frame.width() - 10 - 8, 15); }
    static QPoint caption_point(const QRect& frame) { return frame.topLeft() + QPoint(frame.width() / 2 + 60, 15); }

    Temp_Folder folder;
    std::unique_ptr<Private_Display> display;
    QProcessEnvironment environment;
    QProcess player;
    QString window;
};

TEST_F(Window_Host_Process, caption_moves_border_resizes_double_click_maximises_close_circle_exits)
{
    start(true);
    const QRect initial = geometry();
    // Centred on the 1920 x 1080 screen.
    EXPECT_EQ(initial, QRect(320, 205, 1280, 670));

    const QPoint offset(140, 90);
    ASSERT_TRUE(drag(caption_point(initial), caption_point(initial) + offset,
        [&] { return geometry().x() >= initial.x() + 100 && geometry().y() >= initial.y() + 60; }))
        << "caption drag did not move the window " << errors().toStdString();
    const QRect moved = geometry();
    EXPECT_EQ(moved.size(), initial.size());

    const QPoint corner = moved.topLeft() + QPoint(moved.width() - 2, moved.height() - 2);
    ASSERT_TRUE(drag(corner, corner + QPoint(120, 80), [&] {
        const QRect now = geometry();
        return now.width() >= moved.width() + 80 && now.height() >= moved.height() + 50;
    })) << "border drag did not resize the window";
    EXPECT_EQ(geometry().topLeft(), moved.topLeft());

    double_click(caption_point(geometry()));
    ASSERT_TRUE(wait_for([&] { return geometry() == QRect(0, 0, 1920, 1080); })) << "not maximised";

    ASSERT_TRUE(click_until_exit(close_circle(geometry()))) << errors().toStdString();
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
    EXPECT_FALSE(errors().contains("qml")) << "QML warnings";
}

TEST_F(Window_Host_Process, a_close_request_from_the_window_manager_ends_the_program)
{
    start(true);
    // The window carries the program's icon for the taskbar.
    const QString icon = test_support::run_and_read("xprop", {"-id", window, "_NET_WM_ICON"}, environment);
    EXPECT_TRUE(icon.contains("Icon (128 x 128)")) << icon.left(200).toStdString();
    EXPECT_TRUE(icon.contains("Icon (16 x 16)")) << icon.left(200).toStdString();

    // Openbox closes the active window on Alt+F4. Keys sent before the
    // window has the focus go elsewhere: send again until it ends.
    QElapsedTimer timer;
    timer.start();
    while (player.state() == QProcess::Running && timer.elapsed() < patience_ms) {
        xdotool({"windowactivate", "--sync", window});
        xdotool({"key", "alt+F4"});
        player.waitForFinished(3000);
    }
    ASSERT_EQ(player.state(), QProcess::NotRunning) << "still running";
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
}

TEST_F(Window_Host_Process, without_a_window_manager_the_window_moves_and_resizes_itself)
{
    start(false);
    const QRect initial = geometry();
    ASSERT_TRUE(drag(caption_point(initial), caption_point(initial) + QPoint(-150, 100),
        [&] { return geometry().x() <= initial.x() - 100; }))
        << "caption drag did not move the window";
    const QRect moved = geometry();
    EXPECT_EQ(moved.size(), initial.size());

    const QPoint right_edge = moved.topLeft() + QPoint(moved.width() - 2, moved.height() / 2);
    ASSERT_TRUE(drag(right_edge, right_edge + QPoint(100, 0), [&] { return geometry().width() >= moved.width() + 60; }))
        << "border drag did not resize the window";
    // Shrinking stops at the minimum width.
    const QPoint new_edge = geometry().topLeft() + QPoint(geometry().width() - 2, moved.height() / 2);
    ASSERT_TRUE(drag(new_edge, new_edge - QPoint(1200, 0), [&] { return geometry().width() == 600; }))
        << geometry().width();

    ASSERT_TRUE(click_until_exit(close_circle(geometry()))) << errors().toStdString();
    EXPECT_EQ(player.exitCode(), 0);
}

} // namespace
