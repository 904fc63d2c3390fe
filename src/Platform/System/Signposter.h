#pragma once

#include "Platform/System/Logger.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace zentavo::platform {

// Names one open interval: a process-unique number and the moment it began on the monotonic
// clock. An identifier from a disabled signposter is 0 and its interval is never reported.
struct SignpostID {
    std::uint64_t value = 0;
    std::int64_t beginNanoseconds = 0;
    bool operator==(const SignpostID&) const = default;
};

// Performance intervals written to the log at trace level: "begin <name> #<id>" and
// "end <name> #<id> <duration> ms". With trace logging off, begin() and end() do no more than
// one level check, so they can bracket every frame.
class Signposter {
public:
    Signposter(std::string subsystem, std::string category);

    [[nodiscard]] SignpostID begin(std::string_view name) const;
    void end(std::string_view name, SignpostID identifier) const;

private:
    Logger logger_;
};

}  // namespace zentavo::platform
