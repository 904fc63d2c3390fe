#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zentavo::platform {

enum class LogLevel { trace, debug, info, notice, error, fault };

[[nodiscard]] std::string_view name(LogLevel level);

struct LogRecord {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
};

// One logging channel, named by subsystem and category. Records go to the system log (journald
// reads syslog), and to stderr as well when ZENTAVO_LOG_STDERR is set. ZENTAVO_LOG_LEVEL
// (trace, debug, info, notice, error, fault) sets the lowest level written; the default is info,
// so debug and trace records cost one comparison. Safe to use from any thread.
class Logger {
public:
    Logger(std::string subsystem, std::string category);

    [[nodiscard]] const std::string& subsystem() const { return subsystem_; }
    [[nodiscard]] const std::string& category() const { return category_; }

    // Callers that build an expensive message check this first.
    [[nodiscard]] static bool isEnabled(LogLevel level);

    void log(LogLevel level, std::string_view message) const;
    void trace(std::string_view message) const { log(LogLevel::trace, message); }
    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void notice(std::string_view message) const { log(LogLevel::notice, message); }  // the default level
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void fault(std::string_view message) const { log(LogLevel::fault, message); }

private:
    std::string subsystem_;
    std::string category_;
};

// Receives every record written while it is alive, whatever the level threshold says is written
// to the system log, for tests and for an in-application log view. Observers run on the logging
// thread, under a lock: they must be quick and must not log.
class LogObserver {
public:
    explicit LogObserver(std::function<void(const LogRecord&)> callback);
    ~LogObserver();
    LogObserver(const LogObserver&) = delete;
    LogObserver& operator=(const LogObserver&) = delete;

private:
    std::uint64_t token_;
};

// Sets the lowest level written, overriding ZENTAVO_LOG_LEVEL (tests turn debug on with it).
void setMinimumLogLevel(LogLevel level);

}  // namespace zentavo::platform
