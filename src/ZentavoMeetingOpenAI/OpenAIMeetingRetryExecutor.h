#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>

#include "ZentavoMeeting/Processing/MeetingProcessingExecutionContext.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingHTTPTransport.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingRetryPolicy.h"

namespace zentavo::meeting::openai {

// What the executor reports while it works: the operation's name ("Transcription"), and the
// stage and fraction of every event.
struct OpenAIMeetingRetryRequest {
    std::string operationName;
    MeetingProcessingStage stage = MeetingProcessingStage::queued;
    double fractionCompleted = 0;
};

// Does all the waiting between attempts. Throws CancellationError when `stop` is triggered.
class OpenAIMeetingRetrySleeping {
public:
    virtual ~OpenAIMeetingRetrySleeping() = default;
    virtual void sleep(std::int64_t milliseconds, std::stop_token stop) = 0;
};

// Waits on the continuous clock, so time the machine spends asleep counts towards the wait;
// a stop ends the wait at once.
class TaskOpenAIMeetingRetrySleeper final : public OpenAIMeetingRetrySleeping {
public:
    void sleep(std::int64_t milliseconds, std::stop_token stop) override;
};

// The transport condition an error stands for, looked up through up to three levels of nested
// errors (std::nested_exception); absent for any other error.
[[nodiscard]] std::optional<OpenAIHTTPTransportError::Code> transportErrorCode(const std::exception_ptr& error);
// A passing network condition worth another attempt.
[[nodiscard]] bool isTransientTransportFailure(const std::exception_ptr& error);
[[nodiscard]] bool isRetriableStatus(int statusCode);

namespace OpenAIMeetingRetryExecutor {

// Sends `request` until an answer that is not worth repeating, or the last attempt, and returns
// that answer whatever its status. Reports every attempt and every scheduled retry through the
// context. Throws MeetingProcessingFailure (cancelled, or one raised by a report or the
// transport), CancellationError from the transport or sleeper, MeetingContractError for a
// fraction outside 0...1, or the transport's last error.
[[nodiscard]] OpenAIHTTPResponse data(const OpenAIHTTPRequest& request, OpenAIMeetingHTTPTransport& transport,
                                      const OpenAIMeetingRetryPolicy& policy, OpenAIMeetingRetrySleeping& sleeper,
                                      const MeetingProcessingExecutionContext& context, const OpenAIMeetingRetryRequest& progress);

}  // namespace OpenAIMeetingRetryExecutor

}  // namespace zentavo::meeting::openai
