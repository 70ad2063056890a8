#include "audio/thread_priority.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <thread>

namespace {

int current_policy()
{
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    return policy;
}

TEST(Thread_Priority, RaisesWherePermittedAndAlwaysRestores)
{
    // On a thread of its own, so the test runner's thread is never touched.
    std::thread worker([] {
        const int before = current_policy();
        {
            const Realtime_Priority priority;
            EXPECT_EQ(current_policy(), priority.raised() ? SCHED_FIFO : before);
        }
        EXPECT_EQ(current_policy(), before);
        {
            const Realtime_Priority declined(false);
            EXPECT_FALSE(declined.raised());
            EXPECT_EQ(current_policy(), before);
        }
    });
    worker.join();
}

} // namespace
