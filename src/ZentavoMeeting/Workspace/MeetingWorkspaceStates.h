/*
 * Gives saving, processing and exporting one variant type each, so exactly one case holds at a
 * time and a message, path or date exists only in the case that carries it. The case structs sit
 * in a namespace per variant because names such as `Failed` and `Idle` recur with different
 * neighbours. The second half describes activity log entries: an event struct whose status
 * converts to and from text through `enumTable`. Everything here is a plain value with no shared
 * state.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Foundation/EnumTable.h"
#include "Foundation/Time/Date.h"
#include "ZentavoMeeting/Processing/MeetingProcessingJob.h"

// The states the meeting report workspace publishes. Each is compared by case and payload.
namespace zentavo::meeting {

namespace workspace_save_state {
// First in its variant, so a value-initialised save state would land here and not on `Idle`. Code
// that starts a workspace has to name `Idle` itself. The same holds for `Unavailable` and the
// export state's `Completed`.
struct Saved {
    Date date;
    friend bool operator==(const Saved&, const Saved&) = default;
};
struct Failed {
    std::string message;
    // The variant compares the active case first and then calls this, so two saves are equal only
    // if their dates are too: a later save counts as a changed state.
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Idle {
    // With no members, two values of this type are always equal, so going from `Idle` to `Idle` is
    // no change.
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct Saving {
    friend bool operator==(const Saving&, const Saving&) = default;
};
}  // namespace workspace_save_state

using MeetingWorkspaceSaveState =
    std::variant<workspace_save_state::Saved, workspace_save_state::Failed, workspace_save_state::Idle, workspace_save_state::Saving>;

namespace workspace_processing_state {
struct Unavailable {
    std::string reason;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct Running {
    friend bool operator==(const Running&, const Running&) = default;
};
struct Cancelling {
    friend bool operator==(const Cancelling&, const Cancelling&) = default;
};
struct Completed {
    friend bool operator==(const Completed&, const Completed&) = default;
};
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
}  // namespace workspace_processing_state

using MeetingWorkspaceProcessingState =
    std::variant<workspace_processing_state::Unavailable, workspace_processing_state::Failed, workspace_processing_state::Idle,
                 workspace_processing_state::Running, workspace_processing_state::Cancelling,
                 workspace_processing_state::Completed, workspace_processing_state::Cancelled>;

namespace workspace_export_state {
struct Completed {
    std::filesystem::path url;
    friend bool operator==(const Completed&, const Completed&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct Exporting {
    friend bool operator==(const Exporting&, const Exporting&) = default;
};
}  // namespace workspace_export_state

using MeetingWorkspaceExportState = std::variant<workspace_export_state::Completed, workspace_export_state::Failed,
                                                 workspace_export_state::Idle, workspace_export_state::Exporting>;

// How one step of a processing run went, as the activity log shows it.
enum class MeetingProcessingActivityStatus { started, working, retrying, succeeded, failed, cancelled };
// The argument's value is never read; its type alone selects this overload.
constexpr auto enumTable(MeetingProcessingActivityStatus) {
    using S = MeetingProcessingActivityStatus;
    // `meetingProcessingActivityStatus` reads these texts back, so changing one makes text written
    // earlier parse as nothing. A new enumerator needs its own row.
    return makeEnumTable<S>("MeetingProcessingActivityStatus", {
        {S::started, "started"},
        {S::working, "working"},
        {S::retrying, "retrying"},
        {S::succeeded, "succeeded"},
        {S::failed, "failed"},
        {S::cancelled, "cancelled"},
    });
}

// The status named by `text` ("started", …), or nothing for any other text.
[[nodiscard]] constexpr std::optional<MeetingProcessingActivityStatus> meetingProcessingActivityStatus(std::string_view text) {
    return fromStoredValue<MeetingProcessingActivityStatus>(text);
}

// One entry of a processing run's activity log, identified by `id`.
struct MeetingProcessingActivityEvent {
    std::uint64_t id = 0;
    Date timestamp;
    MeetingProcessingStage stage = MeetingProcessingStage::queued;
    MeetingProcessingActivityStatus status = MeetingProcessingActivityStatus::started;
    std::optional<MeetingProcessingProgressActivity> activity;
    std::string detail;
    // Absent means no fraction is known, which differs from 0.0, a known start.
    std::optional<double> fractionCompleted;
    std::optional<std::int64_t> completedUnitCount;
    std::optional<std::int64_t> totalUnitCount;

    // Compares `id` and `timestamp` too, so two entries with the same content but different ids
    // are unequal. A NaN fraction would make an entry unequal even to itself.
    friend bool operator==(const MeetingProcessingActivityEvent&, const MeetingProcessingActivityEvent&) = default;
};

}  // namespace zentavo::meeting
