// The player's MPRIS2 object on a private session bus, driven by real D-Bus
// calls: the engine behind it plays generated tracks into a simulated
// device.
#include "app/mpris_service.h"
#include "playback/playback_fixture.h"
#include "support/private_session.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <limits>

namespace {

using test_support::Private_Bus;

// The two MPRIS interfaces and the standard properties interface that every call below is
// addressed to.
const QString player_interface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString root_interface = QStringLiteral("org.mpris.MediaPlayer2");
const QString properties_interface = QStringLiteral("org.freedesktop.DBus.Properties");

// The real engine comes from Playback_Fixture. The service is published on one named connection
// ("player") and driven from another ("client") on the same private bus. Both run on the test
// thread, which is why every call keeps the event loop turning.
class Mpris_Service_Test : public Playback_Fixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.ready()) << "dbus-daemon did not start";
        // Long tracks played in real time: no track switch (which drops
        // commands) happens by itself while a test runs.
        make_library(3, 20.0);
        // Real-time pacing keeps the simulated device from racing through the 20 s tracks.
        device.config().pacing = Event_Pacing::real_time;
        start_engine();
        // The window actions only count their calls, so Raise and Quit can be checked without a
        // real window or an exit.
        Mpris_Window_Actions window;
        window.raise = [this] { ++raised; };
        window.quit = [this] { ++quit_requests; };
        service = std::make_unique<Mpris_Service>(*interface_object, window);
        service_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("player")));
        // The test stops here if the service cannot be published on its connection.
        ASSERT_TRUE(service->publish(*service_connection));
        client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("client")));
        ASSERT_TRUE(client->isConnected());
        // The library is loaded only after the service is up. Waiting for "T1" through the bus
        // means every test starts on the first track, paused, with metadata already published.
        load_library();
        ASSERT_TRUE(wait_until([&] { return title() == "T1"; })) << title().toStdString();
    }

    // The service was built on *interface_object, so it goes first, then both named connections,
    // then the engine in the base fixture.
    void TearDown() override
    {
        service.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("player"));
        Playback_Fixture::TearDown();
    }

    // A call from the client connection; the event loop keeps running so
    // that the player's connection, on this same thread, can answer.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message
            = QDBusMessage::createMethodCall(Mpris_Service::bus_name(), Mpris_Service::object_path(), interface, method);
        message.setArguments(arguments);
        // Async with a 20 s D-Bus timeout, then up to 30 s of pumping events, since a blocking
        // call would stall the player's connection on this thread. If nothing arrives,
        // pending.reply() is returned unfinished and the caller's type checks fail.
        QDBusPendingCall pending = client->asyncCall(message, 20000);
        EXPECT_TRUE(wait_until([&] { return pending.isFinished(); }, 30000)) << method.toStdString();
        return pending.reply();
    }

    QVariant property(const QString& interface, const QString& name)
    {
        // Any error or empty reply yields an invalid QVariant, so comparisons fail cleanly. A good
        // reply wraps the value in a D-Bus variant that is unwrapped here.
        const QDBusMessage reply = call(properties_interface, QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant();
    }

    QVariantMap metadata()
    {
        const QVariant value = property(player_interface, QStringLiteral("Metadata"));
        // Metadata arrives as a marshalled a{sv}, which needs qdbus_cast to become a QVariantMap.
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }

    QString title() { return metadata().value(QStringLiteral("xesam:title")).toString(); }
    QString status() { return property(player_interface, QStringLiteral("PlaybackStatus")).toString(); }
    // These two read the engine directly, not over the bus, so a test can check that a command
    // took effect apart from what the service reports.
    bool playing() const { return interface_object->read_playing(); }
    int queue_index() const { return interface_object->read_queue_index(); }

    Private_Bus bus;
    std::unique_ptr<Mpris_Service> service;
    std::unique_ptr<QDBusConnection> service_connection;
    std::unique_ptr<QDBusConnection> client;
    int raised = 0;
    int quit_requests = 0;
};

TEST_F(Mpris_Service_Test, root_interface_names_the_player_and_forwards_raise_and_quit)
{
    // Each property is read over the bus through Properties.Get.
    EXPECT_EQ(property(root_interface, QStringLiteral("Identity")).toString(), "Ormelin 3");
    EXPECT_EQ(property(root_interface, QStringLiteral("DesktopEntry")).toString(), "audio.tessaro.Ormelin3");
    EXPECT_TRUE(property(root_interface, QStringLiteral("CanQuit")).toBool());
    EXPECT_TRUE(property(root_interface, QStringLiteral("CanRaise")).toBool());
    // Each method must both reply normally and reach its window action exactly once.
    EXPECT_EQ(call(root_interface, QStringLiteral("Raise")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(call(root_interface, QStringLiteral("Quit")).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(quit_requests, 1);
}

TEST_F(Mpris_Service_Test, player_offers_every_property_with_its_type)
{
    // GetAll must list every player property. Playback is "Paused" because SetUp loads the library
    // without starting play.
    const QDBusMessage reply = call(properties_interface, QStringLiteral("GetAll"), {player_interface});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().first().value<QDBusArgument>());
    for (const char* name : {"PlaybackStatus", "Rate", "Metadata", "Volume", "Position", "MinimumRate", "MaximumRate",
             "CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(name))) << name;
    EXPECT_EQ(all.value("PlaybackStatus").toString(), "Paused");
    EXPECT_TRUE(all.value("CanPlay").toBool());
    EXPECT_TRUE(all.value("CanGoNext").toBool());
    EXPECT_TRUE(all.value("CanControl").toBool());
    EXPECT_EQ(all.value("Position").userType(), QMetaType::LongLong);

    const QVariantMap facts = metadata();
    EXPECT_EQ(facts.value("xesam:title").toString(), "T1");
    EXPECT_EQ(facts.value("xesam:album").toString(), "Album");
    EXPECT_EQ(facts.value("xesam:artist").toStringList(), QStringList{"Artist"});
    EXPECT_EQ(facts.value("mpris:length").userType(), QMetaType::LongLong);
    // make_library(3, 20.0) makes 20 s tracks, so the length is 20,000,000 µs as an int64.
    EXPECT_EQ(facts.value("mpris:length").toLongLong(), 20'000'000);
    EXPECT_TRUE(facts.value("mpris:trackid").value<QDBusObjectPath>().path().startsWith("/audio/tessaro/Ormelin3/track/"));
}

TEST_F(Mpris_Service_Test, play_pause_and_next_drive_the_engine_and_metadata_follows)
{
    EXPECT_EQ(call(player_interface, QStringLiteral("Play")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(wait_until([&] { return playing() && status() == "Playing"; }));

    EXPECT_EQ(call(player_interface, QStringLiteral("PlayPause")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(wait_until([&] { return !playing() && status() == "Paused"; }));

    const int before = queue_index();
    EXPECT_EQ(call(player_interface, QStringLiteral("Next")).type(), QDBusMessage::ReplyMessage);
    // Three tracks wrap: from index 2, Next goes to 0. Titles count from 1, so index 0 shows "T1";
    // from before = 0 the expected title is "T2".
    ASSERT_TRUE(wait_until([&] { return queue_index() == (before + 1) % 3; }));
    const QString expected = QStringLiteral("T%1").arg((before + 1) % 3 + 1);
    ASSERT_TRUE(wait_until([&] { return title() == expected; })) << title().toStdString();
    // Next while paused moves on without starting play.
    EXPECT_FALSE(playing());
    // Loading goes on after the texts change, and commands that arrive while
    // a track switches are dropped, as the scene's are.
    ASSERT_TRUE(wait_until([&] { return !interface_object->track_changing.load(); }));

    // Previous is sent only after the switch has settled, or it would be dropped.
    EXPECT_EQ(call(player_interface, QStringLiteral("Previous")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(wait_until([&] { return queue_index() == before; }));
}

TEST_F(Mpris_Service_Test, properties_changed_reaches_a_listener_on_the_bus)
{
    QProcess monitor;
    // Without a match rule the monitor prints all bus traffic, including property change signals.
    monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), bus.address()});
    ASSERT_TRUE(monitor.waitForStarted(10000));
    QString seen;
    auto read = [&] {
        seen += QString::fromUtf8(monitor.readAllStandardOutput());
        return seen;
    };
    // The monitor prints the bus's NameLost to itself once it listens.
    ASSERT_TRUE(wait_until([&] { return read().contains("NameLost"); }, 30000)) << seen.toStdString();

    // The reply is ignored: the signal on the bus is the evidence. From "Paused", PlayPause should
    // announce "Playing".
    call(player_interface, QStringLiteral("PlayPause"));
    ASSERT_TRUE(wait_until([&] {
        const QString text = read();
        const int at = text.indexOf("member=PropertiesChanged");
        // PlaybackStatus and "Playing" must both appear after the first PropertiesChanged header,
        // so an earlier signal's text cannot satisfy the check.
        return at >= 0 && text.indexOf("PlaybackStatus", at) > at && text.indexOf("\"Playing\"", at) > at;
    }, 30000)) << seen.toStdString();
    monitor.terminate();
    monitor.waitForFinished(5000);
}

TEST_F(Mpris_Service_Test, every_seek_is_announced_and_a_huge_offset_goes_to_the_next_track)
{
    QProcess monitor;
    // The match rule limits output to Seeked signals, so the int64 found later can only belong to
    // one of them.
    monitor.start(QStringLiteral("dbus-monitor"),
        {QStringLiteral("--address"), bus.address(), QStringLiteral("type='signal',member='Seeked'")});
    ASSERT_TRUE(monitor.waitForStarted(10000));
    QString seen;
    auto read = [&] {
        seen += QString::fromUtf8(monitor.readAllStandardOutput());
        return seen;
    };
    ASSERT_TRUE(wait_until([&] { return read().contains("NameLost"); }, 30000)) << seen.toStdString();

    call(player_interface, QStringLiteral("Play"));
    // A seek is sent only once rendering runs and no track switch is under way, because commands
    // during a switch are dropped.
    ASSERT_TRUE(wait_until([&] {
        return engine->controller().render_state().render_running.load() && !interface_object->track_changing.load();
    }, 30000));
    // The progress bar's seek goes through the interface object, as a
    // keyboard seek does: the desktop hears of it too.
    interface_object->seek(0.5f);
    // dbus-monitor may print the signal's header and its argument in two
    // writes: wait for the argument too.
    ASSERT_TRUE(wait_until([&] {
        const QString text = read();
        const int header = text.indexOf(QStringLiteral("member=Seeked"));
        return header >= 0 && text.indexOf(QStringLiteral("int64"), header) >= 0;
    }, 30000)) << seen.toStdString();
    // Half of a 20 s track is 10 s, so the Seeked signal carries 10,000,000 µs.
    EXPECT_TRUE(seen.contains("int64 10000000")) << seen.toStdString();

    // position + INT64_MAX must not wrap to a point inside the track.
    const int index = queue_index();
    call(player_interface, QStringLiteral("Seek"), {QVariant::fromValue(std::numeric_limits<qlonglong>::max())});
    // The offset runs past the end, so the player moves to the next track and wraps from 2 to 0.
    ASSERT_TRUE(wait_until([&] { return queue_index() == (index + 1) % 3; }, 30000)) << queue_index();
    monitor.terminate();
    monitor.waitForFinished(5000);
}

// The bad calls are, in order: a string where Seek needs an int64, an argument Next does not take,
// an unknown method, a Set on a read-only property and a Get for an unknown property. Each must
// return an error with a name, and afterwards track, title, status and play state must be
// unchanged.
TEST_F(Mpris_Service_Test, bad_calls_get_an_error_and_change_nothing)
{
    const int index = queue_index();
    const QString shown = title();
    const struct {
        QString interface;
        QString method;
        QVariantList arguments;
    } bad_calls[] = {
        {player_interface, QStringLiteral("Seek"), {QStringLiteral("far")}},
        {player_interface, QStringLiteral("Next"), {42}},
        {player_interface, QStringLiteral("Rewind"), {}},
        {properties_interface, QStringLiteral("Set"),
            {player_interface, QStringLiteral("PlaybackStatus"), QVariant::fromValue(QDBusVariant(QStringLiteral("Playing")))}},
        {properties_interface, QStringLiteral("Get"), {player_interface, QStringLiteral("NoSuchProperty")}},
    };
    for (const auto& bad : bad_calls) {
        const QDBusMessage reply = call(bad.interface, bad.method, bad.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << bad.method.toStdString();
        EXPECT_FALSE(reply.errorName().isEmpty()) << bad.method.toStdString();
    }
    // A position for a track that is not the playing one is ignored.
    EXPECT_EQ(call(player_interface, QStringLiteral("SetPosition"),
                  {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/no/such/track"))), qlonglong(1000)})
                  .type(),
        QDBusMessage::ReplyMessage);
    // Pending events are run first, so any queued effect of the calls would show in the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(playing());
    EXPECT_EQ(queue_index(), index);
    EXPECT_EQ(title(), shown);
    EXPECT_EQ(status(), "Paused");
}

TEST_F(Mpris_Service_Test, commands_are_dropped_while_a_track_switches)
{
    const int index = queue_index();
    // A track switch is forced on by hand, so every command in the loop arrives during the switch.
    interface_object->track_changing = true;
    for (const char* method : {"Next", "Play", "PlayPause", "Previous"})
        EXPECT_EQ(call(player_interface, QString::fromLatin1(method)).type(), QDBusMessage::ReplyMessage) << method;
    QCoreApplication::processEvents();
    EXPECT_FALSE(playing());
    EXPECT_EQ(queue_index(), index);
    // Once the flag is cleared, the same command must take effect, which shows the drop came from
    // the flag alone.
    interface_object->track_changing = false;
    call(player_interface, QStringLiteral("Next"));
    EXPECT_TRUE(wait_until([&] { return queue_index() != index; }));
}

} // namespace
