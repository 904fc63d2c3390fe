/*
 * Describes a unit of processing work and the progress events reported about it, along with the
 * enums both use. Each enum has an enumTable() overload that pairs its values with text names. An
 * event refers to its job by ID, and MeetingProcessingExecutionContext::report() compares that ID
 * with its own job before passing the event on. Jobs and events are plain values with member-wise
 * equality and a JSON encode/decode pair.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Contracts/MeetingSchemaVersion.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"
#include "ZentavoMeeting/Contracts/UnitConfidence.h"

namespace zentavo::meeting {

enum class MeetingProcessingKind { mediaPreparation, transcription, meetingAnalysis, visualRanking, reportComposition, pdfExport };
// The unnamed parameter only selects the overload by enum type; its value is unused. The rows are
// written by hand, so a new enumerator needs a row here too.
constexpr auto enumTable(MeetingProcessingKind) {
    using K = MeetingProcessingKind;
    return makeEnumTable<K>("MeetingProcessingKind", {
        {K::mediaPreparation, "mediaPreparation"},
        {K::transcription, "transcription"},
        {K::meetingAnalysis, "meetingAnalysis"},
        {K::visualRanking, "visualRanking"},
        {K::reportComposition, "reportComposition"},
        {K::pdfExport, "pdfExport"},
    });
}

// Independent of MeetingProcessingKind: nothing here ties a stage to a kind of job or makes stages
// advance in this order.
enum class MeetingProcessingStage {
    queued,
    preparingMedia,
    uploading,
    transcribing,
    diarizing,
    analyzingTopics,
    rankingVisuals,
    composingReport,
    exporting,
    completed,
};
constexpr auto enumTable(MeetingProcessingStage) {
    using S = MeetingProcessingStage;
    return makeEnumTable<S>("MeetingProcessingStage", {
        {S::queued, "queued"},
        {S::preparingMedia, "preparingMedia"},
        {S::uploading, "uploading"},
        {S::transcribing, "transcribing"},
        {S::diarizing, "diarizing"},
        {S::analyzingTopics, "analyzingTopics"},
        {S::rankingVisuals, "rankingVisuals"},
        {S::composingReport, "composingReport"},
        {S::exporting, "exporting"},
        {S::completed, "completed"},
    });
}

enum class MeetingProcessingProgressActivity { stageUpdate, attemptStarted, retryScheduled };
constexpr auto enumTable(MeetingProcessingProgressActivity) {
    using A = MeetingProcessingProgressActivity;
    return makeEnumTable<A>("MeetingProcessingProgressActivity", {
        {A::stageUpdate, "stageUpdate"},
        {A::attemptStarted, "attemptStarted"},
        {A::retryScheduled, "retryScheduled"},
    });
}

// One unit of processing work as handed to a provider.
struct MeetingProcessingJob {
    MeetingSchemaVersion schemaVersion;
    // The only job field report() compares with an event; operationID and attempt play no part in
    // that match.
    ProcessingJobID id;
    ProcessingOperationID operationID;
    MeetingProcessingKind kind = MeetingProcessingKind::mediaPreparation;
    std::int64_t attempt = 0;  // no range is enforced
    Date createdAt;

    // Covers every field, so two jobs with the same id but attempts 1 and 2 are unequal.
    friend bool operator==(const MeetingProcessingJob&, const MeetingProcessingJob&) = default;

    void encode(json::Encoder& encoder) const;
    static MeetingProcessingJob decode(const json::Decoder& decoder);
};

// One progress event. Only the fraction has a rule (its own type's); the counts are carried as
// given and may disagree with each other and with the fraction.
struct MeetingProcessingProgress {
    // Must equal the id of the context's job, or report() throws an invalidInput failure and the
    // handler is not called.
    ProcessingJobID jobID;
    MeetingProcessingStage stage = MeetingProcessingStage::queued;
    UnitConfidence fractionCompleted;
    // Absent differs from 0: the first gives no count, the second says that no unit is done.
    std::optional<std::int64_t> completedUnitCount;
    std::optional<std::int64_t> totalUnitCount;
    std::optional<std::string> message;
    std::optional<MeetingProcessingProgressActivity> activity;

    friend bool operator==(const MeetingProcessingProgress&, const MeetingProcessingProgress&) = default;

    void encode(json::Encoder& encoder) const;
    static MeetingProcessingProgress decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
