// The frameless window's rules with the figures the title bar is drawn to,
// at scale 1 and 2.
#include "app/window_rules.h"

#include <gtest/gtest.h>

namespace {

struct Hit_Case {
    int scale;
    int x; // relative to the window; negative counts from the right edge
    int y; // negative counts from the bottom edge
    Hit expected;
};

// Window 1280 x 670 at scale 1 (2560 x 1340 at scale 2), placed away from
// the origin so that the test shows the point is taken relative to it.
QRect window_at(int scale)
{
    return {300 * scale, 200 * scale, 1280 * scale, 670 * scale};
}

class Hit_Test_Table : public ::testing::TestWithParam<Hit_Case> {};

TEST_P(Hit_Test_Table, point_relative_to_the_window_gives_the_expected_part)
{
    const Hit_Case c = GetParam();
    const QRect window = window_at(c.scale);
    const int x = c.x < 0 ? window.width() + c.x : c.x;
    const int y = c.y < 0 ? window.height() + c.y : c.y;
    EXPECT_EQ(hit_test(window, window.topLeft() + QPoint(x, y), frame_metrics(c.scale)), c.expected)
        << "scale " << c.scale << " at " << x << ", " << y;
}

// W = 1280, H = 670 at scale 1: caption x 186 ... 1199, y 6 ... 30.
INSTANTIATE_TEST_SUITE_P(Scale1, Hit_Test_Table,
    ::testing::Values(Hit_Case{1, 3, 3, Hit::top_left}, Hit_Case{1, -3, 3, Hit::top_right},
        Hit_Case{1, 3, -3, Hit::bottom_left}, Hit_Case{1, -3, -3, Hit::bottom_right},
        // Left of the caption zone: the page buttons belong to the scene.
        Hit_Case{1, 100, 20, Hit::nowhere}, Hit_Case{1, 185, 20, Hit::nowhere},
        Hit_Case{1, 186, 20, Hit::caption}, Hit_Case{1, 640, 6, Hit::caption}, Hit_Case{1, 640, 30, Hit::caption},
        Hit_Case{1, 1280 - 81, 20, Hit::caption}, Hit_Case{1, 1280 - 80, 20, Hit::nowhere},
        // Above the caption rows is the top border; below them the scene.
        Hit_Case{1, 640, 5, Hit::top}, Hit_Case{1, 640, 31, Hit::nowhere}, Hit_Case{1, 640, 0, Hit::top},
        // The window controls sit in the right exclusion.
        Hit_Case{1, 1280 - 17, 15, Hit::nowhere},
        Hit_Case{1, 0, 300, Hit::left}, Hit_Case{1, 5, 300, Hit::left}, Hit_Case{1, 6, 300, Hit::nowhere},
        Hit_Case{1, -1, 300, Hit::right}, Hit_Case{1, -5, 300, Hit::right}, Hit_Case{1, -6, 300, Hit::nowhere},
        Hit_Case{1, 640, -1, Hit::bottom}, Hit_Case{1, 640, -5, Hit::bottom}, Hit_Case{1, 640, -6, Hit::nowhere},
        Hit_Case{1, 640, 300, Hit::nowhere},
        // Inside the caption's columns the left band still resizes.
        Hit_Case{1, 3, 20, Hit::left}, Hit_Case{1, -3, 20, Hit::right}));

// Every figure doubles at scale 2: caption x 372 ... 2398, y 12 ... 60.
INSTANTIATE_TEST_SUITE_P(Scale2, Hit_Test_Table,
    ::testing::Values(Hit_Case{2, 6, 6, Hit::top_left}, Hit_Case{2, -6, 6, Hit::top_right},
        Hit_Case{2, 6, -6, Hit::bottom_left}, Hit_Case{2, -6, -6, Hit::bottom_right},
        Hit_Case{2, 200, 40, Hit::nowhere}, Hit_Case{2, 371, 40, Hit::nowhere}, Hit_Case{2, 372, 40, Hit::caption},
        Hit_Case{2, 2560 - 162, 40, Hit::caption}, Hit_Case{2, 2560 - 161, 40, Hit::nowhere},
        Hit_Case{2, 1280, 11, Hit::top}, Hit_Case{2, 1280, 12, Hit::caption}, Hit_Case{2, 1280, 60, Hit::caption},
        Hit_Case{2, 1280, 61, Hit::nowhere}, Hit_Case{2, 11, 600, Hit::left}, Hit_Case{2, 12, 600, Hit::nowhere},
        Hit_Case{2, -11, 600, Hit::right}, Hit_Case{2, -12, 600, Hit::nowhere},
        Hit_Case{2, 1280, -11, Hit::bottom}, Hit_Case{2, 1280, -12, Hit::nowhere}));

TEST(Frame_Metrics, sizes_multiply_by_the_scale)
{
    for (int scale : {1, 2, 3}) {
        const Frame_Metrics m = frame_metrics(scale);
        EXPECT_EQ(m.border, 6 * scale);
        EXPECT_EQ(m.caption_height, 30 * scale);
        EXPECT_EQ(m.caption_left_exclusion, 180 * scale);
        EXPECT_EQ(m.caption_right_exclusion, 75 * scale);
        EXPECT_EQ(minimum_window_size(scale), QSize(600 * scale, 600 * scale));
    }
}

TEST(Scale, is_the_truncated_ratio_and_at_least_one)
{
    const struct {
        double ratio;
        int scale;
    } cases[] = {{1.0, 1}, {2.0, 2}, {1.5, 1}, {2.75, 2}, {3.0, 3}, {0.5, 1}, {0.0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(scale_from_ratio(c.ratio), c.scale) << c.ratio;
}

TEST(Initial_Geometry, centred_on_the_screen_with_truncating_halves)
{
    EXPECT_EQ(initial_window_geometry(QSize(1920, 1080), 1), QRect(320, 205, 1280, 670));
    EXPECT_EQ(initial_window_geometry(QSize(3840, 2160), 2), QRect(640, 410, 2560, 1340));
    // Odd screen sizes truncate each half on its own.
    EXPECT_EQ(initial_window_geometry(QSize(1367, 769), 1), QRect(683 - 640, 384 - 335, 1280, 670));
}

TEST(Scene_Geometry, fills_the_client_area_in_logical_pixels)
{
    const struct {
        QSize client;
        int ratio;
        bool maximised;
        int inset;
        QRect expected;
    } cases[] = {
        {{1280, 670}, 1, false, 0, {0, 0, 1280, 670}},
        {{2560, 1340}, 2, false, 0, {0, 0, 1280, 670}},
        // Odd physical sizes truncate.
        {{2561, 1341}, 2, false, 0, {0, 0, 1280, 670}},
        // The inset is in logical pixels and applies only when maximised.
        {{1920, 1080}, 1, true, 4, {4, 4, 1912, 1072}},
        {{3840, 2160}, 2, true, 4, {4, 4, 1912, 1072}},
        {{1920, 1080}, 1, false, 4, {0, 0, 1920, 1080}},
        // The maximised window on this desktop fills the work area exactly.
        {{1920, 1080}, 1, true, 0, {0, 0, 1920, 1080}},
        // A ratio below 1 is treated as 1.
        {{800, 600}, 0, false, 0, {0, 0, 800, 600}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scene_geometry(c.client, c.ratio, c.maximised, c.inset), c.expected)
            << c.client.width() << "x" << c.client.height() << " ratio " << c.ratio << " maximised " << c.maximised;
}

TEST(Scene_Collapse, only_maximise_restore_minimise_and_unminimise_collapse)
{
    const Window_State normal{false, false};
    const Window_State maximised{false, true};
    const Window_State minimised{true, false};
    const Window_State minimised_from_maximised{true, true};
    const struct {
        Window_State before;
        Window_State after;
        bool collapses;
    } cases[] = {
        {normal, maximised, true},
        {maximised, normal, true},
        {normal, minimised, true},
        {minimised, normal, true},
        {maximised, minimised_from_maximised, true},
        {minimised_from_maximised, maximised, true},
        {normal, normal, false},
        {maximised, maximised, false},
        // A state change the user cannot see while minimised.
        {minimised, minimised_from_maximised, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collapses_scene(c.before, c.after), c.collapses)
            << c.before.minimised << c.before.maximised << " -> " << c.after.minimised << c.after.maximised;
}

TEST(Resize_Edges, each_band_drags_its_edges_with_the_matching_pointer)
{
    const struct {
        Hit hit;
        Qt::Edges edges;
        Qt::CursorShape cursor;
    } cases[] = {
        {Hit::left, Qt::LeftEdge, Qt::SizeHorCursor},
        {Hit::right, Qt::RightEdge, Qt::SizeHorCursor},
        {Hit::top, Qt::TopEdge, Qt::SizeVerCursor},
        {Hit::bottom, Qt::BottomEdge, Qt::SizeVerCursor},
        {Hit::top_left, Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor},
        {Hit::bottom_right, Qt::BottomEdge | Qt::RightEdge, Qt::SizeFDiagCursor},
        {Hit::top_right, Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor},
        {Hit::bottom_left, Qt::BottomEdge | Qt::LeftEdge, Qt::SizeBDiagCursor},
        {Hit::caption, Qt::Edges(), Qt::ArrowCursor},
        {Hit::nowhere, Qt::Edges(), Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resize_edges(c.hit), c.edges) << static_cast<int>(c.hit);
        EXPECT_EQ(resize_cursor(c.hit), c.cursor) << static_cast<int>(c.hit);
    }
}

TEST(Resized_Geometry, dragged_edges_move_and_stop_at_the_minimum)
{
    const QRect start(100, 100, 1280, 670);
    const QSize minimum(600, 600);
    const struct {
        QPoint delta;
        Qt::Edges edges;
        QRect expected;
    } cases[] = {
        {{50, 30}, Qt::RightEdge | Qt::BottomEdge, {100, 100, 1330, 700}},
        {{50, 30}, Qt::LeftEdge | Qt::TopEdge, {150, 130, 1230, 640}},
        {{-20, 0}, Qt::LeftEdge, {80, 100, 1300, 670}},
        {{0, 40}, Qt::BottomEdge, {100, 100, 1280, 710}},
        // Edges that are not dragged ignore the pointer's other axis.
        {{70, 70}, Qt::RightEdge, {100, 100, 1350, 670}},
        // Shrinking stops at the minimum, the opposite edge stays put.
        {{-1000, -1000}, Qt::RightEdge | Qt::BottomEdge, {100, 100, 600, 600}},
        {{1000, 1000}, Qt::LeftEdge | Qt::TopEdge, {780, 170, 600, 600}},
        {{0, 0}, Qt::Edges(), start},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resized_geometry(start, c.delta, c.edges, minimum), c.expected)
            << c.delta.x() << "," << c.delta.y() << " edges " << int(c.edges);
}

} // namespace
