#include "qml_window.h"

#include "interface/cover_image_provider.h"
#include "window_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QQuickWidget>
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

QML_Window::QML_Window(uint32_t background_color)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window)
    , window_scale(scale_from_ratio(devicePixelRatioF()))
{
    setWindowTitle(QStringLiteral("Ormelin 3"));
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
}

QML_Window::~QML_Window()
{
    delete frame;
    delete layout;
    delete scene_widget;
}

void QML_Window::build_scene(const QUrl& source)
{
    setContentsMargins(0, 0, 0, 0);
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scene_widget = new QQuickWidget(this);
    layout->addWidget(scene_widget);
    scene_widget->setParent(this);
    scene_widget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    scene_widget->setClearColor(palette().color(QPalette::Window));
    frame->watch(*scene_widget);
    Cover_Image_Provider::install(*scene_widget->engine());
    scene_widget->setSource(source);
}

void QML_Window::set_background_color(uint32_t color)
{
    // Whatever shows before the scene catches up with a new size is this
    // colour, the scene's own background.
    QPalette background = palette();
    background.setColor(QPalette::Window, to_qcolor(color));
    setPalette(background);
    setAutoFillBackground(true);
    if (scene_widget)
        scene_widget->setClearColor(to_qcolor(color));
}

void QML_Window::minimize()
{
    showMinimized();
}

void QML_Window::toggle_maximize()
{
    if (isMaximized())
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
    const Qt::WindowStates state = windowState();
    return {state.testFlag(Qt::WindowMinimized), state.testFlag(Qt::WindowMaximized)};
}

void QML_Window::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !scene_widget)
        return;
    const Window_State state = current_state();
    if (collapses_scene(shown_state, state)) {
        // The scene sees a width of 0, hides its content at once and fades
        // it back in after the size has settled.
        scene_widget->setGeometry(0, 0, 0, 0);
        if (!state.minimised)
            place_scene();
    }
    shown_state = state;
}

void QML_Window::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A border drag resizes the scene live: there is no end-of-drag notice
    // here to restore a collapsed scene at.
    if (scene_widget && !shown_state.minimised)
        place_scene();
}

void QML_Window::place_scene()
{
    const int ratio = scale_from_ratio(devicePixelRatioF());
    scene_widget->setGeometry(scene_geometry(size() * ratio, ratio, current_state().maximised, maximised_inset));
}

void QML_Window::closeEvent(QCloseEvent* event)
{
    // A close request from the desktop ends the program like the title
    // bar's close control.
    event->accept();
    close();
}
