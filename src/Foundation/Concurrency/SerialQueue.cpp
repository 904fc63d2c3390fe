/*
 * Serialises work through a strand; post() never runs it inline, even when called from the queue
 * itself.
 */
#include "Foundation/Concurrency/SerialQueue.h"

namespace zentavo {

SerialQueue::SerialQueue(std::string label, asio::any_io_executor base)
    : label_(std::move(label)), strand_(asio::make_strand(std::move(base))) {}

void SerialQueue::post(std::function<void()> work) const {
    asio::post(strand_, std::move(work));
}

}  // namespace zentavo
