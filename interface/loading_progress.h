#pragma once
#include "library/load_progress.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <string>

// The line under "Loading" that tells how far a load has come: "12,345"
// while the walk is still counting, "12,345 of 50,000" once it knows the
// total. Registered with the scene as the singleton QML_Loading_Progress.
class Loading_Progress : public QObject {
    Q_OBJECT
    // Writable so that scene tests can drive it as a load does.
    Q_PROPERTY(QString text READ read_text WRITE write_text NOTIFY text_changed)

public:
    QString read_text() const { return text; }
    void write_text(const QString& value);

signals:
    void text_changed();

private:
    QString text;
};

// "12,345" or "12,345 of 50,000": counts in groups of three digits.
std::string loading_progress_text(const Load_Progress& progress);

// When to show the progress: a load that ends within half a second shows
// none, and after that at most ten updates a second.
class Progress_Pace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds quiet_start{500};
    static constexpr std::chrono::milliseconds interval{100};

    explicit Progress_Pace(Clock::time_point load_start) : start(load_start) {}
    // True when an update at `now` is due; it then counts as made.
    bool due(Clock::time_point now);

private:
    Clock::time_point start;
    std::optional<Clock::time_point> last;
};
