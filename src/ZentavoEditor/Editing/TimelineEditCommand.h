#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Timeline/EditorTimeline.h"

#include <memory>
#include <string>
#include <vector>

namespace zentavo::editor {

// One committed edit: the whole timeline before and after it, so replay needs no difference
// logic and a command only replays against the exact timeline it recorded. The timelines are
// immutable and shared with the editor that made the command, so recording an edit, undoing
// and redoing it copy nothing.
class TimelineEditCommand {
public:
    // Throws TimelineEditingError::NoChanges when before equals after (revision included).
    TimelineEditCommand(CommandID id, std::string label, EditorTimeline before, EditorTimeline after);

    [[nodiscard]] const CommandID& id() const { return id_; }
    [[nodiscard]] const std::string& label() const { return label_; }
    [[nodiscard]] const EditorTimeline& before() const { return *before_; }
    [[nodiscard]] const EditorTimeline& after() const { return *after_; }

    // `after` when the timeline equals `before`; otherwise throws StaleCommand.
    [[nodiscard]] const EditorTimeline& applying(const EditorTimeline& timeline) const;
    // `before` when the timeline equals `after`; otherwise throws StaleCommand.
    [[nodiscard]] const EditorTimeline& undoing(const EditorTimeline& timeline) const;

    // Equal when identifier, label and both timelines are equal.
    friend bool operator==(const TimelineEditCommand& a, const TimelineEditCommand& b);
    // Read as stored: a command whose timelines are equal is accepted.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TimelineEditCommand decode(const json::Decoder& decoder);

private:
    friend class TimelineEditor;
    using Shared = std::shared_ptr<const EditorTimeline>;
    struct AsStored {};
    TimelineEditCommand(CommandID id, std::string label, Shared before, Shared after, AsStored);
    // Throws NoChanges as the public initializer does.
    TimelineEditCommand(CommandID id, std::string label, Shared before, Shared after);
    [[nodiscard]] const Shared& sharedBefore() const { return before_; }
    [[nodiscard]] const Shared& sharedAfter() const { return after_; }

    CommandID id_;
    std::string label_;
    Shared before_;
    Shared after_;
};

// What an edit returns: its command and the items it touched, each once, in ascending order.
class TimelineEditOutcome {
public:
    TimelineEditOutcome(TimelineEditCommand command, std::vector<TimelineItemID> affectedItemIDs);

    [[nodiscard]] const TimelineEditCommand& command() const { return command_; }
    [[nodiscard]] const std::vector<TimelineItemID>& affectedItemIDs() const { return affectedItemIDs_; }

    friend bool operator==(const TimelineEditOutcome&, const TimelineEditOutcome&) = default;

private:
    TimelineEditCommand command_;
    std::vector<TimelineItemID> affectedItemIDs_;
};

}  // namespace zentavo::editor
