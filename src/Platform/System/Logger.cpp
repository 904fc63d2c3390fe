/*
 * Sends each log record first to the registered observers and then, if its level reaches the
 * minimum, to syslog and optionally to stderr. The minimum level, the stderr switch and the
 * observer registry are function-local statics, so each is set up on first use and shared by the
 * whole process. Observers get a record before the threshold is applied, so they also see levels
 * that are not written. Registering or removing an observer updates a flag that lets logging skip
 * the registry's mutex while nobody observes.
 */
#include "Platform/System/Logger.h"

#include <syslog.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace zentavo::platform {
namespace {

constexpr std::array<std::pair<LogLevel, std::string_view>, 6> levelNames {{
    {LogLevel::trace, "trace"},
    {LogLevel::debug, "debug"},
    {LogLevel::info, "info"},
    {LogLevel::notice, "notice"},
    {LogLevel::error, "error"},
    {LogLevel::fault, "fault"},
}};

int syslogPriority(LogLevel level) {
    switch (level) {
        case LogLevel::trace:
        case LogLevel::debug: return LOG_DEBUG;
        case LogLevel::info: return LOG_INFO;
        case LogLevel::notice: return LOG_NOTICE;
        case LogLevel::error: return LOG_ERR;
        case LogLevel::fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

// The match is exact and case-sensitive: "debug" lowers the threshold, while "Debug" or an unset
// variable gives info.
LogLevel levelFromEnvironment() {
    if (const char* value = std::getenv("ZENTAVO_LOG_LEVEL")) {
        for (const auto& [level, text] : levelNames) {
            if (text == value) {
                return level;
            }
        }
    }
    return LogLevel::info;
}

// The environment is read once, on the first call. A later setMinimumLogLevel() therefore replaces
// its value for good.
std::atomic<int>& minimumLevel() {
    static std::atomic<int> level {static_cast<int>(levelFromEnvironment())};
    return level;
}

bool mirrorsToStandardError() {
    static const bool mirrors = std::getenv("ZENTAVO_LOG_STDERR") != nullptr;
    return mirrors;
}

struct Observers {
    std::mutex mutex;
    std::map<std::uint64_t, std::function<void(const LogRecord&)>> callbacks;
    std::uint64_t nextToken = 1;
    // Mirrors whether callbacks is non-empty, so that it can be read without the mutex.
    std::atomic<bool> any {false};
};

Observers& observers() {
    static Observers instance;
    return instance;
}

}  // namespace

std::string_view name(LogLevel level) {
    for (const auto& [candidate, text] : levelNames) {
        if (candidate == level) {
            return text;
        }
    }
    return "notice";
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

// With the threshold at info (2), debug (1) is still enabled while an observer is registered,
// because log() would deliver it.
bool Logger::isEnabled(LogLevel level) {
    return static_cast<int>(level) >= minimumLevel().load(std::memory_order_relaxed) ||
           observers().any.load(std::memory_order_relaxed);
}

void Logger::log(LogLevel level, std::string_view message) const {
    auto& registry = observers();
    if (registry.any.load(std::memory_order_acquire)) {
        // The record owns copies of its strings, built before the lock is taken to keep the locked
        // section short.
        const LogRecord record {level, subsystem_, category_, std::string(message)};
        std::lock_guard lock(registry.mutex);
        for (const auto& [token, callback] : registry.callbacks) {
            callback(record);
        }
    }
    if (static_cast<int>(level) < minimumLevel().load(std::memory_order_relaxed)) {
        return;
    }
    // The message need not end in a NUL, so its length is passed as the precision, which must be
    // an int; text beyond 1,048,576 bytes is cut.
    const int length = static_cast<int>(std::min<std::size_t>(message.size(), 1 << 20));
    ::syslog(LOG_USER | syslogPriority(level), "[%s:%s] %.*s", subsystem_.c_str(), category_.c_str(), length,
             message.data());
    if (mirrorsToStandardError()) {
        std::fprintf(stderr, "%s [%s:%s] %.*s\n", name(level).data(), subsystem_.c_str(), category_.c_str(), length,
                     message.data());
    }
}

LogObserver::LogObserver(std::function<void(const LogRecord&)> callback) {
    auto& registry = observers();
    std::lock_guard lock(registry.mutex);
    token_ = registry.nextToken++;
    registry.callbacks.emplace(token_, std::move(callback));
    registry.any.store(true, std::memory_order_release);
}

// Callbacks run under this same mutex, so removal waits for one in progress and none starts
// afterwards. An observer must not be destroyed from inside a callback.
LogObserver::~LogObserver() {
    auto& registry = observers();
    std::lock_guard lock(registry.mutex);
    registry.callbacks.erase(token_);
    registry.any.store(!registry.callbacks.empty(), std::memory_order_release);
}

void setMinimumLogLevel(LogLevel level) {
    minimumLevel().store(static_cast<int>(level), std::memory_order_relaxed);
}

}  // namespace zentavo::platform
