#pragma once
#include "window_rules.h"

#include <QQuickView>
#include <cstdint>

class QUrl;
class Window_Frame;

// Before the application object: the scene renders on the UI thread between
// events (Qt's basic render loop), as a scene hosted in a widget did, unless
// QSG_RENDER_LOOP chooses. A scene this light gains nothing from a render
// thread, and where OpenGL is software without vsync that thread draws
// animations unthrottled, taking a core from the library scan.
void choose_scene_render_loop();

// The frameless top-level window that shows the scene. The scene draws its
// own title bar and borders and calls these invokables from it; a
// Window_Frame makes the caption and borders act on the window. The scene
// renders straight into this window: a new frame (a step of the progress
// bar, say) costs no composition of the whole window.
class QML_Window : public QQuickView {
    Q_OBJECT

public:
    explicit QML_Window(uint32_t background_color);
    ~QML_Window() override;

    // Loads `source` as the scene, filling the window.
    void build_scene(const QUrl& source);
    // A colour value with red in the low byte.
    void set_background_color(uint32_t color);
    QQuickView* scene() { return this; }
    // The integer device pixel ratio when the window was created.
    int scale() const { return window_scale; }

    Q_INVOKABLE void minimize();
    Q_INVOKABLE void toggle_maximize();
    Q_INVOKABLE void close();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Window_State current_state() const;
    void window_state_changed();
    // Puts the scene where the size rule says for the window's size.
    void place_scene();

    Window_Frame* frame = nullptr;
    int window_scale = 1;
    Window_State shown_state;
};
