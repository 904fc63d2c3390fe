#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZentavoMeeting/Processing/MeetingProcessingExecutionContext.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingHTTPTransport.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingRetryExecutor.h"

namespace zentavo::testing {

using namespace zentavo::meeting;
using namespace zentavo::meeting::openai;

inline MeetingProcessingJob makeJob(MeetingProcessingKind kind, std::string operationID = "op-1", std::string jobID = "job-1",
                                    std::int64_t attempt = 1) {
    return MeetingProcessingJob{MeetingSchemaVersion::current(), ProcessingJobID(jobID), ProcessingOperationID(operationID), kind, attempt,
                                Date{1'700'000'000}};
}

// A context whose progress events are kept for the test to read.
struct RecordingContext {
    // The callback captures its own shared pointer to the event list, not this object. It reads
    // the member events while context is being built, so events must stay declared before context.
    explicit RecordingContext(MeetingProcessingJob job)
        : token(std::make_shared<MeetingProcessingCancellationToken>()),
          events(std::make_shared<std::vector<MeetingProcessingProgress>>()),
          context(std::move(job), token, [events = events](const MeetingProcessingProgress& p) { events->push_back(p); }) {}

    std::shared_ptr<MeetingProcessingCancellationToken> token;
    std::shared_ptr<std::vector<MeetingProcessingProgress>> events;
    MeetingProcessingExecutionContext context;
};

// Answers from a script, one step per call: a response, or an error to throw.
class ScriptedTransport final : public OpenAIMeetingHTTPTransport {
public:
    using Step = std::function<OpenAIHTTPResponse()>;
    void add(Step step) { steps_.push_back(std::move(step)); }
    void addStatus(int status, std::vector<OpenAIHTTPHeaderField> fields = {}, std::string body = "{}") {
        // Capturing by value lets the same step build its response again on a repeated call.
        add([=] { return OpenAIHTTPResponse{status, fields, std::vector<std::uint8_t>(body.begin(), body.end())}; });
    }
    OpenAIHTTPResponse data(const OpenAIHTTPRequest& request, std::stop_token) override {
        const std::lock_guard lock(mutex_);
        requests.push_back(request);
        Step step = steps_.front();
        // The last step stays in place and answers all further calls, so one scripted failure also
        // covers the retries. At least one step must be added before the first call.
        if (steps_.size() > 1) steps_.pop_front();
        // The step runs with the lock held, so it must not call data on the same transport.
        return step();
    }
    std::vector<OpenAIHTTPRequest> requests;

private:
    std::mutex mutex_;
    std::deque<Step> steps_;
};

// Records the waits instead of waiting.
class RecordingSleeper final : public OpenAIMeetingRetrySleeping {
public:
    void sleep(std::int64_t milliseconds, std::stop_token) override {
        waits.push_back(milliseconds);
        // The hook runs after the wait is recorded, which gives a test a point to act between two
        // attempts.
        if (onSleep) onSleep();
    }
    std::vector<std::int64_t> waits;
    std::function<void()> onSleep;
};

}  // namespace zentavo::testing
