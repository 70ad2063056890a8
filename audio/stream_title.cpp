/*
 * Keeps the stream title in a mutex-guarded global; setters replace it and readers get a copy.
 */
#include "audio/stream_title.h"

#include <mutex>

namespace {

std::mutex title_mutex;
std::string current_title;

} // namespace

void set_stream_title(std::string title)
{
    const std::lock_guard<std::mutex> lock(title_mutex);
    current_title = std::move(title);
}

std::string stream_title()
{
    const std::lock_guard<std::mutex> lock(title_mutex);
    return current_title;
}
