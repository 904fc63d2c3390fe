/*
 * Follows a meeting analysis from input checks through request building, credentials, transport
 * and decoding to the mapped topics. Helpers build a valid request and a valid reply, and the
 * failure tests change such inputs to reach a given diagnostic code. Fixture joins the provider to
 * a scripted transport, counted credentials, recorded waits and a fixed clock, while one test
 * sends its request through a local server instead. The response tests skip the provider and call
 * decodeResponsesPayload, then mapResponsesOutput, because the mapping works on the decoded value.
 */
#include <gtest/gtest.h>

#include "Foundation/Json/JsonValue.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeetingOpenAI/CurlOpenAIMeetingHTTPTransport.h"
#include "Support/LoopbackHttpServer.h"
#include "ZentavoMeetingOpenAI/OpenAIResponsesMeetingAnalysisMapping.h"
#include "ZentavoMeetingOpenAI/OpenAIResponsesMeetingAnalysisProvider.h"
#include "ZentavoMeetingOpenAI/OpenAITestSupport.h"

namespace analysis_provider_tests {

using namespace zentavo;
using namespace zentavo::testing;

namespace {

// The model is written without the spaces that configuration() puts around it, so comparing a
// response with this descriptor also checks that the model name was trimmed.
const ProviderDescriptor analysisDescriptor{"openai-responses", "gpt-test", std::nullopt};

MeetingAssetReference asset(const std::string& path) {
    // A SHA-256 digest has 64 hex digits. The digest is the same for every path, so assets made
    // here differ by path alone.
    return MeetingAssetReference(path, ContentDigest(ContentDigestAlgorithm::sha256, std::string(64, 'b')), 10, "image/png");
}

TranscriptSegment segment(const std::string& id, std::int64_t start, std::int64_t end, const std::string& text) {
    return TranscriptSegment{TranscriptSegmentID(id), SpeakerID("spk-1"), MediaTimeRange(MediaTimestamp(start), MediaTimestamp(end)),
                             text, {}, std::nullopt, ArtifactProvenance{}};
}

// A screenshot has a point in time and no range. The slash in the window title is there on
// purpose, since the request test expects it to be escaped as \/ in the JSON.
VisualCandidate screenshot(const std::string& id, std::int64_t at) {
    VisualCaptureContext capture;
    capture.applicationName = "Editor";
    capture.windowTitle = "notes/plan.txt";
    return VisualCandidate(MeetingSchemaVersion::current(), VisualCandidateID(id), VisualCandidateKind::screenshot, asset("v/" + id + ".png"),
                           std::nullopt, MediaTimestamp(at), std::nullopt, "0123456789abcdef", VisualSafetyClassification::safeForReview,
                           capture, {}, ArtifactProvenance{});
}

// A clip has a range of 500 ms and no single timestamp, plus a second image asset. Its capture
// context is empty, so the request is expected to leave out the application and window keys.
VisualCandidate clip(const std::string& id, std::int64_t start) {
    return VisualCandidate(MeetingSchemaVersion::current(), VisualCandidateID(id), VisualCandidateKind::clip, asset("v/" + id + ".mp4"),
                           asset("v/" + id + ".png"), std::nullopt, MediaTimeRange(MediaTimestamp(start), MediaTimestamp(start + 500)),
                           "0123456789abcdef", VisualSafetyClassification::safeForReview, VisualCaptureContext{}, {}, ArtifactProvenance{});
}

// The three segments fill the 10,000 ms recording without gaps: 0 to 2000, 2000 to 5000 and 5000
// to 10,000. Tests that move a segment or shorten the recording depend on these bounds. The spaces
// around "Hello" show where text is passed on untrimmed. The last two flags ask for action items
// but not for open questions.
MeetingAnalysisRequest makeRequest() {
    ImmutableRecordingReference recording{MeetingSchemaVersion::current(), RecordingID("rec-1"), asset("recording.mp4"), MediaTimestamp(10'000),
                                          MediaDimensions(1920, 1080), 30.0, {}, Date{0}, RecordingImmutabilityPolicy::verifyDigestAndReadOnly};
    MeetingTranscript transcript{MeetingSchemaVersion::current(), {"en"}, {}, {segment("s1", 0, 2000, " Hello "), segment("s2", 2000, 5000, "Plan"),
                                                                         segment("s3", 5000, 10'000, "Close")},
                                 ArtifactProvenance{}};
    return MeetingAnalysisRequest{MeetingSchemaVersion::current(), recording, transcript, {screenshot("v1", 1500), clip("v2", 3000)}, {},
                                  MeetingAnalysisConfiguration{std::nullopt, std::nullopt, true, false}};
}

OpenAIResponsesMeetingConfiguration configuration() {
    return OpenAIResponsesMeetingConfiguration("https://api.example.test/v1/responses", " gpt-test ", std::nullopt, 4000, 60);
}

// The token is a function so that a test can return a blank value or throw in its place. The
// counter shows whether the provider asked for a credential at all.
class StaticCredentials final : public OpenAIMeetingCredentialProviding {
public:
    std::function<std::string()> token = [] { return std::string("sk-analysis"); };
    int calls = 0;
    OpenAIMeetingCredentialSource source() const override { return OpenAIMeetingCredentialSource::serverIssuedAccessToken; }
    OpenAIMeetingBearerCredential credential(std::stop_token) override {
        ++calls;
        return OpenAIMeetingBearerCredential(token(), source());
    }
};

// The model's JSON travels as a string inside the reply's JSON, so dump() has to quote and escape
// it. The first output item has no content, which makes each use of this helper also check that
// such items are passed over.
std::string envelope(const std::string& outputText) {
    json::Value text = outputText;
    return R"({"status":"completed","output":[{"type":"reasoning"},{"content":[{"type":"output_text","text":)" + text.dump() + "}]}]}";
}

// Topic 1 cites s2 itself, while its items add s1 and s3 and repeat s2. Topic 2 cites nothing
// itself and gets its evidence from its decision on s3. The padded strings, the blank owner and
// the decision without evidence each have a matching check in the mapping test.
const std::string goodOutput = R"({"executive_summary":" Summary ","topics":[)"
                               R"({"title":"Plan","summary":"We planned","evidence_segment_ids":["s2"],)"
                               R"("decisions":[{"text":"Ship","evidence_segment_ids":["s2","s1"]},{"text":"Wait","evidence_segment_ids":[]}],)"
                               R"("action_items":[{"text":"Write","owner":"  ","due_date_text":" next week ","evidence_segment_ids":["s3"]}],)"
                               R"("open_questions":[{"text":"Who?","evidence_segment_ids":["s2"]}]},)"
                               R"({"title":"End","summary":"Closing","evidence_segment_ids":[],"decisions":[{"text":"Done","evidence_segment_ids":["s3"]}],)"
                               R"("action_items":[],"open_questions":[]}],)"
                               R"("visual_relevance":[{"candidate_id":"v2","topic_index":0,"confidence":0.5,"reason":" shows plan"},)"
                               R"({"candidate_id":"v2","topic_index":1,"confidence":1,"reason":""}]})";

struct Fixture {
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<StaticCredentials> credentials = std::make_shared<StaticCredentials>();
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    // The operation and job ids hold a space and a slash so that the request test can see how they
    // are made fit for a header, and the attempt is 3 so that it stands out from the default of 1.
    RecordingContext recording{makeJob(MeetingProcessingKind::meetingAnalysis, "op 1", "job/2", 3)};

    // Without a transport argument the provider gets the scripted one. The clock always returns
    // Date{7}, which the provenance check relies on, and the recording sleeper keeps retries from
    // costing real time.
    OpenAIResponsesMeetingAnalysisProvider provider(std::shared_ptr<OpenAIMeetingHTTPTransport> via = nullptr) {
        return OpenAIResponsesMeetingAnalysisProvider(configuration(), credentials, via ? via : transport, [] { return Date{7}; },
                                                      OpenAIMeetingRetryPolicy::standard(), sleeper);
    }
    // Returns the failure so that callers can compare its parts. An exception of another type is
    // not caught here and fails the test by itself. The cancelled value at the end merely
    // satisfies the return type after the missing failure has been reported.
    MeetingProcessingFailure failureOf(const MeetingAnalysisRequest& request = makeRequest()) {
        try {
            static_cast<void>(provider().analyze(request, recording.context));
        } catch (const MeetingProcessingFailure& failure) {
            return failure;
        }
        ADD_FAILURE() << "no failure";
        return MeetingProcessingFailure::cancelled();
    }
};

// Spells out the expected schema by hand, independent of the code that produces it. It is compared
// byte for byte, so object keys must stay in alphabetical order and no space may be added, while
// the required lists keep their own order. A new field therefore needs an entry in both places,
// the property at its sorted position. The evidence lists ask the model for at least one id, yet
// the mapping tests accept some empty ones.
std::string schemaText() {
    const std::string E = R"({"items":{"type":"string"},"minItems":1,"type":"array"})";
    const std::string S = R"({"type":"string"})";
    const std::string N = R"({"type":["string","null"]})";
    const std::string insight = R"({"additionalProperties":false,"properties":{"evidence_segment_ids":)" + E + R"(,"text":)" + S +
                                R"(},"required":["text","evidence_segment_ids"],"type":"object"})";
    const std::string action = R"({"additionalProperties":false,"properties":{"due_date_text":)" + N + R"(,"evidence_segment_ids":)" + E +
                               R"(,"owner":)" + N + R"(,"text":)" + S +
                               R"(},"required":["text","owner","due_date_text","evidence_segment_ids"],"type":"object"})";
    const std::string topic = R"({"additionalProperties":false,"properties":{"action_items":{"items":)" + action +
                              R"(,"type":"array"},"decisions":{"items":)" + insight + R"(,"type":"array"},"evidence_segment_ids":)" + E +
                              R"(,"open_questions":{"items":)" + insight + R"(,"type":"array"},"summary":)" + S + R"(,"title":)" + S +
                              R"(},"required":["title","summary","evidence_segment_ids","decisions","action_items","open_questions"],"type":"object"})";
    const std::string visual = R"({"additionalProperties":false,"properties":{"candidate_id":)" + S +
                               R"(,"confidence":{"maximum":1,"minimum":0,"type":"number"},"reason":)" + S +
                               R"(,"topic_index":{"minimum":0,"type":"integer"}},"required":["candidate_id","topic_index","confidence","reason"],"type":"object"})";
    return R"({"additionalProperties":false,"properties":{"executive_summary":)" + S + R"(,"topics":{"items":)" + topic +
           R"(,"minItems":1,"type":"array"},"visual_relevance":{"items":)" + visual +
           R"(,"type":"array"}},"required":["executive_summary","topics","visual_relevance"],"type":"object"})";
}

}  // namespace

TEST(AnalysisConfiguration, Rules) {
    using K = OpenAIResponsesMeetingConfigurationError::Kind;
    const auto kindOf = [](std::string endpoint, std::string model, std::int64_t tokens) -> std::optional<K> {
        try {
            static_cast<void>(OpenAIResponsesMeetingConfiguration(std::move(endpoint), model, std::nullopt, tokens, 1));
        } catch (const OpenAIResponsesMeetingConfigurationError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    // The scheme is matched without regard to case. The next three calls show that plain http,
    // user data before the host and a URL without scheme and host are each refused.
    EXPECT_EQ(kindOf("HTTPS://h/v1/responses", "m", 1), std::nullopt);
    EXPECT_EQ(kindOf("http://h/v1/responses", "m", 1), K::invalidEndpoint);
    EXPECT_EQ(kindOf("https://u:p@h/v1/responses", "m", 1), K::invalidEndpoint);
    EXPECT_EQ(kindOf("/v1/responses", "m", 1), K::invalidEndpoint);
    // A model name of spaces counts as empty. A limit of 1 output token passed above, so 0 is the
    // first value to be refused.
    EXPECT_EQ(kindOf("https://h/", "   ", 1), K::emptyModelID);
    EXPECT_EQ(kindOf("https://h/", "m", 0), K::invalidMaximumOutputTokens);
    // A timeout below one second is raised to 1.0 rather than refused.
    EXPECT_EQ(OpenAIResponsesMeetingConfiguration("https://h/", "m", std::nullopt, 1, 0.2).timeout(), 1.0);
}

TEST(AnalysisProvider, SendsSortedPrivacyScopedRequest) {
    Fixture fixture;
    auto request = makeRequest();
    // Building the request needs no credential, so the exact header list below has no
    // Authorization field. That one shows up in the test that goes through the server.
    const OpenAIHTTPRequest sent = fixture.provider().makeURLRequest(request, fixture.recording.context.job());
    EXPECT_EQ(sent.url, "https://api.example.test/v1/responses");
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.timeoutSeconds, 60);
    // The client request id joins operation, job and attempt. "op 1" becomes op-1 and "job/2"
    // becomes job-2, each unfit character turning into a hyphen, and the attempt 3 comes last. The
    // whole vector is compared, so the order of the fields matters too.
    EXPECT_EQ(sent.headerFields, (std::vector<OpenAIHTTPHeaderField>{{"Content-Type", "application/json"},
                                                                     {"Accept", "application/json"},
                                                                     {"User-Agent", "Zentavo-Meeting/1"},
                                                                     {"X-Client-Request-Id", "zentavo-op-1-job-2-3"}}));
    const std::string body(sent.body.begin(), sent.body.end());
    // Holds the complete user message, so an additional field sent to the model would break the
    // test. Segment text keeps its spaces. Asset paths, digests and the recording id are absent.
    // The clip reports the start of its range, 3000, as its timestamp.
    const std::string userInput =
        R"({"include_action_items":true,"include_open_questions":false,"recording_duration_ms":10000,"transcript_segments":[)"
        R"({"end_ms":2000,"id":"s1","speaker_id":"spk-1","start_ms":0,"text":" Hello "},)"
        R"({"end_ms":5000,"id":"s2","speaker_id":"spk-1","start_ms":2000,"text":"Plan"},)"
        R"({"end_ms":10000,"id":"s3","speaker_id":"spk-1","start_ms":5000,"text":"Close"}],"visual_candidates":[)"
        R"({"application_name":"Editor","id":"v1","kind":"screenshot","timestamp_ms":1500,"window_title":"notes\/plan.txt"},)"
        R"({"id":"v2","kind":"clip","timestamp_ms":3000}]})";
    const json::Value parsed = json::parse(body);
    // Parsing the body removes one level of escaping, and the text that is left is itself JSON,
    // still with its own \/ in it. Input 0 is the developer message and input 1 the user message.
    EXPECT_EQ(parsed["input"][1]["content"][0]["text"].get<std::string>(), userInput);
    // These checks look at the raw bytes because a parsed value would not show the key order.
    // Sorted keys put input first and text last, so the start and the end of the body can be
    // pinned down without repeating the whole prompt.
    EXPECT_TRUE(body.starts_with(R"({"input":[{"content":[{"text":"Analyze only the supplied Zentavo meeting transcript)"));
    EXPECT_NE(body.find(R"(,"type":"input_text"}],"role":"developer"},{"content":[{"text":)"), std::string::npos);
    EXPECT_TRUE(body.ends_with(R"(],"max_output_tokens":4000,"model":"gpt-test","store":false,"text":{"format":{"name":"zentavo_meeting_analysis","schema":)" +
                               schemaText() + R"(,"strict":true,"type":"json_schema"}}})"));
    EXPECT_EQ(openAIMeetingAnalysisOutputSchemaJson(), schemaText());
    // Equal requests give byte-identical bodies.
    EXPECT_EQ(fixture.provider().makeURLRequest(request, fixture.recording.context.job()).body, sent.body);
}

TEST(AnalysisProvider, AnalyzesOverHttpAndMapsEvidence) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::jsonResponse(200, envelope(goodOutput)); });
    // The configuration accepts just https endpoints, so the request is built for the https host
    // and redirected here, at the last step before curl. Only the origin is replaced:
    // "/v1/responses" and the rest of the request stay as the provider made them.
    class Rewriting final : public OpenAIMeetingHTTPTransport {
    public:
        explicit Rewriting(std::string origin) : origin_(std::move(origin)) {}
        OpenAIHTTPResponse data(const OpenAIHTTPRequest& request, std::stop_token stop) override {
            OpenAIHTTPRequest local = request;
            local.url.replace(0, std::string("https://api.example.test").size(), origin_);
            return curl_.data(local, stop);
        }

    private:
        std::string origin_;
        CurlOpenAIMeetingHTTPTransport curl_{{.allowLoopbackHttp = true}};
    };
    Fixture fixture;
    const MeetingAnalysisResponse response =
        fixture.provider(std::make_shared<Rewriting>(server.origin())).analyze(makeRequest(), fixture.recording.context);
    // One request means that the good answer was accepted without a retry.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].head.find("\r\nAuthorization: Bearer sk-analysis"), std::string::npos);

    ASSERT_EQ(response.proposedTopics.size(), 2u);
    const MeetingTopic& plan = response.proposedTopics[0];
    // Ids in the result keep the operation id as it is, with its space, unlike the request header.
    // Their numbers count from 1.
    EXPECT_EQ(plan.id.rawValue(), "openai-op 1-topic-1");
    EXPECT_EQ(plan.title, "Plan");
    // The topic's evidence: its own ids, then its items', each segment once, numbered in citation order.
    std::vector<std::string> cited;
    for (const auto& e : plan.evidence) cited.push_back(e.id.rawValue() + "=" + e.segmentID.rawValue());
    // Traced through the reply, the citations are s2 from the topic, s2 and s1 from its decisions,
    // s3 from the action and s2 from the question. Dropping repeats leaves s2, s1, s3.
    EXPECT_EQ(cited, (std::vector<std::string>{"openai-topic-1-evidence-1=s2", "openai-topic-1-evidence-2=s1", "openai-topic-1-evidence-3=s3"}));
    EXPECT_EQ(plan.evidence[1].excerpt, " Hello ");
    // The range spans the cited segments from the earliest start to the latest end: s1 starts at 0
    // and s3 ends at 10,000. The second topic cites s3 alone and so gets 5000 to 10,000.
    EXPECT_EQ(plan.timeRange, MediaTimeRange(MediaTimestamp(0), MediaTimestamp(10'000)));
    EXPECT_EQ(plan.decisions[0].id.rawValue(), "openai-op 1-topic-1-decision-1");
    // Each item numbers its own evidence from 1, apart from the topic's list. The first decision
    // cites s2 and then s1, so s1 is number 2 here.
    EXPECT_EQ(plan.decisions[0].evidence[1].id.rawValue(), "openai-topic-1-decision-1-evidence-2");
    EXPECT_TRUE(plan.decisions[1].evidence.empty());
    EXPECT_EQ(plan.openQuestions[0].id.rawValue(), "openai-op 1-topic-1-question-1");
    EXPECT_EQ(plan.actionItems[0].id.rawValue(), "openai-op 1-topic-1-action-1");
    // The blank owner turns into no owner, and the due date loses its outer spaces.
    EXPECT_EQ(plan.actionItems[0].owner, std::nullopt);
    EXPECT_EQ(plan.actionItems[0].dueDateText, "next week");
    EXPECT_EQ(response.proposedTopics[1].timeRange, MediaTimeRange(MediaTimestamp(5000), MediaTimestamp(10'000)));

    EXPECT_EQ(response.analysisDraft.executiveSummary, "Summary");
    // The draft gathers the items of all topics, two decisions from the first and one from the
    // second. The open question is kept although the request's flag for open questions is false,
    // so that flag does not filter the reply.
    EXPECT_EQ(response.analysisDraft.decisions.size(), 3u);
    EXPECT_EQ(response.analysisDraft.actionItems.size(), 1u);
    EXPECT_EQ(response.analysisDraft.openQuestions.size(), 1u);
    EXPECT_EQ(response.analysisDraft.provenance.inputArtifactIDs, std::vector<std::string>{"rec-1"});
    EXPECT_EQ(response.analysisDraft.provenance.recipeVersion, "openai-responses-meeting-analysis-v1");
    EXPECT_EQ(response.analysisDraft.provenance.createdAt, Date{7});
    ASSERT_EQ(response.visualRelevance.size(), 2u);
    // The reply names topics by an index from 0, and the mapping turns it into the topic's id. The
    // same clip may belong to two topics. The reason keeps its leading space, while the summary
    // was trimmed.
    EXPECT_EQ(response.visualRelevance[0].topicID(), plan.id);
    EXPECT_EQ(response.visualRelevance[0].reason(), " shows plan");
    EXPECT_EQ(response.visualRelevance[1].topicID(), response.proposedTopics[1].id);
    EXPECT_EQ(response.provider, analysisDescriptor);
    EXPECT_EQ(fixture.recording.events->back().message, "Meeting analysis is ready for user review.");
}

TEST(AnalysisProvider, InputChecksComeBeforeCredentialsAndProgress) {
    struct Case {
        std::function<void(MeetingAnalysisRequest&)> change;
        std::string code;
    };
    // Each change breaks one rule in an otherwise valid request. In order they are no segments, a
    // repeated segment id, blank text, a range of zero length, an end at 10,001 in a recording of
    // 10,000, a repeated visual id and a topic limit of 0.
    const std::vector<Case> cases = {
        {[](auto& r) { r.transcript.segments.clear(); }, "openai.input.empty-transcript"},
        {[](auto& r) { r.transcript.segments[1] = segment("s1", 3000, 4000, "dup"); }, "openai.input.invalid-transcript"},
        {[](auto& r) { r.transcript.segments[1].text = "  "; }, "openai.input.invalid-transcript"},
        {[](auto& r) { r.transcript.segments[1] = segment("s2", 3000, 3000, "x"); }, "openai.input.invalid-transcript"},
        {[](auto& r) { r.transcript.segments[2] = segment("s3", 5000, 10'001, "x"); }, "openai.input.invalid-transcript"},
        {[](auto& r) { r.visualCandidates.push_back(screenshot("v1", 10)); }, "openai.input.duplicate-visual"},
        {[](auto& r) { r.configuration.maximumTopicCount = 0; }, "openai.input.topic-limit"},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        auto request = makeRequest();
        c.change(request);
        // No step is scripted for the transport, so these cases depend on the provider stopping
        // before it sends anything.
        const auto failure = fixture.failureOf(request);
        EXPECT_EQ(failure.diagnosticCode(), c.code);
        EXPECT_EQ(failure.code(), MeetingProcessingFailureCode::invalidInput);
        EXPECT_EQ(fixture.credentials->calls, 0);
        EXPECT_TRUE(fixture.recording.events->empty());
    }
    Fixture notUtf8;
    auto request = makeRequest();
    // The byte 0xFF cannot occur in UTF-8, so this text cannot be put into JSON. The failure is
    // found on this side and names no provider.
    request.transcript.segments[0].text = "bad \xFF";
    const auto failure = notUtf8.failureOf(request);
    EXPECT_EQ(failure.diagnosticCode(), "openai.input.encoding");
    EXPECT_EQ(failure.provider(), std::nullopt);
}

TEST(AnalysisProvider, CredentialTransportAndSizeFailures) {
    struct Case {
        std::function<void(Fixture&)> arrange;
        std::string code;
        RetryDisposition retry;
    };
    // A missing or blank credential will not improve by trying again, so both are final, while an
    // unexpected exception from the credential source may be retried at once. The two oversized
    // bodies differ by status: with 200 the size is the failure, with 429 the status wins and the
    // failure stays retryable. The request id "r/1" loses its slash and is appended to the code as
    // r1.
    const std::vector<Case> cases = {
        {[](Fixture& f) { f.credentials->token = []() -> std::string { throw OpenAIMeetingCredentialError::credentialUnavailable(); }; },
         "openai.credential.missing", RetryDisposition::never()},
        {[](Fixture& f) { f.credentials->token = [] { return std::string(" "); }; }, "openai.credential.empty", RetryDisposition::never()},
        {[](Fixture& f) { f.credentials->token = []() -> std::string { throw std::runtime_error("x"); }; }, "openai.credential.unavailable",
         RetryDisposition::immediate()},
        {[](Fixture& f) { f.transport->add([]() -> OpenAIHTTPResponse { throw std::runtime_error("socket"); }); }, "openai.network",
         RetryDisposition::immediate()},
        {[](Fixture& f) { f.transport->add([] { return OpenAIHTTPResponse{200, {}, std::vector<std::uint8_t>(10'000'001, ' ')}; }); },
         "openai.response.too-large", RetryDisposition::never()},
        {[](Fixture& f) { f.transport->add([] { return OpenAIHTTPResponse{429, {{"x-request-id", "r/1"}}, std::vector<std::uint8_t>(10'000'001, ' ')}; }); },
         "openai.http.429.r1", RetryDisposition::immediate()},
        {[](Fixture& f) {
             // The reply is well-formed and decodes, but a confidence of 1.5 lies above 1. The
             // mapping raises a contract error for it, as the last check of MappingFailures shows,
             // and the provider reports that as an invalid response.
             f.transport->addStatus(200, {}, envelope(R"({"executive_summary":"S","topics":[{"title":"T","summary":"S","evidence_segment_ids":["s1"],)"
                                                       R"("decisions":[],"action_items":[],"open_questions":[]}],)"
                                                       R"("visual_relevance":[{"candidate_id":"v1","topic_index":0,"confidence":1.5,"reason":""}]})"));
         },
         "openai.response.invalid", RetryDisposition::never()},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        c.arrange(fixture);
        const auto failure = fixture.failureOf();
        EXPECT_EQ(failure.diagnosticCode(), c.code);
        EXPECT_EQ(failure.retryDisposition(), c.retry) << c.code;
    }
}

TEST(AnalysisResponse, EnvelopeAndSchemaFailures) {
    // Adds "/immediate" to the code when the failure may be retried at once, so that one string
    // checks both the code and the retry rule.
    const auto codeOf = [](const std::string& body) -> std::string {
        try {
            const std::vector<std::uint8_t> bytes(body.begin(), body.end());
            static_cast<void>(openai::detail::decodeResponsesPayload(bytes, analysisDescriptor));
        } catch (const MeetingProcessingFailure& failure) {
            return failure.diagnosticCode().value_or("") + (failure.retryDisposition() == RetryDisposition::immediate() ? "/immediate" : "");
        }
        return "ok";
    };
    // An empty topic list passes the decoder. The mapping is what refuses it, as the
    // empty-analysis check in the next test shows.
    const std::string valid = R"({"executive_summary":"S","topics":[],"visual_relevance":[]})";
    json::Value validText = valid;
    // The cases fix which finding wins. An error object or string comes before a refusal, and a
    // refusal before an incomplete status. A null error and an empty refusal count as absent, and
    // a null content is skipped. The status may be missing, but if present it must be exactly
    // "completed", so "Completed" fails. A content entry without a type breaks the envelope. An
    // output text of 5,000,001 spaces is treated as missing output, not as bad JSON. A topic index
    // must be a whole number.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "openai.response.envelope"},
        {R"({"output":[{"content":[{"text":"x"}]}]})", "openai.response.envelope"},
        {R"({"status":"completed"})", "openai.response.missing-output"},
        {R"({"error":{},"output":[{"content":[{"type":"refusal","refusal":"no"}]}]})", "openai.response.error/immediate"},
        {R"({"error":"x"})", "openai.response.error/immediate"},
        {R"({"error":null,"status":"incomplete","output":[{"content":[{"type":"refusal","refusal":"no"}]}]})", "openai.response.refusal"},
        {R"({"output":[{"content":[{"type":"refusal","refusal":""},{"type":"output_text","text":)" + validText.dump() + "}]}]}", "ok"},
        {R"({"status":"Completed","output":[{"content":[{"type":"output_text","text":)" + validText.dump() + "}]}]}",
         "openai.response.missing-output"},
        {R"({"status":"in_progress","output":[]})", "openai.response.missing-output"},
        {R"({"output":[{"content":null},{"content":[{"type":"output_text","text":)" + validText.dump() + "}]}]}", "ok"},
        {envelope(std::string(5'000'001, ' ')), "openai.response.missing-output"},
        {envelope(R"({"executive_summary":"S","topics":[]})"), "openai.response.schema"},
        {envelope(R"({"executive_summary":"S","topics":[],"visual_relevance":[{"candidate_id":"v","topic_index":1.5,"confidence":1,"reason":""}]})"),
         "openai.response.schema"},
    };
    // One of the bodies is over five million bytes long, so the message shows just its beginning.
    for (const auto& [body, code] : cases) EXPECT_EQ(codeOf(body), code) << body.substr(0, 200);
}

TEST(AnalysisResponse, MappingFailures) {
    // The title is placed between quotes, while the other arguments are inserted as raw JSON
    // arrays. This is how callers can pass ids and items that break a rule.
    const auto topic = [](std::string title, std::string ids, std::string decisions = "[]", std::string actions = "[]") {
        return R"({"title":")" + title + R"(","summary":"S","evidence_segment_ids":)" + ids + R"(,"decisions":)" + decisions +
               R"(,"action_items":)" + actions + R"(,"open_questions":[]})";
    };
    const auto output = [](std::string topics, std::string visual = "[]", std::string summary = "Sum") {
        return R"({"executive_summary":")" + summary + R"(","topics":[)" + topics + R"(],"visual_relevance":)" + visual + "}";
    };
    // Decodes first and then maps, with the topic limit and the recording length open to change.
    // Calling the mapping directly leaves out the provider's input checks, which is what allows a
    // recording shorter than its transcript. A contract error gets its own result, apart from the
    // failures that carry a code.
    const auto codeOf = [](const std::string& text, std::optional<std::int64_t> limit = std::nullopt,
                           std::int64_t durationMs = 10'000) -> std::string {
        auto request = makeRequest();
        request.configuration.maximumTopicCount = limit;
        request.recording.duration = MediaTimestamp(durationMs);
        try {
            const std::string body = envelope(text);
            const std::vector<std::uint8_t> bytes(body.begin(), body.end());
            const auto parsed = openai::detail::decodeResponsesPayload(bytes, analysisDescriptor);
            static_cast<void>(openai::detail::mapResponsesOutput(parsed, request, ProcessingOperationID("op"), analysisDescriptor, Date{1}));
        } catch (const MeetingProcessingFailure& failure) {
            return failure.diagnosticCode().value_or("");
        } catch (const MeetingContractError&) {
            return "contract";
        }
        return "ok";
    };
    const std::string t1 = topic("A", R"(["s1"])");
    EXPECT_EQ(codeOf(output(t1, "[]", "  ")), "openai.response.empty-analysis");
    EXPECT_EQ(codeOf(output("")), "openai.response.empty-analysis");
    // Three topics exceed a limit of 2 and the reply is refused, not cut down. Without a limit the
    // same three pass.
    EXPECT_EQ(codeOf(output(t1 + "," + t1 + "," + t1), 2), "openai.response.topic-limit");
    EXPECT_EQ(codeOf(output(t1 + "," + t1 + "," + t1)), "ok");
    EXPECT_EQ(codeOf(output(topic(" ", R"(["s1"])"))), "openai.response.empty-topic");
    // Ids are compared exactly, so the trailing space makes "s1 " an unknown segment.
    EXPECT_EQ(codeOf(output(topic("A", R"(["s1 "])"))), "openai.response.unknown-segment");
    EXPECT_EQ(codeOf(output(topic("A", "[]"))), "openai.response.topic-without-evidence");
    // s3 ends at 10,000, one millisecond after the shortened recording of 9999.
    EXPECT_EQ(codeOf(output(topic("A", R"(["s3"])")), std::nullopt, 9999), "openai.response.topic-outside-recording");
    // A topic may leave its own list empty as long as one of its items cites a segment. Two checks
    // above, neither did, and the topic was refused.
    EXPECT_EQ(codeOf(output(topic("A", "[]", R"([{"text":"d","evidence_segment_ids":["s3"]}])"))), "ok");
    EXPECT_EQ(codeOf(output(topic("A", R"(["s1"])", R"([{"text":" ","evidence_segment_ids":[]}])"))), "openai.response.empty-insight");
    EXPECT_EQ(codeOf(output(topic("A", R"(["s1"])", "[]", R"([{"text":"","evidence_segment_ids":[]}])"))), "openai.response.empty-action");
    // With a single topic the one valid index is 0, so both 1 here and -1 below are refused, as is
    // a candidate id that the request did not contain.
    EXPECT_EQ(codeOf(output(t1, R"([{"candidate_id":"v1","topic_index":1,"confidence":1,"reason":""}])")), "openai.response.invalid-visual-reference");
    EXPECT_EQ(codeOf(output(t1, R"([{"candidate_id":"v9","topic_index":0,"confidence":1,"reason":""}])")), "openai.response.invalid-visual-reference");
    EXPECT_EQ(codeOf(output(t1, R"([{"candidate_id":"v1","topic_index":-1,"confidence":1,"reason":""}])")), "openai.response.invalid-visual-reference");
    EXPECT_EQ(codeOf(output(t1, R"([{"candidate_id":"v1","topic_index":0,"confidence":1.5,"reason":""}])")), "contract");
}

}  // namespace analysis_provider_tests
