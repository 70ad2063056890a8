/*
 * Pure geometry rules for the frameless window, with no Qt objects involved. frame_metrics scales
 * the base sizes by an integer factor. hit_test classifies a point against those metrics.
 * resize_edges and resize_cursor turn that classification into edges to drag and a pointer shape.
 * resized_geometry computes a hand-done border drag. The remaining functions size the initial
 * window, the minimum window and the scene, and decide which state changes collapse the scene.
 */
#include "window_rules.h"

#include <algorithm>

namespace {

// Sizes at scale 1; every function below multiplies them by the integer scale, so scale 2 gives a
// 12 px border and a 60 px caption.
constexpr int border_width = 6;
constexpr int caption_height = 30;
constexpr int caption_left_exclusion = 180;
constexpr int caption_right_exclusion = 75;
constexpr int initial_width = 1280;
constexpr int initial_height = 670;
constexpr int minimum_side = 600;

} // namespace

Frame_Metrics frame_metrics(int scale)
{
    return {border_width * scale, caption_height * scale, caption_left_exclusion * scale,
        caption_right_exclusion * scale};
}

int scale_from_ratio(double ratio)
{
    // The cast truncates and the floor is 1: a ratio of 1.5 gives 1, 2.0 gives 2 and 0.75 gives 1,
    // so no size is ever scaled to zero.
    return std::max(1, static_cast<int>(ratio));
}

Hit hit_test(const QRect& window, const QPoint& point, const Frame_Metrics& metrics)
{
    // Offsets from the window's top-left corner, so the rectangle need not start at the origin.
    const int x = point.x() - window.left();
    const int y = point.y() - window.top();
    const int w = window.width();
    const int h = window.height();
    const int b = metrics.border;
    // The caption comes first: inside its horizontal range only the rows
    // above the border width belong to the top border.
    if (x >= metrics.caption_left_exclusion + b && x <= w - metrics.caption_right_exclusion - b && y >= b
        && y <= metrics.caption_height)
        return Hit::caption;
    // Corners are tested before single edges, so a point near two sides gets the diagonal. With w
    // 1280, h 670 and b 6, the point (1277, 667) passes x > 1274 and y > 664 and is bottom_right
    // rather than bottom.
    if (x > w - b && y > h - b)
        return Hit::bottom_right;
    if (x < b && y < b)
        return Hit::top_left;
    if (x > w - b && y < b)
        return Hit::top_right;
    if (x < b && y > h - b)
        return Hit::bottom_left;
    if (y > h - b)
        return Hit::bottom;
    if (x > w - b)
        return Hit::right;
    if (y < b)
        return Hit::top;
    if (x < b)
        return Hit::left;
    return Hit::nowhere;
}

// Caption and nowhere yield no edges, and an empty result tells the caller the press is not a
// resize.
Qt::Edges resize_edges(Hit hit)
{
    switch (hit) {
    case Hit::left: return Qt::LeftEdge;
    case Hit::right: return Qt::RightEdge;
    case Hit::top: return Qt::TopEdge;
    case Hit::bottom: return Qt::BottomEdge;
    case Hit::top_left: return Qt::TopEdge | Qt::LeftEdge;
    case Hit::top_right: return Qt::TopEdge | Qt::RightEdge;
    case Hit::bottom_left: return Qt::BottomEdge | Qt::LeftEdge;
    case Hit::bottom_right: return Qt::BottomEdge | Qt::RightEdge;
    case Hit::caption:
    case Hit::nowhere: break;
    }
    return {};
}

// Opposite corners share a shape: top-left and bottom-right both use the falling diagonal.
Qt::CursorShape resize_cursor(Hit hit)
{
    switch (hit) {
    case Hit::left:
    case Hit::right: return Qt::SizeHorCursor;
    case Hit::top:
    case Hit::bottom: return Qt::SizeVerCursor;
    case Hit::top_left:
    case Hit::bottom_right: return Qt::SizeFDiagCursor;
    case Hit::top_right:
    case Hit::bottom_left: return Qt::SizeBDiagCursor;
    case Hit::caption:
    case Hit::nowhere: break;
    }
    return Qt::ArrowCursor;
}

QRect initial_window_geometry(const QSize& screen, int scale)
{
    const int width = initial_width * scale;
    const int height = initial_height * scale;
    // On a 1920 x 1080 screen at scale 1 this gives (320, 205, 1280, 670). A screen smaller than
    // the window gives a negative origin.
    return {screen.width() / 2 - width / 2, screen.height() / 2 - height / 2, width, height};
}

QSize minimum_window_size(int scale)
{
    return {minimum_side * scale, minimum_side * scale};
}

QRect scene_geometry(const QSize& client, int ratio, bool maximised, int maximised_inset)
{
    // The ratio is clamped to at least 1 before the divisions. A 2560 x 1440 client at ratio 2,
    // maximised with inset 8, gives (8, 8, 1264, 704).
    const int inset = maximised ? maximised_inset : 0;
    ratio = std::max(1, ratio);
    return {inset, inset, client.width() / ratio - 2 * inset, client.height() / ratio - 2 * inset};
}

bool collapses_scene(const Window_State& before, const Window_State& after)
{
    // Any change of minimised collapses the scene. A change of maximised counts only if the window
    // is not minimised afterwards, so maximising while minimised gives false.
    return before.minimised != after.minimised || (!after.minimised && before.maximised != after.maximised);
}

QRect resized_geometry(const QRect& start, const QPoint& delta, Qt::Edges edges, const QSize& minimum)
{
    // Each dragged edge is clamped so that the opposite edge stays at least the minimum away. For
    // start (100, 100, 800, 600), minimum 600 x 600, LeftEdge and a delta of (300, 0), left
    // becomes min(400, 300) = 300, giving (300, 100, 600, 600).
    int left = start.left();
    int top = start.top();
    int right = start.left() + start.width();
    int bottom = start.top() + start.height();
    if (edges & Qt::LeftEdge)
        left = std::min(left + delta.x(), right - minimum.width());
    if (edges & Qt::RightEdge)
        right = std::max(right + delta.x(), left + minimum.width());
    if (edges & Qt::TopEdge)
        top = std::min(top + delta.y(), bottom - minimum.height());
    if (edges & Qt::BottomEdge)
        bottom = std::max(bottom + delta.y(), top + minimum.height());
    return {left, top, right - left, bottom - top};
}
