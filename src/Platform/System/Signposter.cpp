/*
 * Measures named intervals and writes their start and end as trace records through the logger. The
 * caller carries the state between the two calls: begin() returns a number and a start time, and
 * end() needs that same value to compute the duration. The only shared state is an atomic counter,
 * so intervals may overlap across threads.
 */
#include "Platform/System/Signposter.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <utility>

namespace zentavo::platform {
namespace {

std::int64_t monotonicNanoseconds() {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Starts at 1 because 0 marks an interval that was never begun.
std::atomic<std::uint64_t> nextIdentifier {1};

}  // namespace

Signposter::Signposter(std::string subsystem, std::string category)
    : logger_(std::move(subsystem), std::move(category)) {}

SignpostID Signposter::begin(std::string_view name) const {
    if (!Logger::isEnabled(LogLevel::trace)) {
        return {};
    }
    const SignpostID identifier {nextIdentifier.fetch_add(1, std::memory_order_relaxed), monotonicNanoseconds()};
    logger_.trace("begin " + std::string(name) + " #" + std::to_string(identifier.value));
    return identifier;
}

// An interval begun while tracing was on goes unreported if tracing is off by now. For one that
// took 1,234,567 ns the record ends in "1.235 ms".
void Signposter::end(std::string_view name, SignpostID identifier) const {
    if (identifier.value == 0 || !Logger::isEnabled(LogLevel::trace)) {
        return;
    }
    const double milliseconds = static_cast<double>(monotonicNanoseconds() - identifier.beginNanoseconds) / 1e6;
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", milliseconds);
    logger_.trace("end " + std::string(name) + " #" + std::to_string(identifier.value) + " " + duration + " ms");
}

}  // namespace zentavo::platform
