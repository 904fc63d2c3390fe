#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ZentavoMeeting/Processing/MeetingAnalysisProvider.h"

// Reading the Responses service's answer and turning its structured output into meeting records.
namespace zentavo::meeting::openai::detail {

// The structured output the request's schema asks for, as decoded (types and presence only).
struct ProviderOutput {
    struct Insight {
        std::string text;
        std::vector<std::string> evidenceSegmentIDs;
    };
    struct Action {
        std::string text;
        std::optional<std::string> owner;
        std::optional<std::string> dueDateText;
        std::vector<std::string> evidenceSegmentIDs;
    };
    struct Topic {
        std::string title;
        std::string summary;
        std::vector<std::string> evidenceSegmentIDs;
        std::vector<Insight> decisions;
        std::vector<Action> actionItems;
        std::vector<Insight> openQuestions;

        // The topic's own ids, then those of its decisions, action items and open questions.
        [[nodiscard]] std::vector<std::string> allSegmentIDs() const;
    };
    struct VisualRelevance {
        std::string candidateID;
        std::int64_t topicIndex = 0;
        double confidence = 0;
        std::string reason;
    };
    std::string executiveSummary;
    std::vector<Topic> topics;
    std::vector<VisualRelevance> visualRelevance;
};

// Throws MeetingProcessingFailure naming `descriptor`.
[[nodiscard]] ProviderOutput decodeResponsesPayload(std::span<const std::uint8_t> body, const ProviderDescriptor& descriptor);

// Throws MeetingProcessingFailure, or MeetingContractError for a confidence outside 0...1.
[[nodiscard]] MeetingAnalysisResponse mapResponsesOutput(const ProviderOutput& output, const MeetingAnalysisRequest& request,
                                                         const ProcessingOperationID& operationID, const ProviderDescriptor& descriptor,
                                                         Date createdAt);

}  // namespace zentavo::meeting::openai::detail
