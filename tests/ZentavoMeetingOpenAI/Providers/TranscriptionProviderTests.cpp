/*
 * Exercises the diarized transcription provider from its configuration checks to the finished
 * transcript. The provider tests build a Fixture, swap the behaviour of its fake resolver,
 * credentials, transport or boundary, then call transcribe or failureOf and compare the result,
 * the requests sent and the recorded progress. One test sends the upload over real HTTP to a
 * loopback server, so the bytes on the wire are checked as well. The normalization tests skip the
 * provider and feed JSON text straight to the decode and map functions. A test must arrange its
 * fakes before the call, because the provider reads them while it runs.
 */
#include <gtest/gtest.h>

#include "Foundation/Concurrency/Cancellation.h"
#include "ZentavoMeetingOpenAI/CurlOpenAIMeetingHTTPTransport.h"
#include "Support/LoopbackHttpServer.h"
#include "ZentavoMeetingOpenAI/OpenAIDiarizedTranscriptionProvider.h"
#include "ZentavoMeetingOpenAI/OpenAIDiarizedTranscriptionResponse.h"
#include "ZentavoMeetingOpenAI/OpenAITestSupport.h"

namespace transcription_provider_tests {

using namespace zentavo;
using namespace zentavo::testing;
using Issue = OpenAIDiarizedTranscriptionResponseIssue;
using R = Issue::Reason;
using F = Issue::SegmentField;

namespace {

// A well-formed 64-digit value that is not computed from audioText. It serves as an identity that
// reappears in the provenance, so the tests that check content rely on the byte count, not on a
// matching hash.
const std::string digest(64, 'a');
const std::string audioText = "RIFF-fake-audio-bytes";

// The declared byte count is taken from audioText (21 bytes), which is what BytesResolver returns
// by default, so an unmodified request passes the size comparison. Changing one without the other
// makes the provider fail with the byte-count-mismatch code. Diarization is requested, and the two
// trailing lists stay empty because the provider refuses requests that fill them.
TranscriptionRequest makeRequest(std::string path = "media/audio.M4A", std::vector<std::string> languages = {},
                                 std::int64_t durationMs = 10'000) {
    return TranscriptionRequest{MeetingSchemaVersion::current(), RecordingID("rec-1"),
                                MeetingAssetReference(std::move(path), ContentDigest(ContentDigestAlgorithm::sha256, digest),
                                                      static_cast<std::int64_t>(audioText.size()), "audio/mp4"),
                                MediaTimestamp(durationMs), TranscriptionConfiguration{std::move(languages), true, {}, {}}};
}

// Returns whatever the test put in answer and ignores the asset, the limit and the stop token.
// Size and cancellation handling seen in these tests is therefore the provider's own work.
class BytesResolver final : public OpenAIMeetingAudioDataResolving {
public:
    std::function<std::vector<std::uint8_t>()> answer = [] { return std::vector<std::uint8_t>(audioText.begin(), audioText.end()); };
    int calls = 0;
    std::vector<std::uint8_t> audioData(const MeetingAssetReference&, std::int64_t, std::stop_token) override {
        // Counted before answer runs, so a call that throws is still counted.
        ++calls;
        return answer();
    }
};

class KeyCredentials final : public OpenAIMeetingCredentialProviding {
public:
    // Replaceable per test: it may return an unusable token or throw, and the exception then
    // leaves credential() before a credential object is built.
    std::function<std::string()> token = [] { return std::string("sk-test"); };
    OpenAIMeetingCredentialSource source() const override { return OpenAIMeetingCredentialSource::directKeyringTester; }
    OpenAIMeetingBearerCredential credential(std::stop_token) override { return OpenAIMeetingBearerCredential(token(), source()); }
};

// The spaces around the model name are deliberate: the Rules test expects them to be trimmed, and
// the multipart body must carry the trimmed form. The limit of 25'000'000 is the largest accepted
// value, since 25'000'001 is refused.
OpenAIDiarizedTranscriptionConfiguration configuration() {
    return OpenAIDiarizedTranscriptionConfiguration("https://api.example.test/v1/audio/transcriptions", " gpt-4o-transcribe-diarize ",
                                                    std::nullopt, 25'000'000, 30);
}

// The fakes are held by shared_ptr so that a test can still change or inspect them after the
// provider has taken its own references.
struct Fixture {
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<BytesResolver> resolver = std::make_shared<BytesResolver>();
    std::shared_ptr<KeyCredentials> credentials = std::make_shared<KeyCredentials>();
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    std::string boundary = "Zentavo-BOUNDARY-1";
    // The operation ID holds a space, a slash and a two-byte character so that the tests see it
    // made safe for identifiers and headers. "op 1/é" becomes "op-1--": one dash per replaced
    // character, not per byte, which gives IDs such as "openai-segment-op-1---1" once the
    // separator and number are added.
    RecordingContext recording{makeJob(MeetingProcessingKind::transcription, "op 1/\xC3\xA9")};

    // Builds a new provider on each call, using the scripted transport unless another one is
    // passed. The clock is fixed at 42 so that createdAt can be compared exactly. The boundary
    // callback captures this, so the fixture must stay alive and in place while the provider is in
    // use; in return, a boundary changed after construction still takes effect.
    OpenAIDiarizedTranscriptionProvider provider(std::shared_ptr<OpenAIMeetingHTTPTransport> via = nullptr) {
        return OpenAIDiarizedTranscriptionProvider(configuration(), credentials, resolver, via ? via : transport, [] { return Date{42}; },
                                                   OpenAIMeetingRetryPolicy::standard(), sleeper, [this] { return boundary; });
    }
    TranscriptionResponse transcribe(const TranscriptionRequest& request = makeRequest()) {
        return provider().transcribe(request, recording.context);
    }
    // Turns the expected exception into a value. Exceptions of other types are not caught and fail
    // the test by themselves, which also proves that the provider translates errors from its
    // collaborators.
    MeetingProcessingFailure failureOf(const TranscriptionRequest& request = makeRequest()) {
        try {
            static_cast<void>(transcribe(request));
        } catch (const MeetingProcessingFailure& failure) {
            return failure;
        }
        // ADD_FAILURE does not stop the function, so a placeholder has to be returned. The test is
        // already marked as failed by then, even if it was expecting a cancelled result.
        ADD_FAILURE() << "no failure";
        return MeetingProcessingFailure::cancelled();
    }
};

// Pastes segments and task into the JSON without escaping. Callers pass comma-separated JSON
// values, and can pass broken or oddly typed ones on purpose.
std::string answer(const std::string& segments, const std::string& task = "transcribe") {
    return R"({"task":")" + task + R"(","duration":10,"text":"whole","segments":[)" + segments + "]}";
}

// Runs the two stages in order: decoding can end with an Issue straight away, otherwise mapping
// gives either a response or an Issue. Index 0 of the result is the response and index 1 the
// Issue. The default duration of 10'000 ms is the bound against which the segment times in the
// tests are judged.
std::variant<TranscriptionResponse, Issue> normalize(const std::string& body, std::int64_t durationMs = 10'000) {
    const std::vector<std::uint8_t> bytes(body.begin(), body.end());
    auto decoded = openai::detail::decodeDiarizedPayload(bytes);
    if (auto* issue = std::get_if<Issue>(&decoded)) return *issue;
    const TranscriptionRequest request = makeRequest("a.wav", {}, durationMs);
    return openai::detail::mapDiarizedPayload(std::get<DiarizedTranscriptionPayload>(decoded),
                                      {request, std::nullopt, ProcessingOperationID("op"), ProviderDescriptor{"p", "m", std::nullopt}, Date{1}});
}

}  // namespace

TEST(TranscriptionConfiguration, Rules) {
    using K = OpenAIDiarizedTranscriptionConfigurationError::Kind;
    // An empty optional means that the constructor accepted the values. The timeout is fixed at 1
    // here so that it cannot be the cause of a rejection.
    const auto kindOf = [](std::string endpoint, std::string model, std::int64_t limit) -> std::optional<K> {
        try {
            static_cast<void>(OpenAIDiarizedTranscriptionConfiguration(std::move(endpoint), model, std::nullopt, limit, 1));
        } catch (const OpenAIDiarizedTranscriptionConfigurationError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    EXPECT_EQ(kindOf("HTTPS://api.example.test/x", "m", 1), std::nullopt);
    EXPECT_EQ(kindOf("http://api.example.test/x", "m", 1), K::invalidEndpoint);
    EXPECT_EQ(kindOf("https://user@api.example.test/x", "m", 1), K::invalidEndpoint);
    EXPECT_EQ(kindOf("https:///x", "m", 1), K::invalidEndpoint);
    // A model name of whitespace alone counts as empty rather than invalid, although it contains a
    // newline.
    EXPECT_EQ(kindOf("https://h/x", " \n", 1), K::emptyModelID);
    EXPECT_EQ(kindOf("https://h/x", std::string(257, 'a'), 1), K::invalidModelID);
    // The literal is split because a hex escape takes as many hex digits as follow it: "\x01b"
    // would be one character, 0x1b, instead of a control character followed by the letter b.
    EXPECT_EQ(kindOf("https://h/x", "a\x01" "b", 1), K::invalidModelID);
    EXPECT_EQ(kindOf("https://h/x", "m", 0), K::invalidMaximumAudioByteCount);
    EXPECT_EQ(kindOf("https://h/x", "m", 25'000'001), K::invalidMaximumAudioByteCount);
    // A timeout below one second is raised to 1.0 and not rejected.
    EXPECT_EQ(OpenAIDiarizedTranscriptionConfiguration("https://h/x", "m", std::nullopt, 1, 0.2).timeout(), 1.0);
    EXPECT_EQ(configuration().modelID(), "gpt-4o-transcribe-diarize");
}

// The answer is out of order and slightly off at the edges to show the repairs. With a 10 s
// recording, the start of -0.05 becomes 0 and the end of 11.5 becomes 10000 ms. The blank segment
// is dropped even though its speaker is null, and the rest are sorted by start, so "Hello" comes
// first and "later" last.
TEST(TranscriptionProvider, UploadsExactMultipartOverHttpAndNormalizes) {
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::jsonResponse(
            200, answer(R"({"start":4.0,"end":5.5,"text":" later ","speaker":"B"},{"start":-0.05,"end":2,"text":"Hello","speaker":"A"},)"
                        R"({"start":2,"end":3,"text":"  ","speaker":null},{"start":3,"end":11.5,"text":"again","speaker":"A"})"));
    });
    // The configuration insists on https; the loopback peer stands in for the vendor's host.
    class Rewriting final : public OpenAIMeetingHTTPTransport {
    public:
        explicit Rewriting(std::string origin) : origin_(std::move(origin)) {}
        OpenAIHTTPResponse data(const OpenAIHTTPRequest& request, std::stop_token stop) override {
            OpenAIHTTPRequest local = request;
            // Swaps only the scheme and host, so the path, headers and body reach the server as
            // the provider built them. The replacement is by length and relies on the endpoint in
            // configuration() starting with exactly this text.
            local.url.replace(0, std::string("https://api.example.test").size(), origin_);
            return curl_.data(local, stop);
        }

    private:
        std::string origin_;
        CurlOpenAIMeetingHTTPTransport curl_{{.allowLoopbackHttp = true}};
    };
    Fixture fixture;
    // The hint " EN " is trimmed and lowercased to "en", and the empty one is dropped before hints
    // are counted; two real hints would be refused.
    const auto response = fixture.provider(std::make_shared<Rewriting>(server.origin()))
                              .transcribe(makeRequest("media/audio.M4A", {" EN ", ""}), fixture.recording.context);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string B = "Zentavo-BOUNDARY-1";
    // Compared byte for byte, so field order and CRLF placement are part of the expectation. The
    // file name is a fixed stem plus the lowercased extension: "media/audio.M4A" is sent as
    // "zentavo-meeting.m4a", which keeps the local path out of the upload.
    const std::string expectedBody = "--" + B + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ngpt-4o-transcribe-diarize\r\n" +
                                     "--" + B + "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\ndiarized_json\r\n" +
                                     "--" + B + "\r\nContent-Disposition: form-data; name=\"chunking_strategy\"\r\n\r\nauto\r\n" +
                                     "--" + B + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n" + "--" + B +
                                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"zentavo-meeting.m4a\"\r\n"
                                     "Content-Type: audio/mp4\r\n\r\n" +
                                     audioText + "\r\n--" + B + "--\r\n";
    EXPECT_EQ(requests[0].body, expectedBody);
    const std::string& head = requests[0].head;
    EXPECT_TRUE(head.starts_with("POST /v1/audio/transcriptions HTTP/1.1\r\n"));
    // The explicit std::string conversions give the braced list a single element type, which the
    // range-for needs to deduce it.
    for (const std::string& field : {"Content-Type: multipart/form-data; boundary=" + B, std::string("Accept: application/json"),
                                    std::string("User-Agent: Zentavo-Meeting/1"), std::string("X-Client-Request-Id: zentavo-op-1---job-1-1"),
                                    "Content-Length: " + std::to_string(expectedBody.size()), std::string("Authorization: Bearer sk-test")}) {
        // Searching with CRLF on both sides matches whole header lines only, so a longer value
        // with the same beginning does not pass. The CRLF appended to head lets the last header
        // match too.
        EXPECT_NE((head + "\r\n").find("\r\n" + field + "\r\n"), std::string::npos) << field;
    }

    const MeetingTranscript& transcript = response.transcript;
    EXPECT_EQ(transcript.languageTags, std::vector<std::string>{"en"});
    ASSERT_EQ(transcript.segments.size(), 3u);
    EXPECT_EQ(transcript.segments[0].id.rawValue(), "openai-segment-op-1---1");
    EXPECT_EQ(transcript.segments[0].text, "Hello");
    EXPECT_EQ(transcript.segments[0].timeRange, MediaTimeRange(MediaTimestamp(0), MediaTimestamp(2000)));
    EXPECT_EQ(transcript.segments[1].timeRange, MediaTimeRange(MediaTimestamp(3000), MediaTimestamp(10000)));
    EXPECT_EQ(transcript.segments[2].text, "later");
    ASSERT_EQ(transcript.speakers.size(), 2u);
    // Speakers are numbered by first appearance after sorting, not by position in the answer. "B"
    // is listed first in the JSON, but "A" speaks first and so gets number 1.
    EXPECT_EQ(transcript.speakers[0].id.rawValue(), "openai-speaker-op-1---1");
    EXPECT_EQ(transcript.speakers[0].displayName, "Speaker A");
    EXPECT_EQ(transcript.segments[1].speakerID, transcript.speakers[0].id);
    EXPECT_EQ(transcript.segments[2].speakerID, transcript.speakers[1].id);
    // The provenance ties the transcript to both the recording ID and the digest from the request.
    EXPECT_EQ(transcript.provenance.inputArtifactIDs, (std::vector<std::string>{"recording:rec-1", "sha256:" + digest}));
    EXPECT_EQ(transcript.provenance.recipeVersion, "openai-diarized-transcription-v1");
    EXPECT_EQ(transcript.provenance.createdAt, Date{42});
    EXPECT_EQ(response.provider.providerID, "openai-audio-transcriptions");

    std::vector<std::string> messages;
    // Dereferencing assumes that the events of a successful run carry a message. The exact list
    // also fixes the order of the progress steps.
    for (const auto& event : *fixture.recording.events) messages.push_back(*event.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"Preparing privacy-scoped meeting audio.", "Preparing the bounded transcription upload.",
                                                  "Transcribing the meeting audio.", "Transcription request attempt 1 of 3.",
                                                  "Validating speaker-labeled transcript segments.", "The speaker-labeled transcript is ready."}));
}

TEST(TranscriptionProvider, InputFailuresStopBeforeAnyWork) {
    // Uses a new fixture for each request, so the counters start at zero. Besides the code, it
    // checks that no audio was read, nothing was sent, and the failure is marked as not worth
    // retrying, since the same input would fail again.
    const auto codeOf = [](const TranscriptionRequest& request, MeetingProcessingKind kind = MeetingProcessingKind::transcription) {
        Fixture fixture;
        fixture.recording = RecordingContext(makeJob(kind));
        const auto failure = fixture.failureOf(request);
        EXPECT_EQ(fixture.resolver->calls, 0);
        EXPECT_TRUE(fixture.transport->requests.empty());
        EXPECT_EQ(failure.retryDisposition(), RetryDisposition::never());
        return failure.diagnosticCode().value_or("");
    };
    auto request = makeRequest();
    request.schemaVersion = {2, 0};
    EXPECT_EQ(codeOf(request), "openai.transcription.input.schema");
    EXPECT_EQ(codeOf(makeRequest(), MeetingProcessingKind::meetingAnalysis), "openai.transcription.input.job-kind");
    EXPECT_EQ(codeOf(makeRequest("a.wav", {}, 0)), "openai.transcription.input.duration");
    request = makeRequest();
    request.configuration.requestSpeakerDiarization = false;
    EXPECT_EQ(codeOf(request), "openai.transcription.input.diarization-required");
    request = makeRequest();
    request.configuration.knownSpeakerNames = {"Ann"};
    EXPECT_EQ(codeOf(request), "openai.transcription.input.speaker-references-required");
    request = makeRequest();
    request.configuration.vocabularyHints = {"Zentavo"};
    EXPECT_EQ(codeOf(request), "openai.transcription.input.vocabulary-unsupported");
    EXPECT_EQ(codeOf(makeRequest("a.aac")), "openai.transcription.input.audio-format");
    EXPECT_EQ(codeOf(makeRequest("noextension")), "openai.transcription.input.audio-format");
    EXPECT_EQ(codeOf(makeRequest("a.wav", {"en", "fr"})), "openai.transcription.input.language-count");
    // Only two-letter codes pass: "eng" is too long, "e1" has a digit and "en-US" carries a
    // region.
    for (const std::string hint : {"eng", "e1", "en-US"}) EXPECT_EQ(codeOf(makeRequest("a.wav", {hint})), "openai.transcription.input.language");
    request = makeRequest();
    // A newer minor schema version is combined with an oversized asset. Getting the size code
    // shows that 1.7 was not refused as 2.0 is. The size is judged from the declared count, one
    // byte over the limit, before the resolver is called.
    request.schemaVersion = {1, 7};
    request.audioAsset = MeetingAssetReference("a.wav", ContentDigest(ContentDigestAlgorithm::sha256, digest), 25'000'001, "audio/wav");
    EXPECT_EQ(codeOf(request), "openai.transcription.input.audio-too-large");
}

// Each case changes one collaborator and names the code that must come out. Known error kinds keep
// distinct codes, while a plain runtime_error falls back to the "unavailable" code of its stage.
// The first case returns 20 bytes where 21 were declared. Of the three refused boundaries, one has
// 11 characters, one contains a space, and one occurs inside audioText, where a multipart parser
// could mistake audio for a delimiter.
TEST(TranscriptionProvider, AudioCredentialAndBoundaryFailures) {
    struct Case {
        std::function<void(Fixture&)> arrange;
        std::string code;
    };
    using AudioError = OpenAIMeetingAudioDataResolutionError;
    const std::vector<Case> cases = {
        {[](Fixture& f) { f.resolver->answer = [] { return std::vector<std::uint8_t>(audioText.size() - 1, 'x'); }; },
         "openai.transcription.audio.byte-count-mismatch"},
        {[](Fixture& f) { f.resolver->answer = []() -> std::vector<std::uint8_t> { throw AudioError(AudioError::Kind::integrityCheckFailed); }; },
         "openai.transcription.audio.integrity"},
        {[](Fixture& f) { f.resolver->answer = []() -> std::vector<std::uint8_t> { throw AudioError(AudioError::Kind::exceedsMaximumByteCount); }; },
         "openai.transcription.audio.too-large"},
        {[](Fixture& f) { f.resolver->answer = []() -> std::vector<std::uint8_t> { throw std::runtime_error("disk"); }; },
         "openai.transcription.audio.unavailable"},
        {[](Fixture& f) { f.credentials->token = [] { return std::string(" "); }; }, "openai.transcription.credential.empty"},
        {[](Fixture& f) { f.credentials->token = []() -> std::string { throw OpenAIMeetingCredentialError::credentialUnavailable(); }; },
         "openai.transcription.credential.missing"},
        {[](Fixture& f) { f.credentials->token = []() -> std::string { throw OpenAIMeetingCredentialError::keyringFailure("read", -1); }; },
         "openai.transcription.credential.keychain"},
        {[](Fixture& f) { f.credentials->token = []() -> std::string { throw std::runtime_error("broker"); }; },
         "openai.transcription.credential.unavailable"},
        {[](Fixture& f) { f.boundary = "Zentavo-123"; }, "openai.transcription.multipart.boundary"},
        {[](Fixture& f) { f.boundary = "Zentavo boundary"; }, "openai.transcription.multipart.boundary"},
        {[](Fixture& f) { f.boundary = "fake-audio-bytes"; }, "openai.transcription.multipart.boundary"},
        {[](Fixture& f) { f.transport->add([]() -> OpenAIHTTPResponse { throw OpenAIHTTPTransportError(OpenAIHTTPTransportError::Code::badServerResponse); }); },
         "openai.transcription.network"},
        {[](Fixture& f) { f.transport->addStatus(503); }, "openai.http.503"},
    };
    for (const Case& c : cases) {
        Fixture fixture;
        c.arrange(fixture);
        const auto failure = fixture.failureOf();
        EXPECT_EQ(failure.diagnosticCode(), c.code);
        // The bearer token must not leak into text that may be shown or logged.
        EXPECT_EQ(failure.message().find("sk-test"), std::string::npos);
        // A bad boundary has to be caught while the body is built, before a request leaves.
        if (c.code.find("multipart") != std::string::npos) {
            EXPECT_TRUE(fixture.transport->requests.empty());
        }
    }

    // The resolver cancels the job and then throws an ordinary error. Cancellation has to win;
    // otherwise a job the user stopped would be reported as unavailable audio.
    Fixture cancelledDuringResolve;
    cancelledDuringResolve.resolver->answer = [&]() -> std::vector<std::uint8_t> {
        cancelledDuringResolve.recording.token->cancel();
        throw std::runtime_error("disk");
    };
    EXPECT_EQ(cancelledDuringResolve.failureOf(), MeetingProcessingFailure::cancelled());
}

TEST(TranscriptionProvider, BadFirstAnswerIsAskedForOnceMore) {
    Fixture recovered;
    // Status 200 with 10'000'001 spaces: the HTTP exchange succeeded but the content is unusable,
    // so this goes through the recovery request and not the status-based retry.
    recovered.transport->add([] { return OpenAIHTTPResponse{200, {}, std::vector<std::uint8_t>(10'000'001, ' ')}; });
    recovered.transport->addStatus(200, {}, answer(R"({"start":1,"end":2,"text":"hi","speaker":"A"})"));
    EXPECT_EQ(recovered.transcribe().transcript.segments.size(), 1u);
    ASSERT_EQ(recovered.transport->requests.size(), 2u);
    // The recovery repeats the same upload, so a better result comes from a fresh answer and not
    // from a changed request.
    EXPECT_EQ(recovered.transport->requests[0], recovered.transport->requests[1]);

    Fixture twiceBad;
    // Only one answer is scripted although two requests follow, so this case relies on the
    // transport giving it again. The wrong task then makes the second attempt fail as well, which
    // ends the job as corruptResponse.
    twiceBad.transport->addStatus(200, {}, answer(R"({"start":1,"end":2,"text":"hi","speaker":"A"})", "translate"));
    const auto failure = twiceBad.failureOf();
    EXPECT_EQ(failure.code(), MeetingProcessingFailureCode::corruptResponse);
    EXPECT_EQ(failure.diagnosticCode(), "openai.transcription.response.metadata.task.unexpected");
    EXPECT_EQ(failure.message(), "The transcription provider returned invalid transcript metadata.");
    const auto& events = *twiceBad.recording.events;
    const auto retry = std::find_if(events.begin(), events.end(), [](const MeetingProcessingProgress& p) {
        return p.activity == MeetingProcessingProgressActivity::retryScheduled;
    });
    ASSERT_NE(retry, events.end());
    EXPECT_EQ(*retry->message,
              "The provider response had invalid transcript metadata. Retrying transcription once with a fresh provider response.");
    // Counts answers, not HTTP attempts: one of the two permitted answers is used up. The event
    // that follows starts its own count at attempt 1 of 3.
    EXPECT_EQ(retry->completedUnitCount, 1);
    EXPECT_EQ(retry->totalUnitCount, 2);
    EXPECT_EQ(*(retry + 1)->message, "Transcription recovery request attempt 1 of 3.");

    // When the recovery request itself fails, its HTTP status is reported and not the earlier
    // corrupt answer.
    Fixture recoveryUnavailable;
    recoveryUnavailable.transport->addStatus(200, {}, "[]");
    recoveryUnavailable.transport->add([] { return OpenAIHTTPResponse{503, {}, {}}; });
    EXPECT_EQ(recoveryUnavailable.failureOf().diagnosticCode(), "openai.http.503");
}

// Segment numbers in issues start at 1, and 0 stands for the segments array itself. Small
// overshoots are tolerated, larger ones are not: for a 10 s recording an end of 11.5 is clamped
// elsewhere in these tests, but 12.5 is out of bounds here, and a start of -0.05 is clamped while
// -0.2 is refused. A start equal to the duration is refused too. Blank segments are dropped before
// their other fields are checked, so two of them without times or speakers give "segments empty".
TEST(TranscriptionNormalization, IssuesOfMessyAnswers) {
    const auto seg = [](std::string fields) { return answer("{" + fields + "}"); };
    const std::vector<std::pair<std::string, Issue>> cases = {
        {"not json", Issue::body(R::malformed)},
        {"[]", Issue::body(R::wrongType)},
        {R"({"task":"transcribe","duration":1,"text":"x"})", Issue::segment(0, F::structure, R::missing)},
        {R"({"task":"transcribe","duration":"1","text":"x","segments":[]})", Issue::metadata(Issue::MetadataField::duration, R::wrongType)},
        {R"({"task":"transcribe","duration":-1,"text":"x","segments":[]})", Issue::metadata(Issue::MetadataField::duration, R::outOfBounds)},
        {answer(R"({"start":1,"end":2,"text":"a","speaker":"A"},{"start":1,"end":2,"text":"b","speaker":"A"},{"start":1,"end":2})"),
         Issue::segment(3, F::text, R::missing)},
        {seg(R"("start":"1","end":2,"text":"a","speaker":"A")"), Issue::segment(1, F::start, R::wrongType)},
        {answer("5"), Issue::segment(1, F::structure, R::wrongType)},
        {answer(R"({"text":" "},{"text":"\n"})"), Issue::segments(R::empty)},
        {seg(R"("start":1,"end":2,"text":"a")"), Issue::segment(1, F::speaker, R::missing)},
        {seg(R"("start":1,"end":2,"text":"a","speaker":" ")"), Issue::segment(1, F::speaker, R::empty)},
        {seg(R"("start":1,"end":2,"text":"a","speaker":"A\nB")"), Issue::segment(1, F::speaker, R::controlCharacter)},
        {seg(R"("start":1,"end":2,"text":"a","speaker":")" + std::string(129, 'x') + "\""), Issue::segment(1, F::speaker, R::tooLarge)},
        {seg(R"("end":2,"text":"a","speaker":"A")"), Issue::segment(1, F::start, R::missing)},
        {seg(R"("start":-0.2,"end":2,"text":"a","speaker":"A")"), Issue::segment(1, F::start, R::outOfBounds)},
        {seg(R"("start":10,"end":11,"text":"a","speaker":"A")"), Issue::segment(1, F::start, R::outOfBounds)},
        {seg(R"("start":3,"end":3,"text":"a","speaker":"A")"), Issue::segment(1, F::end, R::notAfterStart)},
        {seg(R"("start":3,"end":12.5,"text":"a","speaker":"A")"), Issue::segment(1, F::end, R::outOfBounds)},
        {seg(R"("start":9.9999,"end":10.5,"text":"a","speaker":"A")"), Issue::segment(1, F::timeRange, R::empty)},
    };
    // In the time-range case, 9.9999 s rounds to 10000 ms and the end of 10.5 is clamped to 10000
    // ms as well, so nothing of the segment is left.
    for (const auto& [body, issue] : cases) {
        const auto outcome = normalize(body);
        ASSERT_TRUE(std::holds_alternative<Issue>(outcome)) << body;
        EXPECT_EQ(std::get<Issue>(outcome), issue) << body << " gave " << std::get<Issue>(outcome).diagnosticCode();
    }
    EXPECT_EQ(Issue::segment(3, F::text, R::missing).diagnosticCode(), "openai.transcription.response.segment.3.text.missing");
    EXPECT_EQ(Issue::segment(2, F::timeRange, R::notAfterStart).diagnosticCode(),
              "openai.transcription.response.segment.2.time-range.not-after-start");
    // A label of 128 characters is the longest shown to pass; 129 is too large in the table above.
    EXPECT_EQ(normalize(seg(R"("start":1,"end":2,"text":"a","speaker":")" + std::string(128, 'x') + "\"")).index(), 0u);
}

// Mixes unsorted, very short and simultaneous segments. "tiny" and "tie" have equal times and keep
// the order of the answer, so sorting must not swap ties.
TEST(TranscriptionNormalization, TimesOrderAndSpeakers) {
    const auto outcome = normalize(answer(
        R"({"start":1.0002,"end":1.0004,"text":"tiny","speaker":"speaker_0"},{"start":0.5,"end":0.8,"text":"first","speaker":"B2"},)"
        R"({"start":1.0002,"end":1.0004,"text":"tie","speaker":"e\u0301"},{"start":2,"end":3,"text":"x","speaker":"\u00e9"},)"
        R"({"start":4,"end":5,"text":"y","speaker":"a"})"));
    ASSERT_EQ(outcome.index(), 0u);
    const auto& transcript = std::get<TranscriptionResponse>(outcome).transcript;
    std::vector<std::string> texts;
    for (const auto& s : transcript.segments) texts.push_back(s.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "tiny", "tie", "x", "y"}));
    // Both 1.0002 s and 1.0004 s round to 1000 ms, so the end is moved to 1001 to keep the range
    // from being empty.
    EXPECT_EQ(transcript.segments[1].timeRange, MediaTimeRange(MediaTimestamp(1000), MediaTimestamp(1001)));
    std::vector<std::string> names;
    for (const auto& s : transcript.speakers) names.push_back(s.displayName);
    // Canonically equivalent labels are one speaker; only a single capital letter is prefixed.
    EXPECT_EQ(names, (std::vector<std::string>{"B2", "speaker_0", "e\xCC\x81", "a"}));
    // The fourth segment uses the precomposed letter and the third the letter plus a combining
    // accent; they share a speaker, whose display name keeps the spelling seen first.
    EXPECT_EQ(transcript.segments[3].speakerID, transcript.speakers[2].id);
    EXPECT_EQ(openai::detail::safeOperationComponent(" / "), "---");
    // An empty operation ID gets a fixed word, so identifiers built from it never have an empty
    // part.
    EXPECT_EQ(openai::detail::safeOperationComponent(""), "operation");
}

}  // namespace transcription_provider_tests
