// Runs the scene's Qt Quick tests (tst_*.qml). Each test file gets its own
// QML engine and with it a fresh interface object and window stand-in.
#include "scene_fixture.h"

#include "interface/cover_image_provider.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

namespace {

template <typename Object>
QObject* from_fixture(QQmlEngine* engine, Object* (Scene_Fixture::*get)())
{
    Scene_Fixture* fixture = engine->findChild<Scene_Fixture*>();
    QObject* object = (fixture->*get)();
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

} // namespace

class Scene_Test_Setup : public QObject {
    Q_OBJECT

public:
    Scene_Test_Setup()
    {
        // Animations follow the wall clock, whatever the virtual display's
        // frame rate.
        qputenv("QSG_RENDER_LOOP", "basic");
        // Qt insists on a private runtime folder.
        if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

public slots:
    void applicationAvailable()
    {
        // Settings.dat is read and written in the working folder.
        QDir::setCurrent(working_folder.path());
        qmlRegisterSingletonType<QML_Interface>("Tessaro.QML_Interface", 1, 0, "QML_Interface",
            [](QQmlEngine* engine, QJSEngine*) { return from_fixture(engine, &Scene_Fixture::interface_object); });
        qmlRegisterSingletonType<Loading_Progress>("Tessaro.QML_Interface", 1, 0, "QML_Loading_Progress",
            [](QQmlEngine* engine, QJSEngine*) { return from_fixture(engine, &Scene_Fixture::loading_progress); });
        qmlRegisterSingletonType<Fake_Window>("Tessaro.QML_Window", 1, 0, "QML_Window",
            [](QQmlEngine* engine, QJSEngine*) { return from_fixture(engine, &Scene_Fixture::window); });
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        Cover_Image_Provider::install(*engine);
        auto* fixture = new Scene_Fixture(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), fixture);
    }

private:
    QTemporaryDir working_folder;
};

QUICK_TEST_MAIN_WITH_SETUP(ormelin_scene, Scene_Test_Setup)

#include "scene_test_main.moc"
