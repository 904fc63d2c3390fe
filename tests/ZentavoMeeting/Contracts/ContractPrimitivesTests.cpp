/*
 * Checks the small value types the meeting contracts are built from: identifiers, timestamps, time
 * ranges, confidences, dimensions and schema versions. The first tests drive constructors and
 * operations with accepted, refused and borderline values. The JSON tests at the end show that
 * decoding goes through the same construction rules, so a value read from text meets the same
 * refusals. Expected errors are caught by contractErrorOf and compared by value, including the
 * numbers they carry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "ZentavoMeeting/Contracts/MediaDimensions.h"
#include "ZentavoMeeting/Contracts/MediaTimeRange.h"
#include "ZentavoMeeting/Contracts/MeetingContractError.h"
#include "ZentavoMeeting/Contracts/MeetingJson.h"
#include "ZentavoMeeting/Contracts/MeetingStableID.h"
#include "ZentavoMeeting/Contracts/UnitConfidence.h"

namespace zentavo::meeting {

namespace contract_primitives_tests {
namespace {

// Runs f and returns the contract error it throws, so a test can compare it as a value. When
// nothing is thrown it records a failure and returns emptyIdentifier as a filler; a caller
// expecting that very error still fails through the recorded failure. Exceptions of other types
// pass through.
template <class F>
MeetingContractError contractErrorOf(F&& f) {
    try {
        f();
    } catch (const MeetingContractError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a MeetingContractError";
    return MeetingContractError::emptyIdentifier();
}

// Takes milliseconds. A negative end throws from MediaTimestamp before the range is built, and an
// end before the start throws from MediaTimeRange.
MediaTimeRange range(std::int64_t s, std::int64_t e) { return MediaTimeRange(MediaTimestamp(s), MediaTimestamp(e)); }

TEST(MeetingStableID, TrimsWhiteSpaceAndLineBreaksOnly) {
    // Trimming follows Unicode white space, not just ASCII: the second case wraps x in a tab, a
    // no-break space, an em space and a next-line character. White space inside the text stays.
    const std::pair<const char*, const char*> cases[] = {
        {"  topic-1\n", "topic-1"},
        {"\t\u00a0x\u2003\u0085", "x"},
        {" a b/c ", "a b/c"},
        {"\u200bzero-width\u200b", "\u200bzero-width\u200b"},  // format characters are not white space
    };
    for (const auto& [given, stored] : cases) EXPECT_EQ(TopicID(given).rawValue(), stored) << given;
    // Text made up of white space trims to nothing and is refused like the empty string; the last
    // entry holds a line separator, a no-break space and a vertical tab.
    for (const char* blank : {"", " \t\r\n", "\u2028\u00a0\u000b"})
        EXPECT_EQ(contractErrorOf([&] { (void)TopicID(blank); }), MeetingContractError::emptyIdentifier()) << blank;
    EXPECT_EQ(MeetingContractError::emptyIdentifier().message(), "A persisted identifier cannot be empty.");
}

TEST(MeetingStableID, EqualityIsCanonicalEquivalenceAndHashAgrees) {
    const TopicID composed("caf\u00e9");
    const TopicID decomposed("cafe\u0301");
    EXPECT_EQ(composed, decomposed);
    // Equal identifiers must hash alike, or an unordered container could hold both spellings of
    // one identifier.
    EXPECT_EQ(std::hash<TopicID>{}(composed), std::hash<TopicID>{}(decomposed));
    EXPECT_EQ(TopicID(" x "), TopicID("x"));
    EXPECT_NE(TopicID("Topic"), TopicID("topic"));
    EXPECT_EQ(TopicID("K"), TopicID("\u212a"));  // KELVIN SIGN is canonically a K
    EXPECT_EQ(std::hash<TopicID>{}(TopicID("K")), std::hash<TopicID>{}(TopicID("\u212a")));
    // Ill-formed bytes are not all "the replacement character": they compare byte for byte.
    EXPECT_NE(TopicID("a\xff"), TopicID("a\xfe"));
}

TEST(MeetingStableID, RandomIsALowerCaseUuid) {
    const auto first = ReportID::random();
    // Thirty-two hexadecimal digits and four hyphens.
    EXPECT_EQ(first.rawValue().size(), 36u);
    // The cast matters because std::isdigit is undefined for negative values, which a plain char
    // can have.
    for (char c : first.rawValue()) EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'));
    EXPECT_NE(first, ReportID::random());
}

TEST(MediaTimestamp, MillisecondsAndSeconds) {
    EXPECT_EQ(contractErrorOf([] { (void)MediaTimestamp(-1); }), MeetingContractError::invalidTimestamp(-1));
    EXPECT_EQ(MeetingContractError::invalidTimestamp(-1).message(), "Media timestamps must be nonnegative; received -1 ms.");
    EXPECT_EQ(MediaTimestamp(1500).seconds(), 1.5);

    // Seconds are rounded to the nearest millisecond with halves going up: 0.0025 s is 2.5 ms and
    // becomes 3, where rounding halves to even would give 2. Likewise 0.5 ms becomes 1 and 0.4 ms
    // becomes 0. Negative zero counts as zero.
    const std::pair<double, std::int64_t> accepted[] = {{0.0025, 3}, {-0.0, 0}, {1.5, 1500}, {0.0005, 1}, {0.0004, 0}};
    for (const auto& [seconds, ms] : accepted) EXPECT_EQ(MediaTimestamp::fromSeconds(seconds).milliseconds(), ms) << seconds;
    // 9.3e15 s is 9.3e18 ms, just past the largest 64-bit value of about 9.22e18. These inputs
    // share one error carrying -1, since most have no millisecond count that it could hold.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -0.001, 1e16, 9.3e15})
        EXPECT_EQ(contractErrorOf([&] { (void)MediaTimestamp::fromSeconds(bad); }), MeetingContractError::invalidTimestamp(-1)) << bad;
}

TEST(MediaTimestamp, StepsSaturate) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(MediaTimestamp(10).advanced(-11).milliseconds(), 0);
    // The sum must be clamped without overflowing: the smallest step ends at 0 here, and the
    // largest step on the next line ends at max, although 10 + max does not fit.
    EXPECT_EQ(MediaTimestamp(10).advanced(std::numeric_limits<std::int64_t>::min()).milliseconds(), 0);
    EXPECT_EQ(MediaTimestamp(10).advanced(max).milliseconds(), max);
    EXPECT_EQ(MediaTimestamp(10).advanced(5).milliseconds(), 15);
    // Signed, from the receiver to the argument: 4 - 10 = -6.
    EXPECT_EQ(MediaTimestamp(10).distance(MediaTimestamp(4)), -6);
}

TEST(MediaTimeRange, ConstructionAndPredicates) {
    EXPECT_EQ(contractErrorOf([] { (void)range(5, 4); }), MeetingContractError::invalidTimeRange(5, 4));
    EXPECT_EQ(MeetingContractError::invalidTimeRange(5, 4).message(), "The media time range 5...4 ms is invalid.");
    EXPECT_TRUE(range(5, 5).isEmpty());
    EXPECT_EQ(range(5, 5).durationMilliseconds(), 0);

    // The end of a range is outside it for overlaps, so ranges that touch at 5 do not overlap, yet
    // their intersection is the empty range 5...5 and not nullopt. A real gap, as between 5 and 6
    // below, gives nullopt, while unionHull spans that gap.
    EXPECT_FALSE(range(0, 5).overlaps(range(5, 10)));
    EXPECT_EQ(range(0, 5).intersection(range(5, 10)), range(5, 5));
    EXPECT_EQ(range(0, 5).unionHull(range(6, 10)), range(0, 10));
    EXPECT_EQ(range(0, 5).intersection(range(6, 10)), std::nullopt);
    // An empty range overlaps another when it lies strictly inside it. At the other's start, as in
    // the next line, or against an equal empty range, it does not.
    EXPECT_TRUE(range(5, 5).overlaps(range(0, 10)));
    EXPECT_FALSE(range(5, 5).overlaps(range(5, 10)));
    EXPECT_FALSE(range(5, 5).overlaps(range(5, 5)));
    // An empty range contains its own instant, which a test of start <= t < end would deny.
    EXPECT_TRUE(range(5, 5).contains(MediaTimestamp(5)));
    EXPECT_TRUE(range(0, 10).contains(range(0, 10)));
    EXPECT_FALSE(range(0, 10).contains(range(0, 11)));
}

TEST(UnitConfidence, RangeAndMessage) {
    for (double ok : {0.0, -0.0, 0.75, 1.0}) EXPECT_EQ(UnitConfidence(ok).value(), ok);
    EXPECT_EQ(UnitConfidence(0.0), UnitConfidence(-0.0));
    // The two zeros compare equal but differ in their bits, so hashing the raw bits would separate
    // equal values.
    EXPECT_EQ(std::hash<UnitConfidence>{}(UnitConfidence(0.0)), std::hash<UnitConfidence>{}(UnitConfidence(-0.0)));
    // The message prints enough digits to show 1.0000001 apart from 1, and writes a whole number
    // with a trailing ".0".
    const std::pair<double, const char*> rejected[] = {
        {1.0000001, "Confidence must be between zero and one; received 1.0000001."},
        {2.0, "Confidence must be between zero and one; received 2.0."},
        {1e20, "Confidence must be between zero and one; received 1e+20."},
        {-0.5, "Confidence must be between zero and one; received -0.5."},
    };
    for (const auto& [value, message] : rejected) {
        const auto error = contractErrorOf([&] { (void)UnitConfidence(value); });
        EXPECT_EQ(error, MeetingContractError::invalidConfidence(value));
        EXPECT_EQ(error.message(), message);
    }
    // Just the throw is checked, because NaN is unequal to itself and an error carrying it may not
    // compare equal.
    EXPECT_THROW((void)UnitConfidence(std::nan("")), MeetingContractError);
}

TEST(MediaDimensions, BothSidesPositive) {
    EXPECT_EQ(contractErrorOf([] { (void)MediaDimensions(0, 1080); }).message(), "Media dimensions must be positive; received 0x1080.");
    EXPECT_THROW((void)MediaDimensions(1, -1), MeetingContractError);
    EXPECT_EQ(MediaDimensions(1, 1).width(), 1);
}

TEST(MeetingSchemaVersion, SupportAndOrdering) {
    // Support depends on the major number: 1.42 is accepted, 0.9 and 2.0 are not.
    EXPECT_TRUE((MeetingSchemaVersion{1, 42}).isSupported());
    EXPECT_FALSE((MeetingSchemaVersion{0, 9}).isSupported());
    EXPECT_FALSE((MeetingSchemaVersion{2, 0}).isSupported());
    // The parts are compared as numbers; as text, "1.10" would sort before "1.2".
    EXPECT_LT((MeetingSchemaVersion{1, 2}), (MeetingSchemaVersion{1, 10}));
    EXPECT_LT((MeetingSchemaVersion{1, 9}), (MeetingSchemaVersion{2, 0}));
    EXPECT_EQ(MeetingContractError::unsupportedSchema({2, 0}).message(), "Meeting schema 2.0 is not supported.");
}

TEST(ContractPrimitivesJson, BareValuesAndObjects) {
    EXPECT_EQ(encodeMeetingJson(range(1500, 2000)), R"({"start":1500,"end":2000})");
    EXPECT_EQ(encodeMeetingJson(TopicID("topic-1")), R"("topic-1")");
    EXPECT_EQ(encodeMeetingJson(UnitConfidence(0.75)), "0.75");
    EXPECT_EQ(encodeMeetingJson(MediaDimensions(1920, 1080)), R"({"width":1920,"height":1080})");
    EXPECT_EQ(decodeMeetingJson<TopicID>(R"(" x ")").rawValue(), "x");

    // An unsupported version still decodes, leaving the verdict to isSupported.
    const auto version = decodeMeetingJson<MeetingSchemaVersion>(R"({"major":7,"minor":3})");
    EXPECT_EQ(version, (MeetingSchemaVersion{7, 3}));
    EXPECT_FALSE(version.isSupported());
}

TEST(ContractPrimitivesJson, DecodingRunsTheConstructionRules) {
    EXPECT_EQ(contractErrorOf([] { (void)decodeMeetingJson<MediaTimeRange>(R"({"start":10,"end":5})"); }),
              MeetingContractError::invalidTimeRange(10, 5));
    // The negative start fails as a timestamp before a range exists, so the error is not
    // invalidTimeRange.
    EXPECT_EQ(contractErrorOf([] { (void)decodeMeetingJson<MediaTimeRange>(R"({"start":-1,"end":5})"); }),
              MeetingContractError::invalidTimestamp(-1));
    EXPECT_EQ(contractErrorOf([] { (void)decodeMeetingJson<TopicID>(R"("  ")"); }), MeetingContractError::emptyIdentifier());
    EXPECT_EQ(contractErrorOf([] { (void)decodeMeetingJson<UnitConfidence>("1.5"); }), MeetingContractError::invalidConfidence(1.5));
    EXPECT_EQ(contractErrorOf([] { (void)decodeMeetingJson<MediaDimensions>(R"({"width":0,"height":2})"); }),
              MeetingContractError::invalidDimensions(0, 2));

    // Wrong JSON types are the decoder's own errors.
    for (const char* text : {"12", "null"}) {
        // A number and a null are both refused, and either of the two kinds is accepted for each
        // text.
        try {
            (void)decodeMeetingJson<TopicID>(text);
            ADD_FAILURE() << text;
        } catch (const json::DecodingError& error) {
            EXPECT_TRUE(error.kind() == json::DecodingError::Kind::typeMismatch ||
                        error.kind() == json::DecodingError::Kind::valueNotFound);
        }
    }
    // Fractional milliseconds in JSON are refused, not rounded as fromSeconds does.
    EXPECT_THROW((void)decodeMeetingJson<MediaTimestamp>("1.5"), json::DecodingError);
}

}  // namespace
}  // namespace contract_primitives_tests

}  // namespace zentavo::meeting
