#include "window_frame.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>
#include <cmath>

namespace {

// Pointer travel that turns a caption press into a move. The window manager
// moves the window from where the pointer is when the move starts, so the
// window trails the pointer by this much; a few pixels still keep the two
// presses of a double-click apart from a drag.
constexpr int move_threshold = 3;
// How long pointer events may still reach the window after a move or resize
// was asked of the window manager (events already on their way) before the
// window concludes that the manager is not doing it.
constexpr unsigned long takeover_ms = 400;

} // namespace

Window_Frame::Window_Frame(QWindow& window_ref, int scale, std::function<void()> toggle)
    : QObject(&window_ref)
    , window(window_ref)
    , metrics(frame_metrics(scale))
    , toggle_maximize(std::move(toggle))
{
    window.installEventFilter(this);
}

Window_Frame::~Window_Frame()
{
    show_band_cursor(Hit::nowhere);
}

Hit Window_Frame::hit_at(const QMouseEvent& event) const
{
    // The rules count physical pixels.
    const double ratio = window.devicePixelRatio();
    const QPointF in_window = event.localPos();
    const QPoint point(static_cast<int>(std::floor(in_window.x() * ratio)), static_cast<int>(std::floor(in_window.y() * ratio)));
    const QRect area(0, 0, static_cast<int>(std::lround(window.width() * ratio)),
        static_cast<int>(std::lround(window.height() * ratio)));
    return hit_test(area, point, metrics);
}

bool Window_Frame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return press(static_cast<QMouseEvent&>(*event));
    case QEvent::MouseMove:
        return move(static_cast<QMouseEvent&>(*event));
    case QEvent::MouseButtonRelease:
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && release();
    case QEvent::MouseButtonDblClick: {
        const auto& mouse = static_cast<QMouseEvent&>(*event);
        if (mouse.button() != Qt::LeftButton || hit_at(mouse) != Hit::caption)
            return false;
        caption_pressed = false;
        toggle_maximize();
        return true;
    }
    case QEvent::Leave:
        if (!manual_drag)
            show_band_cursor(Hit::nowhere);
        return false;
    default:
        return false;
    }
}

bool Window_Frame::press(const QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton)
        return false;
    // A drag the window manager ended never reports its release here.
    system_drag = false;
    manual_drag = false;
    const Hit hit = hit_at(event);
    if (hit == Hit::caption) {
        // The move starts once the pointer travels, so that a double-click
        // in the caption stays a double-click.
        caption_pressed = true;
        press_point = event.globalPos();
        return true;
    }
    const Qt::Edges edges = resize_edges(hit);
    if (!edges)
        return false;
    begin_resize(edges, event);
    return true;
}

bool Window_Frame::move(const QMouseEvent& event)
{
    if (system_drag) {
        if (!(event.buttons() & Qt::LeftButton)) {
            system_drag = false;
        } else {
            if (event.timestamp() - system_drag_time > takeover_ms)
                start_manual_drag(system_edges, event.globalPos());
            else
                return true;
        }
    }
    if (manual_drag) {
        const QPoint delta = event.globalPos() - press_point;
        if (manual_edges)
            window.setGeometry(resized_geometry(drag_start_geometry, delta, manual_edges, window.minimumSize()));
        else
            window.setPosition(drag_start_geometry.topLeft() + delta);
        return true;
    }
    if (caption_pressed) {
        if (!(event.buttons() & Qt::LeftButton)) {
            caption_pressed = false;
            return false;
        }
        if ((event.globalPos() - press_point).manhattanLength() >= move_threshold)
            begin_move(event);
        return true;
    }
    if (event.buttons() == Qt::NoButton)
        show_band_cursor(hit_at(event));
    return false;
}

bool Window_Frame::release()
{
    const bool ours = caption_pressed || manual_drag || system_drag;
    caption_pressed = false;
    manual_drag = false;
    system_drag = false;
    return ours;
}

void Window_Frame::begin_move(const QMouseEvent& event)
{
    caption_pressed = false;
    if (window.startSystemMove()) {
        system_drag = true;
        system_edges = {};
        system_drag_time = event.timestamp();
        return;
    }
    // Anchored at the press, so the window keeps its place under the pointer.
    start_manual_drag({}, press_point);
}

void Window_Frame::begin_resize(Qt::Edges edges, const QMouseEvent& event)
{
    if (window.startSystemResize(edges)) {
        system_drag = true;
        system_edges = edges;
        system_drag_time = event.timestamp();
        return;
    }
    start_manual_drag(edges, event.globalPos());
}

void Window_Frame::start_manual_drag(Qt::Edges edges, const QPoint& from)
{
    system_drag = false;
    manual_drag = true;
    manual_edges = edges;
    press_point = from;
    drag_start_geometry = window.geometry();
}

void Window_Frame::show_band_cursor(Hit hit)
{
    // An override cursor wins over the shapes the scene sets on the same
    // window, and is dropped as soon as the pointer leaves the band.
    const Qt::CursorShape shape = resize_cursor(hit);
    if (shape == Qt::ArrowCursor) {
        if (band_cursor_shown)
            QGuiApplication::restoreOverrideCursor();
        band_cursor_shown = false;
        return;
    }
    if (band_cursor_shown)
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
    band_cursor_shown = true;
}
