#include "Platform/X11/X11Log.h"

#include "Platform/System/Logger.h"

#include <chrono>
#include <map>
#include <mutex>

namespace zentavo::platform {

namespace {

struct FaultLog {
    std::mutex mutex;
    std::function<void(const std::string&)> sink;
    std::map<std::string, std::chrono::steady_clock::time_point> lastWritten;
};

FaultLog& faultLog() {
    static FaultLog log;
    return log;
}

constexpr auto kRepeatInterval = std::chrono::minutes(1);
constexpr std::size_t kRememberedMessages = 256;

}  // namespace

void logX11Fault(const std::string& message) {
    auto& log = faultLog();
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(log.mutex);
        const auto now = std::chrono::steady_clock::now();
        auto [it, inserted] = log.lastWritten.try_emplace(message, now);
        if (!inserted) {
            if (now - it->second < kRepeatInterval) return;
            it->second = now;
        }
        if (log.lastWritten.size() > kRememberedMessages) log.lastWritten.clear();
        sink = log.sink;
    }
    if (sink) {
        sink(message);
    } else {
        static const Logger logger("com.zentavo.recorder", "X11");
        logger.error(message);
    }
}

void setX11FaultSink(std::function<void(const std::string&)> sink) {
    auto& log = faultLog();
    std::lock_guard lock(log.mutex);
    log.sink = std::move(sink);
    log.lastWritten.clear();
}

}  // namespace zentavo::platform
