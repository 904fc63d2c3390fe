/*
 * Sorts observations by time, runs each through a chain of tests, and records it as a candidate or
 * a rejection. Sorting works on pointers into the caller's vectors, so the inputs are neither
 * copied nor reordered. The hashes of accepted observations build up during the loop, which makes
 * the result depend on order: the earliest of several similar frames wins. The order of the tests
 * also matters because later steps dereference optionals that earlier tests have shown to be
 * present.
 */
#include "ZentavoMeeting/Processing/VisualCandidatePlanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

namespace zentavo::meeting {

namespace {

// Serves as a sort key before any shape check has run, so it must cope with malformed
// observations. One with neither time sorts at zero and still gets its rejection.
MediaTimestamp representativeTime(const VisualFrameObservation& observation) {
    if (observation.timestamp()) return *observation.timestamp();
    if (observation.clipRange()) return observation.clipRange()->start();
    return MediaTimestamp::zero();
}

std::optional<std::uint64_t> hashValue(const std::optional<std::string>& text) {
    if (!text || !isWellFormedPerceptualHash(*text)) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : *text) {
        // The check above leaves only hex digits, and in ASCII the decimal ones sort below the
        // letters, so one comparison tells them apart. 'C' becomes 'c' and gives 12.
        const unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0')
                                        : static_cast<unsigned>((c | 0x20) - 'a' + 10);  // | 0x20 lower-cases A-F
        // Earlier digits move to higher bits: for the digits 1 then F the value goes from 1 to 16
        // | 15 = 31.
        value = (value << 4) | digit;
    }
    return value;
}

// Passing this test is what lets prepare dereference the timestamp of a screenshot or the range of
// a clip without checking again.
bool hasValidShape(const VisualFrameObservation& observation) {
    if (observation.kind() == VisualCandidateKind::screenshot) return observation.timestamp() && !observation.clipRange();
    return !observation.timestamp() && observation.clipRange() && !observation.clipRange()->isEmpty() && observation.thumbnailAsset();
}

// For each value, the last event of its kind at or before t wins; every applied event is listed.
VisualCaptureContext contextAt(MediaTimestamp t, const std::vector<const CaptureTimelineEvent*>& events,
                               const std::optional<std::string>& recognizedText) {
    VisualCaptureContext context;
    for (const CaptureTimelineEvent* event : events) {
        // An event exactly at t still applies. Last-wins depends on the caller passing events in
        // ascending time.
        if (event->timestamp > t) continue;
        switch (event->kind) {
            case CaptureTimelineEventKind::displayChanged: context.stableDisplayID = event->stableDisplayID; break;
            case CaptureTimelineEventKind::applicationChanged:
                // Replaces both values whatever the event holds, but leaves the window title
                // alone. With a title set at 2000 and a new application at 3000, a frame at 3000
                // gets the new application and the title from 2000.
                context.applicationBundleID = event->applicationBundleID;
                context.applicationName = event->applicationName;
                break;
            case CaptureTimelineEventKind::windowChanged: context.windowTitle = event->windowTitle; break;
            case CaptureTimelineEventKind::sourceLocked:
            case CaptureTimelineEventKind::sourceUnlocked:
            // Leaves the switch, not the loop, so these events set no value yet are still listed
            // below.
            case CaptureTimelineEventKind::manualImportantMoment: break;
        }
        context.sourceEventIDs.push_back(event->id);
    }
    context.recognizedText = recognizedText;
    return context;
}

}  // namespace

PreparedVisualCandidates VisualCandidatePlanner::prepare(const std::vector<VisualFrameObservation>& observations,
                                                         const std::vector<CaptureTimelineEvent>& captureEvents,
                                                         MediaTimestamp recordingDuration,
                                                         const VisualCandidatePlanningConfiguration& configuration) {
    PreparedVisualCandidates result;
    if (observations.empty()) return result;

    std::vector<const VisualFrameObservation*> ordered;
    ordered.reserve(observations.size());
    for (const auto& observation : observations) ordered.push_back(&observation);
    std::stable_sort(ordered.begin(), ordered.end(), [](const VisualFrameObservation* a, const VisualFrameObservation* b) {
        const MediaTimestamp ta = representativeTime(*a), tb = representativeTime(*b);
        if (ta != tb) return ta < tb;
        return a->id().rawValue() < b->id().rawValue();  // UTF-8 byte order is code-point order
    });

    std::vector<const CaptureTimelineEvent*> events;
    events.reserve(captureEvents.size());
    for (const auto& event : captureEvents) events.push_back(&event);
    std::stable_sort(events.begin(), events.end(), [](const CaptureTimelineEvent* a, const CaptureTimelineEvent* b) {
        if (a->timestamp != b->timestamp) return a->timestamp < b->timestamp;
        // For events at the same time, the one with the greater identifier text is applied last
        // and so wins in contextAt.
        return a->id.rawValue() < b->id.rawValue();
    });

    const std::int64_t distance = configuration.duplicateHashDistance();
    // Holds accepted hashes only, so a rejected frame never hides a later one. With distance 4, if
    // B is 3 bits from A and is refused, C at 3 bits from B but 6 from A is accepted.
    std::vector<std::uint64_t> acceptedHashes;

    for (const VisualFrameObservation* observation : ordered) {
        const auto reject = [&](VisualCandidateRejectionReason reason) {
            result.rejections.push_back(VisualCandidateRejection{observation->id(), reason});
        };
        // Must come before the asset test: an unsafe observation cannot hold an asset, so it would
        // otherwise be reported as missingAsset.
        if (observation->safety() != VisualSafetyClassification::safeForReview) {
            reject(VisualCandidateRejectionReason::protectedOrUnsafe);
            continue;
        }
        if (!observation->asset()) {
            reject(VisualCandidateRejectionReason::missingAsset);
            continue;
        }
        if (observation->stableDurationMilliseconds() < configuration.minimumStableDurationMilliseconds()) {
            reject(VisualCandidateRejectionReason::unstableFrame);
            continue;
        }
        const std::optional<std::uint64_t> hash = hashValue(observation->perceptualHash());
        if (!hash) {
            reject(VisualCandidateRejectionReason::invalidPerceptualHash);
            continue;
        }
        if (!hasValidShape(*observation)) {
            reject(VisualCandidateRejectionReason::invalidShape);
            continue;
        }
        const bool isClip = observation->kind() == VisualCandidateKind::clip;
        const MediaTimestamp start = isClip ? observation->clipRange()->start() : *observation->timestamp();
        const MediaTimestamp end = isClip ? observation->clipRange()->end() : *observation->timestamp();
        // Ending exactly at the recording's end is allowed: in a recording of 60000 ms a clip may
        // end at 60000 but not at 60001.
        if (start > recordingDuration || end > recordingDuration) {
            reject(VisualCandidateRejectionReason::outsideRecording);
            continue;
        }
        // A negative distance (only reachable through a decoded configuration) matches nothing.
        const bool duplicate = std::any_of(acceptedHashes.begin(), acceptedHashes.end(), [&](std::uint64_t accepted) {
            // XOR leaves a 1 for each differing bit: 1011 and 1110 give 0101, a distance of 2.
            return std::popcount(accepted ^ *hash) <= distance;
        });
        if (duplicate) {
            reject(VisualCandidateRejectionReason::duplicate);
            continue;
        }

        acceptedHashes.push_back(*hash);
        try {
            result.candidates.emplace_back(
                MeetingSchemaVersion::current(), observation->id(), observation->kind(), *observation->asset(),
                observation->thumbnailAsset(), isClip ? std::nullopt : observation->timestamp(),
                isClip ? observation->clipRange() : std::nullopt, *observation->perceptualHash(),
                VisualSafetyClassification::safeForReview, contextAt(start, events, observation->recognizedText()),
                std::vector<VisualRelevanceProposal>{}, observation->provenance());
        } catch (const VisualCandidateConstructionError&) {
            // Takes back the hash added just before the attempt, so an observation whose candidate
            // could not be built does not turn later ones into duplicates.
            acceptedHashes.pop_back();
            reject(VisualCandidateRejectionReason::invalidShape);
        }
    }
    return result;
}

}  // namespace zentavo::meeting
