/*
 * Claims an audio card through the D-Bus device reservation protocol
 * (org.freedesktop.ReserveDevice1) on the session bus, and answers other programs that want the
 * card. One worker thread owns the private bus connection and the Bus state. Public calls post
 * closures to a command queue and wake that thread through an eventfd; acquire then blocks on a
 * second eventfd until its closure stores the result or the cancel signal fires. Bus takes the
 * card's well-known name, asking the current holder to let go when the name is taken, and serves
 * RequestRelease and property queries on the card's object path. A release granted to a
 * higher-priority program is answered only when release runs: through give_back, an acquire of
 * another card, or shutdown.
 */
#include "audio/device_reservation.h"

#include "audio/stop_signal.h"

#include <dbus/dbus.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// This is the interface of the reservation protocol; reservation_name and reservation_path extend
// the same prefix for each card.
constexpr const char* reservation_interface = "org.freedesktop.ReserveDevice1";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";

using Clock = std::chrono::steady_clock;

// Wraps a DBusError so every return path frees whatever a failed call set in it. It cannot be
// copied, because two copies would free the same strings.
struct Error {
    DBusError error;
    Error() { dbus_error_init(&error); }
    ~Error() { dbus_error_free(&error); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    bool set() const { return dbus_error_is_set(&error); }
    bool is(const char* name) const { return dbus_error_has_name(&error, name); }
};

struct Message_Deleter {
    void operator()(DBusMessage* message) const noexcept { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, Message_Deleter>;

// The signature is the one type code plus a terminator, so DBUS_TYPE_INT32 gives "i". value points
// at the value itself, which for a string means the address of its const char*.
void append_variant(DBusMessageIter* into, int type, const void* value)
{
    const char signature[2] = {static_cast<char>(type), '\0'};
    DBusMessageIter variant;
    dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(into, &variant);
}

} // namespace

// Card 2 gives the name "org.freedesktop.ReserveDevice1.Audio2" and the matching path
// "/org/freedesktop/ReserveDevice1/Audio2".
std::string reservation_name(int card)
{
    return "org.freedesktop.ReserveDevice1.Audio" + std::to_string(card);
}

std::string reservation_path(int card)
{
    return "/org/freedesktop/ReserveDevice1/Audio" + std::to_string(card);
}

// The thread's side: the connection and what it holds.
struct Device_Reservation::Bus {
    Device_Reservation& owner;
    DBusConnection* connection = nullptr;
    int card = -1;
    std::string name;
    std::string path;
    std::string device_name;
    // Atomic because holding reads it from other threads while the worker changes it.
    std::atomic<bool> held{false};
    // A RequestRelease we said yes to, answered once the device is closed.
    DBusMessage* pending_answer = nullptr;
    // The time a delayed give_back lets go of the card; empty when no release is deferred.
    std::optional<Clock::time_point> release_at;
    // NameLost signals still to come for names we released ourselves.
    int own_releases_unread = 0;

    explicit Bus(Device_Reservation& owner_ref) : owner(owner_ref) {}
    ~Bus()
    {
        // Releasing first sends any deferred yes to a waiting program before the connection
        // closes.
        release();
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }

    bool connect()
    {
        // A live connection is kept; one the bus dropped is unreferenced and replaced by a new
        // private connection.
        if (connection && dbus_connection_get_is_connected(connection))
            return true;
        if (connection) {
            dbus_connection_unref(connection);
            connection = nullptr;
        }
        Error error;
        // A private connection is not shared with other libdbus users in the process, so closing
        // it in the destructor touches nothing else.
        connection = dbus_bus_get_private(DBUS_BUS_SESSION, &error.error);
        if (!connection)
            return false;
        // Without this, losing the bus would make libdbus exit the process.
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
        // The filter sees every incoming message on this connection, which is how NameLost signals
        // reach it.
        dbus_connection_add_filter(connection, &Bus::filter, this, nullptr);
        return true;
    }

    Result acquire(int wanted)
    {
        // A deferred release is cancelled first, so taking the same card again during give_back's
        // delay keeps it without any bus traffic.
        release_at.reset();
        if (held.load() && card == wanted)
            return {Outcome::acquired, {}};
        // Any other card still held is let go before this one is claimed, so at most one card is
        // held.
        release();
        if (!connect())
            return {Outcome::no_session_bus, {}};
        card = wanted;
        name = reservation_name(wanted);
        path = reservation_path(wanted);
        device_name = "hw:" + std::to_string(wanted);
        // The table's only handler is the message function, and its user data is this Bus, so one
        // static table serves any instance.
        static const DBusObjectPathVTable table = {nullptr, &Bus::handle, nullptr, nullptr, nullptr, nullptr};
        if (!dbus_connection_register_object_path(connection, path.c_str(), &table, this))
            return {Outcome::refused, {}};

        int answer = request_name(0);
        // When another program owns the name, it is asked to let go. Only after its yes is the
        // name requested again with REPLACE_EXISTING, which the bus grants only if the holder
        // allowed replacement.
        if (answer == DBUS_REQUEST_NAME_REPLY_EXISTS) {
            const Result asked = ask_holder();
            if (asked.outcome != Outcome::acquired) {
                unregister();
                return asked;
            }
            answer = request_name(DBUS_NAME_FLAG_REPLACE_EXISTING);
        }
        // ALREADY_OWNER also counts as success. Any other answer, including the -1 from a bus
        // error, unregisters the path and reports the holder's name.
        if (answer != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER && answer != DBUS_REQUEST_NAME_REPLY_ALREADY_OWNER) {
            unregister();
            return {Outcome::refused, holder_name()};
        }
        held = true;
        return {Outcome::acquired, {}};
    }

    int request_name(unsigned extra)
    {
        Error error;
        // DO_NOT_QUEUE makes a taken name answer EXISTS instead of queuing us. ALLOW_REPLACEMENT
        // lets a program that wins our RequestRelease take the name over.
        const int answer = dbus_bus_request_name(connection, name.c_str(),
            DBUS_NAME_FLAG_DO_NOT_QUEUE | DBUS_NAME_FLAG_ALLOW_REPLACEMENT | extra, &error.error);
        return error.set() ? -1 : answer;
    }

    // Asks the holder to let go; its yes is our go-ahead.
    Result ask_holder()
    {
        Message call(dbus_message_new_method_call(name.c_str(), path.c_str(), reservation_interface, "RequestRelease"));
        if (!call)
            return {Outcome::refused, {}};
        const dbus_int32_t ours = owner.priority;
        dbus_message_append_args(call.get(), DBUS_TYPE_INT32, &ours, DBUS_TYPE_INVALID);
        Error error;
        Message reply(dbus_connection_send_with_reply_and_block(
            connection, call.get(), static_cast<int>(answer_time.count()), &error.error));
        if (!reply) {
            // No reply or a timeout gives no_answer, kept apart from a refusal. Any other error
            // counts as a refusal naming the holder.
            if (error.is(DBUS_ERROR_NO_REPLY) || error.is(DBUS_ERROR_TIMEOUT) || error.is(DBUS_ERROR_TIMED_OUT))
                return {Outcome::no_answer, {}};
            return {Outcome::refused, holder_name()};
        }
        dbus_bool_t yes = FALSE;
        // A reply without a boolean counts as no.
        if (!dbus_message_get_args(reply.get(), &error.error, DBUS_TYPE_BOOLEAN, &yes, DBUS_TYPE_INVALID) || !yes)
            return {Outcome::refused, holder_name()};
        return {Outcome::acquired, {}};
    }

    // The current holder's ApplicationName; empty when it does not say.
    std::string holder_name()
    {
        Message call(dbus_message_new_method_call(name.c_str(), path.c_str(), properties_interface, "Get"));
        if (!call)
            return {};
        const char* interface_name = reservation_interface;
        const char* property = "ApplicationName";
        dbus_message_append_args(
            call.get(), DBUS_TYPE_STRING, &interface_name, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        Error error;
        // Waits at most one second; any failure or an unexpected type leaves the name empty.
        Message reply(dbus_connection_send_with_reply_and_block(connection, call.get(), 1000, &error.error));
        DBusMessageIter iter;
        if (!reply || !dbus_message_iter_init(reply.get(), &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT)
            return {};
        DBusMessageIter variant;
        dbus_message_iter_recurse(&iter, &variant);
        if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRING)
            return {};
        const char* text = nullptr;
        dbus_message_iter_get_basic(&variant, &text);
        return text ? text : "";
    }

    void unregister()
    {
        // Clearing path makes a second call do nothing.
        if (connection && !path.empty())
            dbus_connection_unregister_object_path(connection, path.c_str());
        path.clear();
    }

    // The device is closed: answer a waiting request, then let go of the name.
    void release()
    {
        release_at.reset();
        // A request we said yes to earlier is answered now, once the device is closed, and our
        // reference to it is dropped.
        if (pending_answer) {
            Message reply(dbus_message_new_method_return(pending_answer));
            const dbus_bool_t yes = TRUE;
            if (reply) {
                dbus_message_append_args(reply.get(), DBUS_TYPE_BOOLEAN, &yes, DBUS_TYPE_INVALID);
                dbus_connection_send(connection, reply.get(), nullptr);
            }
            dbus_message_unref(pending_answer);
            pending_answer = nullptr;
        }
        held = false;
        // The bus, not our flag, knows whether the name is still ours:
        // whatever we think happened, a name we asked for is let go of.
        if (connection && !name.empty()) {
            Error error;
            // The bus answers a release with a NameLost of its own, which
            // may be read only after the name is ours again.
            if (dbus_bus_release_name(connection, name.c_str(), &error.error) == DBUS_RELEASE_NAME_REPLY_RELEASED)
                ++own_releases_unread;
        }
        // name and card are cleared so a later acquire starts from nothing. The flush sends the
        // yes and the release at once rather than at the next serve.
        name.clear();
        unregister();
        card = -1;
        if (connection)
            dbus_connection_flush(connection);
    }

    void lost()
    {
        // Runs on the worker thread, inside dispatch.
        if (owner.on_lost)
            owner.on_lost();
    }

    static bool from_bus(DBusMessage* message)
    {
        const char* sender = dbus_message_get_sender(message);
        // DBUS_SERVICE_DBUS is the bus daemon's own name, "org.freedesktop.DBus".
        return sender && std::strcmp(sender, DBUS_SERVICE_DBUS) == 0;
    }

    static DBusHandlerResult filter(DBusConnection*, DBusMessage* message, void* data)
    {
        auto* bus = static_cast<Bus*>(data);
        // Any program may send us a signal called NameLost; only the bus's
        // own tells that a name is gone.
        if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameLost") && from_bus(message)) {
            Error error;
            const char* lost_name = nullptr;
            if (!dbus_message_get_args(message, &error.error, DBUS_TYPE_STRING, &lost_name, DBUS_TYPE_INVALID)
                || !lost_name)
                return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
            // Any NameLost counts against the pending own releases, whatever name it carries.
            if (bus->own_releases_unread > 0) {
                // The answer to a release of ours, not a takeover.
                --bus->own_releases_unread;
            } else if (bus->held.load() && bus->name == lost_name) {
                // Taken over: nothing to let go of any more but the device.
                bus->held = false;
                bus->lost();
            }
        }
        // Always NOT_YET_HANDLED, so the message still reaches other handlers.
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    static DBusHandlerResult handle(DBusConnection* connection, DBusMessage* message, void* data)
    {
        auto* bus = static_cast<Bus*>(data);
        // Handles the object path registered in acquire; any other method is left unhandled.
        if (dbus_message_is_method_call(message, reservation_interface, "RequestRelease"))
            return bus->request_release(message);
        if (dbus_message_is_method_call(message, properties_interface, "Get"))
            return bus->get_property(message);
        if (dbus_message_is_method_call(message, properties_interface, "GetAll"))
            return bus->get_all(message);
        (void)connection;
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    DBusHandlerResult request_release(DBusMessage* message)
    {
        Error error;
        dbus_int32_t theirs = 0;
        if (!dbus_message_get_args(message, &error.error, DBUS_TYPE_INT32, &theirs, DBUS_TYPE_INVALID))
            return reply_error(message, DBUS_ERROR_INVALID_ARGS);
        // Granted only to a strictly higher priority, while we hold the card and no earlier yes is
        // pending. With our priority 0, a request at 1 is kept for later and on_lost asks the
        // owner to close the device. A request at 0, or a second request, gets false at once.
        if (theirs > owner.priority && held.load() && !pending_answer) {
            // Yes, once playback has paused and the device is closed.
            pending_answer = dbus_message_ref(message);
            lost();
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        Message reply(dbus_message_new_method_return(message));
        const dbus_bool_t no = FALSE;
        dbus_message_append_args(reply.get(), DBUS_TYPE_BOOLEAN, &no, DBUS_TYPE_INVALID);
        dbus_connection_send(connection, reply.get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusHandlerResult reply_error(DBusMessage* message, const char* error_name)
    {
        Message reply(dbus_message_new_error(message, error_name, "Not understood."));
        dbus_connection_send(connection, reply.get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    void append_property(DBusMessageIter* into, const std::string& property)
    {
        // Any name other than Priority and ApplicationName gives the device name, so callers pass
        // only the three known properties.
        if (property == "Priority") {
            const dbus_int32_t value = owner.priority;
            append_variant(into, DBUS_TYPE_INT32, &value);
        } else {
            // The device name is "hw:" plus the card number, set in acquire.
            const char* text = property == "ApplicationName" ? owner.application.c_str() : device_name.c_str();
            append_variant(into, DBUS_TYPE_STRING, &text);
        }
    }

    static bool known_property(const std::string& property)
    {
        return property == "Priority" || property == "ApplicationName" || property == "ApplicationDeviceName";
    }

    DBusHandlerResult get_property(DBusMessage* message)
    {
        Error error;
        const char* interface_name = nullptr;
        const char* property = nullptr;
        // strcmp runs only when the arguments were read, so interface_name is set by then.
        if (!dbus_message_get_args(message, &error.error, DBUS_TYPE_STRING, &interface_name, DBUS_TYPE_STRING,
                &property, DBUS_TYPE_INVALID)
            || std::strcmp(interface_name, reservation_interface) != 0 || !known_property(property))
            return reply_error(message, DBUS_ERROR_UNKNOWN_PROPERTY);
        Message reply(dbus_message_new_method_return(message));
        DBusMessageIter iter;
        dbus_message_iter_init_append(reply.get(), &iter);
        append_property(&iter, property);
        dbus_connection_send(connection, reply.get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusHandlerResult get_all(DBusMessage* message)
    {
        Message reply(dbus_message_new_method_return(message));
        DBusMessageIter iter;
        DBusMessageIter array;
        dbus_message_iter_init_append(reply.get(), &iter);
        // GetAll answers with all three properties as a string-to-variant dictionary, whatever
        // interface was asked for.
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "{sv}", &array);
        for (const char* property : {"Priority", "ApplicationName", "ApplicationDeviceName"}) {
            DBusMessageIter entry;
            dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &property);
            append_property(&entry, property);
            dbus_message_iter_close_container(&array, &entry);
        }
        dbus_message_iter_close_container(&iter, &array);
        dbus_connection_send(connection, reply.get(), nullptr);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // Handles whatever has arrived, then waits for the bus, a command or
    // the deferred release.
    void serve(int wake)
    {
        if (connection) {
            // Handles everything already read before waiting, so no buffered message waits for the
            // next wake-up.
            while (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS)
                dbus_connection_dispatch(connection);
            dbus_connection_flush(connection);
        }
        // A deferred release whose time has come runs here, before the timeout is worked out.
        if (release_at && Clock::now() >= *release_at)
            release();
        int timeout = -1;
        if (release_at) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*release_at - Clock::now());
            // Adds a millisecond so poll does not wake just before the deadline. With 249.6 ms
            // left, the value truncates to 249 and poll waits 250; a passed deadline waits 1 ms.
            timeout = static_cast<int>(std::max<int64_t>(left.count(), 0) + 1);
        }
        // libdbus reads while it flushes or waits for a reply, as in the
        // release above: what it took in is in its queue, no longer on the
        // socket, and would wait for the next wake-up.
        if (connection && dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS)
            timeout = 0;
        // The first entry is the command eventfd and the second the bus socket. A -1 makes poll
        // skip the socket when there is no connection.
        pollfd descriptors[2] = {{wake, POLLIN, 0}, {-1, POLLIN, 0}};
        int bus_fd = -1;
        if (connection && dbus_connection_get_unix_fd(connection, &bus_fd))
            descriptors[1].fd = bus_fd;
        const int ready = poll(descriptors, 2, timeout);
        if (ready > 0 && (descriptors[0].revents & POLLIN)) {
            uint64_t count = 0;
            // Reading the eventfd resets its count, so several posts cause one wake-up.
            [[maybe_unused]] const ssize_t ignored = read(wake, &count, sizeof count);
        }
        if (ready > 0 && descriptors[1].fd >= 0 && descriptors[1].revents)
            dbus_connection_read_write(connection, 0);
    }
};

Device_Reservation::Device_Reservation(std::string application_name, int32_t our_priority, std::function<void()> lost)
    : application(std::move(application_name)), priority(our_priority), on_lost(std::move(lost))
{
    // Makes libdbus thread-aware before any connection exists.
    dbus_threads_init_default();
    // The eventfd and the Bus exist before the thread starts, because run uses both from its first
    // pass.
    wake_descriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bus = std::make_unique<Bus>(*this);
    thread = std::thread([this] { run(); });
}

Device_Reservation::~Device_Reservation()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // quitting is checked only at the top of the worker's loop, so commands still queued then
        // are never run.
        quitting = true;
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_descriptor, &one, sizeof one);
    thread.join();
    // The eventfd is closed only after join, since the worker polls on it until it exits.
    close(wake_descriptor);
}

void Device_Reservation::post(std::function<void()> command)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The command is queued before the wake write, so the woken thread always finds it.
        commands.push_back(std::move(command));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = write(wake_descriptor, &one, sizeof one);
}

void Device_Reservation::run()
{
    for (;;) {
        std::deque<std::function<void()>> now;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (quitting)
                break;
            // Commands run outside the lock, so a command may itself call post without deadlock.
            now.swap(commands);
        }
        for (auto& command : now)
            command();
        bus->serve(wake_descriptor);
    }
    // The card goes back and the connection closes on the thread that has
    // used it all along.
    bus.reset();
}

Device_Reservation::Result Device_Reservation::acquire(int card, const Stop_Signal& cancel)
{
    struct Answer {
        std::mutex mutex;
        std::optional<Result> result;
        int ready = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ~Answer() { close(ready); }
    };
    // Shared with the posted command, so an acquire that returns on cancel keeps the result slot
    // alive until the command has written to it.
    auto answer = std::make_shared<Answer>();
    post([this, card, answer] {
        Result result = bus->acquire(card);
        const std::lock_guard<std::mutex> lock(answer->mutex);
        answer->result = std::move(result);
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t ignored = write(answer->ready, &one, sizeof one);
    });
    // ready is never read back, so once written, poll returns at once each time. The loop still
    // ends because the result is stored before the write.
    pollfd descriptors[2] = {{answer->ready, POLLIN, 0}, {cancel.descriptor(), POLLIN, 0}};
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(answer->mutex);
            if (answer->result)
                return *answer->result;
        }
        if (cancel.raised()) {
            // The request still runs to its end. Whatever it leaves us
            // (a card held since before, say, while a pause cancelled the
            // next track's load) is the caller's to give back, with the
            // delay it chooses.
            return {Outcome::cancelled, {}};
        }
        // EINTR is retried; any other poll failure is reported as cancelled.
        if (poll(descriptors, 2, -1) < 0 && errno != EINTR)
            return {Outcome::cancelled, {}};
    }
}

void Device_Reservation::give_back(std::chrono::milliseconds delay)
{
    // Past the shown check, release_at makes serve release after the delay unless an acquire
    // cancels it. For example, give_back of 2000 ms followed 1 s later by an acquire of the same
    // card keeps the card without asking the bus.
    post([this, delay] {
        // Nothing we believe ours waits for the delay; the bus is still
        // asked about the rest.
        if (delay.count() == 0 || !(bus->held.load() || bus->pending_answer))
            bus->release();
        else
            bus->release_at = Clock::now() + delay;
    });
}

bool Device_Reservation::holding() const
{
    // May read true while a give_back is still queued or waiting out its delay.
    return bus->held.load();
}
