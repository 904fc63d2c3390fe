/*
 * Checks how meeting records are written to JSON and read back: which keys appear and in what
 * order, which may be missing, and which error a bad document gives. Tests take a record from the
 * fixtures, encode it, often alter the JSON tree or text, and decode it again. Reading refuses a
 * malformed value, yet lets through records that merely contradict each other. The later tests
 * load the bundle reader with damaged, oversized and cancelled input. No state is shared between
 * tests, as each builds its own records.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <stop_token>

#include "ZentavoMeeting/Contracts/MeetingBundle.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeeting/Contracts/MeetingJson.h"
#include "ZentavoMeeting/MeetingFixtures.h"

namespace zentavo::meeting {

namespace meeting_records_json_tests {
namespace {

namespace fx = fixtures;
using Kind = json::DecodingError::Kind;

// Returns the top-level keys in the order the parsed document holds them. Comparisons with the
// result therefore pin the written order as well as the set of keys, which relies on `json::Value`
// keeping insertion order.
std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    const json::Value document = json::parse(text);
    for (auto it = document.begin(); it != document.end(); ++it) keys.push_back(it.key());
    return keys;
}

using Keys = std::vector<std::string>;

// Decodes text that is expected to fail and returns the kind of the DecodingError. Other exception
// types, MeetingContractError among them, are not caught here and fail the test, so the rules that
// throw those are checked with EXPECT_THROW instead.
template <class T>
Kind decodingErrorKind(const std::string& text) {
    try {
        (void)decodeMeetingJson<T>(text);
    } catch (const json::DecodingError& error) {
        return error.kind();
    }
    // Reached only when the decoding succeeded. The failure is recorded here because the value
    // returned next is a mere filler, and a caller expecting dataCorrupted would otherwise pass.
    ADD_FAILURE() << "decoded: " << text;
    return Kind::dataCorrupted;
}

// The JSON of `value` with one member changed (null removes it).
template <class T>
std::string with(const T& value, const std::string& key, const json::Value& replacement) {
    // Starts from the encoder's own output, so the one changed member is the only reason for the
    // decoder to treat the text differently.
    json::Value document = json::parse(encodeMeetingJson(value));
    if (replacement.is_null()) {
        document.erase(key);
    } else {
        // Adds the key when the record has no such member, which is how a test can plant an
        // unknown key such as "colour".
        document[key] = replacement;
    }
    return json::serialize(document);
}

TEST(MeetingRecordsJson, FixtureBundleRoundTripsUnchanged) {
    const MeetingBundle bundle = fx::bundle();
    const std::string text = encodeMeetingJson(bundle);
    const auto read = decodeMeetingJson<MeetingBundle>(text);
    EXPECT_EQ(read, bundle);
    // Encoding the decoded bundle must give the same text byte for byte, which also catches a
    // change of key order or number format that comparing values would miss.
    EXPECT_EQ(encodeMeetingJson(read), text);
    EXPECT_EQ(keysOf(text), (Keys{"schemaVersion", "id", "title", "recording", "transcript", "topics", "visualCandidates",
                                  "visualSelections", "analysisDraft", "createdAt", "modifiedAt", "provenance"}));
    // With the default options a date is a plain number of seconds since 1970.
    EXPECT_EQ(json::parse(text)["createdAt"].get<double>(), fx::createdAt.timeIntervalSince1970);
}

TEST(MeetingRecordsJson, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent) {
    const MeetingSpeaker speaker{SpeakerID("s1"), "Ada", std::nullopt, false};
    // The whole text is compared, so a `"providerLabel":null` in the output would fail just as a
    // wrong order would.
    EXPECT_EQ(encodeMeetingJson(speaker), R"({"id":"s1","displayName":"Ada","isUserConfirmed":false})");
    EXPECT_EQ(decodeMeetingJson<MeetingSpeaker>(R"({"id":"s1","displayName":"Ada","providerLabel":null,"isUserConfirmed":false})"), speaker);

    TranscriptSegment segment = fx::segment("seg-1", 0, 10);
    segment.speakerID.reset();
    segment.confidence.reset();
    // Neither "speakerID" nor "confidence" may appear once reset, while the keys left keep their
    // places.
    EXPECT_EQ(keysOf(encodeMeetingJson(segment)), (Keys{"id", "timeRange", "text", "words", "provenance"}));

    MeetingActionItem item = fx::actionItem("a");
    item.owner.reset();
    EXPECT_EQ(keysOf(encodeMeetingJson(item)), (Keys{"id", "text", "evidence", "provenance"}));
    EXPECT_EQ(decodeMeetingJson<MeetingActionItem>(with(fx::actionItem("a"), "owner", "x")).owner, "x");

    // Both optionals of the selection and the last one of the approval are empty, so the rule is
    // checked at two levels at once. The date of 1.0 seconds is written as `1`, without a
    // fraction.
    const TopicVisualSelection selection{TopicID("t"), VisualSelectionKind::noVisual, std::nullopt, std::nullopt,
                                         UserVisualApproval{VisualDecisionActor::user, Date{1.0}, std::nullopt}};
    EXPECT_EQ(encodeMeetingJson(selection), R"({"topicID":"t","kind":"noVisual","approval":{"actor":"user","decidedAt":1}})");
}

TEST(MeetingRecordsJson, ListsAreAlwaysWritten) {
    // An empty list is written as `[]` and not dropped like an empty optional. The topic reader
    // depends on this: it fails with keyNotFound when "decisions" is missing.
    MeetingTopic topic = fx::topic();
    topic.evidence.clear();
    topic.decisions.clear();
    topic.actionItems.clear();
    topic.openQuestions.clear();
    const auto document = json::parse(encodeMeetingJson(topic));
    for (const char* key : {"evidence", "decisions", "actionItems", "openQuestions"}) EXPECT_EQ(document[key], json::Value::array());
    EXPECT_EQ(decodeMeetingJson<MeetingTopic>(encodeMeetingJson(topic)), topic);

    ImmutableRecordingReference recording = fx::recording();
    recording.audioTracks.clear();
    EXPECT_EQ(keysOf(encodeMeetingJson(recording)), (Keys{"schemaVersion", "id", "asset", "duration", "videoDimensions", "frameRate",
                                                          "audioTracks", "recordedAt", "immutabilityPolicy"}));
    EXPECT_EQ(decodeMeetingJson<ImmutableRecordingReference>(encodeMeetingJson(recording)), recording);
}

TEST(MeetingRecordsJson, MissingKeysWrongCasesAndNestedRules) {
    // Passing nullptr to `with` removes the key, so these cases are about a missing required
    // member and not about a null one.
    EXPECT_EQ(decodingErrorKind<TranscriptSegment>(with(fx::segment("s", 0, 10), "words", nullptr)), Kind::keyNotFound);
    EXPECT_EQ(decodingErrorKind<MeetingTopic>(with(fx::topic(), "decisions", nullptr)), Kind::keyNotFound);
    EXPECT_EQ(decodingErrorKind<ImmutableRecordingReference>(with(fx::recording(), "immutabilityPolicy", nullptr)), Kind::keyNotFound);
    // A string of the right JSON type that names no known case is dataCorrupted, whereas a value
    // of the wrong JSON type, like the number given as a title below, is typeMismatch.
    EXPECT_EQ(decodingErrorKind<ImmutableRecordingReference>(with(fx::recording(), "immutabilityPolicy", "readOnly")),
              Kind::dataCorrupted);
    // Case names are matched exactly: "Mixed" is refused where "mixed" is read.
    EXPECT_EQ(decodingErrorKind<RecordingAudioTrack>(R"({"index":0,"role":"Mixed","channelCount":2,"sampleRate":48000})"),
              Kind::dataCorrupted);
    // The track reader sets no range on its numbers, so a negative index and zero channels come
    // through as they are.
    EXPECT_EQ(decodeMeetingJson<RecordingAudioTrack>(R"({"index":-3,"role":"mixed","channelCount":0,"sampleRate":1})").index, -3);
    EXPECT_EQ(decodingErrorKind<UserVisualApproval>(R"({"actor":"assistant","decidedAt":0})"), Kind::dataCorrupted);
    EXPECT_EQ(decodingErrorKind<TopicVisualSelection>(R"({"topicID":"t","kind":"clip"})"), Kind::keyNotFound);
    EXPECT_EQ(decodingErrorKind<MeetingAnalysisDraft>(with(fx::draft(), "schemaVersion", nullptr)), Kind::keyNotFound);
    EXPECT_EQ(decodingErrorKind<MeetingTopic>(with(fx::topic(), "title", 3)), Kind::typeMismatch);

    // The JSON is well formed and of the right type here, but the value breaks a rule of its own,
    // so the error is a MeetingContractError and not a DecodingError.
    EXPECT_THROW((void)decodeMeetingJson<TranscriptSegment>(with(fx::segment("s", 0, 10), "speakerID", "")), MeetingContractError);
    EXPECT_THROW((void)decodeMeetingJson<ImmutableRecordingReference>(with(fx::recording(), "duration", -1)), MeetingContractError);

    // One bad word makes the whole transcript unreadable.
    json::Value transcript = json::parse(encodeMeetingJson(fx::transcript()));
    // The end lies before the start, 8 against 9. A range whose ends are equal is still readable,
    // as the 7 to 7 segment in the next test shows.
    transcript["segments"][1]["words"][0]["timeRange"] = json::parse(R"({"start":9,"end":8})");
    EXPECT_THROW((void)decodeMeetingJson<MeetingTranscript>(json::serialize(transcript)), MeetingContractError);

    // Unknown keys are ignored.
    EXPECT_EQ(decodeMeetingJson<MeetingTopic>(with(fx::topic(), "colour", "blue")), fx::topic());
}

// The reader does not compare records with one another or judge their texts. A repeated segment
// ID, a speaker ID given as "ghost", an empty name and an empty range all survive the round trip,
// so code that needs consistent records cannot infer it from a successful read.
TEST(MeetingRecordsJson, InconsistentRecordsStillRead) {
    MeetingTranscript transcript = fx::transcript();
    transcript.speakers[0].displayName = "";
    transcript.segments[1].id = transcript.segments[0].id;
    transcript.segments[1].speakerID = SpeakerID("ghost");
    transcript.segments[1].timeRange = fx::range(7, 7);
    EXPECT_EQ(decodeMeetingJson<MeetingTranscript>(encodeMeetingJson(transcript)), transcript);

    ImmutableRecordingReference recording = fx::recording(0);
    recording.frameRate = -1;
    // A major version of 2 is accepted on a recording read by itself, while the same version on a
    // bundle is refused as unsupported.
    recording.schemaVersion = {2, 0};
    EXPECT_EQ(decodeMeetingJson<ImmutableRecordingReference>(encodeMeetingJson(recording)), recording);
}

TEST(MeetingBundleJson, ReaderDefaultsAndSchemaRule) {
    const std::string full = encodeMeetingJson(fx::bundle());
    json::Value minimal = json::parse(full);
    // These are the members a bundle may lack. Lists become empty, the transcript and draft stay
    // unset, the schema version becomes the current one and modifiedAt takes the value of
    // createdAt.
    for (const char* key : {"schemaVersion", "transcript", "topics", "visualCandidates", "visualSelections", "analysisDraft", "modifiedAt"})
        minimal.erase(key);
    const auto read = decodeMeetingJson<MeetingBundle>(json::serialize(minimal));
    EXPECT_EQ(read.schemaVersion, MeetingSchemaVersion::current());
    EXPECT_FALSE(read.transcript);
    EXPECT_TRUE(read.topics.empty() && read.visualCandidates.empty() && read.visualSelections.empty());
    EXPECT_FALSE(read.analysisDraft);
    EXPECT_EQ(read.modifiedAt, read.createdAt);
    // Writing the bundle again does not restore the minimal text: the defaults are now written
    // out, and only the two unset optionals remain absent.
    EXPECT_EQ(keysOf(encodeMeetingJson(read)), (Keys{"schemaVersion", "id", "title", "recording", "topics", "visualCandidates",
                                                     "visualSelections", "createdAt", "modifiedAt", "provenance"}));

    json::Value nullTranscript = json::parse(full);
    // An explicit null is set on the tree, since it must read like a missing transcript and has to
    // be present in the text to prove that.
    nullTranscript["transcript"] = nullptr;
    EXPECT_FALSE(decodeMeetingJson<MeetingBundle>(json::serialize(nullTranscript)).transcript);

    json::Value future = json::parse(full);
    future["schemaVersion"] = json::parse(R"({"major":2,"minor":0})");
    // Removing a required key as well proves the order of the checks. If the reader looked for
    // "id" before judging the version, a DecodingError would come out and miss the catch below.
    future.erase("id");
    try {
        (void)decodeMeetingJson<MeetingBundle>(json::serialize(future));
        ADD_FAILURE();
    } catch (const MeetingContractError& error) {
        EXPECT_EQ(error, MeetingContractError::unsupportedSchema({2, 0}));
    }
    json::Value newerMinor = json::parse(full);
    // Only the major version decides whether a bundle is readable. A newer minor is accepted and
    // kept as 7, not lowered to the current one.
    newerMinor["schemaVersion"]["minor"] = 7;
    EXPECT_EQ(decodeMeetingJson<MeetingBundle>(json::serialize(newerMinor)).schemaVersion, (MeetingSchemaVersion{1, 7}));

    json::Value unsafe = json::parse(full);
    // The candidate's own construction error must reach the caller of the bundle reader with its
    // type intact, not wrapped in a decoding error.
    unsafe["visualCandidates"][0]["safety"] = "protectedContent";
    try {
        (void)decodeMeetingJson<MeetingBundle>(json::serialize(unsafe));
        ADD_FAILURE();
    } catch (const VisualCandidateConstructionError& error) {
        EXPECT_EQ(error.errorCase(), VisualCandidateConstructionError::Case::unsafeAsset);
    }

    json::Value escaping = json::parse(full);
    // Asset paths are checked while the bundle is read, so a path climbing out through `..` never
    // becomes part of a MeetingBundle.
    escaping["recording"]["asset"]["relativePath"] = "../../etc/passwd";
    EXPECT_THROW((void)decodeMeetingJson<MeetingBundle>(json::serialize(escaping)), MeetingContractError);
}

TEST(MeetingBundleJson, InconsistentBundlesStillRead) {
    MeetingBundle bundle = fx::bundle();
    bundle.title = "";
    // Adds the default fixture topic once more, and then a selection whose candidate is named
    // "missing", to show that neither repeated topics nor loose references stop the reading.
    bundle.topics.push_back(fx::topic());
    bundle.visualSelections.push_back(fx::selection("topic-1", VisualSelectionKind::clip, "missing"));
    EXPECT_EQ(decodeMeetingJson<MeetingBundle>(encodeMeetingJson(bundle)), bundle);
}

TEST(MeetingBundleJson, DateStrategyIsTheCallersChoice) {
    const MeetingBundle bundle = fx::bundle();
    json::EncodingOptions iso;
    iso.dateStrategy = json::DateStrategy::iso8601;
    const auto document = json::parse(encodeMeetingJson(bundle, iso));
    EXPECT_TRUE(document["createdAt"].is_string());
    // The strategy is passed separately for writing and for reading, so both sides have to be
    // given the same one.
    json::DecodingOptions isoReading;
    isoReading.dateStrategy = json::DateStrategy::iso8601;
    EXPECT_EQ(decodeMeetingJson<MeetingBundle>(encodeMeetingJson(bundle, iso), isoReading).createdAt.timeIntervalSince1970,
              1765546000.0);
}

// Every value of the document replaced in turn by a value of another kind, and every truncation:
// reading ends with a typed error or a value, never anything else.
void forEachValue(json::Value& node, const std::function<void()>& visit) {
    // Children are visited before their parent is replaced, because the assignment below destroys
    // them.
    if (node.is_object() || node.is_array()) {
        for (auto& child : node) forEachValue(child, visit);
    }
    // Each value is tried with six replacements in place and then put back, so `visit` sees a
    // document that differs from the original in one spot at most. `visit` must not throw, or the
    // restoring step is skipped.
    const json::Value saved = node;
    for (const json::Value& replacement : {json::Value(nullptr), json::Value("x"), json::Value(-1), json::Value(1.5),
                                           json::Value::object(), json::Value::array()}) {
        node = replacement;
        visit();
    }
    node = saved;
}

TEST(MeetingBundleJson, DamagedDocumentsFailWithTypedErrors) {
    json::Value document = json::parse(encodeMeetingJson(fx::bundle()));
    int attempts = 0;
    const auto attempt = [&](const std::string& text) {
        ++attempts;
        // A value that still decodes is as acceptable as a typed error. Anything not derived from
        // Error, such as an exception of the JSON library itself, escapes and fails the test.
        try {
            (void)decodeMeetingJson<MeetingBundle>(text);
        } catch (const Error&) {
        }
    };
    forEachValue(document, [&] { attempt(json::serialize(document)); });
    const std::string text = encodeMeetingJson(fx::bundle());
    // Cuts the text at 0, 7, 14 and so on, starting with empty input and never reaching the full
    // length.
    for (std::size_t length = 0; length < text.size(); length += 7) attempt(text.substr(0, length));
    // Guards against a walk that silently visits next to nothing, which would let the test pass
    // without checking anything.
    EXPECT_GT(attempts, 1000);
    // Confirms that the walk restored all it replaced; otherwise later attempts would have run on
    // a document already damaged.
    EXPECT_EQ(decodeMeetingJson<MeetingBundle>(json::serialize(document)), fx::bundle());
}

// A bundle of a million segments or one transcript line of many MB is refused before a value is
// built; the bounds leave the fixture (and a meeting of 100,000 segments, see the bench) alone.
TEST(MeetingBundleJson, OversizedDocumentsAreRefusedUnparsed) {
    // Gives the message only for a size refusal. Success and other decoding errors both give an
    // empty string, which cannot match the expected messages.
    const auto refusal = [](const std::string& text) -> std::string {
        try {
            (void)decodeMeetingJson<MeetingBundle>(text);
        } catch (const json::DecodingError& error) {
            return json::isTooLargeToRead(error) ? error.debugDescription() : "";
        }
        return "";
    };
    MeetingBundle longLine = fx::bundle();
    // One byte over the limit: 1,048,577 against 1,048,576.
    longLine.transcript->segments[0].text = std::string(meetingDocumentBounds.maximumStringBytes + 1, 'x');
    EXPECT_EQ(refusal(encodeMeetingJson(longLine)), "The given data is too large to read: a string longer than 1048576 bytes.");

    std::string manyValues = "{\"unknown\":[0";
    manyValues.reserve(2 * meetingDocumentBounds.maximumValues + 64);
    // With the leading 0 the array holds 10,000,001 numbers, one more than the bound. The reserve
    // above counts two bytes for each `,0`.
    for (std::size_t i = 0; i < meetingDocumentBounds.maximumValues; ++i) manyValues += ",0";
    // Dropping the opening brace of the bundle's text splices its members in after "unknown". The
    // result is a complete bundle, so size is the only ground for refusing it.
    manyValues += "]," + encodeMeetingJson(fx::bundle()).substr(1);
    EXPECT_EQ(refusal(manyValues), "The given data is too large to read: more than 10000000 values.");

    // Within the value bound, yet ten million `{}` (30 MB of text) would cost 1.5 GB once parsed.
    std::string objects = "{\"unknown\":[{}";
    objects.reserve(3 * meetingDocumentBounds.maximumValues + 64);
    // Starting at 2 leaves 9,999,999 objects in the array, one below the value bound, so the
    // memory bound is the one that has to answer.
    for (std::size_t i = 2; i < meetingDocumentBounds.maximumValues; ++i) objects += ",{}";
    objects += "]," + encodeMeetingJson(fx::bundle()).substr(1);
    EXPECT_EQ(refusal(objects), "The given data is too large to read: values that would take more than 288 MB of memory.");
}

// A cancel ends the reading of a bundle with CancellationError, whether it comes before the
// parse or while the records are read.
TEST(MeetingBundleJson, ACancelEndsTheReading) {
    const std::string text = encodeMeetingJson(fx::bundle());
    std::stop_source stop;
    EXPECT_EQ(decodeMeetingJson<MeetingBundle>(text, stop.get_token()), fx::bundle());
    // A stop request cannot be taken back, so the read that must succeed has to come before it.
    stop.request_stop();
    EXPECT_THROW((void)decodeMeetingJson<MeetingBundle>(text, stop.get_token()), CancellationError);
}

// A member the bundle does not know may hold an object of many long keys alike but for their
// end: the bundle reads as if it were not there, and a cancel reaches the parse between two
// of those keys however few there are (it was looked at once per 4,096 values, and 4,096 such
// keys of 73 KB took half a minute).
TEST(MeetingBundleJson, AnUnknownObjectOfKeysAlikeButForTheirEndIsIgnoredAndCancellable) {
    const struct {
        int keys;
        std::size_t keyBytes;
        bool repeatsTheFirst;
    } cases[] = {{3, 1000, false}, {16, 4096, true}, {17, 70'000, false}, {64, 64 * 1024, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.keys) + " keys of " + std::to_string(c.keyBytes) + " bytes");
        // The number appended below always has eight digits, so each key is exactly `keyBytes`
        // long. For 1,000 bytes that is 992 times `k` followed by 10000000, 10000001 and so on,
        // which puts the difference at the very end.
        const std::string stem(c.keyBytes - 8, 'k');
        std::string text = "{\"unknown\":{";
        for (int i = 0; i < c.keys; ++i) text += (i ? ",\"" : "\"") + stem + std::to_string(10'000'000 + i) + "\":{}";
        // Repeats the first key with another value. The object must still count `keys` members, so
        // a duplicate does not add one.
        if (c.repeatsTheFirst) text += ",\"" + stem + std::to_string(10'000'000) + "\":[]";
        text += "}," + encodeMeetingJson(fx::bundle()).substr(1);

        EXPECT_EQ(decodeMeetingJson<MeetingBundle>(text), fx::bundle());
        EXPECT_EQ(json::parse(text, meetingDocumentBounds)["unknown"].size(), static_cast<std::size_t>(c.keys));
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW((void)json::parse(text, meetingDocumentBounds, stop.get_token()), CancellationError);
    }
}

TEST(MeetingRecordsJson, EqualityIsOrderSensitive) {
    MeetingBundle reordered = fx::bundle();
    reordered.topics.push_back(fx::topic("topic-2"));
    MeetingBundle other = reordered;
    // Both bundles hold the same topics, so position alone makes them unequal.
    std::swap(other.topics[0], other.topics[1]);
    EXPECT_NE(reordered, other);
}

}  // namespace
}  // namespace meeting_records_json_tests

}  // namespace zentavo::meeting
