// Exclusive playback asks the session bus for the card first: the player
// against pw-reserve and holders of the test's own on a private bus, playing
// into a simulated device.
#include "playback_fixture.h"

#include "support/bus_peer.h"
#include "support/fixed_address_bus.h"
#include "support/private_session.h"
#include "support/process_ending.h"

#include <QProcess>

#include <climits>
#include <dbus/dbus.h>
#include <iostream>
#include <optional>

using namespace test_support;

namespace {

class Exclusive_Reservation : public Playback_Fixture {
protected:
    void SetUp() override
    {
        if (without_bus) {
            Fixed_Address_Bus::use_in_this_process();
        } else {
            bus.emplace();
            ASSERT_TRUE(bus->ready());
            look.emplace();
            ASSERT_TRUE(look->connected());
        }
        // Long enough that a track plays on while the test looks: the
        // device plays in real time (free-running, the queue would go
        // round and round as fast as a core can decode, and keep it all).
        make_library(2, 20.0);
        errors_before = std::cerr.rdbuf(errors.rdbuf());
        start_engine();
        device.config().accepted_formats = {{44100, 24}};
        device.config().pacing = Event_Pacing::real_time;
        device.config().record = false;
        // Before the library loads, so the first track is prepared for it.
        interface_object->setSetting("Exclusive Mode", "On");
        load_library();
        settle();
        if (without_bus)
            return;
        // The first track is prepared for exclusive mode; switching off
        // and on gives its card back, so each test starts with it free.
        interface_object->setSetting("Exclusive Mode", "Off");
        settle();
        interface_object->setSetting("Exclusive Mode", "On");
        settle();
        ASSERT_TRUE(wait_until([&] { return owner().empty(); }, 30000));
    }
    void TearDown() override
    {
        Playback_Fixture::TearDown();
        std::cerr.rdbuf(errors_before);
        for (auto& process : helpers)
            end_process(*process);
    }

    QProcessEnvironment environment() const { return Fixed_Address_Bus::environment(); }
    QProcess& pw_reserve(const QString& application, int priority, bool request = false)
    {
        helpers.push_back(std::make_unique<QProcess>());
        QProcess& process = *helpers.back();
        process.setProcessEnvironment(environment());
        QStringList arguments{QStringLiteral("-n"), QStringLiteral("Audio0"), QStringLiteral("-a"), application,
            QStringLiteral("-p"), QString::number(priority)};
        if (request)
            arguments << QStringLiteral("-r");
        process.start(QStringLiteral("pw-reserve"), arguments);
        process.waitForStarted(10000);
        return process;
    }
    // The ApplicationName of Audio0's holder; empty when the name is free.
    QString holder() const
    {
        return QString::fromStdString(look->application_name(card_name, reservation_path(0)));
    }
    // Audio0's owner as the bus tells it (a name still owned by a player
    // that unregistered its object has no holder() but is not free).
    std::string owner() const { return look->name_owner(card_name); }
    bool playing() const { return interface_object->property("playing").toBool(); }
    QString problem() const { return interface_object->property("playbackProblem").toString(); }
    void play()
    {
        interface_object->playLibraryTrack(0);
        settle();
    }
    bool wait_for_holder(const QString& application, int timeout_ms = 30000)
    {
        return wait_until([&] { return holder() == application; }, timeout_ms);
    }

    const std::string card_name = reservation_name(0);
    bool without_bus = false;
    std::optional<Fixed_Address_Bus> bus;
    // Looks at the bus from this process, once the bus runs.
    mutable std::optional<Bus_Peer> look;
    std::vector<std::unique_ptr<QProcess>> helpers;
    std::stringstream errors;
    std::streambuf* errors_before = nullptr;
};

TEST_F(Exclusive_Reservation, FreeCardIsHeldWhilePlayingAndForAWhileAfterAPause)
{
    // The bus's own news of each owner change, read with the time it was
    // read: the hold after the pause is judged by when the name went, not
    // by whether a look came in time.
    Bus_Peer watcher;
    ASSERT_TRUE(watcher.connected());
    ASSERT_TRUE(watcher.watch_owner(card_name));
    play();
    ASSERT_TRUE(playing());
    EXPECT_TRUE(wait_for_holder(QStringLiteral("Ormelin 3")));
    EXPECT_TRUE(problem().isEmpty());
    const std::string ours = owner();
    // From track to track: a next keeps it.
    interface_object->next();
    settle();
    EXPECT_TRUE(playing());
    EXPECT_EQ(owner(), ours);

    const auto pause_asked = std::chrono::steady_clock::now();
    stop_playback();
    // Free at last, but not before the whole hold went by.
    ASSERT_TRUE(wait_until([&] {
        const auto& changes = watcher.owner_changes();
        return !changes.empty() && changes.back().owner.empty();
    }, 60000));
    const auto& changes = watcher.owner_changes();
    ASSERT_EQ(changes.size(), 2u) << "the card changed hands while playing";
    EXPECT_EQ(changes[0].owner, ours);
    using std::chrono::milliseconds;
    EXPECT_GE(std::chrono::duration_cast<milliseconds>(changes[1].seen - pause_asked).count(),
        Playback_Controller::card_hold_after_stop.count());
    EXPECT_FALSE(engine->controller().holding_card());
}

TEST_F(Exclusive_Reservation, HolderBelowUsGivesWayAndGetsTheCardBackAtQuit)
{
    pw_reserve(QStringLiteral("WirePlumber"), -20);
    ASSERT_TRUE(wait_for_holder(QStringLiteral("WirePlumber")));
    play();
    EXPECT_TRUE(playing());
    EXPECT_TRUE(wait_for_holder(QStringLiteral("Ormelin 3")));
    engine->shut_down();
    engine.reset();
    EXPECT_NE(holder(), QStringLiteral("Ormelin 3"));
}

TEST_F(Exclusive_Reservation, SwitchingExclusiveModeOffGivesTheCardBackAtOnce)
{
    play();
    ASSERT_TRUE(wait_for_holder(QStringLiteral("Ormelin 3")));
    stop_playback();
    ASSERT_EQ(holder(), QStringLiteral("Ormelin 3"));
    interface_object->setSetting("Exclusive Mode", "Off");
    settle();
    EXPECT_FALSE(engine->controller().holding_card());
    EXPECT_TRUE(wait_for_holder(QString()));
}

TEST_F(Exclusive_Reservation, RefusalIsShownWithTheHoldersNameAndThePlayerStaysUsable)
{
    pw_reserve(QStringLiteral("Jack audio server"), INT_MAX);
    ASSERT_TRUE(wait_for_holder(QStringLiteral("Jack audio server")));
    const std::size_t diagnostics_before = diagnostics.str().size();
    play();
    const QString reason = QStringLiteral("Exclusive mode: Jack audio server holds the sound card and would not release it.");
    EXPECT_TRUE(wait_until([&] { return problem() == reason && !playing(); }, 30000)) << problem().toStdString();
    EXPECT_NE(errors.str().find(reason.toStdString() + "\n"), std::string::npos) << errors.str();
    EXPECT_EQ(diagnostics.str().find("The song's sample rate is supported", diagnostics_before), std::string::npos);

    // Shared mode plays, and the reason goes once a track has loaded.
    interface_object->setSetting("Exclusive Mode", "Off");
    interface_object->playLibraryTrack(1);
    settle();
    EXPECT_TRUE(playing());
    EXPECT_TRUE(problem().isEmpty());
}

// A holder that took the name and never reads its messages.
struct Silent_Holder {
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
    Silent_Holder()
    {
        if (connection)
            dbus_bus_request_name(connection, "org.freedesktop.ReserveDevice1.Audio0", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    }
    ~Silent_Holder()
    {
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }
};

TEST_F(Exclusive_Reservation, SilentHolderIsReportedAndAPauseDoesNotWaitForIt)
{
    Silent_Holder silent;
    ASSERT_NE(silent.connection, nullptr);
    interface_object->playLibraryTrack(0);
    // Commands only post: the scene's thread is back long before the
    // holder's time to answer is up (a bound a slow run cannot break).
    QElapsedTimer timer;
    timer.start();
    interface_object->pause();
    EXPECT_LT(timer.elapsed(), Device_Reservation::answer_time.count());
    settle();
    EXPECT_FALSE(playing());
    EXPECT_TRUE(problem().isEmpty()) << "a stopped request is no failure";

    interface_object->playLibraryTrack(0);
    settle();
    const QString reason = QStringLiteral("Exclusive mode: the program holding the sound card did not answer within 5 seconds.");
    EXPECT_TRUE(wait_until([&] { return problem() == reason && !playing(); }, 30000)) << problem().toStdString();
}

TEST_F(Exclusive_Reservation, HigherPriorityRequestPausesPlaybackAndHandsTheCardOver)
{
    play();
    ASSERT_TRUE(wait_for_holder(QStringLiteral("Ormelin 3")));
    pw_reserve(QStringLiteral("Studio"), 1000, true);
    EXPECT_TRUE(wait_until([&] { return !playing(); }, 30000));
    EXPECT_TRUE(wait_for_holder(QStringLiteral("Studio")));
    EXPECT_FALSE(engine->controller().holding_card());
}

TEST_F(Exclusive_Reservation, NameLostFromAnotherProgramNeitherPausesNorLetsTheCardGo)
{
    play();
    ASSERT_TRUE(wait_for_holder(QStringLiteral("Ormelin 3")));
    const std::string ours = owner();
    ASSERT_FALSE(ours.empty());
    Bus_Peer forger;
    ASSERT_TRUE(forger.connected());
    ASSERT_TRUE(forger.send_name_lost(ours, card_name));
    // Answered after the signal was read; a pause it asked for would have
    // run by the end of the settle.
    EXPECT_EQ(forger.application_name(ours, reservation_path(0)), "Ormelin 3");
    settle();
    EXPECT_TRUE(playing());
    EXPECT_TRUE(engine->controller().holding_card());
    EXPECT_EQ(owner(), ours);

    // The switch to shared mode gives it back for real.
    stop_playback();
    interface_object->setSetting("Exclusive Mode", "Off");
    settle();
    EXPECT_TRUE(wait_until([&] { return owner().empty(); }, 30000));
}

TEST_F(Exclusive_Reservation, NameTakenOverPausesPlayback)
{
    play();
    ASSERT_TRUE(wait_for_holder(QStringLiteral("Ormelin 3")));
    DBusConnection* other = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
    ASSERT_NE(other, nullptr);
    dbus_bus_request_name(other, "org.freedesktop.ReserveDevice1.Audio0",
        DBUS_NAME_FLAG_DO_NOT_QUEUE | DBUS_NAME_FLAG_REPLACE_EXISTING, nullptr);
    EXPECT_TRUE(wait_until([&] { return !playing(); }, 30000));
    dbus_connection_close(other);
    dbus_connection_unref(other);
}

TEST_F(Exclusive_Reservation, CardStillBusyThoughWeHoldItsNameIsReported)
{
    // A program that does not use the reservation keeps the device open.
    device.config().in_use = true;
    interface_object->playLibraryTrack(1);
    settle();
    const QString reason = QStringLiteral("Exclusive mode: the sound card is still busy; a program that does not share it is using it.");
    EXPECT_TRUE(wait_until([&] { return problem() == reason && !playing(); }, 30000)) << problem().toStdString();
}

class Exclusive_Without_Bus : public Exclusive_Reservation {
protected:
    void SetUp() override
    {
        without_bus = true;
        Exclusive_Reservation::SetUp();
    }
};

TEST_F(Exclusive_Without_Bus, NoSessionBusIsReported)
{
    // The library's first track could not be prepared; playing it again says why again.
    EXPECT_EQ(problem(), QStringLiteral("Exclusive mode: there is no session bus to ask for the sound card."));
    play();
    EXPECT_TRUE(wait_until([&] { return !playing(); }, 30000));
    EXPECT_EQ(problem(), QStringLiteral("Exclusive mode: there is no session bus to ask for the sound card."));
}

} // namespace
