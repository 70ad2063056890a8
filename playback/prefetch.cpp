#include "playback/prefetch.h"

#include "decoding/memory_budget.h"

#include <algorithm>
#include <thread>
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

Prefetch_Result prepare_for_prefetch(const Prefetch_Request& request, std::atomic<bool>& cancelled)
{
    Prefetch_Result result;
    std::unique_ptr<Decoder> decoder;
    const auto decode = [&] {
        lower_this_thread_priority();
        try {
            auto opened = std::make_unique<Decoder>();
            opened->set_interrupt_flag(&cancelled);
            opened->set_cancel_flag(&cancelled);
            opened->open_file(request.path);
            opened->set_span(request.start_sample, request.end_sample);
            opened->set_join_plan(request.join);
            if (request.song_rate != 0 && opened->sample_rate() != request.song_rate)
                return;
            opened->prepare_conversion(request.rate, request.dithering_mode);
            opened->set_peak_memo(request.peak_memo);
            opened->set_whole_track_budget(request.whole_track_budget);
            if (!prefetch_fits(opened->planned_bytes())) {
                result.too_big = true;
                return;
            }
            opened->decode_track();
            if (!opened->streamed())
                opened->normalize_track();
            decoder = std::move(opened);
        } catch (...) {
            // The track is prepared again at its turn, which reports the error.
        }
    };
    try {
        // The decoding runs lowered on a thread of its own, and a long
        // track's stream is started from this one: its converter runs for
        // the whole track at the priority of the thread that starts it, and
        // a lowered thread cannot raise its priority back.
        std::thread lowered(decode);
        lowered.join();
        if (!decoder)
            return result;
        if (decoder->streamed())
            decoder->normalize_track();
        decoder->set_interrupt_flag(nullptr);
        decoder->set_cancel_flag(nullptr);
        result.decoder = std::move(decoder);
    } catch (...) {
        result.decoder.reset();
    }
    return result;
}

Prefetch::Prefetch() : Prefetch(prepare_for_prefetch) {}

Prefetch::Prefetch(Prefetch_Preparer preparer) : prepare(std::move(preparer)) {}

Prefetch::~Prefetch()
{
    std::vector<Worker> ending;
    {
        std::lock_guard lock(mutex);
        discard_locked();
        ending = std::move(retired);
    }
    // Outside the lock: a worker finishing takes it to report.
    for (Worker& each : ending)
        each.thread.join();
}

void Prefetch::discard_locked()
{
    active = false;
    finished = false;
    ++generation;
    ready.reset();
    if (worker.thread.joinable()) {
        worker.cancelled->store(true);
        retired.push_back(std::move(worker));
        worker = Worker{};
    }
    done.notify_all();
}

void Prefetch::join_exited_locked()
{
    // A worker that has said it exited returns right after; joining it
    // takes no time.
    auto exited = std::stable_partition(retired.begin(), retired.end(),
        [](const Worker& each) { return !each.exited->load(); });
    for (auto it = exited; it != retired.end(); ++it)
        it->thread.join();
    retired.erase(exited, retired.end());
}

void Prefetch::start(Prefetch_Request request)
{
    std::lock_guard lock(mutex);
    if (active && current.same_as(request))
        return;
    discard_locked();
    join_exited_locked();
    refused = false;
    active = true;
    current = request;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto exited = std::make_shared<std::atomic<bool>>(false);
    worker.cancelled = cancelled;
    worker.exited = exited;
    worker.thread = std::thread([this, request = std::move(request), cancelled, exited] {
        run(request, cancelled);
        exited->store(true);
    });
}

void Prefetch::run(const Prefetch_Request& request, const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    Prefetch_Result result = prepare(request, *cancelled);
    std::lock_guard lock(mutex);
    if (cancelled->load())
        return;
    refused = result.too_big;
    finished = true;
    if (result.decoder)
        ready = std::move(result.decoder);
    else
        active = false;
    done.notify_all();
}

std::unique_ptr<Decoder> Prefetch::take(const Prefetch_Request& wanted)
{
    std::unique_lock lock(mutex);
    if (active && current.same_as(wanted)) {
        // Under way for this very track: its end comes no later than that
        // of a new preparation. A stop or another request ends the wait.
        const uint64_t mine = generation;
        ++waiting;
        done.wait(lock, [&] { return finished || !active || generation != mine; });
        --waiting;
        if (active && generation == mine && ready) {
            std::unique_ptr<Decoder> taken = std::move(ready);
            // The worker has finished; it is joined with the next ones.
            discard_locked();
            return taken;
        }
    }
    discard_locked();
    return nullptr;
}

void Prefetch::keep_only(const std::string& key)
{
    std::lock_guard lock(mutex);
    if (active && current.key == key)
        return;
    discard_locked();
}

void Prefetch::stop()
{
    std::lock_guard lock(mutex);
    discard_locked();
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

int Prefetch::waiting_takes() const
{
    std::lock_guard lock(mutex);
    return waiting;
}
