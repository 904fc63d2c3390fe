/*
 * Supplies the text drawn for each reason and turns the content state into JSON and back.
 * State::encode hands the whole variant to the encoder and State::decode reads it back, while each
 * case struct handles only its own payload, under positional keys: "_0" for the first value, "_1"
 * for a second.
 */
#include "ZentavoCore/Policies/ActiveCaptureContentState.h"

#include "Foundation/Json/Json.h"

namespace zentavo::core {

std::string_view videoMessage(PrivacyReason reason) { return enumTitle(reason); }
std::string_view videoMessage(WaitingReason reason) { return enumTitle(reason); }

using State = ActiveCaptureContentState;

// The keys here and in decode must stay the same, or a state that was written can no longer be
// read back.
void State::CapturingDisplay::encode(json::Encoder& encoder) const { encoder.encode("_0", display); }
State::CapturingDisplay State::CapturingDisplay::decode(const json::Decoder& decoder) {
    return {decoder.decode<DisplayIdentity>("_0")};
}

void State::CapturingApplication::encode(json::Encoder& encoder) const {
    encoder.encode("_0", application);
    encoder.encode("_1", display);
}
State::CapturingApplication State::CapturingApplication::decode(const json::Decoder& decoder) {
    // Only the application is required: without "_1" the state still decodes, and its display
    // stays empty.
    return {decoder.decode<ApplicationIdentity>("_0"), decoder.decodeIfPresent<DisplayIdentity>("_1")};
}

void State::PrivacyScreen::encode(json::Encoder& encoder) const { encoder.encode("_0", reason); }
State::PrivacyScreen State::PrivacyScreen::decode(const json::Decoder& decoder) {
    return {decoder.decode<PrivacyReason>("_0")};
}

void State::HoldingLastPermittedContent::encode(json::Encoder& encoder) const { encoder.encode("_0", reason); }
State::HoldingLastPermittedContent State::HoldingLastPermittedContent::decode(const json::Decoder& decoder) {
    return {decoder.decode<PrivacyReason>("_0")};
}

void State::VideoPaused::encode(json::Encoder& encoder) const { encoder.encode("_0", reason); }
State::VideoPaused State::VideoPaused::decode(const json::Decoder& decoder) {
    return {decoder.decode<PrivacyReason>("_0")};
}

void State::Waiting::encode(json::Encoder& encoder) const { encoder.encode("_0", reason); }
State::Waiting State::Waiting::decode(const json::Decoder& decoder) { return {decoder.decode<WaitingReason>("_0")}; }

void State::encode(json::Encoder& encoder) const { encoder.encodeValue(value); }

// The outer braces build the state around the decoded variant, its only member.
State State::decode(const json::Decoder& decoder) { return {decoder.decodeValue<Value>()}; }

}  // namespace zentavo::core
