/*
 * Takes model values through JSON text and back, and pins the exact output, the errors and the
 * limits. A type takes part by having encode or decode members that talk to an Encoder or Decoder,
 * and several tests define small local types for this. Failures arrive as DecodingError, whose
 * kind, coding path and description the tables compare row by row. The later tests turn to what
 * happens before and during the building of the tree: bounds on size, repeated keys and stopping
 * early.
 */
#include "Foundation/Json/JsonTestModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stop_token>

namespace zentavo::testing {
namespace {

using json::DecodingError;
using Kind = json::DecodingError::Kind;

// The tags and ids are given out of order on purpose, so the encoded text shows that they come out
// sorted.
Sample fullSample() {
    return {"Main", 7u, Mode::window, Rate::fps60, 0.1f, {{1, 2.5}, {-3, 0}}, {{"b", "2"}, {"a", "1"}}, {3, 1}, {0xFF, 0x00, 0x10}};
}

// Turns the expected exception into a value that callers can inspect. If nothing is thrown it
// records a failure and returns a placeholder error, so the caller's remaining checks still run.
// Exceptions of other types pass through and fail the test.
template <class T>
DecodingError decodeError(std::string_view text) {
    try {
        (void)json::decode<T>(text);
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded without error: " << text;
    return DecodingError(Kind::dataCorrupted, {}, "");
}

// Members follow the order in which the type writes them, not the alphabet. The blob is Base64: FF
// 00 10 becomes "/wAQ", whose slash is then escaped in the output.
TEST(JsonCoding, WritesMembersInDeclarationOrderAndReadsThemBack) {
    const Sample sample = fullSample();
    const std::string text = json::encode(sample);
    EXPECT_EQ(text,
              R"({"name":"Main","displayID":7,"mode":"window","rate":60,"gain":0.1,)"
              R"("points":[{"x":1,"y":2.5},{"x":-3,"y":0}],"tags":{"a":"1","b":"2"},"ids":[1,3],"blob":"\/wAQ"})");
    EXPECT_EQ(json::decode<Sample>(text), sample);
}

TEST(JsonCoding, AbsentOptionalsAreLeftOutAndNullReadsAsAbsent) {
    Sample sample = fullSample();
    sample.displayID.reset();
    const std::string text = json::encode(sample);
    EXPECT_EQ(text.find("displayID"), std::string::npos);
    EXPECT_EQ(json::decode<Sample>(text), sample);

    // The other members are present though empty, because only the optional one may be left out; a
    // missing "points" is an error.
    const std::string withNull = R"({"name":"Main","displayID":null,"mode":"window","rate":60,"gain":0.1,)"
                                 R"("points":[],"tags":{},"ids":[],"blob":""})";
    EXPECT_EQ(json::decode<Sample>(withNull).displayID, std::nullopt);
}

TEST(JsonCoding, OutputFormatting) {
    const std::map<std::string, std::string> value{{"path", "a/b"}};
    struct Unsorted {
        void encode(json::Encoder& e) const {
            e.encode("zeta", 1);
            e.encode("Alpha", std::vector<int>{1, 2});
            e.encode("alpha", std::map<std::string, int>{});
        }
    };
    EXPECT_EQ(json::encode(value), R"({"path":"a\/b"})");
    EXPECT_EQ(json::encode(value, {.escapeSlashes = false}), R"({"path":"a/b"})");
    EXPECT_EQ(json::encode(Unsorted{}), R"({"zeta":1,"Alpha":[1,2],"alpha":{}})");
    // Sorting compares bytes, so the capital in "Alpha" puts it before "alpha", and "zeta" moves
    // from first to last.
    EXPECT_EQ(json::encode(Unsorted{}, {.sortedKeys = true}), R"({"Alpha":[1,2],"alpha":{},"zeta":1})");
    // Pretty printing indents by two spaces and puts a space on both sides of the colon, but an
    // empty object stays on one line as {}.
    EXPECT_EQ(json::encode(Unsorted{}, {.sortedKeys = true, .prettyPrinted = true}),
              "{\n  \"Alpha\" : [\n    1,\n    2\n  ],\n  \"alpha\" : {},\n  \"zeta\" : 1\n}");
}

TEST(JsonCoding, StringsAreEscapedAndAlwaysValidUtf8) {
    EXPECT_EQ(json::encode(std::string("q\"\\\n\t\x01 \xC3\xA9")), "\"q\\\"\\\\\\n\\t\\u0001 \xC3\xA9\"");
    // The byte FF can never occur in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD. The
    // literals are split before "b" because b is a hexadecimal digit and would otherwise be read
    // as part of the escape.
    EXPECT_EQ(json::encode(std::string("a\xFF" "b")), "\"a\xEF\xBF\xBD" "b\"");
    EXPECT_EQ(json::decode<std::string>(R"("a\\b\u00e9")"), "a\\b\xC3\xA9");
}

TEST(JsonCoding, NumbersAreWrittenWithShortestDigits) {
    EXPECT_EQ(json::encode(640.0), "640");
    EXPECT_EQ(json::encode(0.1), "0.1");
    // A float is written with a float's own shortest digits, so 0.1f does not show the extra
    // digits it would have as a double.
    EXPECT_EQ(json::encode(0.1f), "0.1");
    EXPECT_EQ(json::encode(1e20), "1e+20");
    // Written as a subtraction because the positive literal 9223372036854775808 does not fit the
    // signed type before the minus is applied.
    EXPECT_EQ(json::encode(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
    EXPECT_EQ(json::encode(std::uint64_t{18446744073709551615u}), "18446744073709551615");
    EXPECT_EQ(json::decode<double>("1e20"), 1e20);
}

// JSON has no notation for NaN or infinity, so encoding throws. The value sits in a Point inside a
// list, which shows that an encoding error records its path too: "Index 0.x" for the first row.
TEST(JsonCoding, NonFiniteNumbersAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Point point;
        std::string path;
        std::string description;
    };
    for (const Case& c : {Case{{nan, 0}, "x", "Unable to encode Double.nan directly in JSON."},
                          Case{{0, inf}, "y", "Unable to encode Double.inf directly in JSON."},
                          Case{{0, -inf}, "y", "Unable to encode Double.-inf directly in JSON."}}) {
        try {
            (void)json::encode(std::vector<Point>{c.point});
            ADD_FAILURE() << "encoded a non-finite number";
        } catch (const json::EncodingError& error) {
            EXPECT_EQ(json::renderCodingPath(error.codingPath()), "Index 0." + c.path);
            EXPECT_EQ(error.debugDescription(), c.description);
        }
    }
    EXPECT_THROW((void)json::encode(std::numeric_limits<float>::infinity()), json::EncodingError);
}

// A case is written as an object with one key, the case's name, holding another object with the
// payloads under "_0", "_1" and so on. A case without payload holds {}, and an absent optional
// payload is left out, though null is read as absent too.
TEST(JsonCoding, PayloadEnumerationShapes) {
    struct Case {
        State state;
        std::string text;
    };
    for (const Case& c : {
             Case{Waiting{Mode::application}, R"({"waiting":{"_0":"application"}})"},
             Case{Capturing{{1, 2}, 4u}, R"({"capturing":{"_0":{"x":1,"y":2},"_1":4}})"},
             Case{Capturing{{1, 2}, std::nullopt}, R"({"capturing":{"_0":{"x":1,"y":2}}})"},
             Case{Idle{}, R"({"idle":{}})"},
         }) {
        EXPECT_EQ(json::encode(c.state), c.text);
        EXPECT_EQ(json::decode<State>(c.text), c.state);
    }
    // Keys that name no case are ignored, as are extra keys inside the case object.
    EXPECT_EQ(json::decode<State>(R"({"idle":{"_0":1},"note":1})"), State{Idle{}});
    EXPECT_EQ(json::decode<State>(R"({"capturing":{"_0":{"x":1,"y":2},"_1":null}})"),
              State(Capturing{{1, 2}, std::nullopt}));
}

// Exactly one key must name a case. None at all, only unknown ones, or two known ones give the
// same error, placed at the object itself and not at a key. After that the payload is read, and
// errors carry the case and the payload in their path, such as "waiting._0".
TEST(JsonCoding, PayloadEnumerationErrors) {
    struct Case {
        std::string text;
        Kind kind;
        std::string path;
        std::string description;
    };
    const std::string invalidKeys = "Invalid number of keys found, expected one.";
    for (const Case& c : {
             Case{R"({})", Kind::typeMismatch, "", invalidKeys},
             Case{R"({"note":1})", Kind::typeMismatch, "", invalidKeys},
             Case{R"({"idle":{},"waiting":{"_0":"window"}})", Kind::typeMismatch, "", invalidKeys},
             Case{R"([{"idle":{},"waiting":{}}])", Kind::typeMismatch, "Index 0", invalidKeys},
             Case{R"({"idle":5})", Kind::typeMismatch, "idle",
                  "Expected to decode Dictionary<String, Any> but found a number instead."},
             Case{R"({"idle":null})", Kind::valueNotFound, "idle",
                  "Cannot get keyed decoding container -- found null value instead"},
             Case{R"({"waiting":{}})", Kind::keyNotFound, "waiting._0",
                  R"(No value associated with key CodingKeys(stringValue: "_0", intValue: nil) ("_0").)"},
             Case{R"({"waiting":{"_0":"bogus"}})", Kind::dataCorrupted, "waiting._0",
                  "Cannot initialize Mode from invalid String value bogus"},
             Case{R"("idle")", Kind::typeMismatch, "",
                  "Expected to decode Dictionary<String, Any> but found a string instead."},
         }) {
        // The one row that starts with a bracket is a list, used to show the element's index in
        // the path.
        const bool inArray = c.text.front() == '[';
        const DecodingError error = inArray ? decodeError<std::vector<State>>(c.text) : decodeError<State>(c.text);
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_EQ(json::renderCodingPath(error.fullPath()), c.path) << c.text;
        EXPECT_EQ(error.debugDescription(), c.description) << c.text;
    }
}

TEST(JsonCoding, ErrorKindsCarryTheCodingPath) {
    struct Case {
        std::string text;
        Kind kind;
        std::string path;
        std::string description;
    };
    // Everything a Sample needs except "points", so the first row lacks it and the next five add a
    // faulty one. The last two rows spell out the whole object, since the member they damage is
    // already in this text.
    const std::string base = R"("name":"n","mode":"window","rate":30,"gain":1,"tags":{},"ids":[],"blob":"")";
    for (const Case& c : {
             Case{"{" + base + "}", Kind::keyNotFound, "points",
                  R"(No value associated with key CodingKeys(stringValue: "points", intValue: nil) ("points").)"},
             Case{"{" + base + R"(,"points":null})", Kind::valueNotFound, "points",
                  "Cannot get unkeyed decoding container -- found null value instead"},
             Case{"{" + base + R"(,"points":[{"x":1,"y":2},{"x":1}]})", Kind::keyNotFound, "points.Index 1.y",
                  R"(No value associated with key CodingKeys(stringValue: "y", intValue: nil) ("y").)"},
             Case{"{" + base + R"(,"points":[{"x":"1","y":2}]})", Kind::typeMismatch, "points.Index 0.x",
                  "Expected to decode Double but found a string instead."},
             Case{"{" + base + R"(,"points":[{"x":null,"y":2}]})", Kind::valueNotFound, "points.Index 0.x",
                  "Expected Double value but found null instead."},
             Case{"{" + base + R"(,"points":{}})", Kind::typeMismatch, "points",
                  "Expected to decode Array<Any> but found a dictionary instead."},
             Case{R"({"name":"n","mode":"window","rate":45,"gain":1,"points":[],"tags":{},"ids":[],"blob":""})",
                  Kind::dataCorrupted, "rate", "Cannot initialize Rate from invalid Int value 45"},
             Case{R"({"name":"n","mode":"window","rate":30,"gain":1,"points":[],"tags":{},"ids":[],"blob":"A"})",
                  Kind::dataCorrupted, "blob", "Encountered Data is not valid Base64."},
         }) {
        // fullPath() is compared, which includes a missing key at its end, as in "points.Index
        // 1.y".
        const DecodingError error = decodeError<Sample>(c.text);
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_EQ(json::renderCodingPath(error.fullPath()), c.path) << c.text;
        EXPECT_EQ(error.debugDescription(), c.description) << c.text;
    }
}

// For a missing key, codingPath() stops at the object that lacks it, "Index 0", and missingKey()
// names the key. The message gives the two separately, and leaves out the place when the path is
// empty, as for "[]" read as a Point.
TEST(JsonCoding, KeyNotFoundNamesTheKeyApartFromThePath) {
    const DecodingError error = decodeError<std::vector<Point>>(R"([{"x":1}])");
    EXPECT_EQ(json::renderCodingPath(error.codingPath()), "Index 0");
    ASSERT_TRUE(error.missingKey().has_value());
    EXPECT_EQ(error.missingKey()->stringValue, "y");
    EXPECT_EQ(error.message(), "The data couldn\u2019t be read because it is missing. No value for the key \u201cy\u201d at \u201cIndex 0\u201d.");
    EXPECT_EQ(decodeError<Point>("[]").message(),
              "The data couldn\u2019t be read because it isn\u2019t in the correct format. "
              "Expected to decode Dictionary<String, Any> but found an array instead.");
}

// The fixed text comes first; after it, what is wrong and where, so that a file too large to
// read, a damaged one and one holding a value out of range read apart.
TEST(JsonCoding, RefusalsSayWhatIsWrongAndWhere) {
    const std::string format = "The data couldn\u2019t be read because it isn\u2019t in the correct format. ";
    const std::string sample = R"("name":"n","mode":"window","rate":30,"gain":1,"points":[],"tags":{},"ids":[],"blob":"")";
    const json::DocumentBounds bounds{.maximumValues = 12, .maximumStringBytes = 8};
    const struct {
        std::string text;
        std::string message;  // the parser's own words follow a damaged document's position
        json::DocumentBounds bounds = {};
    } cases[] = {
        {"{" + sample + ",\n  \"displayID\":}", format + "The given data was not valid JSON at line 2, column 15: "},
        {"{" + sample, format + "The given data was not valid JSON at line 1, column 88: "},
        {"", format + "The given data was not valid JSON at line 1, column 1: "},
        {"{" + sample + R"(,"displayID":5000000000})",
         format + "Parsed JSON number <5000000000> does not fit in UInt32 at \u201cdisplayID\u201d."},
        {"{" + sample + R"(,"points":[{"x":1,"y":"2"}]})",
         format + "Expected to decode Double but found a string instead at \u201cpoints.Index 0.y\u201d."},
        {"[0,0,0,0,0,0,0,0,0,0,\n0,0,0,0]", format + "The given data is too large to read: more than 12 values at line 2, column 3.", bounds},
        {"[\"12345678\",\n \"123456789\"]",
         format + "The given data is too large to read: a string longer than 8 bytes at line 2, column 2.", bounds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)json::decode<Sample>(c.text, {.bounds = c.bounds});
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            const std::string message = error.message();
            // Rows ending in ": " hold only the start of the message. The parser's wording after
            // it is not pinned, only that more than ten characters follow.
            if (c.message.ends_with(": ")) {
                EXPECT_TRUE(message.starts_with(c.message)) << message;
                EXPECT_GT(message.size(), c.message.size() + 10) << message;
            } else {
                EXPECT_EQ(message, c.message);
            }
        }
    }
}

TEST(JsonCoding, TextThatIsNotJsonIsDataCorrupted) {
    // Its brackets match, so this is well-formed JSON; 600 levels are refused for their depth
    // alone.
    const std::string tooDeep = std::string(600, '[') + std::string(600, ']');
    for (const std::string& text : {std::string(""), std::string("{"), std::string(R"({"x":1,)"), std::string("[1,2"),
                                    std::string("nope"), std::string("{'x':1}"), std::string("\xFF"), tooDeep}) {
        const DecodingError error = decodeError<Point>(text);
        EXPECT_EQ(error.kind(), Kind::dataCorrupted) << text;
        EXPECT_TRUE(error.codingPath().empty());
        // The description is the same fixed sentence for each of these texts, and the path is
        // empty because parsing fails before any member is read.
        EXPECT_EQ(error.debugDescription(), "The given data was not valid JSON.");
    }
    const std::vector<std::uint8_t> bytes{'{', '"', 'x', '"', ':', '1', ',', '"', 'y', '"', ':', '2', '}'};
    // Bytes are taken as they are, with no terminating zero, and encodeToData gives the same bytes
    // back.
    EXPECT_EQ(json::decode<Point>(std::span<const std::uint8_t>(bytes)), (Point{1, 2}));
    EXPECT_EQ(json::encodeToData(Point{1, 2}), bytes);
}

// The text ends with the bracket that closes the outer list, so each shorter prefix, the empty one
// included, is incomplete and must throw DecodingError and nothing else.
TEST(JsonCoding, EveryTruncationOfADocumentFailsCleanly) {
    const std::string text = json::encode(std::vector<State>{Capturing{{1.5, -2}, 3u}, Idle{}, Waiting{}});
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_THROW((void)json::decode<std::vector<State>>(std::string_view(text).substr(0, length)),
                     DecodingError)
            << length;
    }
}

// Despite its name it also serves for bool and float; it compares only the kind of the error.
template <class T>
void expectIntegerRefused(std::string_view text, Kind kind) {
    const DecodingError error = decodeError<T>(text);
    EXPECT_EQ(error.kind(), kind) << text;
}

// The limits of each width are accepted and one past them is refused, never wrapped or clamped. A
// number that does not fit is dataCorrupted, while a value of another JSON type, such as true or
// "1", is typeMismatch. No conversion between booleans and numbers takes place in either
// direction.
TEST(JsonCoding, IntegersAreStrict) {
    EXPECT_EQ(json::decode<std::uint8_t>("255"), 255);
    EXPECT_EQ(json::decode<std::int8_t>("-128"), -128);
    EXPECT_EQ(json::decode<std::uint32_t>("4294967295"), 4294967295u);
    EXPECT_EQ(json::decode<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(json::decode<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    // What counts is the value, not the spelling: 2.0 and 1e3 are whole numbers, while 1.5 below
    // is refused and not cut to 1.
    EXPECT_EQ(json::decode<int>("2.0"), 2);  // integral values written with a fraction are accepted
    EXPECT_EQ(json::decode<int>("1e3"), 1000);

    expectIntegerRefused<std::uint8_t>("300", Kind::dataCorrupted);
    expectIntegerRefused<std::uint8_t>("-1", Kind::dataCorrupted);
    expectIntegerRefused<std::uint32_t>("4294967296", Kind::dataCorrupted);
    expectIntegerRefused<std::uint32_t>("-1", Kind::dataCorrupted);
    expectIntegerRefused<std::int32_t>("2147483648", Kind::dataCorrupted);
    expectIntegerRefused<std::int64_t>("9223372036854775808", Kind::dataCorrupted);
    expectIntegerRefused<std::uint64_t>("18446744073709551616", Kind::dataCorrupted);
    expectIntegerRefused<int>("1.5", Kind::dataCorrupted);
    expectIntegerRefused<int>("true", Kind::typeMismatch);
    expectIntegerRefused<int>("\"1\"", Kind::typeMismatch);
    expectIntegerRefused<bool>("1", Kind::typeMismatch);
    // 1e39 fits a double but lies above the largest float, about 3.4e38; it is refused instead of
    // becoming infinity.
    expectIntegerRefused<float>("1e39", Kind::dataCorrupted);
    EXPECT_EQ(decodeError<std::uint8_t>("300").debugDescription(), "Parsed JSON number <300> does not fit in UInt8.");
    EXPECT_EQ(decodeError<int>("1.5").debugDescription(), "Parsed JSON number <1.5> does not fit in Int32.");
    EXPECT_EQ(decodeError<int>("true").debugDescription(), "Expected to decode Int32 but found a boolean instead.");
    EXPECT_EQ(json::decode<double>("3"), 3.0);  // doubles accept integers
}

// Derives from Error and not from DecodingError, which lets the tests tell whether a type's own
// exception comes through unchanged.
class NegativeError final : public Error {
public:
    std::string message() const override { return "A count cannot be negative."; }
};

// A value type that validates while decoding, as identifiers and ranges do.
struct Count {
    int value = 0;
    static Count decode(const json::Decoder& d) {
        const int raw = d.decodeValue<int>();
        if (raw < 0) throw NegativeError();
        return {raw};
    }
};

TEST(JsonCoding, ValidationErrorsOfValueTypesPassUnchanged) {
    EXPECT_EQ(json::decode<std::vector<Count>>("[1,2]").size(), 2u);
    // The exception crosses the list's decoding without being wrapped, so callers can catch the
    // type that was thrown.
    EXPECT_THROW((void)json::decode<std::vector<Count>>("[1,-2]"), NegativeError);
}

// decodeOr returns the fallback and adds the error to the list it is given. Three of the four
// members here are faulty in different ways, and the rest of the object is read all the same. A
// key that is absent or null uses the fallback without being reported.
TEST(JsonCoding, TolerantReadingFallsBackAndReportsWhatItDropped) {
    struct Tolerant {
        Count checked;
        int count = 0;
        Mode mode = Mode::window;
        std::string name;
        std::vector<DecodingError> dropped;
        static Tolerant decode(const json::Decoder& d) {
            Tolerant t;
            // The fallback is 7 and the member's own default is 0, so the result shows which of
            // the two was used.
            t.checked = d.decodeOr("checked", Count{7}, &t.dropped);
            t.count = d.decodeOr("count", 5, &t.dropped);
            t.mode = d.decodeOr("mode", Mode::display, &t.dropped);
            t.name = d.decodeOr<std::string>("name", "none", &t.dropped);
            return t;
        }
    };
    const Tolerant value = json::decode<Tolerant>(R"({"checked":-1,"count":true,"mode":"bogus","name":null})");
    EXPECT_EQ(value.checked.value, 7);
    EXPECT_EQ(value.count, 5);
    EXPECT_EQ(value.mode, Mode::display);
    EXPECT_EQ(value.name, "none");
    ASSERT_EQ(value.dropped.size(), 3u);  // null is simply absent
    // An exception that is no DecodingError is turned into one here: its message becomes the
    // description and the key becomes the path.
    EXPECT_EQ(value.dropped[0].debugDescription(), "A count cannot be negative.");
    EXPECT_EQ(json::renderCodingPath(value.dropped[0].codingPath()), "checked");
    EXPECT_EQ(value.dropped[1].kind(), Kind::typeMismatch);
    EXPECT_EQ(value.dropped[2].debugDescription(), "Cannot initialize Mode from invalid String value bogus");
    // With no keys at all each member takes its fallback, and nothing is thrown.
    EXPECT_EQ(json::decode<Tolerant>("{}").count, 5);
}

TEST(JsonCoding, DatesFollowTheDocumentStrategy) {
    using json::DateStrategy;
    const Date date{1796935412.5};  // 2026-12-10T20:43:32.5Z
    struct Case {
        DateStrategy strategy;
        std::string text;
    };
    // The default form counts from the start of 2001, which is 978307200 seconds after 1970:
    // 1796935412.5 less that is 818628212.5.
    for (const Case& c : {Case{DateStrategy::deferredToDate, "818628212.5"},
                          Case{DateStrategy::secondsSince1970, "1796935412.5"},
                          Case{DateStrategy::millisecondsSince1970, "1796935412500"},
                          Case{DateStrategy::iso8601, R"("2026-12-10T20:43:32Z")"}}) {
        EXPECT_EQ(json::encode(date, {.dateStrategy = c.strategy}), c.text);
        const Date back = json::decode<Date>(c.text, {.dateStrategy = c.strategy});
        // ISO 8601 text is written in whole seconds, so the half second is lost on the way and
        // 1796935412.0 comes back; the numeric forms keep it.
        EXPECT_EQ(back.timeIntervalSince1970,
                  c.strategy == DateStrategy::iso8601 ? 1796935412.0 : date.timeIntervalSince1970);
    }
    EXPECT_EQ(json::decode<Date>(R"("2026-12-10T22:43:32+02:00")", {.dateStrategy = DateStrategy::iso8601}),
              Date{1796935412});
    const DecodingError error =
        decodeError<Date>(R"("2026-12-10 20:43:32")");  // a string under the default strategy
    // The default strategy expects a number, so a string is the wrong type. Under iso8601 a string
    // is right and month 13 makes the content wrong, hence dataCorrupted below.
    EXPECT_EQ(error.kind(), Kind::typeMismatch);
    try {
        (void)json::decode<Date>(R"("2026-13-10T20:43:32Z")", {.dateStrategy = DateStrategy::iso8601});
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), Kind::dataCorrupted);
        EXPECT_EQ(e.debugDescription(), "Expected date string to be ISO8601-formatted.");
    }
    // A date no four-digit year names is refused rather than written as another date.
    EXPECT_THROW((void)json::encode(Date{1e300}, {.dateStrategy = DateStrategy::iso8601}), json::EncodingError);
    // The same date can be written as a number, so the refusal belongs to the ISO 8601 form and
    // not to the date.
    EXPECT_EQ(json::encode(Date{1e300}, {.dateStrategy = DateStrategy::secondsSince1970}), "1e+300");
}

// Converting to double and back would change amounts: 100000000.000000001 has more digits than a
// double holds, and 12.50 would lose its last zero. With keepNumberLiterals the text of the number
// is returned as it was written.
TEST(JsonCoding, NumberLiteralsKeepTheWrittenDigits) {
    struct Amount {
        std::string text;
        static Amount decode(const json::Decoder& d) { return {d.nested("amount").numberLiteral()}; }
    };
    const json::DecodingOptions keep{.keepNumberLiterals = true};
    EXPECT_EQ(json::decode<Amount>(R"({"amount":100000000.000000001})", keep).text, "100000000.000000001");
    EXPECT_EQ(json::decode<Amount>(R"({"amount":12.50})", keep).text, "12.50");
    EXPECT_EQ(json::decode<Amount>(R"({"amount":250})", keep).text, "250");
    EXPECT_EQ(json::decode<Amount>(R"({"amount":1.50})").text, "1.5");  // without the option
    // A repeated key must not hand one number's text to another.
    EXPECT_EQ(json::decode<Amount>(R"({"amount":"x","b":1.5,"amount":2.5})", keep).text, "2.5");
    EXPECT_THROW((void)json::decode<Amount>(R"({"amount":"1.5"})", keep), DecodingError);
    // The closing brace is absent: keeping literals does not make the parser accept a broken
    // document.
    EXPECT_THROW((void)json::decode<Amount>(R"({"amount":1.5)", keep), DecodingError);
}

// Bounds hold at exactly their value and refuse one past it, before any value is built;
// keys, brackets and escaped quotes count as written.
TEST(JsonCoding, DocumentBoundsRefuseOversizedTextBeforeParsing) {
    // The limits are small enough to count by hand. The first row has an object, a key, an array
    // and six numbers, 9 values against 8; with one number fewer it passes.
    const json::DocumentBounds bounds{.maximumValues = 8, .maximumObjectMembers = 2, .maximumStringBytes = 4, .maximumNumberBytes = 3};
    const struct {
        std::string_view text;
        std::string_view refusal;  // empty: parses
    } cases[] = {
        {R"({"a":[1,2,3,4,5,6]})", "more than 8 values"},  // object, key, array, six numbers
        {R"({"a":[1,2,3,4,5]})", ""},
        {R"(["abcd","\"\""])", ""},               // strings of 4 bytes as written
        {R"({"a":[0,0,0]})", ""},                 // commas of an array count no members
        {R"({"a":0,"b":1,"c":2})", "an object of more than 2 members"},
        {R"([{"a":0,"b":1},{}])", ""},
        {R"(["abcde"])", "a string longer than 4 bytes"},
        {R"(["a\"cd"])", "a string longer than 4 bytes"},
        {R"({"abcde":1})", "a string longer than 4 bytes"},
        {R"([123,-12])", ""},
        {R"([1234])", "a number longer than 3 characters"},
        {R"(["unterminated)", "a string longer than 4 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string_view refusal = c.refusal;
        const auto read = [&] { return json::parse(c.text, bounds); };
        // An empty refusal marks a row that must parse, lying at a bound or just under it.
        if (refusal.empty()) {
            EXPECT_NO_THROW((void)read());
            continue;
        }
        try {
            (void)read();
            ADD_FAILURE() << "parsed";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::dataCorrupted);
            // An oversized document shares its kind with a damaged one, so this call is how a
            // caller can tell the two apart.
            EXPECT_TRUE(json::isTooLargeToRead(error));
            EXPECT_EQ(error.debugDescription(), "The given data is too large to read: " + std::string(refusal) + ".");
        }
    }
    // Decoding applies the options' bounds, also with number literals kept.
    EXPECT_THROW((void)json::decode<std::vector<int>>("[1,2,3,4,5,6,7,8]", {.bounds = bounds}), DecodingError);
    EXPECT_THROW((void)json::decode<std::vector<int>>("[1,2,3,4,5,6,7,8]", {.keepNumberLiterals = true, .bounds = bounds}),
                 DecodingError);
    // Four numbers and their array make 5 values, within the 8 allowed; the eight numbers above
    // make 9.
    EXPECT_EQ(json::decode<std::vector<int>>("[1,2,3,4]", {.bounds = bounds}), (std::vector<int>{1, 2, 3, 4}));
}

// The tree bound charges each value what it will cost once parsed, not what it costs as text:
// `{}` is three bytes and one of the dearest values to hold, a zero two bytes and among the
// cheapest. A bound that lets a document of 100,000 zeros through refuses one of 100,000 `{}`,
// which is barely larger as text, and says where it stopped.
TEST(JsonCoding, TheTreeBoundChargesWhatValuesCostOnceParsed) {
    // Writes a comma after each unit and turns the last one into the closing bracket. The count
    // must be at least 1, as with none the opening bracket would be overwritten.
    const auto repeated = [](std::string_view unit, std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text += std::string(unit) + ",";
        text.back() = ']';
        return text;
    };
    // 4 MB over 100,000 elements leaves about 41 bytes for each, which is enough for a zero but
    // not for the units below. At 20,000 elements there are about 209 bytes each, and the small
    // object fits.
    const json::DocumentBounds bounds{.maximumTreeBytes = 4 << 20};
    EXPECT_EQ(json::parse(repeated("0", 100'000), bounds).size(), 100'000u);
    EXPECT_EQ(json::parse(repeated(R"({"k":"short"})", 20'000), bounds).size(), 20'000u);
    for (const std::string_view unit : {std::string_view("{}"), std::string_view("[]"), std::string_view(R"("")"),
                                        std::string_view(R"({"k":"short"})")}) {
        SCOPED_TRACE(unit);
        try {
            (void)json::parse(repeated(unit, 100'000), bounds);
            ADD_FAILURE() << "parsed";
        } catch (const DecodingError& error) {
            EXPECT_TRUE(json::isTooLargeToRead(error));
            EXPECT_EQ(error.debugDescription(), "The given data is too large to read: values that would take more than 4 MB of memory.");
            ASSERT_TRUE(error.position().has_value());
            EXPECT_EQ(error.position()->line, 1u);
            // For units of two characters the values start at columns 2, 5, 8 and so on, each
            // followed by a comma, so a remainder of 0 shows that the position is the start of a
            // value. The longer unit has another spacing and is not checked.
            if (unit.size() == 2) EXPECT_EQ((error.position()->column - 2) % 3, 0u) << "at the start of a value";
        }
    }
    // A long string's bytes are charged as well: ten strings of 1 MB fit nowhere in 4 MB.
    EXPECT_THROW((void)json::parse(repeated("\"" + std::string(1 << 20, 'x') + "\"", 10), bounds), DecodingError);
}

// Keys are found among their object's others by their bytes, however many there are and
// however alike: a repeated key keeps the place it first had and the value it last had, in
// objects searched in order and in objects large enough to have their keys indexed.
TEST(JsonCoding, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
    // All keys share 300 bytes and have the same length. With numbers 0 to 39 added to 10,000,000
    // they differ only in the last two digits, so a comparison by length or by a prefix would mix
    // them up.
    const std::string stem(300, 'k');
    const auto key = [&stem](int i) { return stem + std::to_string(10'000'000 + i); };
    const struct {
        int members;
        std::vector<int> repeated;  // written again, in this order, after all the members
    } cases[] = {{3, {0, 2}}, {15, {14, 0}}, {16, {15, 3, 15}}, {17, {16, 0}}, {40, {39, 20, 0, 39}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        std::string text = "{";
        // What each key should hold in the end. With 16 members and the repeats 15, 3, 15, key 15
        // is given 1000 and then 1002, and key 3 is given 1001.
        std::vector<int> last(static_cast<std::size_t>(c.members));
        for (int i = 0; i < c.members; ++i) {
            text += (i ? ",\"" : "\"") + key(i) + "\":" + std::to_string(i);
            last[static_cast<std::size_t>(i)] = i;
        }
        for (std::size_t k = 0; k < c.repeated.size(); ++k) {
            const int value = 1000 + static_cast<int>(k);
            text += ",\"" + key(c.repeated[k]) + "\":" + std::to_string(value);
            last[static_cast<std::size_t>(c.repeated[k])] = value;
        }
        text += "}";
        const json::Value tree = json::parse(text);
        // Repeats must not add members: the size stays at the number of distinct keys.
        ASSERT_EQ(tree.size(), static_cast<std::size_t>(c.members));
        int i = 0;
        // Items come in the order of first appearance, so the i-th name is key(i) even where its
        // value was written again at the end.
        for (const auto& [name, value] : tree.items()) {
            EXPECT_EQ(name, key(i)) << i;
            EXPECT_EQ(value.get<int>(), last[static_cast<std::size_t>(i)]) << i;
            ++i;
        }
    }
}

// A triggered stop ends the parse, and the reading of lists and maps of the tree, with
// CancellationError: not a decoding error, and not swallowed by tolerant reading.
TEST(JsonCoding, AStopTokenEndsParsingAndReading) {
    std::string zeros = "[0";
    for (int i = 0; i < 100'000; ++i) zeros += ",0";
    zeros += "]";
    std::stop_source stopped;
    // Stopped before the call, so the parse itself must notice the token. A source that was never
    // stopped, used two lines further on, lets all 100,001 zeros through.
    stopped.request_stop();
    EXPECT_THROW((void)json::decode<std::vector<int>>(zeros, {}, stopped.get_token()), CancellationError);
    EXPECT_THROW((void)json::parse(zeros, {}, stopped.get_token()), CancellationError);
    EXPECT_EQ(json::decode<std::vector<int>>(zeros, {}, std::stop_source().get_token()).size(), 100'001u);

    // Stopped while the tree is read (after the parse), by the first element of a list.
    static std::stop_source* reading = nullptr;
    struct StopsTheReading {
        static StopsTheReading decode(const json::Decoder&) {
            // The parse is over by the time an element is decoded, so a stop asked for here can
            // only be noticed by the loop that reads the list.
            reading->request_stop();
            return {};
        }
    };
    struct Holder {
        std::vector<StopsTheReading> items;
        static Holder decode(const json::Decoder& d) {
            // decodeOr would replace a list that fails to decode with the empty fallback;
            // cancellation has to pass through it, or a stopped read would look like a finished
            // one.
            return {d.decodeOr<std::vector<StopsTheReading>>("items", {})};
        }
    };
    for (const std::string_view text : {std::string_view(R"([{},{},{}])"), std::string_view(R"({"items":[{},{}]})")}) {
        std::stop_source source;
        // Each round has its own source, and the pointer must be set before decoding starts, since
        // the first element uses it.
        reading = &source;
        if (text.starts_with("[")) {
            EXPECT_THROW((void)json::decode<std::vector<StopsTheReading>>(text, {}, source.get_token()), CancellationError);
        } else {
            EXPECT_THROW((void)json::decode<Holder>(text, {}, source.get_token()), CancellationError);
        }
    }
    // The last source went out of scope with the loop, so the pointer is cleared instead of being
    // left dangling.
    reading = nullptr;
}

}  // namespace
}  // namespace zentavo::testing
