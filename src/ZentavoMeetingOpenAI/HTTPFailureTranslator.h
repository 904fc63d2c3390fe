#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ZentavoMeeting/Contracts/ProviderDescriptor.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeetingOpenAI/OpenAIMeetingHTTPTransport.h"

namespace zentavo::meeting::openai {

// Reads the server's "Retry-After" hint when it is a plain number of seconds.
namespace OpenAIHTTPRetryAfter {
// Absent for a missing field, an HTTP date, any other text, or a negative or non-finite number.
// Fractions of a millisecond are dropped; huge values saturate at the largest 64-bit count.
[[nodiscard]] std::optional<std::int64_t> milliseconds(const OpenAIHTTPResponse& response);
}  // namespace OpenAIHTTPRetryAfter

// Turns an unsuccessful HTTP status into the providers' processing failure. Pure; never looks
// at the body.
namespace HTTPFailureTranslator {
[[nodiscard]] MeetingProcessingFailure failure(int statusCode, const OpenAIHTTPResponse& response, const ProviderDescriptor& descriptor);
}  // namespace HTTPFailureTranslator

namespace detail {
// Keeps only ASCII letters, digits, ".", "_" and "-" of `text`, at most `limit` of them.
[[nodiscard]] std::string safeIdentifierScalars(std::string_view text, std::size_t limit);
// Replaces every scalar outside that set by one "-" and keeps at most `limit` characters.
[[nodiscard]] std::string safeIdentifierReplacing(std::string_view text, std::size_t limit);
}  // namespace detail

}  // namespace zentavo::meeting::openai
