#include "playback/prefetch.h"

#include "decoding/memory_budget.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The prefetch must not take time from the playing track or the interface.
void lower_this_thread_priority() noexcept
{
    const auto thread_id = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, thread_id, 10);
}

} // namespace

bool prefetch_fits(uint64_t next_bytes)
{
    return fits_in_memory(next_bytes);
}

Prefetch::~Prefetch()
{
    stop();
}

void Prefetch::cancel_and_join(std::unique_lock<std::mutex>& lock)
{
    cancel->store(true);
    std::thread ending = std::move(worker);
    lock.unlock();
    if (ending.joinable())
        ending.join();
    lock.lock();
}

void Prefetch::start(Prefetch_Request request)
{
    const std::lock_guard serial(control);
    std::unique_lock lock(mutex);
    if (active && current.same_as(request))
        return;
    cancel_and_join(lock);
    ready.reset();
    refused = false;
    finished = false;
    active = true;
    ++generation;
    current = request;
    cancel = std::make_shared<std::atomic<bool>>(false);
    done.notify_all();
    worker = std::thread([this, request = std::move(request), flag = cancel] { run(request, flag); });
}

void Prefetch::run(Prefetch_Request request, std::shared_ptr<std::atomic<bool>> cancelled)
{
    lower_this_thread_priority();
    auto decoder = std::make_unique<Decoder>();
    bool too_big = false;
    try {
        decoder->set_interrupt_flag(cancelled.get());
        decoder->set_cancel_flag(cancelled.get());
        decoder->open_file(request.path);
        if (request.song_rate != 0 && decoder->sample_rate() != request.song_rate) {
            decoder.reset();
        } else {
            decoder->prepare_conversion(request.rate, request.dithering_mode);
            if (!prefetch_fits(estimate_track_bytes(decoder->conversion_plan()))) {
                too_big = true;
                decoder.reset();
            } else {
                decoder->decode_track();
                decoder->normalize_track();
                decoder->set_interrupt_flag(nullptr);
                decoder->set_cancel_flag(nullptr);
            }
        }
    } catch (...) {
        // The track is prepared again at its turn, which reports the error.
        decoder.reset();
    }
    std::lock_guard lock(mutex);
    if (cancelled->load())
        return;
    refused = too_big;
    finished = true;
    if (decoder)
        ready = std::move(decoder);
    else
        active = false;
    done.notify_all();
}

std::unique_ptr<Decoder> Prefetch::take(const Prefetch_Request& wanted)
{
    const std::lock_guard serial(control);
    std::unique_lock lock(mutex);
    if (active && current.same_as(wanted)) {
        // Under way for this very track: its end comes no later than that
        // of a new preparation.
        const uint64_t mine = generation;
        done.wait(lock, [&] { return finished || !active || generation != mine; });
        if (active && generation == mine && ready) {
            std::unique_ptr<Decoder> taken = std::move(ready);
            active = false;
            cancel_and_join(lock);
            return taken;
        }
    }
    active = false;
    done.notify_all();
    cancel_and_join(lock);
    ready.reset();
    return nullptr;
}

void Prefetch::keep_only(const std::string& key)
{
    const std::lock_guard serial(control);
    std::unique_lock lock(mutex);
    if (active && current.key == key)
        return;
    active = false;
    done.notify_all();
    cancel_and_join(lock);
    ready.reset();
}

void Prefetch::stop()
{
    const std::lock_guard serial(control);
    std::unique_lock lock(mutex);
    active = false;
    done.notify_all();
    cancel_and_join(lock);
    ready.reset();
}

std::string Prefetch::held_key() const
{
    std::lock_guard lock(mutex);
    return active && finished && ready ? current.key : std::string();
}

Prefetch_Request Prefetch::held_request() const
{
    std::lock_guard lock(mutex);
    return active && finished && ready ? current : Prefetch_Request{};
}

bool Prefetch::refused_for_memory() const
{
    std::lock_guard lock(mutex);
    return refused;
}
