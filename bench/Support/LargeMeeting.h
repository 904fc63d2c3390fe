/*
 * Starts from the small fixture bundle and replaces its recording, transcript segments, topics and
 * visual selections with generated ones. Everything is placed by segment index, so ids and times
 * agree across the parts: segment i is "segment-i" and starts at i * 1,000, and a topic's evidence
 * is worked out from the index of its first segment.
 */
#pragma once

// A long meeting's bundle as real ones are made: `segmentCount` transcript segments of one
// second (three words each) alternating between two speakers, and `topicCount` topics citing
// them with evidence, decisions, action items and open questions, each decided as no visual.

#include "ZentavoMeeting/MeetingFixtures.h"

#include <string>

namespace zentavo::bench {

// `topicCount` must not be zero, as it divides. Each topic needs at least four segments, since its
// evidence cites offsets 0 to 3 from its first one.
inline meeting::MeetingBundle largeMeetingBundle(int segmentCount, int topicCount) {
    using namespace zentavo::meeting;
    namespace fx = zentavo::meeting::fixtures;
    MeetingBundle bundle = fx::bundle();
    const std::int64_t segmentLength = 1'000;
    bundle.recording = fx::recording(segmentCount * segmentLength);
    MeetingTranscript& transcript = *bundle.transcript;
    transcript.segments.clear();
    transcript.segments.reserve(static_cast<std::size_t>(segmentCount));
    for (int i = 0; i < segmentCount; ++i) {
        const std::int64_t start = i * segmentLength;
        TranscriptSegment segment = fx::segment("segment-" + std::to_string(i), start, start + segmentLength, i % 2 ? "s1" : "s2");
        // The words fill the segment without gaps, and the last carries no confidence, so both
        // cases occur.
        segment.words = {TranscriptWord{"one", fx::range(start, start + 300), UnitConfidence(0.9)},
                         TranscriptWord{"two", fx::range(start + 300, start + 600), UnitConfidence(0.9)},
                         TranscriptWord{"three", fx::range(start + 600, start + 1'000), std::nullopt}};
        transcript.segments.push_back(std::move(segment));
    }
    // Rounds down: 10 segments over 3 topics gives 3 each, and segment-9 falls in no topic.
    const int segmentsPerTopic = segmentCount / topicCount;
    bundle.topics.clear();
    bundle.visualSelections.clear();
    for (int t = 0; t < topicCount; ++t) {
        const int first = t * segmentsPerTopic;
        const std::int64_t start = first * segmentLength;
        MeetingTopic topic = fx::topic("topic-" + std::to_string(t));
        topic.timeRange = fx::range(start, start + segmentsPerTopic * segmentLength);
        // With 36 segments per topic, topic 2 starts at segment 72, so seg(1) is "segment-73" and
        // at(1) is 73,000.
        const auto seg = [&](int k) { return "segment-" + std::to_string(first + k); };
        const auto at = [&](int k) { return start + k * segmentLength; };
        topic.evidence = {fx::evidence("ev-" + std::to_string(t) + "-a", seg(0), at(0), at(0) + 500),
                          fx::evidence("ev-" + std::to_string(t) + "-b", seg(1), at(1), at(1) + 500)};
        for (auto* list : {&topic.decisions, &topic.openQuestions}) {
            // Only the evidence is replaced; the items themselves come from the fixture topic.
            for (auto& item : *list) item.evidence = {fx::evidence(item.id.rawValue() + "-e", seg(2), at(2), at(2) + 400)};
        }
        for (auto& item : topic.actionItems) item.evidence = {fx::evidence(item.id.rawValue() + "-e", seg(3), at(3), at(3) + 400)};
        bundle.topics.push_back(std::move(topic));
        bundle.visualSelections.push_back(fx::selection("topic-" + std::to_string(t), VisualSelectionKind::noVisual, std::nullopt));
    }
    bundle.analysisDraft.reset();
    return bundle;
}

}  // namespace zentavo::bench
