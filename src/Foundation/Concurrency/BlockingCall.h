#pragma once

#include <source_location>

namespace zentavo {

// Where a thread may wait on a disk or a server, in the style of a sequence checker.
//
// Work that can wait (a file written and flushed, a round trip to the X server, a connection to
// the sound server, a media file opened, an HTTP exchange) opens with a ScopedBlockingCall. A
// thread that must answer at once, the GUI thread, is declared with
// disallowBlockingOnThisThread(). A blocking call that starts on such a thread stops the
// process, naming the call and its place, in debug builds and in the sanitizer builds the tests
// also run under, so a call made on the wrong thread fails a test instead of freezing a user's
// window; release builds let it pass. ScopedAllowBlocking lifts the rule where waiting is the
// point (quitting writes the settings it still holds).
class ScopedBlockingCall {
public:
    explicit ScopedBlockingCall(const char* what, std::source_location where = std::source_location::current());
    ScopedBlockingCall(const ScopedBlockingCall&) = delete;
    ScopedBlockingCall& operator=(const ScopedBlockingCall&) = delete;
};

class ScopedAllowBlocking {
public:
    ScopedAllowBlocking();
    ~ScopedAllowBlocking();
    ScopedAllowBlocking(const ScopedAllowBlocking&) = delete;
    ScopedAllowBlocking& operator=(const ScopedAllowBlocking&) = delete;
};

// Declares the calling thread one that never waits (`name` says which, in the failure).
void disallowBlockingOnThisThread(const char* name);
// Undoes it, for a test that hands the thread to other work.
void allowBlockingOnThisThread();

// Whether a blocking call may start on this thread now.
[[nodiscard]] bool blockingAllowedOnThisThread();

// Whether this build stops at a blocking call on a thread that disallows it.
[[nodiscard]] bool blockingChecksEnabled();

}  // namespace zentavo
