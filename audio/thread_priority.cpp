/*
 * Scoped changes to the calling thread's scheduling: Realtime_Priority moves it to SCHED_FIFO and
 * Normal_Priority to SCHED_OTHER. Each saves the old policy and priority and restores them on
 * destruction only if its change succeeded. Both act on pthread_self, so each must be destroyed on
 * the thread that created it.
 */
#include "audio/thread_priority.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

Realtime_Priority::Realtime_Priority(bool wanted) noexcept
{
    if (!wanted)
        return;
    sched_param previous{};
    if (pthread_getschedparam(pthread_self(), &previous_policy, &previous) != 0)
        return;
    previous_priority = previous.sched_priority;
    sched_param raised_param{};
    // Clamped to the range SCHED_FIFO allows on this system.
    raised_param.sched_priority = std::clamp(render_thread_priority, sched_get_priority_min(SCHED_FIFO),
                                             sched_get_priority_max(SCHED_FIFO));
    // Refused without the right (RLIMIT_RTPRIO or CAP_SYS_NICE): stay normal.
    changed = pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised_param) == 0;
}

Realtime_Priority::~Realtime_Priority()
{
    if (!changed)
        return;
    sched_param previous{};
    previous.sched_priority = previous_priority;
    pthread_setschedparam(pthread_self(), previous_policy, &previous);
}

Normal_Priority::Normal_Priority() noexcept
{
    sched_param previous{};
    // A thread already under SCHED_OTHER is left alone, and nothing is restored later.
    if (pthread_getschedparam(pthread_self(), &previous_policy, &previous) != 0 || previous_policy == SCHED_OTHER)
        return;
    previous_priority = previous.sched_priority;
    // SCHED_OTHER takes priority 0, which the zeroed sched_param supplies.
    const sched_param normal{};
    changed = pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal) == 0;
}

Normal_Priority::~Normal_Priority()
{
    if (!changed)
        return;
    sched_param previous{};
    previous.sched_priority = previous_priority;
    pthread_setschedparam(pthread_self(), previous_policy, &previous);
}
