// Asking for the card on a private session bus, against Debian's pw-reserve
// (the holder and requester the sound servers use) and holders of our own.
#include "audio/device_reservation.h"
#include "audio/stop_signal.h"

#include "support/bus_peer.h"
#include "support/fixed_address_bus.h"
#include "support/private_session.h"
#include "support/process_ending.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atomic>
#include <climits>
#include <dbus/dbus.h>

using namespace test_support;
using Outcome = Device_Reservation::Outcome;

namespace {

template <typename Condition>
bool wait_until(Condition done, int timeout_ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

class Reservation : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.ready()); }
    void TearDown() override
    {
        for (auto& process : helpers)
            end_process(*process);
    }

    QProcessEnvironment environment() const { return Fixed_Address_Bus::environment(); }
    QProcess& pw_reserve(const QStringList& arguments)
    {
        helpers.push_back(std::make_unique<QProcess>());
        QProcess& process = *helpers.back();
        process.setProcessEnvironment(environment());
        process.start(QStringLiteral("pw-reserve"), arguments);
        process.waitForStarted(10000);
        return process;
    }
    // Who holds Audio0: the ApplicationName its object tells; empty when
    // the name is free.
    QString holder() const
    {
        return QString::fromStdString(look.application_name(name, reservation_path(0)));
    }
    bool held_by(const QString& application) const
    {
        return wait_until([&] { return holder() == application; });
    }
    // Who owns Audio0 as the bus sees it: a name still owned with its
    // object gone has no holder() but is not free.
    std::string owner() const { return look.name_owner(name); }

    const std::string name = reservation_name(0);
    Fixed_Address_Bus bus;
    // Looks at the bus from this process, once the bus runs.
    mutable Bus_Peer look;
    std::vector<std::unique_ptr<QProcess>> helpers;
    std::atomic<int> losses{0};
    Device_Reservation reservation{"Ormelin 3", 100, [this] { ++losses; }};
    Stop_Signal cancel;
};

TEST_F(Reservation, FreeCardIsOursWithOurPropertiesAndComesBackOnGiveBack)
{
    const auto result = reservation.acquire(0, cancel);
    ASSERT_EQ(result.outcome, Outcome::acquired);
    EXPECT_TRUE(reservation.holding());
    const QString all = run_and_read(QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
            QStringLiteral("--dest=org.freedesktop.ReserveDevice1.Audio0"), QStringLiteral("/org/freedesktop/ReserveDevice1/Audio0"),
            QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), QStringLiteral("string:org.freedesktop.ReserveDevice1")},
        environment());
    EXPECT_TRUE(all.contains(QStringLiteral("\"Ormelin 3\""))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("int32 100"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("\"hw:0\""))) << all.toStdString();
    // Held across tracks: asking again keeps it.
    EXPECT_EQ(reservation.acquire(0, cancel).outcome, Outcome::acquired);
    reservation.give_back();
    EXPECT_TRUE(wait_until([&] { return owner().empty(); }));
    EXPECT_FALSE(reservation.holding());
}

TEST_F(Reservation, HolderAnswersByItsPriority)
{
    struct Case {
        int priority;
        const char* application;
        Outcome outcome;
    };
    const Case cases[] = {
        {-20, "WirePlumber", Outcome::acquired},
        {0, "PulseAudio", Outcome::acquired},
        {100, "Equal", Outcome::refused},
        {INT_MAX, "Jack audio server", Outcome::refused},
    };
    for (const Case& holding : cases) {
        SCOPED_TRACE(holding.application);
        QProcess& other = pw_reserve({QStringLiteral("-n"), QStringLiteral("Audio0"), QStringLiteral("-a"),
            QString::fromLatin1(holding.application), QStringLiteral("-p"), QString::number(holding.priority)});
        ASSERT_TRUE(held_by(QString::fromLatin1(holding.application)));
        const auto result = reservation.acquire(0, cancel);
        EXPECT_EQ(result.outcome, holding.outcome);
        if (holding.outcome == Outcome::refused)
            EXPECT_EQ(result.holder, holding.application);
        else
            EXPECT_EQ(holder(), QStringLiteral("Ormelin 3"));
        reservation.give_back();
        end_process(other);
        ASSERT_TRUE(wait_until([&] { return holder().isEmpty(); }));
    }
}

// A holder that took the name and never reads its messages.
struct Silent_Holder {
    DBusConnection* connection = nullptr;
    explicit Silent_Holder(const char* name)
    {
        connection = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
        if (connection)
            dbus_bus_request_name(connection, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
    }
    ~Silent_Holder()
    {
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }
};

TEST_F(Reservation, HolderThatNeverAnswersIsGivenUpOnInFiveSecondsAndACancelEndsTheWaitAtOnce)
{
    Silent_Holder silent("org.freedesktop.ReserveDevice1.Audio0");
    ASSERT_NE(silent.connection, nullptr);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(reservation.acquire(0, cancel).outcome, Outcome::no_answer);
    EXPECT_LT(timer.elapsed(), 5000 + 3000);

    // A stop does not wait for the holder.
    cancel.raise();
    EXPECT_EQ(reservation.acquire(0, cancel).outcome, Outcome::cancelled);
}

TEST_F(Reservation, CancelledRequestKeepsTheCardHeldBeforeIt)
{
    // A pause cancels the next track's load while the card is ours; the
    // pause then promises it back later, so the cancel must not let go.
    ASSERT_EQ(reservation.acquire(0, cancel).outcome, Outcome::acquired);
    cancel.raise();
    reservation.acquire(0, cancel);
    EXPECT_EQ(holder(), QStringLiteral("Ormelin 3"));
    EXPECT_TRUE(reservation.holding());
}

TEST_F(Reservation, HigherPriorityRequestIsAnsweredYesOnceWeGiveBack)
{
    ASSERT_EQ(reservation.acquire(0, cancel).outcome, Outcome::acquired);
    QProcess& requester = pw_reserve({QStringLiteral("-n"), QStringLiteral("Audio0"), QStringLiteral("-a"),
        QStringLiteral("Studio"), QStringLiteral("-p"), QStringLiteral("1000"), QStringLiteral("-r")});
    ASSERT_TRUE(wait_until([&] { return losses.load() == 1; }));
    // Not handed over before the device is closed and we say so.
    EXPECT_EQ(holder(), QStringLiteral("Ormelin 3"));
    reservation.give_back();
    EXPECT_TRUE(held_by(QStringLiteral("Studio")));
    EXPECT_FALSE(reservation.holding());
    end_process(requester);
}

// Calls RequestRelease on the holder of Audio0 as a requester would; -1 when
// it gave no answer.
int request_release(int priority)
{
    DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
    if (!connection)
        return -1;
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.ReserveDevice1.Audio0",
        "/org/freedesktop/ReserveDevice1/Audio0", "org.freedesktop.ReserveDevice1", "RequestRelease");
    const dbus_int32_t value = priority;
    dbus_message_append_args(call, DBUS_TYPE_INT32, &value, DBUS_TYPE_INVALID);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 10000, nullptr);
    int answer = -1;
    dbus_bool_t yes = FALSE;
    if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &yes, DBUS_TYPE_INVALID))
        answer = yes ? 1 : 0;
    if (reply)
        dbus_message_unref(reply);
    dbus_message_unref(call);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
    return answer;
}

TEST_F(Reservation, LowerOrEqualPriorityRequestIsRefused)
{
    ASSERT_EQ(reservation.acquire(0, cancel).outcome, Outcome::acquired);
    for (int priority : {-20, 0, 100})
        EXPECT_EQ(request_release(priority), 0) << priority;
    EXPECT_EQ(losses.load(), 0);
    EXPECT_EQ(holder(), QStringLiteral("Ormelin 3"));
}

TEST_F(Reservation, NameTakenOverIsALossAndTheNameIsNotOursAgainWhenTheTakerLeaves)
{
    ASSERT_EQ(reservation.acquire(0, cancel).outcome, Outcome::acquired);
    const std::string ours = owner();
    DBusConnection* other = dbus_bus_get_private(DBUS_BUS_SESSION, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(dbus_bus_request_name(other, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE | DBUS_NAME_FLAG_REPLACE_EXISTING, nullptr),
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
    EXPECT_TRUE(wait_until([&] { return losses.load() == 1; }));
    EXPECT_FALSE(reservation.holding());
    reservation.give_back();
    dbus_connection_close(other);
    dbus_connection_unref(other);
    // We never wait in the name's queue: the card is free for whoever asks.
    EXPECT_TRUE(wait_until([&] { return owner().empty(); }));
    EXPECT_EQ(reservation.acquire(0, cancel).outcome, Outcome::acquired);
    EXPECT_EQ(owner(), ours);
    EXPECT_EQ(losses.load(), 1);
}

// Any program may address a signal called NameLost to us, as
// `dbus-send --type=signal --dest=<our name> /org/freedesktop/DBus
// org.freedesktop.DBus.NameLost string:<name>` does; the bus alone says
// who owns a name.
TEST_F(Reservation, NameLostFromAnotherProgramIsNoLossAndTheNameStillGoesBack)
{
    ASSERT_EQ(reservation.acquire(0, cancel).outcome, Outcome::acquired);
    const std::string ours = owner();
    ASSERT_FALSE(ours.empty());
    Bus_Peer forger;
    ASSERT_TRUE(forger.connected());
    ASSERT_TRUE(forger.send_name_lost(ours, name));
    // Answered after the signal was read.
    EXPECT_EQ(forger.application_name(ours, reservation_path(0)), "Ormelin 3");
    EXPECT_TRUE(reservation.holding());
    EXPECT_EQ(losses.load(), 0);
    EXPECT_EQ(owner(), ours);

    reservation.give_back();
    EXPECT_TRUE(wait_until([&] { return owner().empty(); }));
    EXPECT_FALSE(reservation.holding());
}

TEST(Reservation_Without_Bus, SaysThereIsNoSessionBus)
{
    // No bus runs at the address between tests.
    Fixed_Address_Bus::use_in_this_process();
    Device_Reservation reservation("Ormelin 3", 100, [] {});
    Stop_Signal cancel;
    EXPECT_EQ(reservation.acquire(0, cancel).outcome, Outcome::no_session_bus);
}

} // namespace
