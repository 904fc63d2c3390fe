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

// A raised thread (real-time, or a nice raise, where the process may) must not hand its raise to
// the threads it starts: a pool or an encoder started from it would crowd out the X server and
// the desktop. A nice raise never makes a thread real-time, and never lowers it.
TEST(ThreadPriority, ThreadsStartedByARaisedThreadRunAtOrdinaryPriority) {
    for (const bool niceOnly : {false, true}) {
        SCOPED_TRACE(niceOnly ? "nice raise" : "real-time raise");
        const int before = ownNice();
        int raisedPolicy = -1;
        int raisedNice = 100;
        int childPolicy = -1;
        int childNice = -100;
        std::thread worker([&] {
            if (niceOnly) {
                raiseCurrentThreadNice(5);
            } else {
                raiseCurrentThreadPriority();
            }
            raisedPolicy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
            raisedNice = ownNice();
            std::thread child([&] {
                childPolicy = ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
                childNice = ownNice();
            });
            child.join();
        });
        worker.join();
        if (niceOnly) {
            EXPECT_EQ(raisedPolicy, SCHED_OTHER);
            EXPECT_LE(raisedNice, before);
            EXPECT_GE(raisedNice, std::min(before, 0) - 5);
        }
        EXPECT_EQ(childPolicy, SCHED_OTHER);
        EXPECT_GE(childNice, 0);
        EXPECT_EQ(ownNice(), before);
    }
}
