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

}  // namespace zentavo
