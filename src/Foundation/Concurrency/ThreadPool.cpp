#include "Foundation/Concurrency/ThreadPool.h"

#include "Foundation/Concurrency/NamedThreadPool.h"

namespace zentavo {

namespace {

// What the work needs, not what the machine has: the pool runs short handlers and a few that
// block for a moment (an encoder, a file write); more threads than that only add stacks and
// allocator arenas.
constexpr std::size_t chosenThreadCount() { return 4; }

NamedThreadPool& sharedPool() {
    static NamedThreadPool pool("zentavo-worker", chosenThreadCount());
    return pool;
}

// One for the frames' path and one for the sound's, which run side by side.
NamedThreadPool& mediaPool() {
    static NamedThreadPool pool("zentavo-media", 2);
    return pool;
}

}  // namespace

asio::any_io_executor sharedExecutor() {
    return sharedPool().executor();
}

std::size_t sharedThreadCount() {
    return chosenThreadCount();
}

asio::any_io_executor mediaExecutor() {
    return mediaPool().executor();
}

}  // namespace zentavo
