// Starts the player as a process: start-up failures must end with the error
// message and exit code 1 before any window shows.
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"
#include "support/window_wait.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

using test_support::Temp_Folder;
using test_support::write_file;

// With ORMELIN_BINARY_DIR unset this is just "/ormelin".
QString player_path()
{
    return qEnvironmentVariable("ORMELIN_BINARY_DIR") + QStringLiteral("/ormelin");
}

// When finished is false the player was killed after the wait ran out, so exit_code says nothing
// about how it would have ended.
struct Run_Result {
    bool finished;
    int exit_code;
    QString error_output;
};

// Runs the player in folder, where the tests put Settings.dat, with Qt on the given platform. If
// it does not end within wait_ms it is killed and waited on for up to 5 s, so no process outlives
// the call.
Run_Result run_player(const Temp_Folder& folder, const QString& platform, int wait_ms)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", platform);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    process.start(player_path(), QStringList());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(process.waitForStarted(10000));
    const bool finished = process.waitForFinished(wait_ms);
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    return {finished, process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// The offscreen platform suffices, since the player must end before it shows any window.
TEST(Startup, invalid_stored_theme_ends_with_the_error_and_exit_code_1)
{
    Temp_Folder folder;
    write_file(folder.file("Settings.dat"), "Theme\nNo Such Theme\n");
    const Run_Result result = run_player(folder, "offscreen", 20000);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.error_output.contains("Invalid theme setting.")) << result.error_output.toStdString();
}

TEST(Startup, shows_a_window_and_keeps_running)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/test runs the suite under xvfb-run)";
    Temp_Folder folder;
    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    player.setProcessEnvironment(environment);
    player.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    player.start(player_path(), QStringList());
    ASSERT_TRUE(player.waitForStarted(10000));
    // An empty id means no window was found for the player's process.
    EXPECT_FALSE(test_support::window_of_process(player.processId(), environment).empty());
    EXPECT_EQ(player.state(), QProcess::Running) << player.readAllStandardError().toStdString();
    // Terminating and waiting first means the error output read below is complete.
    player.terminate();
    player.waitForFinished(5000);
    // The scene loaded from the resources without a QML error.
    const QString errors = QString::fromUtf8(player.readAllStandardError());
    EXPECT_FALSE(errors.contains("qrc:")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("Main.qml")) << errors.toStdString();
    // Nothing changed, so no settings file was written.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Settings.dat"));
}

} // namespace
