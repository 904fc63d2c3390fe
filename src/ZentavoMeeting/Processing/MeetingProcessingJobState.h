/*
 * Models a job's state as a variant with one struct per case, so data such as a completion date or
 * a failure exists only in the case it belongs to. Each struct carries its JSON case name as a
 * constant, and those with fields add an encode/decode pair.
 */
#pragma once

#include <string_view>
#include <variant>

#include "Foundation/Json/Coding.h"
#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"
#include "ZentavoMeeting/Processing/MeetingProcessingJob.h"

namespace zentavo::meeting {

// The cases of a job's state, written {"caseName": {...}}. A plain value: any state may
// replace any other.
struct JobQueued {
    // Being the first alternative, this is the state a default-constructed
    // MeetingProcessingJobState holds. It has no fields, so any two queued states are equal.
    static constexpr std::string_view caseName = "queued";
    friend bool operator==(const JobQueued&, const JobQueued&) = default;
};

struct JobRunning {
    static constexpr std::string_view caseName = "running";
    MeetingProcessingProgress progress;  // the latest progress, under "_0"
    friend bool operator==(const JobRunning&, const JobRunning&) = default;
    void encode(json::Encoder& encoder) const;
    static JobRunning decode(const json::Decoder& decoder);
};

struct JobSucceeded {
    static constexpr std::string_view caseName = "succeeded";
    Date completedAt;
    friend bool operator==(const JobSucceeded&, const JobSucceeded&) = default;
    void encode(json::Encoder& encoder) const;
    static JobSucceeded decode(const json::Decoder& decoder);
};

struct JobFailed {
    static constexpr std::string_view caseName = "failed";
    // Has no default constructor, so a failed state cannot be created without giving its failure.
    MeetingProcessingFailure failure;  // under "_0"
    friend bool operator==(const JobFailed&, const JobFailed&) = default;
    void encode(json::Encoder& encoder) const;
    static JobFailed decode(const json::Decoder& decoder);
};

struct JobCancelled {
    static constexpr std::string_view caseName = "cancelled";
    // Carries only a date; a MeetingProcessingFailure with code cancelled belongs to JobFailed,
    // and nothing here converts one into the other.
    Date cancelledAt;
    friend bool operator==(const JobCancelled&, const JobCancelled&) = default;
    void encode(json::Encoder& encoder) const;
    static JobCancelled decode(const json::Decoder& decoder);
};

using MeetingProcessingJobState = std::variant<JobQueued, JobRunning, JobSucceeded, JobFailed, JobCancelled>;

}  // namespace zentavo::meeting
