#pragma once
#include "window_rules.h"

#include <QWidget>
#include <cstdint>

class QHBoxLayout;
class QQuickWidget;
class QUrl;
class Window_Frame;

// The frameless top-level window that hosts the scene. The scene draws its
// own title bar and borders and calls these invokables from it; a
// Window_Frame makes the caption and borders act on the window.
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
    // The integer device pixel ratio when the window was created.
    int scale() const { return window_scale; }

    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggle_maximize();
    Q_INVOKABLE void close();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Window_State current_state() const;
    // Puts the scene where the size rule says for the window's size.
    void place_scene();

    QHBoxLayout* layout = nullptr;
    QQuickWidget* scene_widget = nullptr;
    Window_Frame* frame = nullptr;
    int window_scale = 1;
    Window_State shown_state;
};
