#pragma once
#include "window_rules.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <functional>

class QMouseEvent;
class QWindow;

// Makes a frameless window movable and resizable from the scene's title bar
// and edges. It watches the mouse over the window, ahead of the scene: a
// drag in the caption zone moves the window, a press on a border band
// resizes it, a double-click in the caption toggles maximise, and the
// pointer shows the resize shape over a band. Presses anywhere else reach
// the scene untouched.
//
// The window manager does the move or resize (QWindow::startSystemMove and
// startSystemResize). Where none does it (an X server without a window
// manager), or where the request is accepted but the manager never takes
// the pointer (the pointer still reaches this window, button held, a while
// after the request), the window follows the pointer itself.
class Window_Frame final : public QObject {
public:
    Window_Frame(QWindow& window, int scale, std::function<void()> toggle_maximize);
    ~Window_Frame() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Hit hit_at(const QMouseEvent& event) const;
    bool press(const QMouseEvent& event);
    bool move(const QMouseEvent& event);
    bool release();
    void begin_move(const QMouseEvent& event);
    void begin_resize(Qt::Edges edges, const QMouseEvent& event);
    // Follows the pointer from here on, the window's current frame moving
    // or resizing with it.
    void start_manual_drag(Qt::Edges edges, const QPoint& from);
    void show_band_cursor(Hit hit);

    QWindow& window;
    Frame_Metrics metrics;
    std::function<void()> toggle_maximize;

    // A left press in the caption that has not moved far enough to drag.
    bool caption_pressed = false;
    QPoint press_point;
    // A move or resize asked of the window manager, and the time (of the
    // pointer event) it was asked at.
    bool system_drag = false;
    Qt::Edges system_edges;
    unsigned long system_drag_time = 0;
    // A move or resize the window does itself, following the pointer.
    bool manual_drag = false;
    Qt::Edges manual_edges;
    QRect drag_start_geometry;
    bool band_cursor_shown = false;
};
