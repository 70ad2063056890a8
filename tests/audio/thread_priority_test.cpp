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

// Threads started by a real-time thread inside the scope run normally; the
// caller gets its priority back afterwards.
TEST(Thread_Priority, NormalScopeLetsNewThreadsStartNormally)
{
    std::thread worker([] {
        const Realtime_Priority priority;
        if (!priority.raised())
            return;
        {
            const Normal_Priority normal;
            EXPECT_TRUE(normal.lowered());
            EXPECT_EQ(current_policy(), SCHED_OTHER);
            int started_policy = -1;
            std::thread([&] { started_policy = current_policy(); }).join();
            EXPECT_EQ(started_policy, SCHED_OTHER);
        }
        EXPECT_EQ(current_policy(), SCHED_FIFO);
    });
    worker.join();
    // A normal thread is left as it is.
    std::thread([] {
        const int before = current_policy();
        const Normal_Priority normal;
        EXPECT_FALSE(normal.lowered());
        EXPECT_EQ(current_policy(), before);
    }).join();
}

} // namespace
