#pragma once

#include <source_location>

namespace zentavo {

// Where a thread may wait on a disk or a server, in the style of a sequence checker.
//
// The primitives that can wait open with a ScopedBlockingCall: a file opened, read, written,
// flushed or moved (trash included), a round trip to the X server, a connection to or a wait on
// the sound server, a media file opened, a child process waited for, an HTTP exchange. Marking
// the primitive rather than its callers means a new caller is seen without anyone remembering
// to mark it. A thread that must answer at once, the GUI thread, is declared with
// disallowBlockingOnThisThread(). A blocking call that starts on such a thread stops the
// process, naming the call and its place, in debug builds and in the sanitizer builds the tests
// also run under, so a call made on the wrong thread fails a test instead of freezing a user's
// window; release builds let it pass.
//
// ScopedAllowBlocking lifts the rule for its scope. It cannot be written without the reason
// waiting is the point at that place (quitting writes the settings it still holds), so every
// exemption says why and can be found and argued with.
class ScopedBlockingCall {
public:
    explicit ScopedBlockingCall(const char* what, std::source_location where = std::source_location::current());
    ScopedBlockingCall(const ScopedBlockingCall&) = delete;
    ScopedBlockingCall& operator=(const ScopedBlockingCall&) = delete;
};

class ScopedAllowBlocking {
public:
    // `reason`: why this place may wait on a thread that otherwise must not; for the reader.
    explicit ScopedAllowBlocking(const char* reason);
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
