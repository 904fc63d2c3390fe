/*
 * Turns the raw bytes of a Responses answer into checked meeting records, in two steps.
 * decodeResponsesPayload unwraps the service's envelope, finds the output text and parses that
 * text as a second JSON document into a ProviderOutput. mapResponsesOutput then checks this
 * against the request that was sent, resolves cited segment ids to transcript segments and builds
 * topics, insights, action items and visual proposals. The reader structs give json::decode its
 * entry points, so the plain types in the header stay free of JSON code. Both steps are all or
 * nothing: the first problem throws and no partial result is returned.
 */
#include "ZentavoMeetingOpenAI/OpenAIResponsesMeetingAnalysisMapping.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "Foundation/Hashing/KeyedHash.h"
#include "Foundation/Json/Json.h"
#include "Foundation/Text/TextOperations.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeeting/Processing/MeetingProcessingFailure.h"

namespace zentavo::meeting::openai::detail {

namespace {

using MappingFailureCode = MeetingProcessingFailureCode;

// Text and refusal are optional because a part carries one or the other depending on its type. The
// type itself is required, so a part without one fails the decode of the whole envelope.
struct Content {
    std::string type;
    std::optional<std::string> text;
    std::optional<std::string> refusal;
    static Content decode(const json::Decoder& d) {
        return {d.decode<std::string>("type"), d.decodeIfPresent<std::string>("text"), d.decodeIfPresent<std::string>("refusal")};
    }
};

// An item without content is accepted here and passed over in firstPart, so output entries of
// other kinds don't break the decode.
struct OutputItem {
    std::optional<std::vector<Content>> content;
    static OutputItem decode(const json::Decoder& d) { return {d.decodeIfPresent<std::vector<Content>>("content")}; }
};

struct ResponsesEnvelope {
    std::optional<std::string> status;
    bool hasError = false;
    std::vector<OutputItem> output;

    static ResponsesEnvelope decode(const json::Decoder& d) {
        ResponsesEnvelope envelope;
        envelope.status = d.decodeIfPresent<std::string>("status");
        // Only the presence of an error counts, whatever its shape.
        envelope.hasError = d.contains("error") && !d.nested("error").isNull();
        // A missing output list becomes an empty one, so the caller reports it as missing output
        // and not as malformed data.
        envelope.output = d.decodeIfPresent<std::vector<OutputItem>>("output").value_or(std::vector<OutputItem>{});
        return envelope;
    }

    // Searches in output order and selects the field through a pointer to member. A part of the
    // right type whose field is absent is passed over and the search goes on. The returned pointer
    // refers to storage inside this envelope, so the envelope must outlive it.
    [[nodiscard]] const std::string* firstPart(std::string_view type, std::optional<std::string> Content::*field) const {
        for (const auto& item : output) {
            if (!item.content) continue;
            for (const auto& part : *item.content) {
                if (part.type == type && part.*field) return &*(part.*field);
            }
        }
        return nullptr;
    }
};

struct InsightReader {
    static ProviderOutput::Insight decode(const json::Decoder& d) {
        return {d.decode<std::string>("text"), d.decode<std::vector<std::string>>("evidence_segment_ids")};
    }
};
struct ActionReader {
    static ProviderOutput::Action decode(const json::Decoder& d) {
        return {d.decode<std::string>("text"), d.decodeIfPresent<std::string>("owner"), d.decodeIfPresent<std::string>("due_date_text"),
                d.decode<std::vector<std::string>>("evidence_segment_ids")};
    }
};

// Decodes an array through a Reader's static decode, because the ProviderOutput types have no
// decode of their own. The order of the JSON array is kept, which matters for topics: visual
// entries refer to them by position. One bad element throws and so rejects the whole list.
template <class Reader>
auto readList(const json::Decoder& d, std::string_view key) {
    std::vector<decltype(Reader::decode(d))> result;
    const json::Decoder list = d.nested(key);
    const std::size_t count = list.count();
    for (std::size_t i = 0; i < count; ++i) result.push_back(Reader::decode(list.element(i)));
    return result;
}

struct TopicReader {
    static ProviderOutput::Topic decode(const json::Decoder& d) {
        ProviderOutput::Topic topic;
        topic.title = d.decode<std::string>("title");
        topic.summary = d.decode<std::string>("summary");
        topic.evidenceSegmentIDs = d.decode<std::vector<std::string>>("evidence_segment_ids");
        topic.decisions = readList<InsightReader>(d, "decisions");
        topic.actionItems = readList<ActionReader>(d, "action_items");
        topic.openQuestions = readList<InsightReader>(d, "open_questions");
        return topic;
    }
};
// The index is read as a signed number, so a negative value reaches the range check in
// mapResponsesOutput as it was sent.
struct VisualReader {
    static ProviderOutput::VisualRelevance decode(const json::Decoder& d) {
        return {d.decode<std::string>("candidate_id"), d.decode<std::int64_t>("topic_index"), d.decode<double>("confidence"),
                d.decode<std::string>("reason")};
    }
};
// Wraps ProviderOutput so that json::decode has a type with a static decode to work on;
// decodeResponsesPayload takes the inner output straight out again.
struct OutputReader {
    ProviderOutput output;
    static OutputReader decode(const json::Decoder& d) {
        OutputReader reader;
        reader.output.executiveSummary = d.decode<std::string>("executive_summary");
        reader.output.topics = readList<TopicReader>(d, "topics");
        reader.output.visualRelevance = readList<VisualReader>(d, "visual_relevance");
        return reader;
    }
};

// Gives optional free text one form for "not stated": null, an empty string and a string that
// trims to nothing all end up absent. Other text is returned trimmed.
std::optional<std::string> nilIfBlank(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed = trimming(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace

// Repeats are kept here and dropped later by makeEvidence. A topic citing [s1] with one decision
// citing [s1, s3] yields [s1, s1, s3], which becomes two pieces of evidence.
std::vector<std::string> ProviderOutput::Topic::allSegmentIDs() const {
    std::vector<std::string> ids = evidenceSegmentIDs;
    for (const auto& decision : decisions) ids.insert(ids.end(), decision.evidenceSegmentIDs.begin(), decision.evidenceSegmentIDs.end());
    for (const auto& action : actionItems) ids.insert(ids.end(), action.evidenceSegmentIDs.begin(), action.evidenceSegmentIDs.end());
    for (const auto& question : openQuestions) ids.insert(ids.end(), question.evidenceSegmentIDs.begin(), question.evidenceSegmentIDs.end());
    return ids;
}

// The order of the checks decides which failure is reported: a service error comes first, then a
// refusal, then an unfinished status, and last the missing or oversized text.
ProviderOutput decodeResponsesPayload(std::span<const std::uint8_t> body, const ProviderDescriptor& descriptor) {
    // Builds the exception but does not throw it, so each call site keeps a visible throw. The
    // diagnostic is only the suffix: "schema" becomes "openai.response.schema".
    const auto fail = [&](MappingFailureCode code, RetryDisposition retry, std::string message, std::string diagnostic) {
        return MeetingProcessingFailure(code, std::move(message), retry, descriptor, "openai.response." + diagnostic);
    };
    const auto missingOutput = [&] {
        return fail(MappingFailureCode::corruptResponse, RetryDisposition::never(), "The meeting AI provider returned no completed structured output.",
                    "missing-output");
    };
    ResponsesEnvelope envelope;
    try {
        envelope = json::decode<ResponsesEnvelope>(body);
    } catch (...) {
        throw fail(MappingFailureCode::corruptResponse, RetryDisposition::never(), "The meeting AI provider returned malformed data.", "envelope");
    }
    // The one failure here marked for immediate retry. The others are marked never to be retried.
    if (envelope.hasError) {
        throw fail(MappingFailureCode::providerUnavailable, RetryDisposition::immediate(), "The meeting AI provider did not complete the request.", "error");
    }
    // Tested before the status, so a refusal in an unfinished response is still reported as a
    // refusal. An empty refusal string doesn't count and falls through to the checks below.
    if (const std::string* refusal = envelope.firstPart("refusal", &Content::refusal); refusal != nullptr && !refusal->empty()) {
        throw fail(MappingFailureCode::privacyRejected, RetryDisposition::never(), "The meeting AI provider declined this content.", "refusal");
    }
    // An absent status is accepted; only one that is present and differs, such as "incomplete", is
    // rejected.
    if (envelope.status && *envelope.status != "completed") throw missingOutput();
    const std::string* text = envelope.firstPart("output_text", &Content::text);
    // The size is checked before the text is parsed. Exactly 5,000,000 bytes still passes.
    if (text == nullptr || text->size() > 5'000'000) throw missingOutput();
    try {
        // The output text is itself a JSON document, hence the second decode. A missing key or a
        // wrong type anywhere in it ends as the "schema" failure.
        return json::decode<OutputReader>(std::string_view(*text)).output;
    } catch (...) {
        throw fail(MappingFailureCode::corruptResponse, RetryDisposition::never(), "The meeting AI structured output did not match its contract.", "schema");
    }
}

// Decoding has only proved types and presence, so this is where values are checked against the
// request. The request must be the one the answer belongs to, since segment ids, candidate ids,
// the topic limit and the recording's duration are all taken from it.
MeetingAnalysisResponse mapResponsesOutput(const ProviderOutput& output, const MeetingAnalysisRequest& request,
                                           const ProcessingOperationID& operationID, const ProviderDescriptor& descriptor, Date createdAt) {
    const auto corrupt = [&](std::string message, std::string diagnostic) {
        return MeetingProcessingFailure(MappingFailureCode::corruptResponse, std::move(message), RetryDisposition::never(), descriptor,
                                        "openai.response." + diagnostic);
    };
    const auto corruptMapping = [&](std::string reason) {
        return corrupt("The meeting AI response contained invalid evidence references.", std::move(reason));
    };

    const std::string summary = trimming(output.executiveSummary);
    if (summary.empty() || output.topics.empty()) throw corrupt("The meeting AI response omitted its summary or topics.", "empty-analysis");
    const auto& limit = request.configuration.maximumTopicCount;
    // No limit means no cap, and reaching the limit is allowed: with a limit of 3, three topics
    // pass and four throw.
    if (limit && *limit < static_cast<std::int64_t>(output.topics.size())) {
        throw corrupt("The meeting AI response exceeded the requested topic limit.", "topic-limit");
    }
    // Holds pointers into the request's transcript, which stay valid because the request outlives
    // this call and isn't changed.
    TextMap<const TranscriptSegment*> segments;
    for (const auto& segment : request.transcript.segments) segments.emplace(segment.id.rawValue(), &segment);

    const ArtifactProvenance provenance{ProvenanceSource::provider, descriptor, operationID, createdAt,
                                        {request.recording.id.rawValue()}, "openai-responses-meeting-analysis-v1"};
    // Goes into topic, insight and action ids so that results of different operations don't
    // collide, as in "openai-<op>-topic-2-action-1".
    const std::string op = operationID.rawValue();

    // Time range and text are copied from the transcript and not from the answer, so the model can
    // choose what to cite but can't alter the quote. Numbering counts the evidence kept, not the
    // list position: [s1, s1, s2] gives evidence-1 and evidence-2.
    const auto makeEvidence = [&](const std::vector<std::string>& ids, const std::string& prefix) {
        std::vector<TranscriptEvidence> evidence;
        TextSet taken;
        for (const std::string& id : ids) {
            if (!taken.insert(id).second) continue;
            const auto found = segments.find(id);
            if (found == segments.end()) throw corruptMapping("unknown-segment");
            const TranscriptSegment& segment = *found->second;
            evidence.push_back(TranscriptEvidence{EvidenceID("openai-" + prefix + "-evidence-" + std::to_string(evidence.size() + 1)),
                                                  segment.id, segment.timeRange, segment.text});
        }
        return evidence;
    };
    // The position within the topic becomes part of the id, starting at 1, and the same part
    // prefixes the ids of the insight's evidence.
    const auto makeInsights = [&](const std::vector<ProviderOutput::Insight>& insights, const std::string& topicPart, const char* kind) {
        std::vector<MeetingInsight> result;
        for (std::size_t k = 0; k < insights.size(); ++k) {
            const std::string text = trimming(insights[k].text);
            if (text.empty()) throw corruptMapping("empty-insight");
            const std::string part = topicPart + "-" + kind + "-" + std::to_string(k + 1);
            result.push_back(MeetingInsight{InsightID("openai-" + op + "-" + part), text, makeEvidence(insights[k].evidenceSegmentIDs, part),
                                            provenance});
        }
        return result;
    };

    std::vector<MeetingTopic> topics;
    for (std::size_t index = 0; index < output.topics.size(); ++index) {
        const ProviderOutput::Topic& topic = output.topics[index];
        const std::string topicPart = "topic-" + std::to_string(index + 1);
        const std::string title = trimming(topic.title);
        const std::string topicSummary = trimming(topic.summary);
        if (title.empty() || topicSummary.empty()) throw corruptMapping("empty-topic");
        // Uses the ids of the topic and of everything under it, so a topic counts as supported
        // when only one of its decisions cites a segment.
        std::vector<TranscriptEvidence> evidence = makeEvidence(topic.allSegmentIDs(), topicPart);
        if (evidence.empty()) throw corruptMapping("topic-without-evidence");
        // The topic's range is the smallest one covering all its evidence, whatever order the ids
        // came in. Segments at 4000-6000 ms and 1000-2000 ms give 1000-6000 ms, gap included.
        MediaTimestamp start = evidence.front().timeRange.start();
        MediaTimestamp end = evidence.front().timeRange.end();
        for (const auto& item : evidence) {
            start = std::min(start, item.timeRange.start());
            end = std::max(end, item.timeRange.end());
        }
        if (end > request.recording.duration) throw corruptMapping("topic-outside-recording");

        std::vector<MeetingInsight> decisions = makeInsights(topic.decisions, topicPart, "decision");
        std::vector<MeetingInsight> questions = makeInsights(topic.openQuestions, topicPart, "question");
        std::vector<MeetingActionItem> actions;
        // Separate from makeInsights because action items also carry an owner and a due date, both
        // of which may be absent.
        for (std::size_t k = 0; k < topic.actionItems.size(); ++k) {
            const auto& action = topic.actionItems[k];
            const std::string text = trimming(action.text);
            if (text.empty()) throw corruptMapping("empty-action");
            const std::string part = topicPart + "-action-" + std::to_string(k + 1);
            actions.push_back(MeetingActionItem{ActionItemID("openai-" + op + "-" + part), text, nilIfBlank(action.owner),
                                                nilIfBlank(action.dueDateText), makeEvidence(action.evidenceSegmentIDs, part), provenance});
        }
        topics.push_back(MeetingTopic{MeetingSchemaVersion::current(), TopicID("openai-" + op + "-" + topicPart), title, topicSummary,
                                      MediaTimeRange(start, end), std::move(evidence), std::move(decisions), std::move(actions),
                                      std::move(questions), provenance});
    }

    TextSet candidates;
    for (const auto& candidate : request.visualCandidates) candidates.insert(candidate.id().rawValue());
    std::vector<CandidateVisualRelevanceProposal> proposals;
    for (const auto& entry : output.visualRelevance) {
        // Must come before topics is indexed below. The index is zero-based, unlike the numbers in
        // the ids: with two topics, 0 and 1 pass and 2 is rejected.
        if (!candidates.contains(entry.candidateID) || entry.topicIndex < 0 ||
            entry.topicIndex >= static_cast<std::int64_t>(topics.size())) {
            throw corruptMapping("invalid-visual-reference");
        }
        const VisualCandidateID candidateID(entry.candidateID);
        // NaN compares false with both bounds, so the range test alone would let it through.
        if (!std::isfinite(entry.confidence) || entry.confidence < 0 || entry.confidence > 1) {
            throw MeetingContractError::invalidConfidence(entry.confidence);
        }
        proposals.push_back(CandidateVisualRelevanceProposal{
            candidateID,
            VisualRelevanceProposal{topics[static_cast<std::size_t>(entry.topicIndex)].id, UnitConfidence(entry.confidence), entry.reason,
                                    provenance}});
    }

    // The draft's three lists start empty and are filled below with every topic's entries, in
    // topic order.
    MeetingAnalysisDraft draft{MeetingSchemaVersion::current(), summary, {}, {}, {}, provenance};
    for (const auto& topic : topics) {
        // Copied, not moved, because the topics keep their own lists and are handed over whole in
        // the return below.
        draft.decisions.insert(draft.decisions.end(), topic.decisions.begin(), topic.decisions.end());
        draft.actionItems.insert(draft.actionItems.end(), topic.actionItems.begin(), topic.actionItems.end());
        draft.openQuestions.insert(draft.openQuestions.end(), topic.openQuestions.begin(), topic.openQuestions.end());
    }
    return MeetingAnalysisResponse{MeetingSchemaVersion::current(), std::move(draft), std::move(topics), std::move(proposals), descriptor};
}

}  // namespace zentavo::meeting::openai::detail
