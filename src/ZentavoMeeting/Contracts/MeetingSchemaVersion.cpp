/*
 * Writes and reads a schema version as two integers. Reading does not consult isSupported(), so
 * 2.7 decodes normally and the caller must judge it.
 */
#include "ZentavoMeeting/Contracts/MeetingSchemaVersion.h"

#include "Foundation/Json/Json.h"

namespace zentavo::meeting {

void MeetingSchemaVersion::encode(json::Encoder& encoder) const {
    encoder.encode("major", major);
    encoder.encode("minor", minor);
}

MeetingSchemaVersion MeetingSchemaVersion::decode(const json::Decoder& decoder) {
    const auto majorVersion = decoder.decode<std::int64_t>("major");
    const auto minorVersion = decoder.decode<std::int64_t>("minor");
    return {majorVersion, minorVersion};
}

}  // namespace zentavo::meeting
