#include "Foundation/Concurrency/ThreadPool.h"

#include "Foundation/Concurrency/NamedThreadPool.h"

namespace zentavo {

namespace {

// What the work needs, not what the machine has: the pool runs short handlers and a few that
// block for a moment (an encoder, a file write); more threads than that only add stacks and
// allocator arenas.
constexpr std::size_t chosenThreadCount() { return 4; }

// How far the pool's threads stand ahead of ordinary work, where the process may raise them. A
// recording's every frame passes through several of the pool's handlers between the capture and
// the encoder's queue (the hand-over, the ordered dispatch, the pipeline's actor, the conversion),
// each a wake-up of a pool thread. At the ordinary weight on a loaded machine each wake-up waited
// behind the other work, a frame took longer than its slot to get through, and the capture's
// frames were dropped before the pipeline by the dozen in a 60 fps session on two busy cores. The
// handlers are short, so the raise costs the rest of the desktop little; the threads they start
// (the encoder's among them) begin at ordinary priority.
constexpr int raisedNiceSteps = 10;

NamedThreadPool& sharedPool() {
    static NamedThreadPool pool("zentavo-worker", chosenThreadCount(), raisedNiceSteps);
    return pool;
}

}  // namespace

asio::any_io_executor sharedExecutor() {
    return sharedPool().executor();
}

std::size_t sharedThreadCount() {
    return chosenThreadCount();
}

}  // namespace zentavo
