/*
 * Decides per thread whether blocking work may start, from a thread-local name and a thread-local
 * count of open exemptions. ScopedBlockingCall consults both on construction and, where checks are
 * built in, reports the place and aborts. A thread that was never named may block.
 */
#include "Foundation/Concurrency/BlockingCall.h"

#include "Foundation/Concurrency/ActorAssert.h"

#include <cstdio>
#include <cstdlib>

namespace zentavo {

namespace {

// Thread-local: each thread answers for itself, and reading it costs nothing beside the wait it
// guards.
thread_local const char* disallowingThread = nullptr;
// A count, so that scopes nest: closing the inner of two leaves 1, which still allows blocking.
thread_local int allowances = 0;

}  // namespace

bool blockingChecksEnabled() {
#if !defined(NDEBUG) || defined(ZENTAVO_ACTOR_CHECKS)
    return true;
#else
    return false;
#endif
}

ScopedBlockingCall::ScopedBlockingCall(const char* what, std::source_location where) {
    if (blockingAllowedOnThisThread() || !blockingChecksEnabled()) return;
    std::fprintf(stderr, "%s:%u: %s: blocking work (%s) started on the %s, which must never wait\n",
                 where.file_name(), static_cast<unsigned>(where.line()), where.function_name(), what,
                 disallowingThread);
    std::abort();
}

ScopedAllowBlocking::ScopedAllowBlocking([[maybe_unused]] const char* reason) { ++allowances; }
ScopedAllowBlocking::~ScopedAllowBlocking() { --allowances; }

void disallowBlockingOnThisThread(const char* name) { disallowingThread = name; }
void allowBlockingOnThisThread() { disallowingThread = nullptr; }

bool blockingAllowedOnThisThread() { return disallowingThread == nullptr || allowances > 0; }

}  // namespace zentavo
