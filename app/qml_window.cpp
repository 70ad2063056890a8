#include "qml_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QQuickWidget>
#include <QScreen>

namespace {

constexpr int initial_width = 1280;
constexpr int initial_height = 670;
constexpr int minimum_size = 600;

} // namespace

QML_Window::QML_Window(uint32_t background_color)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Window)
{
    setWindowTitle(QStringLiteral("Ormelin 3"));
    setMinimumSize(minimum_size, minimum_size);
    resize(initial_width, initial_height);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + area.width() / 2 - initial_width / 2, area.y() + area.height() / 2 - initial_height / 2);
    }
    set_background_color(background_color);
}

QML_Window::~QML_Window()
{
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
    scene_widget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    scene_widget->setSource(source);
}

void QML_Window::set_background_color(uint32_t color)
{
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
    setPalette(background);
    setAutoFillBackground(true);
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
