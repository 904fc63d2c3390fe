/*
 * Small builders and converters for the review tests: topics, proposals and candidates go into the
 * editing code, and thrown errors, topic orders and ID sets come back in forms that compare with
 * one expectation.
 */
#pragma once

#include <optional>
#include <string>

#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Review/TopicEditResult.h"
#include "ZentavoMeeting/Review/TopicEditingError.h"

namespace zentavo::meeting::review_fixtures {

namespace fx = fixtures;

// Three valid topics t0, t1, t2 over the fixture transcript (segments 0–10 s and 10–20 s).
inline std::vector<MeetingTopic> threeTopics() { return {fx::topic("t0"), fx::topic("t1"), fx::topic("t2")}; }

// Ten minutes in milliseconds, far past the 20 s transcript, so the recording's length does not
// limit a topic in these tests.
inline const MediaTimestamp duration(600'000);

// Turns a throw into a value, so that a test can compare the message; any other exception type
// passes through and fails the test.
template <class Body>
std::optional<TopicEditingError> editingError(Body body) {
    try {
        body();
    } catch (const TopicEditingError& error) {
        return error;
    }
    return std::nullopt;
}

// Keeps list order, so position can be checked, which idSet cannot do.
inline std::vector<std::string> ids(const std::vector<MeetingTopic>& topics) {
    std::vector<std::string> result;
    for (const auto& topic : topics) result.push_back(topic.id.rawValue());
    return result;
}

inline TopicIDSet idSet(std::initializer_list<const char*> texts) {
    TopicIDSet set;
    for (const char* text : texts) set.insert(TopicID(text));
    return set;
}

}  // namespace zentavo::meeting::review_fixtures

namespace zentavo::meeting::review_fixtures {

inline VisualRelevanceProposal proposal(const std::string& topic, double confidence, const std::string& reason = "fits") {
    return VisualRelevanceProposal{TopicID(topic), UnitConfidence(confidence), reason, fx::provenance(ProvenanceSource::provider)};
}

// Rebuilds the candidate through its constructor with every other field passed on as it was.
inline VisualCandidate withProposals(const VisualCandidate& c, std::vector<VisualRelevanceProposal> proposals) {
    return VisualCandidate(c.schemaVersion(), c.id(), c.kind(), c.asset(), c.thumbnailAsset(), c.frameTimestamp(), c.clipRange(),
                           c.perceptualHash(), c.safety(), c.captureContext(), std::move(proposals), c.provenance());
}

}  // namespace zentavo::meeting::review_fixtures
