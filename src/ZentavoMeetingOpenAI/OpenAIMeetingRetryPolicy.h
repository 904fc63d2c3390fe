#pragma once

#include <cstdint>
#include <string>

namespace zentavo::meeting::openai {

// How often and how patiently a provider request is repeated. Never invalid: construction
// clamps every field into its range.
class OpenAIMeetingRetryPolicy {
public:
    // maxAttempts to 1...10; negative delays to 0; the backoff cap raised to the initial delay.
    OpenAIMeetingRetryPolicy(std::int64_t maxAttempts, std::int64_t initialDelayMilliseconds, std::int64_t maximumDelayMilliseconds,
                             std::int64_t maximumServerDelayMilliseconds);

    static OpenAIMeetingRetryPolicy standard() { return {3, 1000, 8000, 60000}; }  // the default policy
    static OpenAIMeetingRetryPolicy disabled() { return {1, 1000, 8000, 60000}; }

    [[nodiscard]] std::int64_t maxAttempts() const { return maxAttempts_; }
    [[nodiscard]] std::int64_t initialDelayMilliseconds() const { return initialDelayMilliseconds_; }
    [[nodiscard]] std::int64_t maximumDelayMilliseconds() const { return maximumDelayMilliseconds_; }
    [[nodiscard]] std::int64_t maximumServerDelayMilliseconds() const { return maximumServerDelayMilliseconds_; }

    // The capped exponential wait after failed attempt n (counted from 1); never overflows.
    [[nodiscard]] std::int64_t backoffDelayMilliseconds(std::int64_t attempt) const;

    friend bool operator==(const OpenAIMeetingRetryPolicy&, const OpenAIMeetingRetryPolicy&) = default;

private:
    std::int64_t maxAttempts_;
    std::int64_t initialDelayMilliseconds_;
    std::int64_t maximumDelayMilliseconds_;
    std::int64_t maximumServerDelayMilliseconds_;
};

// "1 second", "8 seconds", "1.5 seconds", "0.25 seconds", "1.005 seconds".
[[nodiscard]] std::string retryDelayText(std::int64_t milliseconds);

}  // namespace zentavo::meeting::openai
