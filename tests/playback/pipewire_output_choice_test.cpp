// The chosen output through a headless PipeWire: the stream plays on the
// chosen sink, not the default one, and when that sink goes while it plays,
// playback pauses with the reason instead of moving to another output.
#include "audio/output_devices.h"
#include "audio/pipewire_endpoint.h"
#include "library/library.h"
#include "playback/playback_engine.h"
#include "settings/settings_store.h"
#include "support/audio_fixtures.h"
#include "support/sound_server.h"
#include "support/temp_folder.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include "support/quiet_playback_listener.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>

using namespace test_support;

namespace {

// Keeps only the last non-empty problem message. A mutex guards it because the engine reports from
// another thread while the test polls.
class Problem_Listener final : public Quiet_Playback_Listener {
public:
    void playback_problem(const std::string& utf8) override
    {
        std::lock_guard lock(mutex);
        // An empty report leaves the last reason in place for the test to read.
        if (!utf8.empty())
            last = utf8;
    }
    std::string problem() const
    {
        std::lock_guard lock(mutex);
        return last;
    }

private:
    mutable std::mutex mutex;
    std::string last;
};

template <typename Condition>
bool eventually(Condition done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000)
            return false;
        QThread::msleep(20);
    }
    return true;
}

int node_id(const Sound_Server& server, const QString& name)
{
    // Reads the server's node listing as a JSON array and matches info.props node.name. Returns -1
    // when no node matches or the text does not parse as an array.
    const QJsonArray objects = QJsonDocument::fromJson(server.nodes().toUtf8()).array();
    for (const auto& value : objects) {
        const QJsonObject object = value.toObject();
        const QJsonObject props = object.value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
        if (props.value(QStringLiteral("node.name")) == name)
            return object.value(QStringLiteral("id")).toInt();
    }
    return -1;
}

TEST(Pipewire_Output_Choice, PlaysOnTheChosenSinkAndPausesWhenItGoes)
{
    Sound_Server server(48000);
    if (!server.ready())
        GTEST_SKIP() << "PipeWire cannot start here: " << server.why().toStdString();
    server.enter();
    // chosen-sink is added next to test-sink, and test-sink is made the default. So playing on
    // chosen-sink can only come from the stored choice.
    ASSERT_TRUE(server.add_sink(QStringLiteral("chosen-sink"), 48000));
    ASSERT_TRUE(server.make_default(QStringLiteral("test-sink")));

    Temp_Folder folder;
    // The settings are loaded inside the temporary working folder, which has no settings file, so
    // only the "Output Device" stored below applies.
    Working_Directory cwd(folder.path());
    Audio_Spec spec;
    spec.seconds = 20.0;
    spec.tags = {{"ARTIST", "Artist"}, {"ALBUM", "Album"}, {"TITLE", "T1"}, {"TRACK", "1"}};
    make_audio_file(folder.file("music/1.flac"), spec);
    auto library = std::make_shared<Library>();
    library->load_library(folder.file("music") + "/", "Removed");

    Settings_Store settings;
    settings.load_settings();
    ASSERT_TRUE(settings.store_setting("Output Device", "chosen-sink"));
    Problem_Listener listener;
    std::ostringstream diagnostics;
    Playback_Engine engine(listener, settings,
        [] { return std::unique_ptr<Endpoint>(Pipewire_Endpoint::connect()); }, diagnostics);
    engine.controller().render_state().realtime_priority = false;
    auto devices = std::make_shared<Output_Device_List>();
    // The device list is installed only once it can see chosen-sink, so the engine can resolve the
    // stored choice.
    ASSERT_TRUE(eventually([&] { return devices->find("chosen-sink").has_value(); }));
    engine.set_output_devices(devices);
    engine.install_library(library);
    // Waits until the library is installed before playback is asked for.
    engine.flush().wait();

    engine.play_queue_position(0);
    // Heard on the chosen sink, though another is the default.
    EXPECT_TRUE(eventually([&] {
        return server.sink_of(QString::fromLatin1(stream_application_name)) == QStringLiteral("chosen-sink");
    }));

    // Unplugged while it plays: paused with the reason, not moved.
    const int id = node_id(server, QStringLiteral("chosen-sink"));
    ASSERT_GE(id, 0);
    server.run(QStringLiteral("pw-cli"), {QStringLiteral("destroy"), QString::number(id)});
    EXPECT_TRUE(eventually([&] { return listener.problem() == "The output device is gone."; })) << listener.problem();
    EXPECT_TRUE(eventually([&] { return !engine.controller().is_playing(); }));
    // After the loss the stream must not have moved to the default sink.
    EXPECT_NE(server.sink_of(QString::fromLatin1(stream_application_name)), QStringLiteral("test-sink"));

    // Played again, the default plays; the choice is kept.
    engine.play();
    // With chosen-sink gone, playing again goes to the default test-sink. The stored setting still
    // names chosen-sink.
    EXPECT_TRUE(eventually([&] {
        return server.sink_of(QString::fromLatin1(stream_application_name)) == QStringLiteral("test-sink");
    }));
    EXPECT_EQ(settings.read_setting("Output Device"), "chosen-sink");
    engine.pause();
    // Playback is paused and the engine's work finished before the device list is detached.
    engine.flush().wait();
    engine.set_output_devices(nullptr);
}

} // namespace
