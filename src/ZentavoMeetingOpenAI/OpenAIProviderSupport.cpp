#include "ZentavoMeetingOpenAI/OpenAIProviderSupport.h"

#include "Foundation/Text/TextOperations.h"
#include "Platform/Net/UrlComponents.h"
#include "ZentavoMeetingOpenAI/HTTPFailureTranslator.h"

namespace zentavo::meeting::openai::detail {

bool isAcceptableEndpoint(std::string_view url) {
    const auto components = platform::UrlComponents::parse(url);
    if (!components || !components->scheme || lowercased(*components->scheme) != "https") return false;
    if (!components->host || components->host->empty()) return false;
    return !components->user && !components->password;
}

std::string clientRequestID(const MeetingProcessingJob& job) {
    return safeIdentifierReplacing(
        "zentavo-" + job.operationID.rawValue() + "-" + job.id.rawValue() + "-" + std::to_string(job.attempt), 512);
}

void reportStage(const MeetingProcessingExecutionContext& context, MeetingProcessingStage stage, double fraction, std::string message) {
    context.report(MeetingProcessingProgress{context.job().id, stage, UnitConfidence(fraction), std::nullopt, std::nullopt,
                                             std::move(message), std::nullopt});
}

}  // namespace zentavo::meeting::openai::detail
