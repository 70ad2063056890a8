/*
 * Formats load counts as comma-grouped digits, keeps the progress line for the scene and announces
 * it only when it changes, and times updates on a steady clock.
 */
#include "interface/loading_progress.h"

void Loading_Progress::write_text(const QString& value)
{
    if (value == text)
        return;
    text = value;
    emit text_changed();
}

namespace {

std::string grouped(std::size_t count)
{
    std::string digits = std::to_string(count);
    // Commas go in from the right every three digits: 1234567 becomes 1234,567 and then 1,234,567,
    // while numbers of three digits or fewer stay unchanged.
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

std::string loading_progress_text(const Load_Progress& progress)
{
    if (!progress.total_known)
        return grouped(progress.files_read);
    return grouped(progress.files_read) + " of " + grouped(progress.files_total);
}

bool Progress_Pace::due(Clock::time_point now)
{
    if (now - start < quiet_start)
        return false;
    if (last && now - *last < interval)
        return false;
    last = now;
    return true;
}
