/*
 * Computes how long to wait after a failed attempt and words that wait for users. The backoff
 * relies on the constructor's clamping: no delay is negative, and the cap is never below the
 * initial delay.
 */
#include "ZentavoMeetingOpenAI/OpenAIMeetingRetryPolicy.h"

#include <algorithm>

namespace zentavo::meeting::openai {

// The cap is compared with the already clamped initial delay, so that member must stay declared
// before it.
OpenAIMeetingRetryPolicy::OpenAIMeetingRetryPolicy(std::int64_t maxAttempts, std::int64_t initialDelayMilliseconds,
                                                   std::int64_t maximumDelayMilliseconds, std::int64_t maximumServerDelayMilliseconds)
    : maxAttempts_(std::clamp<std::int64_t>(maxAttempts, 1, 10)),
      initialDelayMilliseconds_(std::max<std::int64_t>(initialDelayMilliseconds, 0)),
      maximumDelayMilliseconds_(std::max(maximumDelayMilliseconds, initialDelayMilliseconds_)),
      maximumServerDelayMilliseconds_(std::max<std::int64_t>(maximumServerDelayMilliseconds, 0)) {}

std::int64_t OpenAIMeetingRetryPolicy::backoffDelayMilliseconds(std::int64_t attempt) const {
    const std::int64_t factor = std::int64_t{1} << std::clamp<std::int64_t>(attempt - 1, 0, 20);
    // Dividing the cap tests the product without overflowing. With 1000 and 8000, attempts 1 to 4
    // wait 1000, 2000, 4000 and 8000; for attempt 5, 8000 / 16 is below 1000, so the cap applies.
    if (maximumDelayMilliseconds_ / factor >= initialDelayMilliseconds_) {
        return std::min(maximumDelayMilliseconds_, initialDelayMilliseconds_ * factor);
    }
    return maximumDelayMilliseconds_;
}

std::string retryDelayText(std::int64_t milliseconds) {
    const std::int64_t seconds = milliseconds / 1000;
    const std::int64_t remainder = milliseconds % 1000;
    if (remainder == 0) return std::to_string(seconds) + (milliseconds == 1000 ? " second" : " seconds");
    std::string fraction = std::to_string(remainder);
    // Restores the leading zeros that to_string drops: 1005 leaves 5, which becomes "005"; without
    // them it would read as 1.5 seconds.
    fraction.insert(0, 3 - fraction.size(), '0');
    while (fraction.back() == '0') fraction.pop_back();
    return std::to_string(seconds) + "." + fraction + " seconds";
}

}  // namespace zentavo::meeting::openai
