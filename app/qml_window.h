#pragma once
#include <QWidget>
#include <cstdint>

class QHBoxLayout;
class QQuickWidget;
class QUrl;

// The frameless top-level window that hosts the scene. The scene draws its
// own title bar and calls these invokables from it.
class QML_Window : public QWidget {
    Q_OBJECT

public:
    explicit QML_Window(uint32_t background_color);
    ~QML_Window() override;

    // Lays out the scene widget filling the window and loads `source`.
    void build_scene(const QUrl& source);
    // A colour value with red in the low byte.
    void set_background_color(uint32_t color);
    QQuickWidget* scene() const { return scene_widget; }

    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggle_maximize();
    Q_INVOKABLE void close();

private:
    QHBoxLayout* layout = nullptr;
    QQuickWidget* scene_widget = nullptr;
};
