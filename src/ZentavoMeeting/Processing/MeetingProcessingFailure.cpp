/*
 * Builds the processing failure and converts it and its retry disposition to and from JSON.
 * Encoding and decoding use the same keys, so a key changed on one side must change on the other,
 * and decoded values are stored without further checks on how they fit together.
 */
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void RetryDisposition::encode(json::Encoder& encoder) const {
    encoder.encode("kind", kind);
    encoder.encode("delayMilliseconds", delayMilliseconds);
}

// Bypasses the clamping in after(): after(-5) stores 0, but a decoded delay of -5 stays -5, and a
// delay is kept even when the kind is never.
RetryDisposition RetryDisposition::decode(const json::Decoder& decoder) {
    const auto kind = decoder.decode<RetryDispositionKind>("kind");
    const auto delay = decoder.decodeIfPresent<std::int64_t>("delayMilliseconds");
    return {kind, delay};
}

MeetingProcessingFailure::MeetingProcessingFailure(MeetingProcessingFailureCode code, std::string message,
                                                   RetryDisposition retryDisposition,
                                                   std::optional<ProviderDescriptor> provider,
                                                   std::optional<std::string> diagnosticCode)
    : code_(code),
      message_(std::move(message)),
      retryDisposition_(retryDisposition),
      provider_(std::move(provider)),
      diagnosticCode_(std::move(diagnosticCode)) {}

// Each call builds a new object from fixed values, so all results compare equal.
MeetingProcessingFailure MeetingProcessingFailure::cancelled() {
    return {MeetingProcessingFailureCode::cancelled, "Meeting processing was cancelled.", RetryDisposition::never(), std::nullopt,
            std::nullopt};
}

void MeetingProcessingFailure::encode(json::Encoder& encoder) const {
    encoder.encode("code", code_);
    encoder.encode("message", message_);
    encoder.encode("retryDisposition", retryDisposition_);
    encoder.encode("provider", provider_);
    encoder.encode("diagnosticCode", diagnosticCode_);
}

MeetingProcessingFailure MeetingProcessingFailure::decode(const json::Decoder& decoder) {
    const auto code = decoder.decode<MeetingProcessingFailureCode>("code");
    auto message = decoder.decode<std::string>("message");
    const auto retry = decoder.decode<RetryDisposition>("retryDisposition");
    // Not const, like message and diagnosticCode, so the std::move below really moves; on a const
    // local it would copy.
    auto provider = decoder.decodeIfPresent<ProviderDescriptor>("provider");
    auto diagnosticCode = decoder.decodeIfPresent<std::string>("diagnosticCode");
    return {code, std::move(message), retry, std::move(provider), std::move(diagnosticCode)};
}

}  // namespace zentavo::meeting
