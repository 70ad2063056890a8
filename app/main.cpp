// Start-up and tear-down of the player.
#include "app/fatal_error.h"
#include "app/qml_window.h"
#include "audio/alsa_endpoint.h"
#include "interface/folder_opener.h"
#include "interface/qml_interface.h"
#include "interface/scene_engine.h"
#include "playback/shuffle.h"
#include "settings/themes.h"

#include <QApplication>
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

void initialise(int& argc, char** argv)
{
    // Must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setOrganizationName(QStringLiteral("Tessaro"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tessaro.audio"));
    QCoreApplication::setApplicationName(QStringLiteral("Ormelin 3"));
    application = new QApplication(argc, argv);
    // Seeded once, before anything can shuffle.
    shuffle_engine();

    interface_object = new QML_Interface();
    interface_object->set_fatal_error_handler(show_fatal_error);
    engine = new Scene_Engine(*interface_object, alsa_endpoint_factory(), std::cout, folder_opener);
    interface_object->set_engine(engine);
    const uint32_t background = parse_color(interface_object->get_setting("Base Color"));

    scene_host = new QML_Window(background);
    interface_object->set_background_color_listener([](uint32_t color) { scene_host->set_background_color(color); });

    qmlRegisterSingletonInstance("Tessaro.QML_Window", 1, 0, "QML_Window", scene_host);
    qmlRegisterSingletonInstance("Tessaro.QML_Interface", 1, 0, "QML_Interface", interface_object);
}

} // namespace

int main(int argc, char** argv)
{
    try {
        initialise(argc, argv);
        scene_host->build_scene(QUrl(QStringLiteral("qrc:/QML/Main.qml"), QUrl::TolerantMode));
        scene_host->show();
        QApplication::exec();
    } catch (const std::runtime_error& error) {
        show_fatal_error(error.what());
    } catch (...) {
        show_fatal_error("Unhandled exception.");
    }

    // Playback ends and the library loader stops before anything it uses
    // goes away.
    engine->shut_down();
    interface_object->set_engine(nullptr);
    delete engine;
    delete interface_object;
    delete scene_host;
    delete application;
    return 0;
}
