/*
 * These tests pin down how a display is described, identified and remembered between runs.
 * Constructors clean what they are given: identifiers are trimmed and lowercased, rotations
 * reduced to one turn, unusable numbers replaced. Decoding from JSON skips that cleaning and keeps
 * stored values as written, rejecting only text that does not fit the fields. Many tests walk a
 * table of inputs and expected results, and a descriptor built by one shared helper feeds both the
 * identity and the snapshot checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Foundation/Json/Json.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/DisplayIdentity.h"
#include "ZentavoCore/Selection/PersistedDisplaySelection.h"

namespace zentavo::core {
namespace {

// Used as input only: NaN compares unequal even to itself, so an expected value of NaN could never
// match.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The number 7 and the missing top-left bounds matter to the tests: 7 reappears in "cgdisplay:7",
// and the bounds must be filled in by the constructor.
DisplayDescriptor descriptor(std::optional<std::string_view> identifier, double rotation = 0) {
    return DisplayDescriptor(7, "Studio Display", Rect(0, 0, 2560, 1440), std::nullopt,
                             Size{5120, 2880}, 2, identifier, rotation, true);
}

// An identifier that is absent, or empty once trimmed, is replaced by one made from the display
// number, so a descriptor here never ends up with a blank identifier.
TEST(DisplayDescriptor, NormalizesTheIdentifierOrNumbersTheDisplay) {
    const struct {
        std::optional<std::string_view> given;
        std::string expected;
    } cases[] = {
        {"  37D8832A-2D66-02CA-B9F7-8F30A301B230 \n", "37d8832a-2d66-02ca-b9f7-8f30a301b230"},
        {"\t\u00a0Card0-HDMI-A-1\u2003", "card0-hdmi-a-1"},  // Unicode spaces are trimmed too
        {"", "cgdisplay:7"},
        {" \n\t", "cgdisplay:7"},
        {std::nullopt, "cgdisplay:7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(descriptor(c.given).persistentIdentifier, c.expected) << c.expected;
    }
    const DisplayDescriptor withID = descriptor("ABC");
    EXPECT_EQ(withID.identity(), DisplayIdentity("abc", 7U));
    // No top-left bounds were passed, so the frame stands in for them.
    EXPECT_EQ(withID.topLeftOriginBounds, withID.frame);
}

// The result lies from 0 up to but not including 360: 450 - 360 = 90, -90 + 360 = 270, and a full
// 360 becomes 0. Angles that are not finite have no remainder and count as unrotated.
TEST(DisplayDescriptor, ReducesRotationIntoOneTurn) {
    const struct {
        double given;
        double expected;
    } cases[] = {{450, 90}, {-90, 270}, {360, 0}, {720, 0}, {89.5, 89.5}, {nan, 0}, {infinity, 0},
                 {-infinity, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(descriptor("x", c.given).rotationDegrees, c.expected) << c.given;
    }
}

// Generated identifiers are known by their prefix, compared after trimming and lowercasing, which
// is why " CGDISPLAY:3" and "Disconnected:..." are caught. Blank text is not stable either.
TEST(DisplayIdentity, TellsStableHardwareIdentifiersFromGeneratedOnes) {
    const struct {
        const char* identifier;
        bool stable;
    } cases[] = {
        {"37d8832a-2d66-02ca-b9f7-8f30a301b230", true},
        {"card0-dp-1", true},
        {"", false},
        {" \n ", false},
        {"cgdisplay:3", false},
        {" CGDISPLAY:3", false},
        {"fallback:unknown:", false},
        {"Disconnected:abc:x:1:1:1000:0", false},
        {"cgdisplay", true},  // only the full prefix marks the generated form
    };
    for (const auto& c : cases) {
        // The quotes in the message make the empty and whitespace-only cases visible.
        EXPECT_EQ(DisplayIdentity::isStableHardwareIdentifier(c.identifier), c.stable)
            << '"' << c.identifier << '"';
    }
    EXPECT_TRUE(DisplayIdentity(" ABC ", std::nullopt).hasStableHardwareIdentifier());
}

TEST(DisplayIdentity, JsonLeavesOutAnAbsentNumberAndReadsNullAsAbsent) {
    const DisplayIdentity identity(" UUID-1 \n", std::nullopt);
    EXPECT_EQ(identity.persistentIdentifier, "uuid-1");
    EXPECT_EQ(json::encode(identity), R"({"persistentIdentifier":"uuid-1"})");
    // 4294967295 is the largest unsigned 32-bit value; going through a signed 32-bit type would
    // write it as -1.
    EXPECT_EQ(json::encode(DisplayIdentity("a", 4294967295U)),
              R"({"persistentIdentifier":"a","lastKnownDisplayID":4294967295})");
    EXPECT_EQ(json::decode<DisplayIdentity>(R"({"persistentIdentifier":"a","lastKnownDisplayID":null})"),
              DisplayIdentity("a", std::nullopt));
    // Stored text is kept as it is, even when it would not have been built that way.
    EXPECT_EQ(json::decode<DisplayIdentity>(R"({"persistentIdentifier":" UP "})").persistentIdentifier,
              " UP ");
}

// A blank identifier is rebuilt as "fallback:", the display number, a colon and the trimmed,
// lowercased name. Negative sizes and scales become 0, and -90 degrees becomes 270.
TEST(PersistedDisplaySelection, InitializerCleansEveryValue) {
    const PersistedDisplaySelection blank("   ", 7U, " Dell U2720Q ", -5, 1080, -1, -90, true,
                                          false);
    EXPECT_EQ(blank.persistentIdentifier, "fallback:7:dell u2720q");
    // Only the identifier uses the cleaned name; the stored name keeps its spaces and capitals.
    EXPECT_EQ(blank.lastKnownName, " Dell U2720Q ");
    EXPECT_EQ(blank.lastKnownPixelWidth, 0);
    EXPECT_EQ(blank.lastKnownScaleFactor, 0);
    EXPECT_EQ(blank.lastKnownRotationDegrees, 270);

    // With neither number nor name, "unknown" takes the number's place and the part after the last
    // colon stays empty. The NaN scale becomes 0, and two full turns reduce to 0.
    const PersistedDisplaySelection numberless("", std::nullopt, "", 1, 1, nan, 720, false, true);
    EXPECT_EQ(numberless.persistentIdentifier, "fallback:unknown:");
    EXPECT_EQ(numberless.lastKnownScaleFactor, 0);
    EXPECT_EQ(numberless.lastKnownRotationDegrees, 0);

    const PersistedDisplaySelection kept(" UUID-A ", 1U, "A", 10, 20, 1.5, 0, true, true);
    EXPECT_EQ(kept.persistentIdentifier, "uuid-a");
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(kept.pixelSize(), (Size{10, 20}));
}

TEST(PersistedDisplaySelection, SnapshotOfADisplayRoundsHalvesAwayFromZero) {
    DisplayDescriptor display = descriptor("UUID-B", 450);
    // Assigning the fields directly bypasses the descriptor's constructor, so the snapshot has to
    // do the rounding and clamping itself: 2559.5 becomes 2560, 1439.4 becomes 1439 and a scale of
    // -2 becomes 0.
    display.pixelSize = Size{2559.5, 1439.4};
    display.scaleFactor = -2;
    const PersistedDisplaySelection snapshot(display, false);
    EXPECT_EQ(snapshot.persistentIdentifier, "uuid-b");
    EXPECT_EQ(snapshot.lastKnownDisplayID, 7U);
    EXPECT_EQ(snapshot.lastKnownName, "Studio Display");
    EXPECT_EQ(snapshot.lastKnownPixelWidth, 2560);
    EXPECT_EQ(snapshot.lastKnownPixelHeight, 1439);
    EXPECT_EQ(snapshot.lastKnownScaleFactor, 0);
    // The descriptor had already reduced 450 to 90.
    EXPECT_EQ(snapshot.lastKnownRotationDegrees, 90);
    // The flag passed to the snapshot sets whether the display is allowed; a snapshot of a
    // descriptor counts as connected.
    EXPECT_FALSE(snapshot.isAllowed);
    EXPECT_TRUE(snapshot.isConnected);

    // Out of contract, but must not fail: an unusable size is pinned.
    display.pixelSize = Size{nan, 1e300};
    // Converting NaN or a double beyond the integer's range is undefined behaviour in C++, so both
    // must be handled before the cast: NaN gives 0, and 1e300 gives the largest 64-bit value.
    const PersistedDisplaySelection pinned(display, true);
    EXPECT_EQ(pinned.lastKnownPixelWidth, 0);
    EXPECT_EQ(pinned.lastKnownPixelHeight, std::numeric_limits<std::int64_t>::max());
}

// The comparison is on exact text, so reordering the fields breaks it. The absent display number
// leaves no key behind, and the whole scale 2 is written without a decimal point.
TEST(PersistedDisplaySelection, JsonWritesKeysInDeclarationOrder) {
    const PersistedDisplaySelection selection("uuid-c", std::nullopt, "Built-in", 3024, 1964, 2,
                                              0, true, false);
    EXPECT_EQ(json::encode(selection),
              R"({"persistentIdentifier":"uuid-c","lastKnownName":"Built-in",)"
              R"("lastKnownPixelWidth":3024,"lastKnownPixelHeight":1964,"lastKnownScaleFactor":2,)"
              R"("lastKnownRotationDegrees":0,"isAllowed":true,"isConnected":false})");
    // The selection above has no display number, so the round trip uses a copy with one to cover
    // the optional key too.
    PersistedDisplaySelection numbered = selection;
    numbered.lastKnownDisplayID = 2;
    EXPECT_EQ(json::decode<PersistedDisplaySelection>(json::encode(numbered)), numbered);
}

TEST(PersistedDisplaySelection, DecodingKeepsStoredValuesAndRejectsBadOnes) {
    // Each value here is one the constructor would have changed, and the unknown key at the end
    // must be ignored rather than refused.
    const std::string upper =
        R"({"persistentIdentifier":" UUID-D ","lastKnownName":"x","lastKnownPixelWidth":-4,)"
        R"("lastKnownPixelHeight":1,"lastKnownScaleFactor":-1,"lastKnownRotationDegrees":-90,)"
        R"("isAllowed":false,"isConnected":true,"somethingNew":[1]})";
    const auto decoded = json::decode<PersistedDisplaySelection>(upper);
    // id() returns the stored text untouched, while identity() builds a DisplayIdentity and so
    // normalizes it.
    EXPECT_EQ(decoded.id(), " UUID-D ");
    EXPECT_EQ(decoded.identity().persistentIdentifier, "uuid-d");
    EXPECT_EQ(decoded.lastKnownPixelWidth, -4);
    EXPECT_EQ(decoded.lastKnownRotationDegrees, -90);

    using Kind = json::DecodingError::Kind;
    // Each text has one flaw. A number that does not fit its field (-1, 4294967296, which is one
    // past the 32-bit maximum, or 1.5 for a width) is corrupted data, as is broken JSON; a value
    // of the wrong JSON type is a mismatch, and null in a required field is a missing value.
    const struct {
        const char* name;
        std::string text;
        Kind kind;
    } failures[] = {
        {"missing isConnected", R"({"persistentIdentifier":"a","lastKnownName":"x","lastKnownPixelWidth":1,"lastKnownPixelHeight":1,"lastKnownScaleFactor":1,"lastKnownRotationDegrees":0,"isAllowed":true})", Kind::keyNotFound},
        {"negative number", R"({"persistentIdentifier":"a","lastKnownDisplayID":-1,"lastKnownName":"x","lastKnownPixelWidth":1,"lastKnownPixelHeight":1,"lastKnownScaleFactor":1,"lastKnownRotationDegrees":0,"isAllowed":true,"isConnected":true})", Kind::dataCorrupted},
        {"number beyond 32 bits", R"({"persistentIdentifier":"a","lastKnownDisplayID":4294967296,"lastKnownName":"x","lastKnownPixelWidth":1,"lastKnownPixelHeight":1,"lastKnownScaleFactor":1,"lastKnownRotationDegrees":0,"isAllowed":true,"isConnected":true})", Kind::dataCorrupted},
        {"fractional width", R"({"persistentIdentifier":"a","lastKnownName":"x","lastKnownPixelWidth":1.5,"lastKnownPixelHeight":1,"lastKnownScaleFactor":1,"lastKnownRotationDegrees":0,"isAllowed":true,"isConnected":true})", Kind::dataCorrupted},
        {"text flag", R"({"persistentIdentifier":"a","lastKnownName":"x","lastKnownPixelWidth":1,"lastKnownPixelHeight":1,"lastKnownScaleFactor":1,"lastKnownRotationDegrees":0,"isAllowed":"yes","isConnected":true})", Kind::typeMismatch},
        {"null name", R"({"persistentIdentifier":"a","lastKnownName":null,"lastKnownPixelWidth":1,"lastKnownPixelHeight":1,"lastKnownScaleFactor":1,"lastKnownRotationDegrees":0,"isAllowed":true,"isConnected":true})", Kind::valueNotFound},
        {"truncated", R"({"persistentIdentifier":"a","lastKnown)", Kind::dataCorrupted},
        {"not an object", R"(["a"])", Kind::typeMismatch},
    };
    for (const auto& failure : failures) {
        // The kind has to be read from the caught error, which a plain check that something is
        // thrown would not do. A text that decodes is recorded as a failure and the loop goes on.
        try {
            (void)json::decode<PersistedDisplaySelection>(failure.text);
            ADD_FAILURE() << failure.name << " decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), failure.kind) << failure.name << ": " << error.details();
        }
    }
}

}  // namespace
}  // namespace zentavo::core
