#pragma once
// Another program on the session bus, through libdbus: it sends what any
// program may, a signal dressed as the bus's own included.
#include <dbus/dbus.h>

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

class Bus_Peer {
public:
    Bus_Peer() : connection(dbus_bus_get_private(DBUS_BUS_SESSION, nullptr)) {}
    ~Bus_Peer()
    {
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }
    Bus_Peer(const Bus_Peer&) = delete;
    Bus_Peer& operator=(const Bus_Peer&) = delete;

    bool connected() const { return connection != nullptr; }

    // The unique name that owns `name`; empty when it has no owner. Asked
    // from this process: a program started to ask can take seconds just
    // to start on a loaded machine, and one that never answered read as a
    // free name.
    std::string name_owner(const std::string& name)
    {
        DBusMessage* call = dbus_message_new_method_call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner");
        const char* text = name.c_str();
        dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 30000, nullptr);
        dbus_message_unref(call);
        const char* owner = nullptr;
        std::string result;
        if (reply && dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) && owner)
            result = owner;
        if (reply)
            dbus_message_unref(reply);
        return result;
    }

    // What `dbus-send --type=signal --dest=<to> /org/freedesktop/DBus
    // org.freedesktop.DBus.NameLost string:<name>` sends.
    bool send_name_lost(const std::string& to, const std::string& name)
    {
        DBusMessage* signal = dbus_message_new_signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameLost");
        const char* text = name.c_str();
        // libdbus aborts the program on a destination that is no bus name.
        if (!dbus_validate_bus_name(to.c_str(), nullptr)) {
            if (signal)
                dbus_message_unref(signal);
            return false;
        }
        const bool sent = signal && dbus_message_set_destination(signal, to.c_str())
            && dbus_message_append_args(signal, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)
            && dbus_connection_send(connection, signal, nullptr);
        if (signal)
            dbus_message_unref(signal);
        dbus_connection_flush(connection);
        return sent;
    }

    // The ApplicationName of the reservation object at `path` of `to`;
    // empty when it does not answer. The bus keeps one sender's messages
    // in order, so the answer also says that `to` has read all this peer
    // sent before.
    std::string application_name(const std::string& to, const std::string& path)
    {
        DBusMessage* call = dbus_message_new_method_call(
            to.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get");
        const char* interface_name = "org.freedesktop.ReserveDevice1";
        const char* property = "ApplicationName";
        dbus_message_append_args(
            call, DBUS_TYPE_STRING, &interface_name, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 30000, nullptr);
        dbus_message_unref(call);
        std::string text;
        DBusMessageIter iter;
        if (reply && dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_VARIANT) {
            DBusMessageIter variant;
            dbus_message_iter_recurse(&iter, &variant);
            const char* value = nullptr;
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING) {
                dbus_message_iter_get_basic(&variant, &value);
                text = value ? value : "";
            }
        }
        if (reply)
            dbus_message_unref(reply);
        return text;
    }

    // Starts noting each new owner of `name`, as the bus announces it.
    bool watch_owner(const std::string& name)
    {
        const std::string rule = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                 "member='NameOwnerChanged',arg0='" + name + "'";
        DBusError error;
        dbus_error_init(&error);
        dbus_bus_add_match(connection, rule.c_str(), &error);
        const bool added = !dbus_error_is_set(&error);
        dbus_error_free(&error);
        return added;
    }

    struct Owner_Change {
        // Empty when the name was let go of.
        std::string owner;
        // When this peer read the news: never before the change.
        std::chrono::steady_clock::time_point seen;
    };
    // The owner changes read so far, in order; does not wait.
    const std::vector<Owner_Change>& owner_changes()
    {
        dbus_connection_read_write(connection, 0);
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            const char* name = nullptr;
            const char* before = nullptr;
            const char* after = nullptr;
            if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")
                && dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before,
                    DBUS_TYPE_STRING, &after, DBUS_TYPE_INVALID))
                changes.push_back({after, std::chrono::steady_clock::now()});
            dbus_message_unref(message);
        }
        return changes;
    }

private:
    DBusConnection* connection;
    std::vector<Owner_Change> changes;
};

} // namespace test_support
