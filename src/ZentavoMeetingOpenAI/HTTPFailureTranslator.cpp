/*
 * Maps a failed HTTP exchange to a processing failure: the status picks the code, message and
 * retry advice, and two response headers refine the result. `Retry-After` can set the delay for
 * some statuses, and `x-request-id` is filtered before it joins the diagnostic code. The functions
 * keep no state between calls apart from one cached C locale.
 */
#include "ZentavoMeetingOpenAI/HTTPFailureTranslator.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "Foundation/Text/Unicode.h"

namespace zentavo::meeting::openai {

namespace detail {

namespace {
bool isSafeScalar(char32_t scalar) {
    return (scalar >= U'a' && scalar <= U'z') || (scalar >= U'A' && scalar <= U'Z') || (scalar >= U'0' && scalar <= U'9') ||
           scalar == U'.' || scalar == U'_' || scalar == U'-';
}
}  // namespace

// The limit is tested before each append, so 0 gives an empty string. Kept scalars are ASCII,
// which makes the narrowing cast lossless and `size()` a character count. Example: "a/b c" becomes
// "abc".
std::string safeIdentifierScalars(std::string_view text, std::size_t limit) {
    std::string result;
    for (const char32_t scalar : unicodeScalars(text)) {
        if (result.size() == limit) break;
        if (isSafeScalar(scalar)) result.push_back(static_cast<char>(scalar));
    }
    return result;
}

// Unlike its sibling it keeps positions visible: "a/b c" becomes "a-b-c", and a scalar of several
// bytes still yields a single "-".
std::string safeIdentifierReplacing(std::string_view text, std::size_t limit) {
    std::string result;
    for (const char32_t scalar : unicodeScalars(text)) {
        if (result.size() == limit) break;
        result.push_back(isSafeScalar(scalar) ? static_cast<char>(scalar) : '-');
    }
    return result;
}

}  // namespace detail

namespace {

// Whole-text, locale-independent number reading: no leading white space, nothing left over.
std::optional<double> wholeNumber(const std::string& text) {
    // `strtod_l` skips leading white space by itself, so that is refused here. Empty text needs
    // the check as well: its end pointer would equal the end of the text and it would read as 0.
    if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r' ||
        text.front() == '\v' || text.front() == '\f') {
        return std::nullopt;
    }
    // Created once and kept for the life of the process. Under the process locale, a decimal comma
    // could make "1.5" stop at the dot.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> OpenAIHTTPRetryAfter::milliseconds(const OpenAIHTTPResponse& response) {
    const std::optional<std::string> field = response.header("Retry-After");
    if (!field) return std::nullopt;
    const std::optional<double> seconds = wholeNumber(*field);
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
    const double product = *seconds * 1000.0;
    constexpr double saturation = 9223372036854773760.0;  // 2^63 - 2048, the largest double below 2^63
    // The range test must come before the cast, since converting a double that does not fit in 64
    // bits is undefined. "1.5" gives 1500.0 and then 1500.
    if (product < saturation) return static_cast<std::int64_t>(product);
    return std::numeric_limits<std::int64_t>::max();
}

MeetingProcessingFailure HTTPFailureTranslator::failure(int statusCode, const OpenAIHTTPResponse& response,
                                                        const ProviderDescriptor& descriptor) {
    using C = MeetingProcessingFailureCode;
    // Without a readable hint the retry is immediate. Only 429 and 503 ask for it; other retryable
    // statuses ignore the header.
    const auto hinted = [&response] {
        const auto delay = OpenAIHTTPRetryAfter::milliseconds(response);
        return delay ? RetryDisposition::after(*delay) : RetryDisposition::immediate();
    };
    // These defaults stand for any status not matched below, such as 400, 404 or an unfollowed
    // 302: invalid input, never retried.
    C code = C::invalidInput;
    RetryDisposition retry = RetryDisposition::never();
    std::string message = "The meeting AI provider rejected the request.";
    if (statusCode == 401) {
        code = C::authentication;
        message = "Meeting AI authentication was rejected.";
    } else if (statusCode == 403) {
        code = C::authorization;
        message = "Meeting AI access is not authorized.";
    } else if (statusCode == 408) {
        code = C::network;
        retry = RetryDisposition::immediate();
        message = "The meeting AI request timed out.";
    } else if (statusCode == 409) {
        code = C::providerUnavailable;
        retry = RetryDisposition::immediate();
        message = "The meeting AI provider reported a temporary conflict.";
    } else if (statusCode == 429) {
        code = C::rateLimited;
        retry = hinted();
        message = "The meeting AI provider is rate limited.";
    } else if (statusCode >= 500 && statusCode <= 599) {
        code = C::providerUnavailable;
        retry = statusCode == 503 ? hinted() : RetryDisposition::immediate();
        message = "The meeting AI provider is temporarily unavailable.";
    }

    std::string diagnostic = "openai.http." + std::to_string(statusCode);
    // The header is the server's text, so it is filtered and cut to 128 characters. "req_1" on a
    // 429 gives "openai.http.429.req_1"; if nothing survives, no trailing dot is added.
    if (const auto requestID = response.header("x-request-id")) {
        const std::string component = detail::safeIdentifierScalars(*requestID, 128);
        if (!component.empty()) diagnostic += "." + component;
    }
    return MeetingProcessingFailure(code, std::move(message), retry, descriptor, std::move(diagnostic));
}

}  // namespace zentavo::meeting::openai
