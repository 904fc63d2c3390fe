#pragma once

namespace zentavo {

// How far raiseCurrentThreadPriority got.
enum class ThreadPriorityRaise {
    realTime,   // round-robin real-time scheduling, at its lowest priority
    niced,      // ordinary scheduling at a negative nice value
    unchanged,  // the process has no right to either
};

// Puts the calling thread ahead of ordinary work, for a thread whose work is due at fixed times
// and is short: real-time scheduling where the process may use it, else a negative nice value
// where its limits allow one, else nothing. Never fails; the result says what was granted.
// Threads the calling thread starts afterwards begin at ordinary priority, not at the raised one.
ThreadPriorityRaise raiseCurrentThreadPriority();

// Moves the calling thread to batch scheduling at its nice value: it keeps its ordinary share of
// the processors, but a thread that wakes (a capture thread, the X server) takes the processor
// from it at once rather than waiting out its slice. Threads it starts later inherit the policy.
// Never fails: what cannot be changed stays as it is.
void useBatchSchedulingForCurrentThread();

// Batch scheduling as above and `steps` nice values further back (to at most 19), so that the
// thread also yields its share to the process's time-critical threads and to the rest of the
// desktop. Threads it starts later inherit both. Never fails: what cannot be changed stays.
void lowerCurrentThreadPriority(int steps);

}  // namespace zentavo
