#include "Foundation/Concurrency/ThreadPriority.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

using namespace zentavo;

namespace {

int ownNice() {
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

}  // namespace

// The encoder's threads get their lower priority only by inheriting it from the thread that
// starts them, and the thread that lowers itself must leave the rest of the process alone.
TEST(ThreadPriority, LoweringReachesLaterThreadsOnlyAndStopsAtTheLowest) {
    const int before = ownNice();
    int lowered = 0;
    int inherited = 0;
    int floored = 0;
    int inheritedPolicy = -1;
    std::thread worker([&] {
        lowerCurrentThreadPriority(3);
        lowered = ownNice();
        std::thread child([&] {
            inherited = ownNice();
            inheritedPolicy = ::sched_getscheduler(0);
        });
        child.join();
        lowerCurrentThreadPriority(40);
        floored = ownNice();
    });
    worker.join();
    EXPECT_EQ(lowered, std::min(before + 3, 19));
    EXPECT_EQ(inherited, lowered);
    EXPECT_EQ(inheritedPolicy, SCHED_BATCH);
    EXPECT_EQ(floored, 19);
    EXPECT_EQ(ownNice(), before);
}

// The encoder's threads run batch at the ordinary weight: a nice step back there cost a loaded
// 60 fps session a picture in every few slots.
TEST(ThreadPriority, BatchSchedulingKeepsTheNiceValueAndReachesLaterThreads) {
    const int before = ownNice();
    const int ownPolicy = ::sched_getscheduler(0);
    int policy = -1;
    int nice = -100;
    int inheritedPolicy = -1;
    int inheritedNice = -100;
    std::thread worker([&] {
        useBatchSchedulingForCurrentThread();
        policy = ::sched_getscheduler(0);
        nice = ownNice();
        std::thread child([&] {
            inheritedPolicy = ::sched_getscheduler(0);
            inheritedNice = ownNice();
        });
        child.join();
    });
    worker.join();
    EXPECT_EQ(policy, SCHED_BATCH);
    EXPECT_EQ(inheritedPolicy, SCHED_BATCH);
    EXPECT_EQ(nice, before);
    EXPECT_EQ(inheritedNice, before);
    EXPECT_EQ(::sched_getscheduler(0), ownPolicy);
}

// A raised thread (real-time where the process may) must not hand its raise to the threads it
// starts: a pool or an encoder started from it would crowd out the X server and the desktop.
TEST(ThreadPriority, ThreadsStartedByARaisedThreadRunAtOrdinaryPriority) {
    int childPolicy = -1;
    int childNice = -100;
    std::thread worker([&] {
        raiseCurrentThreadPriority();
        std::thread child([&] {
            childPolicy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            childNice = ownNice();
        });
        child.join();
    });
    worker.join();
    EXPECT_EQ(childPolicy, SCHED_OTHER);
    EXPECT_GE(childNice, 0);
}
