// Start-up and tear-down of the player.
#include "app/fatal_error.h"
#include "app/mpris_service.h"
#include "app/qml_window.h"
#include "audio/output_devices.h"
#include "audio/routed_endpoint.h"
#include "interface/folder_opener.h"
#include "interface/qml_interface.h"
#include "interface/scene_engine.h"
#include "library/peak_store.h"
#include "library/tag_cache.h"
#include "playback/shuffle.h"
#include "settings/themes.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>
#include <QQmlEngine>
#include <QUrl>
#include <iostream>
#include <stdexcept>

namespace {

QApplication* application = nullptr;
QML_Interface* interface_object = nullptr;
QML_Window* scene_host = nullptr;
Desktop_Folder_Opener folder_opener;
Scene_Engine* engine = nullptr;
Mpris_Service* media_controls = nullptr;

QIcon program_icon()
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/ormelin-%1.png").arg(size), QSize(size, size));
    return icon;
}

void initialise(int& argc, char** argv)
{
    // Must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    choose_scene_render_loop();
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaro"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tessaro.audio"));
    QCoreApplication::setApplicationName(QStringLiteral("Ormelin 3"));
    application = new QApplication(argc, argv);
    // Desktops match the window to its launcher (and so to its icon) by
    // this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("audio.tessaro.Ormelin3"));
    QApplication::setWindowIcon(program_icon());
    // Seeded once, before anything can shuffle.
    shuffle_engine();

    interface_object = new QML_Interface();
    interface_object->set_fatal_error_handler(show_fatal_error);
    engine = new Scene_Engine(*interface_object, desktop_endpoint_factory(), std::cout, folder_opener);
    interface_object->set_engine(engine);
    // The outputs the "Output Device" setting chooses from, followed as
    // they come and go; the settings page lists them.
    const auto outputs = std::make_shared<Output_Device_List>();
    const std::weak_ptr<Output_Device_List> watched = outputs;
    const auto show_outputs = [watched] {
        QMetaObject::invokeMethod(
            interface_object,
            [watched] {
                const auto list = watched.lock();
                if (!list)
                    return;
                std::vector<std::pair<std::string, std::string>> entries;
                for (const Output_Device& device : list->devices())
                    entries.emplace_back(device.id, device.description);
                interface_object->set_output_devices(entries);
            },
            Qt::QueuedConnection);
    };
    engine->playback().set_output_devices(outputs, show_outputs);
    // Long tracks' peaks live in the tag cache, beside the files' tags.
    engine->playback().set_peak_memo(std::make_shared<Peak_Store>(default_tag_cache_path()));
    show_outputs();
    // The library is read while the scene is being made.
    engine->loader().preload();
    const uint32_t background = parse_color(interface_object->get_setting("Base Color"));

    scene_host = new QML_Window(background);
    interface_object->set_background_color_listener([](uint32_t color) { scene_host->set_background_color(color); });

    qmlRegisterSingletonInstance("Tessaro.QML_Window", 1, 0, "QML_Window", scene_host);
    qmlRegisterSingletonInstance("Tessaro.QML_Interface", 1, 0, "QML_Interface", interface_object);
    qmlRegisterSingletonInstance("Tessaro.QML_Interface", 1, 0, "QML_Loading_Progress",
        &interface_object->loading_progress());
}

// The desktop's media keys and sound menus reach the player over the
// session bus; a session without one is no error.
void publish_media_controls()
{
    Mpris_Window_Actions window;
    window.raise = [] {
        if (scene_host->windowStates().testFlag(Qt::WindowMinimized))
            scene_host->showNormal();
        scene_host->raise();
        scene_host->requestActivate();
    };
    window.quit = [] { scene_host->close(); };
    media_controls = new Mpris_Service(*interface_object, std::move(window));
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        std::cerr << "Ormelin 3: no D-Bus session bus; media keys and desktop media controls are off." << std::endl;
    else if (!media_controls->publish(bus))
        std::cerr << "Ormelin 3: the session bus refused the media player name; media keys are off." << std::endl;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        initialise(argc, argv);
        scene_host->build_scene(QUrl(QStringLiteral("qrc:/QML/Main.qml"), QUrl::TolerantMode));
        publish_media_controls();
        scene_host->show();
        QApplication::exec();
    } catch (const std::runtime_error& error) {
        show_fatal_error(error.what());
    } catch (...) {
        show_fatal_error("Unhandled exception.");
    }

    // Playback ends and the library loader stops before anything it uses
    // goes away.
    delete media_controls;
    engine->shut_down();
    interface_object->set_engine(nullptr);
    delete engine;
    delete interface_object;
    delete scene_host;
    delete application;
    return 0;
}
