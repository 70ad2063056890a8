// The real player, started as its own process in a private X session with a
// window manager, driven with pointer and keyboard as a person would. The
// audio that would reach the speakers is captured by ALSA's file plugin.
#include "settings/themes.h"
#include "support/audio_fixtures.h"
#include "support/paced_capture.h"
#include "support/screen_probe.h"
#include "support/temp_folder.h"
#include "support/x_session.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>

namespace {

using namespace test_support;
using namespace screen_probe;

constexpr int screen_width = 1280;
constexpr int screen_height = 1024;
// Wide enough for no horizontal scrolling, tall enough for the five queue
// tiles and for the settings rows to be centred without scrolling.
constexpr int window_width = 1200;
constexpr int window_height = 1000;
constexpr int engine_rate = 48000;

struct Library_Track {
    const char* artist;
    const char* album;
    const char* title;
    int number;
    double frequency;
};

// Each track its own tone, so the captured audio tells which one played.
const Library_Track library_tracks[] = {
    {"Alder Quartet", "First Light", "Morning", 1, 330.0},
    {"Alder Quartet", "First Light", "Harbour", 2, 550.0},
    {"Alder Quartet", "First Light", "Evening", 3, 770.0},
    {"Birch Ensemble", "Low Tide", "Shoreline", 1, 440.0},
    {"Birch Ensemble", "Low Tide", "Undertow", 2, 660.0},
};

std::string track_path(const std::string& library, const Library_Track& track)
{
    return library + "/" + track.artist + "/" + track.album + "/0" + std::to_string(track.number) + " "
        + track.title + ".flac";
}

void generate_library(const std::string& library)
{
    for (const Library_Track& track : library_tracks) {
        Audio_Spec spec;
        // Long enough that no track ends by itself while the test clicks
        // through it on a slow machine: a click during the next track's
        // load would be dropped, as every click during a track switch is.
        spec.seconds = 30.0;
        spec.sample_rate = engine_rate;
        spec.sample_format = "s32";
        spec.frequency = track.frequency;
        // Starting away from zero makes the track's first frame stand out
        // from the silence before it.
        spec.phase = 1.0;
        spec.tags = {{"artist", track.artist}, {"album", track.album}, {"title", track.title},
            {"track", std::to_string(track.number)}, {"date", "2020"}};
        make_audio_file(track_path(library, track), spec);
    }
}

// The track decoded by FFmpeg at the engine's rate, as interleaved doubles.
std::vector<double> reference_samples(const std::string& path, const std::string& into)
{
    const int status = run_program({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", path,
        "-ac", "2", "-ar", std::to_string(engine_rate), "-f", "f64le", into});
    if (status != 0)
        return {};
    const std::string bytes = read_file(into);
    std::vector<double> samples(bytes.size() / sizeof(double));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
    return samples;
}

// Captured 24-bit little-endian samples in three bytes, as doubles.
std::vector<double> captured_samples(const Paced_Capture& capture)
{
    const std::vector<unsigned char> bytes = capture.bytes();
    std::vector<double> samples(bytes.size() / 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const unsigned char* b = bytes.data() + i * 3;
        int32_t value = b[0] | (b[1] << 8) | (b[2] << 16);
        if (value & 0x800000)
            value -= 0x1000000;
        samples[i] = value / 8388608.0;
    }
    return samples;
}

std::size_t file_size(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

constexpr std::size_t frame_bytes = 6;

bool wait_until(const std::function<bool()>& condition, int timeout_ms)
{
    for (int waited = 0; waited < timeout_ms; waited += 200) {
        if (condition())
            return true;
        QThread::msleep(200);
    }
    return condition();
}

QMap<QString, QColor> theme_colors(const QString& theme)
{
    Settings_Map settings;
    settings["Theme"] = theme;
    apply_theme(settings);
    QMap<QString, QColor> colors;
    for (const char* key : theme_color_keys)
        colors[key] = QColor(settings[key].toString());
    return colors;
}

class End_To_End : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.ready())
            GTEST_SKIP() << "needs Xvfb and openbox";
        // One folder per test: CTest may run the tests side by side.
        shots = qEnvironmentVariable("ORMELIN_TEST_SCRATCH") + "/end-to-end/"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        QDir(shots).removeRecursively();
        QDir().mkpath(shots);
        for (const char* sub : {"home", "home/.config", "home/.cache", "home/.local/share", "runtime", "work", "library"})
            std::filesystem::create_directories(folder.path() / sub);
        std::filesystem::permissions(folder.path() / "runtime", std::filesystem::perms::owner_all);
        home = folder.file("home");
        const std::string pipe = folder.file("captured.pcm");
        capture = std::make_unique<Paced_Capture>(pipe, engine_rate * frame_bytes);
        // The default PCM hands what it is given to the capture and passes
        // it on to a sink that discards it.
        write_file(home + "/.asoundrc",
            "pcm.!default {\n  type file\n  slave.pcm \"discard\"\n  file \"" + pipe
                + "\"\n  format \"raw\"\n}\n"
                  "pcm.discard { type null }\n");
        generate_library(folder.file("library"));
    }

    void TearDown() override
    {
        if (!x.ready())
            return;
        if (HasFailure()) {
            const QString path = shots + "/failure.png";
            x.screenshot(path);
            std::cerr << "Screen at the failure: " << path.toStdString() << "\n"
                      << "Last screenshot: " << last_shot.toStdString() << "\n"
                      << "Player's error output:\n" << errors().toStdString() << "\n";
        }
        if (player.state() != QProcess::NotRunning) {
            player.kill();
            player.waitForFinished(5000);
        }
    }

    void start_player()
    {
        QProcessEnvironment environment = x.environment(QProcessEnvironment::systemEnvironment());
        environment.insert("HOME", QString::fromStdString(home));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(home + "/.config"));
        environment.insert("XDG_CACHE_HOME", QString::fromStdString(home + "/.cache"));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(home + "/.local/share"));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(folder.file("runtime")));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        for (const char* name : {"ALSA_CONFIG_PATH", "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE"})
            environment.remove(name);
        player.setProcessEnvironment(environment);
        player.setWorkingDirectory(QString::fromStdString(folder.file("work")));
        player.start(qEnvironmentVariable("ORMELIN_BINARY_DIR") + "/ormelin", QStringList());
        ASSERT_TRUE(player.waitForStarted(10000));
        window = x.wait_for_window_of(player.processId());
        ASSERT_FALSE(window.isEmpty()) << "the player showed no window";
        x.xdotool({"windowmove", "--sync", window, "0", "0"});
        x.xdotool({"windowsize", "--sync", window, QString::number(window_width), QString::number(window_height)});
        QThread::msleep(500);
    }

    QImage shot(const QString& name)
    {
        last_shot = QString("%1/%2-%3.png").arg(shots).arg(++shot_count, 2, 10, QChar('0')).arg(name);
        return x.screenshot(last_shot);
    }

    QString errors()
    {
        // Without an event loop the pipe is only read while waiting on it.
        if (player.state() == QProcess::Running)
            player.waitForReadyRead(200);
        stderr_text += QString::fromUtf8(player.readAllStandardError());
        return stderr_text;
    }

    // Width of one of the three columns of the library and player pages.
    static int column_width() { return (window_width - 20) / 3; }
    static int page_top() { return 40; }
    // The library page's columns start under its search field.
    static int columns_top() { return page_top() + 40 + 10; }

    X_Session x{screen_width, screen_height};
    Temp_Folder folder;
    std::string home;
    std::unique_ptr<Paced_Capture> capture;
    QProcess player;
    QString window;
    QString shots;
    QString last_shot;
    QString stderr_text;
    int shot_count = 0;
};

TEST_F(End_To_End, a_person_chooses_a_library_plays_queues_and_changes_the_theme)
{
    const QMap<QString, QColor> dark = theme_colors("Dark Grey");
    ASSERT_NO_FATAL_FAILURE(start_player());

    // The setup page: its Browse button is a filled pill under the prompt.
    QImage screen;
    int browse_y = -1;
    const int browse_x = window_width / 2 - 30;
    ASSERT_TRUE(wait_until([&] {
        screen = shot("setup");
        browse_y = find_run(screen, browse_x, page_top(), window_height, dark["Foreground Color"], 20);
        return browse_y >= 0;
    }, 20000)) << "no setup page";
    x.click(browse_x, browse_y);

    // The real folder dialog: the path is typed into it.
    const unsigned long dialog = x.wait_for_window("^Select Library Folder$");
    ASSERT_NE(dialog, 0ul) << "no folder dialog";
    x.xdotool({"windowactivate", "--sync", QString::number(dialog)});
    QThread::msleep(300);
    shot("folder-dialog");
    x.type_text(QString::fromStdString(folder.file("library")));
    x.key("Return");

    // The library page lists the two artists, one tile each, and nothing
    // below them.
    const auto artist_tile_y = [](int k) { return columns_top() + k * 80 + 35; };
    ASSERT_TRUE(wait_until([&] {
        screen = shot("library");
        return !same_color(pixel(screen, 30, artist_tile_y(0)), dark["Base Color"]);
    }, 20000)) << "no library page";
    QThread::msleep(800);
    screen = shot("library-settled");
    for (int k = 0; k < 2; ++k) {
        EXPECT_FALSE(same_color(pixel(screen, 30, artist_tile_y(k)), dark["Base Color"])) << "artist tile " << k;
        EXPECT_GT(count_differing(screen, QRect(0, artist_tile_y(k) - 20, column_width(), 40),
                      pixel(screen, 30, artist_tile_y(k))),
            30)
            << "artist " << k << " shows no name";
    }
    EXPECT_TRUE(same_color(pixel(screen, 30, artist_tile_y(2)), dark["Base Color"])) << "a third artist tile";

    // A click on the album's second track plays it.
    const std::size_t silence_before = capture->size();
    x.click(2 * column_width() + 20 + column_width() / 2, columns_top() + 80 + 35);
    const auto first_sound = [&]() -> std::ptrdiff_t {
        const std::vector<double> captured = captured_samples(*capture);
        for (std::size_t i = silence_before / 3; i < captured.size(); ++i)
            if (std::abs(captured[i]) > 0.01)
                return static_cast<std::ptrdiff_t>(i / 2);
        return -1;
    };
    ASSERT_TRUE(wait_until([&] { return first_sound() >= 0; }, 20000)) << "nothing was played";
    ASSERT_TRUE(wait_until([&] {
        return capture->size() >= static_cast<std::size_t>(first_sound()) * frame_bytes + engine_rate * frame_bytes / 2;
    }, 10000));
    shot("playing");
    {
        const std::vector<double> captured = captured_samples(*capture);
        const std::vector<double> reference
            = reference_samples(track_path(folder.file("library"), library_tracks[1]), folder.file("reference.raw"));
        ASSERT_GE(reference.size(), 9600u);
        const std::size_t start = static_cast<std::size_t>(first_sound()) * 2;
        double largest = 0.0;
        for (std::size_t i = 0; i < 9600 && start + i < captured.size(); ++i)
            largest = std::max(largest, std::abs(captured[start + i] - reference[i]));
        // Dither moves a 24-bit sample by a few steps at most.
        EXPECT_LT(largest, 1e-4) << "the captured audio does not start with the second track";
    }

    // The player page: the playing entry is the first of the queue.
    const QList<QRect> buttons = text_clusters(shot("before-player"), QRect(0, 5, 300, 20),
        dark["Background Color"]);
    ASSERT_GE(buttons.size(), 4) << "page buttons not found";
    x.click(buttons[1].center().x(), 15);
    const auto queue_tile_y = [](int k) { return page_top() + k * 160 + 75; };
    ASSERT_TRUE(wait_until([&] {
        screen = shot("player");
        return same_color(pixel(screen, 30, queue_tile_y(0)), dark["Playing Tile Background Color"]);
    }, 5000)) << "the queue does not show the playing entry";
    for (int k = 1; k < 5; ++k)
        EXPECT_TRUE(same_color(pixel(screen, 30, queue_tile_y(k)), dark["Background Color"])) << "queue tile " << k;

    // Pause: the captured audio stops growing.
    const int controls_x = column_width() + 10 + column_width() / 2;
    const int controls_y = page_top() + (window_height - page_top()) / 2;
    x.click(controls_x, controls_y);
    // What the device had buffered still drains at the device's pace.
    std::size_t paused_size = 0;
    EXPECT_TRUE(wait_until([&] {
        const std::size_t before = capture->size();
        QThread::msleep(600);
        paused_size = capture->size();
        return paused_size == before;
    }, 6000)) << "still playing after pause";

    // Next: the second queue entry becomes the current one.
    x.click(controls_x + 51, controls_y);
    EXPECT_TRUE(wait_until([&] {
        screen = shot("next");
        return same_color(pixel(screen, 30, queue_tile_y(1)), dark["Playing Tile Background Color"])
            && same_color(pixel(screen, 30, queue_tile_y(0)), dark["Background Color"]);
    }, 5000)) << "next did not move the queue position";
    // Loading the next track opens the device and primes it with silence;
    // no sound follows while paused.
    QThread::msleep(1000);
    {
        const std::vector<double> captured = captured_samples(*capture);
        std::size_t sounding = 0;
        for (std::size_t i = paused_size / 3; i < captured.size(); ++i)
            sounding += std::abs(captured[i]) > 0.01 ? 1 : 0;
        EXPECT_EQ(sounding, 0u) << "next started playback";
    }

    // Save the queue under a new name: the dialog adds the extension.
    const auto menu_row = [&](int tile, int row) {
        x.click(30, queue_tile_y(tile), 3);
        QThread::msleep(500);
        shot("menu");
        x.click(30 + 75, queue_tile_y(tile) + row * 40 + 20);
    };
    menu_row(0, 4);
    const unsigned long save_dialog = x.wait_for_window("^Save Queue$");
    ASSERT_NE(save_dialog, 0ul) << "no save dialog";
    x.xdotool({"windowactivate", "--sync", QString::number(save_dialog)});
    QThread::msleep(300);
    shot("save-dialog");
    x.type_text("evening");
    x.key("Return");
    const std::string saved = home + "/evening.o3p";
    ASSERT_TRUE(wait_until([&] { return file_size(saved) > 0; }, 5000)) << "no queue file " << saved;
    EXPECT_EQ(split_lines(read_file(saved)).size(), 5u);

    // Remove an entry, then load the saved queue back: five entries again.
    menu_row(0, 0);
    EXPECT_TRUE(wait_until([&] {
        screen = shot("removed");
        return same_color(pixel(screen, 30, queue_tile_y(4)), dark["Base Color"])
            && !same_color(pixel(screen, 30, queue_tile_y(3)), dark["Base Color"]);
    }, 5000)) << "the entry was not removed";
    QThread::msleep(500);

    // Saving again asks before replacing the file, whether the name is
    // typed with its extension (the dialog asks) or without (the page asks
    // about the name it completes); "No" keeps the file.
    const auto save_windows = [&] {
        return x.xdotool({"search", "--onlyvisible", "--name", "^Save Queue$"}, 5000).split('\n', Qt::SkipEmptyParts).size();
    };
    for (const QString& name : {QString("evening.o3p"), QString("evening")}) {
        menu_row(0, 4);
        const unsigned long again = x.wait_for_window("^Save Queue$");
        ASSERT_NE(again, 0ul) << "no save dialog";
        x.xdotool({"windowactivate", "--sync", QString::number(again)});
        QThread::msleep(300);
        x.type_text(name);
        x.key("Return");
        QThread::msleep(1000);
        shot("replace-question");
        EXPECT_GE(save_windows(), 1) << "replacing the file was not confirmed for " << name.toStdString();
        // Escape answers "No"; a second one closes a dialog left open.
        for (int attempt = 0; attempt < 3 && save_windows() > 0; ++attempt) {
            x.key("Escape");
            QThread::msleep(500);
        }
        EXPECT_EQ(save_windows(), 0) << "the save dialog stayed open";
        EXPECT_EQ(split_lines(read_file(saved)).size(), 5u) << "the saved queue was replaced (" << name.toStdString() << ")";
    }

    menu_row(0, 5);
    const unsigned long load_dialog = x.wait_for_window("^Load Queue$");
    ASSERT_NE(load_dialog, 0ul) << "no load dialog";
    x.xdotool({"windowactivate", "--sync", QString::number(load_dialog)});
    QThread::msleep(300);
    x.type_text(QString::fromStdString(saved));
    x.key("Return");
    EXPECT_TRUE(wait_until([&] {
        screen = shot("loaded");
        return !same_color(pixel(screen, 30, queue_tile_y(4)), dark["Base Color"]);
    }, 5000)) << "the saved queue was not loaded back";

    // The settings page: opening it stores nothing.
    const std::string settings_file = folder.file("work/Settings.dat");
    const std::string settings_before = read_file(settings_file);
    const auto modified_before = std::filesystem::last_write_time(settings_file);
    x.click(buttons[2].center().x(), 15);
    QThread::msleep(1500);
    shot("settings");
    EXPECT_EQ(read_file(settings_file), settings_before);
    EXPECT_EQ(std::filesystem::last_write_time(settings_file), modified_before) << "Settings.dat was rewritten";

    // Turn the theme tumbler with the wheel, up towards the light themes.
    // Thirteen rows, the theme the seventh; a column taller than the page
    // starts at its top and scrolls.
    const int rows_height = 13 * 70 + 12 * 10;
    const int rows_top = page_top() + std::max(0, (window_height - page_top() - rows_height) / 2);
    const int row_width = std::max(window_width / 2, 500);
    const int tumbler_x = (window_width - row_width) / 2 + row_width * 3 / 4;
    const int tumbler_y = rows_top + 7 * 80 + 35;
    x.xdotool({"mousemove", "--sync", QString::number(tumbler_x), QString::number(tumbler_y)});
    const auto stored_theme = [&] {
        const std::vector<std::string> lines = split_lines(read_file(settings_file));
        for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
            if (lines[i] == "Theme")
                return QString::fromStdString(lines[i + 1]);
        return QString();
    };
    // A wheel turn that reaches the page before the tumbler is under the
    // pointer is not taken (seen on a loaded machine): turn again until the
    // stored theme moves. Whichever theme it comes to rest on is checked.
    bool turned = false;
    for (int turn = 0; turn < 5 && !turned; ++turn) {
        x.xdotool({"click", "4"});
        turned = wait_until([&] { return stored_theme() != "Dark Grey"; }, 2000);
    }
    ASSERT_TRUE(turned) << "the theme did not change";
    // Every theme the tumbler passes on its way is stored; wait for it to
    // come to rest.
    QString theme = stored_theme();
    ASSERT_TRUE(wait_until([&] {
        QThread::msleep(700);
        const QString now = stored_theme();
        const bool steady = now == theme;
        theme = now;
        return steady;
    }, 6000));
    screen = shot("new-theme");
    const QMap<QString, QColor> chosen = theme_colors(theme);
    EXPECT_TRUE(same_color(pixel(screen, 5, 35), chosen["Base Color"])) << theme.toStdString();
    EXPECT_TRUE(same_color(pixel(screen, window_width / 2 + 100, 5), chosen["Background Color"])) << theme.toStdString();
    EXPECT_TRUE(same_color(pixel(screen, window_width - 10 - 7, 15), chosen["Foreground Color"])) << theme.toStdString();

    // Closing through the title bar ends the process normally; the scene
    // printed no warning on the way.
    x.click(window_width - 10 - 7, 15);
    EXPECT_TRUE(player.waitForFinished(10000)) << "the player did not close";
    EXPECT_EQ(player.exitCode(), 0);
    const QString output = errors();
    EXPECT_FALSE(output.contains("qrc:")) << output.toStdString();
    EXPECT_FALSE(output.contains("QML")) << output.toStdString();
}

} // namespace

namespace {

// Only a turn of a tumbler or a finished edit stores a setting; showing the
// page must not, also when a stored value is one the page does not offer.
TEST_F(End_To_End, opening_the_settings_page_leaves_the_settings_file_untouched)
{
    const std::string settings_file = folder.file("work/Settings.dat");
    write_file(settings_file, "Library Directory\n" + folder.file("library") + "/\nExclusive Mode\nAuto\nTheme\nNavy Light\n");
    const std::string settings_before = read_file(settings_file);
    const auto modified_before = std::filesystem::last_write_time(settings_file);
    const QMap<QString, QColor> navy = theme_colors("Navy Light");
    ASSERT_NO_FATAL_FAILURE(start_player());

    QImage screen;
    ASSERT_TRUE(wait_until([&] {
        screen = shot("library");
        return !same_color(pixel(screen, 30, columns_top() + 35), navy["Base Color"]);
    }, 20000)) << "no library page";
    QThread::msleep(800);
    const QList<QRect> buttons = text_clusters(shot("library-settled"), QRect(0, 5, 300, 20),
        navy["Background Color"]);
    ASSERT_GE(buttons.size(), 4) << "page buttons not found";
    // Twice, each time with the page fully shown.
    for (int visit = 0; visit < 2; ++visit) {
        x.click(buttons[2].center().x(), 15);
        QThread::msleep(1500);
        screen = shot("settings");
        EXPECT_TRUE(same_color(pixel(screen, 5, 35), navy["Base Color"]));
        x.click(buttons[0].center().x(), 15);
        QThread::msleep(1500);
    }
    EXPECT_EQ(read_file(settings_file), settings_before);
    EXPECT_EQ(std::filesystem::last_write_time(settings_file), modified_before) << "Settings.dat was rewritten";
    player.terminate();
    EXPECT_TRUE(player.waitForFinished(10000));
    const QString output = errors();
    EXPECT_FALSE(output.contains("qrc:")) << output.toStdString();
    EXPECT_FALSE(output.contains("QML")) << output.toStdString();
}

// Space on the keyboard plays the loaded queue entry and pauses it, as the
// play/pause control does.
TEST_F(End_To_End, space_plays_and_pauses)
{
    write_file(folder.file("work/Settings.dat"),
        "Library Directory\n" + folder.file("library") + "/\nTheme\nNavy Light\n");
    const QMap<QString, QColor> navy = theme_colors("Navy Light");
    ASSERT_NO_FATAL_FAILURE(start_player());
    ASSERT_TRUE(wait_until([&] {
        return !same_color(pixel(shot("library"), 30, columns_top() + 35), navy["Base Color"]);
    }, 20000)) << "no library page";

    // The loaded entry sounds only once Space is pressed.
    const std::size_t before = capture->size();
    const auto sounding = [&] {
        const std::vector<double> captured = captured_samples(*capture);
        for (std::size_t i = before / 3; i < captured.size(); ++i)
            if (std::abs(captured[i]) > 0.01)
                return true;
        return false;
    };
    EXPECT_FALSE(sounding());
    // Keys are dropped like clicks while the page fades in: wait until the
    // screen holds still (the first entry was loaded before the page came).
    QImage previous = shot("library");
    ASSERT_TRUE(wait_until([&] {
        const QImage now = shot("library");
        const bool still = now == previous;
        previous = now;
        return still;
    }, 20000)) << "the library page never settled";
    x.key("space");
    ASSERT_TRUE(wait_until(sounding, 20000)) << "Space did not start playing";
    shot("playing");

    x.key("space");
    EXPECT_TRUE(wait_until([&] {
        const std::size_t size_before = capture->size();
        QThread::msleep(600);
        return capture->size() == size_before;
    }, 6000)) << "still playing after the second Space";
    const QString output = errors();
    EXPECT_FALSE(output.contains("qrc:")) << output.toStdString();
    EXPECT_FALSE(output.contains("QML")) << output.toStdString();
}

} // namespace
