// The window host with a small scene inside: what the scene sees of
// maximise, minimise and resizing, where presses go, and how a close
// request ends the event loop.
#include "app/qml_window.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQuickView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// The scene needs OpenGL, which the offscreen platform lacks: with a
// display the whole binary runs on it (set before the test main creates
// the application object).
const bool platform_chosen = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// Counts the collapses to width 0 and the presses that reach it.
const char* const probe_scene = R"(
import QtQuick 2.15
Rectangle {
    property int collapses: 0
    property int presses: 0
    onWidthChanged: if (width === 0) collapses++
    MouseArea { anchors.fill: parent; onPressed: presses++ }
}
)";

class QML_Window_Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (scripts/test runs the suite under xvfb-run)";
        test_support::write_file(folder.file("Probe.qml"), probe_scene);
        host = std::make_unique<QML_Window>(0x00302010u);
        host->build_scene(QUrl::fromLocalFile(QString::fromStdString(folder.file("Probe.qml"))));
        ASSERT_TRUE(root()) << "the probe scene did not load";
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get(), 30000));
    }

    QQuickItem* root() const { return host->scene()->rootObject(); }
    int collapses() const { return root()->property("collapses").toInt(); }
    int presses() const { return root()->property("presses").toInt(); }
    qreal scene_width() const { return root()->width(); }

    test_support::Temp_Folder folder;
    std::unique_ptr<QML_Window> host;
};

TEST_F(QML_Window_Test, starts_at_the_initial_size_with_the_minimum_and_no_collapse)
{
    EXPECT_EQ(host->size(), QSize(1280, 670));
    EXPECT_EQ(host->minimumSize(), QSize(600, 600));
    EXPECT_TRUE(host->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(collapses(), 0);
    EXPECT_EQ(scene_width(), 1280);
}

TEST_F(QML_Window_Test, maximise_restore_minimise_and_unminimise_collapse_the_scene_once_each)
{
    host->toggle_maximize();
    EXPECT_TRUE(host->windowStates().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(collapses(), 1);
    EXPECT_EQ(scene_width(), host->width());

    host->toggle_maximize();
    EXPECT_FALSE(host->windowStates().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(collapses(), 2);
    EXPECT_EQ(scene_width(), host->width());

    host->minimize();
    EXPECT_EQ(collapses(), 3);
    // Out of sight the scene stays collapsed.
    EXPECT_EQ(scene_width(), 0);

    host->showNormal();
    EXPECT_EQ(collapses(), 3);
    EXPECT_EQ(scene_width(), host->width());
}

TEST_F(QML_Window_Test, a_resize_follows_live_without_collapsing)
{
    host->resize(900, 700);
    QTRY_COMPARE_WITH_TIMEOUT(static_cast<int>(scene_width()), 900, 30000);
    EXPECT_EQ(root()->height(), 700);
    EXPECT_EQ(collapses(), 0);
}

TEST_F(QML_Window_Test, caption_double_click_maximises_and_other_presses_reach_the_scene)
{
    QWindow* scene = host->scene();
    // x = 100 is over the page buttons, left of the caption zone.
    QTest::mousePress(scene, Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseRelease(scene, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(presses(), 1);
    // Below the title bar.
    QTest::mousePress(scene, Qt::LeftButton, {}, QPoint(640, 300));
    QTest::mouseRelease(scene, Qt::LeftButton, {}, QPoint(640, 300));
    EXPECT_EQ(presses(), 2);

    // The caption belongs to the window, not the scene.
    QTest::mousePress(scene, Qt::LeftButton, {}, QPoint(640, 15));
    QTest::mouseRelease(scene, Qt::LeftButton, {}, QPoint(640, 15));
    EXPECT_EQ(presses(), 2);
    EXPECT_FALSE(host->windowStates().testFlag(Qt::WindowMaximized));
    QTest::mouseDClick(scene, Qt::LeftButton, {}, QPoint(640, 15));
    EXPECT_TRUE(host->windowStates().testFlag(Qt::WindowMaximized));

    // A double-click on the page buttons is the scene's.
    QTest::mouseDClick(scene, Qt::LeftButton, {}, QPoint(100, 15));
    EXPECT_TRUE(host->windowStates().testFlag(Qt::WindowMaximized));
}

TEST_F(QML_Window_Test, background_follows_the_base_colour)
{
    // Red is in the low byte.
    EXPECT_EQ(host->color(), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(host->color(), QColor(0x10, 0x20, 0x30));
    host->set_background_color(0x00FF8040u);
    EXPECT_EQ(host->color(), QColor(0x40, 0x80, 0xFF));
    EXPECT_EQ(host->color(), QColor(0x40, 0x80, 0xFF));
}

TEST_F(QML_Window_Test, a_close_request_hides_the_window_and_ends_the_event_loop)
{
    QEventLoop loop;
    QTimer::singleShot(0, host.get(), [&] {
        QCloseEvent request;
        QApplication::sendEvent(host.get(), &request);
    });
    // Ends only through the quit the close request makes.
    QTimer::singleShot(60000, &loop, [&] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 0);
    EXPECT_FALSE(host->isVisible());
}

} // namespace
