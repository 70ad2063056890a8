// `cmake --install` into a temporary prefix gives a player the desktop can
// list and start: launcher, entry, icons and AppStream description, all
// accepted by the freedesktop validators.
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using test_support::Temp_Folder;

// Names the installed desktop entry, AppStream file and icons checked below.
const std::string app_id = "audio.tessaro.Ormelin3";

// Installs once per suite into a temporary prefix. Each test's SetUp then stops the test if that
// install failed, showing its log. The prefix and log are heap statics, so they last across tests
// until TearDownTestSuite deletes them, and the temporary folder goes with the prefix.
class Desktop_Install : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix = new Temp_Folder();
        std::string log;
        // The suite runs `cmake --install` with the build folder and the "usr" folder inside the
        // temporary prefix, capturing the output for SetUp's failure message.
        install_status = test_support::run_program(
            {std::getenv("ORMELIN_CMAKE_COMMAND"), "--install", std::getenv("ORMELIN_BINARY_DIR"), "--prefix", root()}, &log);
        install_log = new std::string(log);
    }
    static void TearDownTestSuite()
    {
        delete prefix;
        delete install_log;
    }
    void SetUp() override { ASSERT_EQ(install_status, 0) << *install_log; }

    // Used as the `--prefix`, so installed paths look like "<temp>/usr/bin/ormelin".
    static std::string root() { return prefix->file("usr"); }
    static std::string installed(const std::string& relative) { return root() + "/" + relative; }

    static Temp_Folder* prefix;
    static int install_status;
    static std::string* install_log;
};

Temp_Folder* Desktop_Install::prefix = nullptr;
// Starts at -1, so a test whose suite setup never ran the install fails in SetUp.
int Desktop_Install::install_status = -1;
std::string* Desktop_Install::install_log = nullptr;

TEST_F(Desktop_Install, entry_names_the_installed_launcher_and_validates)
{
    const std::string entry = installed("share/applications/" + app_id + ".desktop");
    ASSERT_TRUE(fs::exists(entry));
    std::string report;
    EXPECT_EQ(test_support::run_program({"desktop-file-validate", entry}, &report), 0) << report;

    // The desktop entry is read as an INI file; its keys sit under the "Desktop Entry" group.
    QSettings parsed(QString::fromStdString(entry), QSettings::IniFormat);
    parsed.beginGroup("Desktop Entry");
    EXPECT_EQ(parsed.value("Name").toString(), "Ormelin 3");
    EXPECT_EQ(parsed.value("Icon").toString().toStdString(), app_id);
    const std::string launcher = parsed.value("Exec").toString().toStdString();
    // Exec must be the absolute launcher path under this prefix, and that launcher must exist.
    EXPECT_EQ(launcher, installed("bin/ormelin-launch"));
    EXPECT_TRUE(fs::exists(launcher));
    EXPECT_TRUE(fs::exists(installed("bin/ormelin")));
}

TEST_F(Desktop_Install, appstream_description_validates)
{
    const std::string metainfo = installed("share/metainfo/" + app_id + ".metainfo.xml");
    ASSERT_TRUE(fs::exists(metainfo));
    std::string report;
    EXPECT_EQ(test_support::run_program({"appstreamcli", "validate", "--no-net", metainfo}, &report), 0) << report;
}

TEST_F(Desktop_Install, icon_comes_in_every_hicolor_size_and_scalable)
{
    // Each PNG must load, match its nominal size exactly and carry an alpha channel.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const std::string path = installed("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size)
            + "/apps/" + app_id + ".png");
        const QImage image(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull()) << path;
        EXPECT_EQ(image.size(), QSize(size, size)) << path;
        EXPECT_TRUE(image.hasAlphaChannel()) << path;
    }
    const std::string scalable = installed("share/icons/hicolor/scalable/apps/" + app_id + ".svg");
    ASSERT_TRUE(fs::exists(scalable));
    // The scalable icon only needs to exist and contain an "<svg" tag.
    EXPECT_NE(test_support::read_file(scalable).find("<svg"), std::string::npos);
}

// Runs the installed launcher with `environment` and returns once `done`
// holds or the player ends; the player is stopped afterwards.
struct Launch_Result {
    // True when the player ended by itself, before being stopped.
    bool finished;
    // Meaningful only when `finished` is true; otherwise it comes from the stop.
    int exit_code;
    QString errors;
};

// Polls in 50 ms steps, at most 1200 of them, for about 60 s in total. It stops early when the
// player ends or `done` holds. A player still running is asked to terminate, then killed after 10
// s.
template <typename Predicate>
Launch_Result launch(const QProcessEnvironment& environment, const std::string& launcher, Predicate done)
{
    QProcess player;
    player.setProcessEnvironment(environment);
    // The desktop may start programs anywhere; the launcher must not care.
    player.setWorkingDirectory(QStringLiteral("/"));
    player.start(QString::fromStdString(launcher), QStringList());
    EXPECT_TRUE(player.waitForStarted(10000));
    for (int waited = 0; waited < 60000 && player.state() == QProcess::Running && !done(); waited += 50)
        player.waitForFinished(50);
    const bool finished = player.state() != QProcess::Running;
    if (!finished) {
        player.terminate();
        if (!player.waitForFinished(10000)) {
            player.kill();
            player.waitForFinished(5000);
        }
    }
    // Standard error is read after the process has ended, so it holds everything the player wrote.
    return {finished, player.exitCode(), QString::fromUtf8(player.readAllStandardError())};
}

QProcessEnvironment offscreen_environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the player start without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

TEST_F(Desktop_Install, launcher_runs_the_player_in_the_configuration_folder)
{
    // A settings file there that names no theme makes the player stop with
    // its error: proof that it read Settings.dat from that folder.
    Temp_Folder home;
    // The player's configuration folder is XDG_CONFIG_HOME/ormelin, and "No Such Theme" is a name
    // apply_theme rejects.
    test_support::write_file(home.file("config/ormelin/Settings.dat"), "Theme\nNo Such Theme\n");
    QProcessEnvironment environment = offscreen_environment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home.file("config")));
    environment.insert("HOME", QString::fromStdString(home.file("home")));
    // `done` never holds, so only the player ending on its own stops the wait early.
    const Launch_Result result = launch(environment, installed("bin/ormelin-launch"), [] { return false; });
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.errors.contains("Invalid theme setting.")) << result.errors.toStdString();
}

TEST_F(Desktop_Install, launcher_creates_the_folder_under_home_when_no_configuration_home_is_set)
{
    Temp_Folder home;
    QProcessEnvironment environment = offscreen_environment();
    // With XDG_CONFIG_HOME removed, the launcher has only HOME to place the folder under.
    environment.remove("XDG_CONFIG_HOME");
    environment.insert("HOME", home.path().string().c_str());
    const fs::path folder = home.path() / ".config" / "ormelin";
    const Launch_Result result
        = launch(environment, installed("bin/ormelin-launch"), [&] { return fs::is_directory(folder); });
    EXPECT_TRUE(fs::is_directory(folder)) << result.errors.toStdString();
    // The player was still running when the folder appeared.
    EXPECT_FALSE(result.finished) << result.errors.toStdString();
}

} // namespace
