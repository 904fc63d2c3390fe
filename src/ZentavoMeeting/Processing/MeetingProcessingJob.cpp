/*
 * Converts jobs and progress events to and from JSON, field by field under fixed keys. Each decode
 * reads its values into locals and returns them as a positional aggregate, so the order in the
 * return statement has to follow the declaration order in the header.
 */
#include "ZentavoMeeting/Processing/MeetingProcessingJob.h"

#include "Foundation/Json/Json.h"
#include "ZentavoMeeting/Contracts/DateCoding.h"

namespace zentavo::meeting {

void MeetingProcessingJob::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion);
    encoder.encode("id", id);
    encoder.encode("operationID", operationID);
    encoder.encode("kind", kind);
    encoder.encode("attempt", attempt);
    // Dates go through the shared helper, which decode() mirrors with decodeDate() under the same
    // key.
    detail::encodeDate(encoder, "createdAt", createdAt);
}

MeetingProcessingJob MeetingProcessingJob::decode(const json::Decoder& decoder) {
    const auto schemaVersion = decoder.decode<MeetingSchemaVersion>("schemaVersion");
    auto id = decoder.decode<ProcessingJobID>("id");
    auto operationID = decoder.decode<ProcessingOperationID>("operationID");
    const auto kind = decoder.decode<MeetingProcessingKind>("kind");
    // Read as a required field: the struct's default of 0 does not stand in here.
    const auto attempt = decoder.decode<std::int64_t>("attempt");
    const auto createdAt = detail::decodeDate(decoder, "createdAt");
    return {schemaVersion, std::move(id), std::move(operationID), kind, attempt, createdAt};
}

void MeetingProcessingProgress::encode(json::Encoder& encoder) const {
    encoder.encode("jobID", jobID);
    encoder.encode("stage", stage);
    encoder.encode("fractionCompleted", fractionCompleted);
    encoder.encode("completedUnitCount", completedUnitCount);
    encoder.encode("totalUnitCount", totalUnitCount);
    encoder.encode("message", message);
    encoder.encode("activity", activity);
}

MeetingProcessingProgress MeetingProcessingProgress::decode(const json::Decoder& decoder) {
    auto jobID = decoder.decode<ProcessingJobID>("jobID");
    const auto stage = decoder.decode<MeetingProcessingStage>("stage");
    const auto fraction = decoder.decode<UnitConfidence>("fractionCompleted");
    // Both counts are taken as read, so 12 completed of 10 in total decodes unchanged.
    const auto completed = decoder.decodeIfPresent<std::int64_t>("completedUnitCount");
    const auto total = decoder.decodeIfPresent<std::int64_t>("totalUnitCount");
    auto message = decoder.decodeIfPresent<std::string>("message");
    const auto activity = decoder.decodeIfPresent<MeetingProcessingProgressActivity>("activity");
    // The two counts have the same type, so swapping them here would still compile and silently
    // exchange their meaning.
    return {std::move(jobID), stage, fraction, completed, total, std::move(message), activity};
}

}  // namespace zentavo::meeting
