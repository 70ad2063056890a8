// Test entry point: every test binary owns one Qt application object so that
// queued calls to the UI thread can be delivered and spied on.
#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

void set_default(const char* name, const QByteArray& value)
{
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray scratch = ORMELIN_TEST_SCRATCH;
    for (const char* folder : {"xdg-cache", "xdg-config", "xdg-runtime"})
        QDir().mkpath(QString::fromUtf8(scratch + "/" + folder));
    QFile::setPermissions(QString::fromUtf8(scratch + "/xdg-runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CACHE_HOME", scratch + "/xdg-cache");
    qputenv("XDG_CONFIG_HOME", scratch + "/xdg-config");
    qputenv("XDG_RUNTIME_DIR", scratch + "/xdg-runtime");
    set_default("QT_QPA_PLATFORM", "offscreen");
    // Players started by the tests never reach the desktop's own session
    // bus (nor start one); tests that need a bus run a private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + scratch + "/no-session-bus");
    // The build's own paths reach the tests through the environment, so
    // that no other test file carries them and a clone in another folder
    // compiles to the same objects (a compiler cache can then reuse them).
    qputenv("ORMELIN_BINARY_DIR", ORMELIN_BINARY_DIR_PATH);
    qputenv("ORMELIN_SOURCE_DIR", ORMELIN_SOURCE_DIR_PATH);
    qputenv("ORMELIN_TEST_SCRATCH", scratch);
    qputenv("ORMELIN_CMAKE_COMMAND", ORMELIN_CMAKE_COMMAND);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
