/*
 * Shared helpers for tests that edit a timeline. Builders turn short texts and tick counts into
 * items, tracks and an editor with snapping off; the edit then runs, and layout, trackOrder, texts
 * and groupOf turn the result back into short text or values to compare. For edits that should
 * fail, failureOf runs them, catches the error and checks that the timeline and selection did not
 * change.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <variant>

#include "ZentavoEditor/Document/TimelineTimeError.h"
#include "ZentavoEditor/Editing/TimelineEditingError.h"
#include "ZentavoEditor/Editing/TimelineEditor.h"
#include "ZentavoEditor/Timeline/TimelineModelError.h"
#include "ZentavoEditor/Timeline/TimelineFixtures.h"

namespace zentavo::editor {

// Failed expectations show the error's log text rather than its bytes.
inline void PrintTo(const TimelineEditingError& error, std::ostream* out) { *out << error.message(); }
// GoogleTest finds PrintTo through argument-dependent lookup, so these overloads belong in the
// namespace of the error types, not in the testing one below.
inline void PrintTo(const TimelineModelError& error, std::ostream* out) { *out << error.message(); }
inline void PrintTo(const TimelineTimeError& error, std::ostream* out) { *out << error.message(); }

}  // namespace zentavo::editor

namespace zentavo::editor::testing {

// Used by editorWith for every editor it builds, so the ticks a test asks for are not pulled
// towards nearby edges.
inline const TimelineSnapConfiguration noSnapping{false, TimelineTime(0), true, true, true};

inline TimelineItem overlayItem(const std::string& id, std::int64_t start, std::int64_t duration) {
    return TimelineItem(itemID(id), span(start, duration), std::nullopt, item_content::Overlay{{assetID("image"), {}}}, std::nullopt);
}

// Returns a changed item and takes its argument by value, so calls can be nested, as in
// linked(sourced(item, 2), "g"). The group text must be a legal identifier or validating throws.
inline TimelineItem linked(TimelineItem item, const std::string& group) {
    return item.replacing(std::nullopt, std::nullopt, std::nullopt, std::optional<LinkGroupID>(LinkGroupID::validating(group)));
}

inline TimelineItem sourced(TimelineItem item, std::int64_t sourceStart) {
    // The source range takes the item's own duration: an item 10+5 with source start 2 plays
    // source ticks 2 up to 7.
    const TimelineRange source(TimelineTime(sourceStart), item.range().duration());
    return item.replacing(std::nullopt, std::nullopt, std::optional<TimelineRange>(source), std::nullopt);
}

inline TimelineTrack lockedTrack(const std::string& id, TimelineTrackKind kind, std::vector<TimelineItem> items) {
    // The id is passed twice, as the identifier and as the text after it. Overlaps are disallowed
    // on this track.
    return TimelineTrack(trackID(id), id, kind, TrackCollisionPolicy::disallowOverlap, false, true, std::move(items));
}

// The parts are taken by value and moved into the timeline, so a caller can pass temporaries.
// Tests that don't care about transitions, markers or the revision can leave them out.
inline TimelineEditor editorWith(std::vector<TimelineTrack> tracks, std::vector<TimelineTransition> transitions = {},
                                 std::vector<TimelineMarker> markers = {}, std::uint64_t revision = 0) {
    return TimelineEditor(EditorTimeline(revision, std::move(tracks), std::move(transitions), std::move(markers)), {}, noSnapping);
}

inline TimelineMarker marker(const std::string& id, std::int64_t time) {
    return TimelineMarker{MarkerID::validating(id), TimelineTime(time), id, std::nullopt};
}

// Keeps the order and any duplicates, so a test can pass a repeated identifier on purpose.
inline std::vector<TimelineItemID> itemIDs(std::initializer_list<const char*> texts) {
    std::vector<TimelineItemID> ids;
    for (const char* text : texts) ids.push_back(itemID(text));
    return ids;
}

// Identifiers the editor drew (random UUIDs) print as "*", so layouts stay comparable.
inline std::string shown(const std::string& id) { return id.size() == 36 && id[8] == '-' && id[14] == '4' ? "*" : id; }

// A track as "a:0+10 b:10+5@2": id, start + duration, and the source start when there is one.
inline std::string layout(const TimelineEditor& editor, const std::string& track) {
    // Stays empty both for a track without items and for a track that does not exist, so a
    // mistyped track name looks like an empty track.
    std::string text;
    for (const TimelineTrack& candidate : editor.timeline().tracks()) {
        if (candidate.id().rawValue() != track) continue;
        for (const TimelineItem& item : candidate.items()) {
            if (!text.empty()) text += ' ';
            text += shown(item.id().rawValue()) + ':' + std::to_string(item.range().start().ticks()) + '+' +
                    std::to_string(item.range().duration().ticks());
            // An item 10+5 with source start 2 ends up as "b:10+5@2"; without a source range the
            // text stops after the duration.
            if (item.sourceRange()) text += '@' + std::to_string(item.sourceRange()->start().ticks());
        }
    }
    return text;
}

inline std::string trackOrder(const TimelineEditor& editor) {
    std::string text;
    // The space goes in front of each identifier but the first, so nothing trails at the end.
    for (const TimelineTrack& track : editor.timeline().tracks()) text += (text.empty() ? "" : " ") + track.id().rawValue();
    return text;
}

// Drawn identifiers become "*" here too, so two different ones look the same; compare the
// identifiers themselves when that matters.
inline std::vector<std::string> texts(const std::vector<TimelineItemID>& ids) {
    std::vector<std::string> result;
    for (const auto& id : ids) result.push_back(shown(id.rawValue()));
    return result;
}

inline std::optional<LinkGroupID> groupOf(const TimelineEditor& editor, const std::string& id) {
    const auto location = editor.timeline().item(itemID(id));
    // An unknown item and an item without a group both give nullopt.
    return location ? location->item->linkGroupID() : std::nullopt;
}

// Any of the errors an edit may throw.
using Failure = std::variant<TimelineEditingError, TimelineModelError, TimelineTimeError>;


// What the edit threw, after checking that the failed edit left the editor as it was; none
// when it succeeded.
inline std::optional<Failure> failureOf(TimelineEditor& editor, const std::function<void(TimelineEditor&)>& edit) {
    // Copies taken before the edit, as a reference would follow the editor and compare it with
    // itself.
    const EditorTimeline timeline = editor.timeline();
    const TimelineSelection selection = editor.selection();
    try {
        // When the edit succeeds, the editor keeps the change and nothing is compared. An
        // exception of a type not caught below passes on to the test.
        edit(editor);
        return std::nullopt;
    } catch (const TimelineEditingError& error) {
        // EXPECT is needed here, since ASSERT returns without a value and does not compile in a
        // function that returns one. A mismatch is recorded and the error is still handed back.
        EXPECT_EQ(editor.timeline(), timeline);
        EXPECT_EQ(editor.selection(), selection);
        return Failure(error);
    } catch (const TimelineModelError& error) {
        EXPECT_EQ(editor.timeline(), timeline);
        EXPECT_EQ(editor.selection(), selection);
        return Failure(error);
    } catch (const TimelineTimeError& error) {
        EXPECT_EQ(editor.timeline(), timeline);
        EXPECT_EQ(editor.selection(), selection);
        return Failure(error);
    }
}

}  // namespace zentavo::editor::testing
