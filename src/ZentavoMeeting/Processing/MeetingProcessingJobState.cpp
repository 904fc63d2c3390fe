/*
 * Writes and reads the contents of each job state that carries data. The case name is not handled
 * here, only the object beneath it.
 */
#include "ZentavoMeeting/Processing/MeetingProcessingJobState.h"

#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Contracts/DateCoding.h"

namespace zentavo::meeting {

// The progress sits under "_0", giving {"running": {"_0": {...}}}.
void JobRunning::encode(json::Encoder& encoder) const { encoder.encode("_0", progress); }
JobRunning JobRunning::decode(const json::Decoder& decoder) { return {decoder.decode<MeetingProcessingProgress>("_0")}; }

// Unlike the running and failed cases, the date has a named key: {"succeeded": {"completedAt":
// ...}}.
void JobSucceeded::encode(json::Encoder& encoder) const { detail::encodeDate(encoder, "completedAt", completedAt); }
JobSucceeded JobSucceeded::decode(const json::Decoder& decoder) { return {detail::decodeDate(decoder, "completedAt")}; }

void JobFailed::encode(json::Encoder& encoder) const { encoder.encode("_0", failure); }
JobFailed JobFailed::decode(const json::Decoder& decoder) { return {decoder.decode<MeetingProcessingFailure>("_0")}; }

void JobCancelled::encode(json::Encoder& encoder) const { detail::encodeDate(encoder, "cancelledAt", cancelledAt); }
JobCancelled JobCancelled::decode(const json::Decoder& decoder) { return {detail::decodeDate(decoder, "cancelledAt")}; }

}  // namespace zentavo::meeting
