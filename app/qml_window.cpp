#include "qml_window.h"

#include "interface/cover_image_provider.h"
#include "window_frame.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QResizeEvent>
#include <QScreen>

namespace {

// A maximised window here fills the work area exactly, so the scene needs
// no inset to stay on screen.
constexpr int maximised_inset = 0;

QColor to_qcolor(uint32_t color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

} // namespace

void choose_scene_render_loop()
{
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
}

QML_Window::QML_Window(uint32_t background_color)
    : window_scale(scale_from_ratio(devicePixelRatio()))
{
    setFlags(Qt::FramelessWindowHint | Qt::Window);
    setTitle(QStringLiteral("Ormelin 3"));
    // Qt counts logical pixels: the physical sizes divide by the ratio.
    setMinimumSize(minimum_window_size(window_scale) / window_scale);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect physical = initial_window_geometry(screen->geometry().size() * window_scale, window_scale);
        setGeometry(QRect(screen->geometry().topLeft() + physical.topLeft() / window_scale, physical.size() / window_scale));
    } else {
        resize(initial_window_geometry(QSize(), window_scale).size() / window_scale);
    }
    set_background_color(background_color);
    frame = new Window_Frame(*this, window_scale, [this] { toggle_maximize(); });
    connect(this, &QWindow::windowStateChanged, this, [this] { window_state_changed(); });
}

QML_Window::~QML_Window()
{
    delete frame;
}

void QML_Window::build_scene(const QUrl& source)
{
    setResizeMode(QQuickView::SizeRootObjectToView);
    Cover_Image_Provider::install(*engine());
    setSource(source);
    place_scene();
}

void QML_Window::set_background_color(uint32_t color)
{
    // Whatever shows before the scene catches up with a new size is this
    // colour, the scene's own background.
    setColor(to_qcolor(color));
}

void QML_Window::minimize()
{
    showMinimized();
}

void QML_Window::toggle_maximize()
{
    if (current_state().maximised)
        showNormal();
    else
        showMaximized();
}

void QML_Window::close()
{
    hide();
    QCoreApplication::quit();
}

Window_State QML_Window::current_state() const
{
    const Qt::WindowStates state = windowStates();
    return {state.testFlag(Qt::WindowMinimized), state.testFlag(Qt::WindowMaximized)};
}

void QML_Window::window_state_changed()
{
    // Changes before the scene exists are the start-up's own.
    QQuickItem* root = rootObject();
    if (!root)
        return;
    const Window_State state = current_state();
    if (collapses_scene(shown_state, state)) {
        // The scene sees a width of 0, hides its content at once and fades
        // it back in after the size has settled.
        root->setSize(QSizeF(0, 0));
        if (!state.minimised)
            place_scene();
    }
    shown_state = state;
}

void QML_Window::resizeEvent(QResizeEvent* event)
{
    QQuickView::resizeEvent(event);
    // A border drag resizes the scene live: there is no end-of-drag notice
    // here to restore a collapsed scene at.
    if (!shown_state.minimised)
        place_scene();
    else if (QQuickItem* root = rootObject())
        root->setSize(QSizeF(0, 0));
}

void QML_Window::place_scene()
{
    QQuickItem* root = rootObject();
    if (!root)
        return;
    const int ratio = scale_from_ratio(devicePixelRatio());
    const QRect place = scene_geometry(size() * ratio, ratio, current_state().maximised, maximised_inset);
    root->setPosition(place.topLeft());
    root->setSize(place.size());
}

bool QML_Window::event(QEvent* event)
{
    // A close request from the desktop ends the program like the title
    // bar's close control.
    if (event->type() == QEvent::Close) {
        event->accept();
        close();
        return true;
    }
    return QQuickView::event(event);
}
