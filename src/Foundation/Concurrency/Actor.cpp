/*
 * Gives each actor its own strand over the base executor, which keeps its handlers from running
 * concurrently.
 */
#include "Foundation/Concurrency/Actor.h"

namespace zentavo {

Actor::Actor(asio::any_io_executor base) : strand_(asio::make_strand(std::move(base))) {}

}  // namespace zentavo
