// scripts/package builds a Debian package that lintian accepts without an
// error or a warning and that holds exactly what `cmake --install --prefix
// /usr` installs (plus the documentation debhelper adds), man pages
// compressed as Debian wants them.
#include "support/audio_fixtures.h"
#include "support/temp_folder.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Where scripts/package leaves what it built, inside the tests' scratch folder.
std::string package_out_folder()
{
    return qEnvironmentVariable("ORMELIN_TEST_SCRATCH").toStdString() + "/debian-package";
}

struct Command_Result {
    int status;
    std::string output;
};

// Runs `program` with stdout and stderr merged; no time limit of its own
// (CTest's applies), as a package build on a loaded machine takes minutes.
Command_Result run_merged(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {-1, "could not start " + program.toStdString()};
    process.waitForFinished(-1);
    const int status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {status, process.readAll().toStdString()};
}

std::string only_file(const std::string& folder, const std::string& suffix)
{
    std::string found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found = entry.path().string();
    }
    return found;
}

// Regular files and symbolic links of a `dpkg-deb -c` listing, as absolute
// paths ("/usr/bin/ormelin").
std::set<std::string> packaged_files(const std::string& listing)
{
    std::set<std::string> files;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == 'd')
            continue;
        const auto path_start = line.find(" ./");
        if (path_start == std::string::npos)
            continue;
        std::string path = line.substr(path_start + 2);
        const auto arrow = path.find(" -> ");
        if (arrow != std::string::npos)
            path.resize(arrow);
        files.insert(path);
    }
    return files;
}

std::set<std::string> installed_files(const fs::path& root)
{
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory())
            continue;
        std::string path = "/" + fs::relative(entry.path(), root).generic_string();
        // Debian compresses man pages.
        if (path.rfind("/usr/share/man/", 0) == 0)
            path += ".gz";
        files.insert(path);
    }
    return files;
}

// Each check looks at the package that scripts/package left in
// `package_out_folder()`.
void check_results_sit_beside_each_other()
{
    const std::string deb = only_file(package_out_folder(), "_amd64.deb");
    ASSERT_FALSE(deb.empty());
    EXPECT_EQ(fs::path(deb).filename().string().rfind("ormelin_", 0), 0u) << deb;
    EXPECT_FALSE(only_file(package_out_folder(), "_amd64.changes").empty());
    // The build folder is gone.
    EXPECT_FALSE(fs::exists(qEnvironmentVariable("ORMELIN_SOURCE_DIR").toStdString() + "/build/package-source/ormelin"));
}

void check_lintian_is_clean()
{
    const std::string changes = only_file(package_out_folder(), "_amd64.changes");
    ASSERT_FALSE(changes.empty());
    const Command_Result lintian = run_merged(QStringLiteral("lintian"),
        {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), QString::fromStdString(changes)},
        QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(lintian.status, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("E: "), std::string::npos) << lintian.output;
    EXPECT_EQ(lintian.output.find("W: "), std::string::npos) << lintian.output;
}

void check_contents_match_cmake_install()
{
    test_support::Temp_Folder staging;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DESTDIR", QString::fromStdString(staging.file("root")));
    const Command_Result install = run_merged(qEnvironmentVariable("ORMELIN_CMAKE_COMMAND"),
        {QStringLiteral("--install"), qEnvironmentVariable("ORMELIN_BINARY_DIR"), QStringLiteral("--prefix"),
            QStringLiteral("/usr")},
        environment);
    ASSERT_EQ(install.status, 0) << install.output;

    std::string listing;
    ASSERT_EQ(test_support::run_program({"dpkg-deb", "-c", only_file(package_out_folder(), "_amd64.deb")}, &listing), 0);
    std::set<std::string> packaged = packaged_files(listing);
    // debhelper adds the package's own documentation.
    EXPECT_EQ(packaged.erase("/usr/share/doc/ormelin/copyright"), 1u) << listing;
    EXPECT_EQ(packaged.erase("/usr/share/doc/ormelin/changelog.gz"), 1u) << listing;

    EXPECT_EQ(packaged, installed_files(staging.file("root"))) << listing;
    for (const char* path : {"/usr/bin/ormelin", "/usr/bin/ormelin-launch",
             "/usr/share/applications/audio.tessaro.Ormelin3.desktop",
             "/usr/share/metainfo/audio.tessaro.Ormelin3.metainfo.xml",
             "/usr/share/icons/hicolor/scalable/apps/audio.tessaro.Ormelin3.svg",
             "/usr/share/icons/hicolor/256x256/apps/audio.tessaro.Ormelin3.png"})
        EXPECT_EQ(packaged.count(path), 1u) << path;
}

void check_depends_name_what_the_scene_loads()
{
    std::string depends;
    ASSERT_EQ(test_support::run_program(
                  {"dpkg-deb", "--show", "--showformat=${Depends}", only_file(package_out_folder(), "_amd64.deb")}, &depends),
        0);
    // No library scan finds the QML modules and plugins: without one the
    // window shows no scene.
    for (const char* module : {"qml-module-qtquick2", "qml-module-qtquick-controls2",
             "qml-module-qtquick-templates2", "qml-module-qtquick-window2", "qml-module-qtquick-dialogs",
             "qml-module-qtquick-privatewidgets", "qml-module-qt-labs-folderlistmodel",
             "qml-module-qtgraphicaleffects", "libqt5svg5", "libasound2", "libqt5dbus5"})
        EXPECT_NE(depends.find(module), std::string::npos) << module << " missing from: " << depends;
}

// One test, so the package is built once per run of the suite.
TEST(Debian_Package, builds_lintian_clean_with_what_cmake_installs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORMELIN_PACKAGE_OUT", QString::fromStdString(package_out_folder()));
    const Command_Result build
        = run_merged(qEnvironmentVariable("ORMELIN_SOURCE_DIR") + QStringLiteral("/scripts/package"), {}, environment);
    // The tail of the log holds the failing step.
    ASSERT_EQ(build.status, 0) << build.output.substr(build.output.size() > 6000 ? build.output.size() - 6000 : 0);

    {
        SCOPED_TRACE("results");
        check_results_sit_beside_each_other();
    }
    {
        SCOPED_TRACE("lintian");
        check_lintian_is_clean();
    }
    {
        SCOPED_TRACE("contents");
        check_contents_match_cmake_install();
    }
    {
        SCOPED_TRACE("depends");
        check_depends_name_what_the_scene_loads();
    }
}

} // namespace
