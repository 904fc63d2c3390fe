/*
 * Passes dates to and from JSON as seconds since 1970 through a nested encoder or decoder for the
 * key, leaving the written form to that coder.
 */
#include "ZentavoMeeting/Contracts/DateCoding.h"

#include "Foundation/Json/Json.h"

namespace zentavo::meeting::detail {

void encodeDate(json::Encoder& encoder, std::string_view key, const Date& date) {
    encoder.encodeNested(key, [&date](json::Encoder& member) { member.setDateSecondsSince1970(date.timeIntervalSince1970); });
}

Date decodeDate(const json::Decoder& decoder, std::string_view key) {
    return Date{decoder.nested(key).dateSecondsSince1970()};
}

}  // namespace zentavo::meeting::detail
