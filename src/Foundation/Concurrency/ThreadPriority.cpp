#include "Foundation/Concurrency/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zentavo {

namespace {

// The nice value a raised thread asks for: ahead of ordinary threads without crowding out the
// X server and the desktop, which run at 0.
constexpr int raisedNice = -10;

// Linux keeps the nice value per thread; PRIO_PROCESS with a thread id reaches just that thread.
id_t currentThreadId() { return static_cast<id_t>(::syscall(SYS_gettid)); }

int currentNice(id_t thread) {
    errno = 0;
    const int value = ::getpriority(PRIO_PROCESS, thread);
    return errno == 0 ? value : 0;
}

}  // namespace

ThreadPriorityRaise raiseCurrentThreadPriority() {
    // Linux applies the policy to the calling thread alone. Threads started from it (a pool
    // that grows on the first post, an encoder opened from it) must not inherit the raise and
    // crowd out the desktop: the reset-on-fork flag starts them at the ordinary policy and at
    // nice 0.
    sched_param parameters{};
    parameters.sched_priority = ::sched_get_priority_min(SCHED_RR);
    if (::sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0) {
        return ThreadPriorityRaise::realTime;
    }
    const sched_param ordinary{};
    if (::sched_setscheduler(0, SCHED_OTHER | SCHED_RESET_ON_FORK, &ordinary) != 0) {
        return ThreadPriorityRaise::unchanged;
    }
    const id_t thread = currentThreadId();
    if (::setpriority(PRIO_PROCESS, thread, raisedNice) == 0) {
        return ThreadPriorityRaise::niced;
    }
    // Without the right to choose freely, RLIMIT_NICE may still allow part of the way.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0) {
        const int allowed = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
        if (allowed < currentNice(thread) && ::setpriority(PRIO_PROCESS, thread, allowed) == 0) {
            return ThreadPriorityRaise::niced;
        }
    }
    return ThreadPriorityRaise::unchanged;
}

void useBatchSchedulingForCurrentThread() {
    // Batch also keeps the thread from preempting others when it wakes. Threads started later
    // inherit it.
    const sched_param ordinary{};
    (void)::sched_setscheduler(0, SCHED_BATCH, &ordinary);
}

void lowerCurrentThreadPriority(int steps) {
    useBatchSchedulingForCurrentThread();
    const id_t thread = currentThreadId();
    const int target = std::min(currentNice(thread) + std::max(steps, 0), 19);
    (void)::setpriority(PRIO_PROCESS, thread, target);
}

}  // namespace zentavo
