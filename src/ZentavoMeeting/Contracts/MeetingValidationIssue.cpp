/*
 * Renders a validation failure as text and maps single issues to JSON and back. An empty issue
 * list gives an empty message.
 */
#include "ZentavoMeeting/Contracts/MeetingValidationIssue.h"

namespace zentavo::meeting {

std::string MeetingValidationFailure::message() const {
    std::string text;
    for (std::size_t i = 0; i < issues_.size(); ++i) {
        // The line feed goes before every issue but the first, so two issues give "a: x", a line
        // feed and "b: y" with nothing trailing.
        if (i > 0) text += '\n';
        text += issues_[i].path;
        text += ": ";
        text += issues_[i].message;
    }
    return text;
}

}  // namespace zentavo::meeting

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void MeetingValidationIssue::encode(json::Encoder& encoder) const {
    encoder.encode("code", code);
    encoder.encode("path", path);
    encoder.encode("message", message);
}

MeetingValidationIssue MeetingValidationIssue::decode(const json::Decoder& decoder) {
    const auto code = decoder.decode<Code>("code");
    auto path = decoder.decode<std::string>("path");
    auto message = decoder.decode<std::string>("message");
    // path and message are both strings, so their order here must match the struct.
    return {code, std::move(path), std::move(message)};
}

}  // namespace zentavo::meeting
