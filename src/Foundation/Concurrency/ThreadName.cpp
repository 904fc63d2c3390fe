/*
 * Sets and reads the calling thread's name, cutting it to 15 bytes first because
 * pthread_setname_np refuses a longer name rather than shortening it.
 */
#include "Foundation/Concurrency/ThreadName.h"

#include <pthread.h>

#include <array>

namespace zentavo {

namespace {

// The kernel's limit (TASK_COMM_LEN less the terminating zero).
constexpr std::size_t maximumNameLength = 15;

}  // namespace

void nameCurrentThread(std::string_view name) {
    const std::string kept(name.substr(0, maximumNameLength));
    (void)::pthread_setname_np(::pthread_self(), kept.c_str());
}

std::string currentThreadName() {
    // The extra byte holds the terminating zero.
    std::array<char, maximumNameLength + 1> buffer{};
    if (::pthread_getname_np(::pthread_self(), buffer.data(), buffer.size()) != 0) return {};
    return std::string(buffer.data());
}

}  // namespace zentavo
