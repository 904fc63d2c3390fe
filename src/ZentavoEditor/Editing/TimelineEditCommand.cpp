/*
 * Records an edit as a pair of shared, immutable timelines and replays it by handing out one of
 * them after checking that the caller stands on the other. Commands built for a new edit refuse an
 * equal pair, while decoded ones skip that check.
 */
#include "ZentavoEditor/Editing/TimelineEditCommand.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Editing/TimelineEditingError.h"

#include <algorithm>

namespace zentavo::editor {

using EditingError = TimelineEditingError;

namespace {

// Shared timelines are often one value; then there is nothing to compare.
bool sameTimeline(const EditorTimeline& a, const EditorTimeline& b) { return &a == &b || a == b; }

}  // namespace

// Moves both timelines into shared storage and delegates, so the check for an empty edit lives in
// one constructor.
TimelineEditCommand::TimelineEditCommand(CommandID id, std::string label, EditorTimeline before, EditorTimeline after)
    : TimelineEditCommand(std::move(id), std::move(label), std::make_shared<const EditorTimeline>(std::move(before)),
                          std::make_shared<const EditorTimeline>(std::move(after))) {}

TimelineEditCommand::TimelineEditCommand(CommandID id, std::string label, Shared before, Shared after)
    : id_(std::move(id)), label_(std::move(label)), before_(std::move(before)), after_(std::move(after)) {
    // Compares the members, because the parameters of the same meaning are null after the moves
    // above.
    if (sameTimeline(*before_, *after_)) throw EditingError(EditingError::NoChanges{});
}

TimelineEditCommand::TimelineEditCommand(CommandID id, std::string label, Shared before, Shared after, AsStored)
    : id_(std::move(id)), label_(std::move(label)), before_(std::move(before)), after_(std::move(after)) {}

// The reference points into storage shared by this command, so it must not outlive the last holder
// of that timeline.
const EditorTimeline& TimelineEditCommand::applying(const EditorTimeline& timeline) const {
    if (!sameTimeline(timeline, *before_)) throw EditingError(EditingError::StaleCommand{id_});
    return *after_;
}

const EditorTimeline& TimelineEditCommand::undoing(const EditorTimeline& timeline) const {
    if (!sameTimeline(timeline, *after_)) throw EditingError(EditingError::StaleCommand{id_});
    return *before_;
}

bool operator==(const TimelineEditCommand& a, const TimelineEditCommand& b) {
    return a.id_ == b.id_ && a.label_ == b.label_ && sameTimeline(*a.before_, *b.before_) && sameTimeline(*a.after_, *b.after_);
}

void TimelineEditCommand::encode(json::Encoder& encoder) const {
    encoder.encode("id", id_);
    encoder.encode("label", label_);
    encoder.encode("before", *before_);
    encoder.encode("after", *after_);
}

// The two timelines become separate objects even when equal, so the address shortcut cannot match
// them with an editor's own timeline and the first replay compares by value.
TimelineEditCommand TimelineEditCommand::decode(const json::Decoder& decoder) {
    auto id = decoder.decode<CommandID>("id");
    auto label = decoder.decode<std::string>("label");
    auto before = std::make_shared<const EditorTimeline>(decoder.decode<EditorTimeline>("before"));
    auto after = std::make_shared<const EditorTimeline>(decoder.decode<EditorTimeline>("after"));
    return TimelineEditCommand(std::move(id), std::move(label), std::move(before), std::move(after), AsStored{});
}

TimelineEditOutcome::TimelineEditOutcome(TimelineEditCommand command, std::vector<TimelineItemID> affectedItemIDs)
    : command_(std::move(command)), affectedItemIDs_(std::move(affectedItemIDs)) {
    // std::unique only removes equal neighbours, so the sort has to come first: b, a, b becomes a,
    // b, b and then a, b.
    std::sort(affectedItemIDs_.begin(), affectedItemIDs_.end());
    affectedItemIDs_.erase(std::unique(affectedItemIDs_.begin(), affectedItemIDs_.end()), affectedItemIDs_.end());
}

}  // namespace zentavo::editor
