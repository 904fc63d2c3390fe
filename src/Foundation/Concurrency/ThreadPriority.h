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

// Moves the calling thread to batch scheduling and `steps` nice values further back (to at most
// 19), so that it yields to the process's time-critical threads and to the rest of the desktop.
// Threads it starts later inherit both. Never fails: what cannot be changed stays as it is.
void lowerCurrentThreadPriority(int steps);

}  // namespace zentavo
