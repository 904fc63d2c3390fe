#pragma once

#include <asio/any_io_executor.hpp>

#include <cstddef>

namespace zentavo {

// The process's shared worker threads. Serial queues, actors and tasks run on it unless
// they are given another executor. At least four threads even on a two-core machine:
// a serial queue's handler may block for a moment (an encoder, a file write) and must
// not starve the others.
[[nodiscard]] asio::any_io_executor sharedExecutor();
[[nodiscard]] std::size_t sharedThreadCount();

// Threads of their own for the short handlers that carry captured frames and sound from the
// capture to the encoder's queue, each due within a frame's slot. On the shared pool they would
// wait behind whatever long work it runs (Studio exports, report builds), and a frame that
// waits there past its slot is dropped.
[[nodiscard]] asio::any_io_executor mediaExecutor();

}  // namespace zentavo
