#pragma once

#include <cstdio>
#include <cstdlib>

// ZENTAVO_ASSERT_ON_ACTOR(actor) opens a method written to run on `actor` (an Actor or a
// SerialQueue: whatever has isCurrent()), whose state is touched only there. A call from anywhere
// else stops the process, naming the method and its place. Checked in debug builds and in the
// sanitizer builds the tests also run under; compiled out of release builds.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZENTAVO_ACTOR_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZENTAVO_ACTOR_CHECKS 1
#endif

#if !defined(NDEBUG) || defined(ZENTAVO_ACTOR_CHECKS)
#define ZENTAVO_ASSERT_ON_ACTOR(actor) \
    ::zentavo::detail::assertOnActor((actor).isCurrent(), __FILE__, __LINE__, __func__)
#else
#define ZENTAVO_ASSERT_ON_ACTOR(actor) static_cast<void>(0)
#endif

namespace zentavo::detail {

inline void assertOnActor(bool onActor, const char* file, int line, const char* function) {
    if (onActor) return;
    std::fprintf(stderr, "%s:%d: %s ran off the actor it was written for\n", file, line, function);
    std::abort();
}

}  // namespace zentavo::detail
