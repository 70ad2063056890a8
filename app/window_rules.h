#pragma once
// The frameless window's geometry rules: which part of the window a point
// falls on, where the scene goes inside the window, and how a border drag
// changes the window. Pure functions of rectangles, points and flags, in
// physical pixels unless a name says logical.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

// What a point of the window acts as. The values follow the classic
// hit-test codes so that tables read the same everywhere.
enum class Hit {
    nowhere = 0,
    caption = 2,
    left = 10,
    right = 11,
    top = 12,
    top_left = 13,
    top_right = 14,
    bottom = 15,
    bottom_left = 16,
    bottom_right = 17,
};

struct Frame_Metrics {
    int border = 0;
    int caption_height = 0;
    int caption_left_exclusion = 0;
    int caption_right_exclusion = 0;
};

// The sizes of the title bar and borders at `scale`: 6 px borders, a 30 px
// caption, the left 180 px (page buttons) and right 75 px (window controls)
// left to the scene.
Frame_Metrics frame_metrics(int scale);

// The integer scale from a device pixel ratio: truncated, at least 1.
int scale_from_ratio(double ratio);

// `point` and `window` share one coordinate system.
Hit hit_test(const QRect& window, const QPoint& point, const Frame_Metrics& metrics);

// The edges a border hit resizes; empty for the caption and nowhere.
Qt::Edges resize_edges(Hit hit);
// The pointer shown over a border band; the arrow elsewhere.
Qt::CursorShape resize_cursor(Hit hit);

// 1280 x 670 at scale 1, centred on the screen (divisions truncate).
QRect initial_window_geometry(const QSize& screen, int scale);
// 600 x 600 at scale 1.
QSize minimum_window_size(int scale);

// Where the scene goes inside a client area of `client` physical pixels,
// in logical pixels of ratio `ratio`. A maximised window insets the scene by
// `maximised_inset` logical pixels on every side.
QRect scene_geometry(const QSize& client, int ratio, bool maximised, int maximised_inset);

// The window's state as far as the scene's collapse is concerned.
struct Window_State {
    bool minimised = false;
    bool maximised = false;
};
// Maximise, restore, minimise and un-minimise hide the scene for a moment
// (it collapses to width 0 and fades back in); other changes do not.
bool collapses_scene(const Window_State& before, const Window_State& after);

// A border drag done by hand, for when no window manager does it: the
// window that started at `start` after the pointer moved by `delta`, never
// smaller than `minimum`; the dragged edges move, the others stay.
QRect resized_geometry(const QRect& start, const QPoint& delta, Qt::Edges edges, const QSize& minimum);
