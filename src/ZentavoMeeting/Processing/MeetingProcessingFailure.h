#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/EnumTable.h"
#include "Foundation/Error.h"
#include "Foundation/Json/Coding.h"
#include "ZentavoMeeting/Contracts/ProviderDescriptor.h"

namespace zentavo::meeting {

enum class MeetingProcessingFailureCode {
    cancelled,
    invalidInput,
    authentication,
    authorization,
    rateLimited,
    providerUnavailable,
    network,
    corruptResponse,
    unsupportedMedia,
    privacyRejected,
    storage,
    export_,  // stored as "export", a C++ keyword
    unknown,
};
constexpr auto enumTable(MeetingProcessingFailureCode) {
    using C = MeetingProcessingFailureCode;
    return makeEnumTable<C>("MeetingProcessingFailureCode", {
        {C::cancelled, "cancelled"},
        {C::invalidInput, "invalidInput"},
        {C::authentication, "authentication"},
        {C::authorization, "authorization"},
        {C::rateLimited, "rateLimited"},
        {C::providerUnavailable, "providerUnavailable"},
        {C::network, "network"},
        {C::corruptResponse, "corruptResponse"},
        {C::unsupportedMedia, "unsupportedMedia"},
        {C::privacyRejected, "privacyRejected"},
        {C::storage, "storage"},
        {C::export_, "export"},
        {C::unknown, "unknown"},
    });
}

enum class RetryDispositionKind { never, immediate, afterDelay };
constexpr auto enumTable(RetryDispositionKind) {
    using K = RetryDispositionKind;
    return makeEnumTable<K>("RetryDispositionKind", {{K::never, "never"}, {K::immediate, "immediate"}, {K::afterDelay, "afterDelay"}});
}

// Whether and when a failed request may be repeated. The named values give the consistent
// combinations; the two-field form stores what it is given, as a decoded value does.
struct RetryDisposition {
    RetryDispositionKind kind = RetryDispositionKind::never;
    std::optional<std::int64_t> delayMilliseconds;

    static RetryDisposition never() { return {RetryDispositionKind::never, std::nullopt}; }
    static RetryDisposition immediate() { return {RetryDispositionKind::immediate, std::nullopt}; }
    // A negative delay becomes 0; no upper bound.
    static RetryDisposition after(std::int64_t milliseconds) {
        return {RetryDispositionKind::afterDelay, milliseconds < 0 ? 0 : milliseconds};
    }

    friend bool operator==(const RetryDisposition&, const RetryDisposition&) = default;

    void encode(json::Encoder& encoder) const;
    static RetryDisposition decode(const json::Decoder& decoder);
};

// The one failure of meeting processing jobs and providers. Its description is its message,
// unchanged; callers read the code, the retry disposition and the dotted diagnostic code.
class MeetingProcessingFailure final : public Error {
public:
    MeetingProcessingFailure(MeetingProcessingFailureCode code, std::string message, RetryDisposition retryDisposition,
                             std::optional<ProviderDescriptor> provider, std::optional<std::string> diagnosticCode);

    // "Meeting processing was cancelled.", never retried: the one cancellation failure.
    static MeetingProcessingFailure cancelled();

    [[nodiscard]] MeetingProcessingFailureCode code() const { return code_; }
    [[nodiscard]] std::string message() const override { return message_; }
    [[nodiscard]] const RetryDisposition& retryDisposition() const { return retryDisposition_; }
    [[nodiscard]] const std::optional<ProviderDescriptor>& provider() const { return provider_; }
    [[nodiscard]] const std::optional<std::string>& diagnosticCode() const { return diagnosticCode_; }

    friend bool operator==(const MeetingProcessingFailure& a, const MeetingProcessingFailure& b) {
        return a.code_ == b.code_ && a.message_ == b.message_ && a.retryDisposition_ == b.retryDisposition_ &&
               a.provider_ == b.provider_ && a.diagnosticCode_ == b.diagnosticCode_;
    }

    void encode(json::Encoder& encoder) const;
    static MeetingProcessingFailure decode(const json::Decoder& decoder);

private:
    MeetingProcessingFailureCode code_;
    std::string message_;
    RetryDisposition retryDisposition_;
    std::optional<ProviderDescriptor> provider_;
    std::optional<std::string> diagnosticCode_;
};

}  // namespace zentavo::meeting
