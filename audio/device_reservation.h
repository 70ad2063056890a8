#pragma once
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Stop_Signal;

// Asks the desktop for a sound card before exclusive mode opens it, with
// the freedesktop device reservation protocol (org.freedesktop.ReserveDevice1
// on the session bus), as sound servers and JACK do: the server closes the
// card when we hold its name and takes it back once we let go.
//
// All D-Bus work runs on a thread of this object's own; callers only post
// and, for acquire, wait for the answer or their cancel signal.
class Device_Reservation {
public:
    enum class Outcome {
        acquired,
        // The holder answered no (or with an error); holder names it.
        refused,
        // The holder did not answer in time.
        no_answer,
        no_session_bus,
        // The caller's cancel signal was raised first.
        cancelled,
    };
    struct Result {
        Outcome outcome = Outcome::cancelled;
        // The holder's ApplicationName when it told one.
        std::string holder;
    };

    // `lost` is called on the reservation's thread when another program
    // takes the card from us (a higher-priority request, or the name taken
    // over); it must not block. The answer to a request waits until
    // give_back.
    Device_Reservation(std::string application_name, int32_t priority, std::function<void()> lost);
    ~Device_Reservation();
    Device_Reservation(const Device_Reservation&) = delete;
    Device_Reservation& operator=(const Device_Reservation&) = delete;

    // Holds card `card` (ours already: returns at once and keeps it).
    // Cancelled, it returns at once; the request may still take the card,
    // which the caller then gives back.
    Result acquire(int card, const Stop_Signal& cancel);
    // Lets go of the card after `delay` unless acquire is called first.
    // Zero lets go now. Returns at once; the device must be closed already.
    void give_back(std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // Whether a name is held (or being given back later).
    bool holding() const;

    // How long a holder has to answer our request.
    static constexpr std::chrono::milliseconds answer_time{5000};

    struct Bus;

private:
    void run();
    void post(std::function<void()> command);

    std::string application;
    int32_t priority;
    std::function<void()> on_lost;
    mutable std::mutex mutex;
    std::condition_variable wake_condition;
    std::deque<std::function<void()>> commands;
    bool quitting = false;
    int wake_descriptor = -1;
    std::unique_ptr<Bus> bus;
    std::thread thread;
};

// The name and object path of card `card`'s reservation.
std::string reservation_name(int card);
std::string reservation_path(int card);
