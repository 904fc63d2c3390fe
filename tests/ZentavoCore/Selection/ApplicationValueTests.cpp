/*
 * Pins the value rules of application identities and of the rows saved for them. Constructors tidy
 * their input by trimming, lower-casing the bundle and raising negative window counts, while JSON
 * decoding keeps stored values exactly as they are. The same text can therefore give unequal
 * values on the two paths. Equality and hashing of identities go through id(), not through the
 * separate fields.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Foundation/Json/Json.h"
#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Selection/PersistedApplicationSelection.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

namespace zentavo::core {
namespace {

// A bundle is trimmed and lower-cased, and a blank one counts as absent. The name is trimmed but
// keeps its case; only the id lower-cases it. Trimming covers Unicode spaces such as U+00A0, and
// lower-casing covers letters such as Ä. A blank name becomes "Unknown Application", which reaches
// the id only when there is no bundle.
TEST(ApplicationIdentity, NormalizesBundleAndTrimsName) {
    const struct {
        std::optional<std::string_view> bundle;
        std::string_view name;
        std::optional<std::string> storedBundle;
        std::string storedName;
        std::string id;
    } cases[] = {
        {"  Com.Example.Editor \n", " Editor ", "com.example.editor", "Editor",
         "bundle:com.example.editor"},
        {" \t\n", "Text Edit", std::nullopt, "Text Edit", "name:text edit"},
        {std::nullopt, "\u00a0Ärger App\u2028", std::nullopt, "Ärger App", "name:ärger app"},
        {std::nullopt, "  ", std::nullopt, "Unknown Application", "name:unknown application"},
        {"org.gimp.GIMP", "", "org.gimp.gimp", "Unknown Application", "bundle:org.gimp.gimp"},
    };
    for (const auto& c : cases) {
        const ApplicationIdentity identity(c.bundle, c.name);
        EXPECT_EQ(identity.bundleIdentifier, c.storedBundle) << c.id;
        EXPECT_EQ(identity.nameFallback, c.storedName) << c.id;
        EXPECT_EQ(identity.id(), c.id);
    }
}

// A renamed application stays equal as long as its bundle matches, and equal identities must hash
// alike to work as keys in unordered containers. The id prefix keeps bundle "notes" and name
// "notes" apart, as "bundle:notes" and "name:notes".
TEST(ApplicationIdentity, EqualityAndHashFollowTheID) {
    const std::hash<ApplicationIdentity> hash;
    const ApplicationIdentity first("com.example.app", "First");
    const ApplicationIdentity renamed("COM.EXAMPLE.APP ", "Renamed");
    EXPECT_EQ(first, renamed);
    EXPECT_EQ(hash(first), hash(renamed));
    EXPECT_EQ(ApplicationIdentity(std::nullopt, "Notes"), ApplicationIdentity(std::nullopt, " NOTES\n"));
    EXPECT_NE(ApplicationIdentity("notes", "Notes"), ApplicationIdentity(std::nullopt, "notes"));
}

TEST(ApplicationIdentity, JsonLeavesOutMissingBundleAndKeepsStoredCase) {
    EXPECT_EQ(json::encode(ApplicationIdentity(std::nullopt, "Notes")), R"({"nameFallback":"Notes"})");
    EXPECT_EQ(json::encode(ApplicationIdentity("a.b", "B")),
              R"({"bundleIdentifier":"a.b","nameFallback":"B"})");
    // Decoding neither lower-cases the bundle nor fills in the empty name. The stored id
    // "bundle:COM.X" thus differs from the constructed one, "bundle:com.x".
    const auto stored =
        json::decode<ApplicationIdentity>(R"({"bundleIdentifier":"COM.X","nameFallback":""})");
    EXPECT_EQ(stored.id(), "bundle:COM.X");
    EXPECT_EQ(stored.nameFallback, "");
    EXPECT_NE(stored, ApplicationIdentity("COM.X", ""));
    // An explicit null reads the same as a missing key.
    EXPECT_FALSE(json::decode<ApplicationIdentity>(R"({"bundleIdentifier":null,"nameFallback":"n"})")
                     .bundleIdentifier.has_value());
}

TEST(PersistedApplicationSelection, InitializersRaiseNegativeWindowCounts) {
    const ApplicationIdentity identity("a.b", "B");
    EXPECT_EQ(PersistedApplicationSelection(identity, "B", 4, true, true, -3).visibleWindowCount, 0);
    const TrackedApplication tracked(identity, "B", 4, true, -1, false, false);
    EXPECT_EQ(tracked.visibleWindowCount, 0);
    // A row made from a tracked application takes its name from there ("Bee"), not from the
    // identity ("B"). The selection flag is passed separately, since a tracked application carries
    // none.
    const PersistedApplicationSelection snapshot(
        TrackedApplication(identity, "Bee", std::nullopt, false, 2, false, true), true);
    EXPECT_EQ(snapshot, PersistedApplicationSelection(identity, "Bee", std::nullopt, true, false, 2));
}

TEST(PersistedApplicationSelection, JsonRoundTripAndFailures) {
    const PersistedApplicationSelection noProcess(ApplicationIdentity(std::nullopt, "Notes"),
                                                  "Notes", std::nullopt, true, false, 0);
    // A missing process number is left out of the JSON, not written as null.
    EXPECT_EQ(json::encode(noProcess),
              R"({"identity":{"nameFallback":"Notes"},"lastKnownName":"Notes","isSelected":true,)"
              R"("isRunning":false,"visibleWindowCount":0})");
    PersistedApplicationSelection running = noProcess;
    running.lastKnownProcessIdentifier = -7;
    EXPECT_EQ(json::decode<PersistedApplicationSelection>(json::encode(running)), running);
    // Decoding accepts a count of -2 that the constructor would raise to 0, and it ignores the
    // unknown key.
    EXPECT_EQ(json::decode<PersistedApplicationSelection>(
                  R"({"identity":{"nameFallback":"n"},"lastKnownName":"n","isSelected":false,)"
                  R"("isRunning":true,"visibleWindowCount":-2,"extra":1})")
                  .visibleWindowCount,
              -2);

    // In order: no identity, an identity without its name, a process number one above the 32-bit
    // maximum, a number where a boolean belongs, a boolean where a number belongs, and text cut
    // off midway. Each must raise the one DecodingError type.
    const char* failures[] = {
        R"({"lastKnownName":"n","isSelected":false,"isRunning":true,"visibleWindowCount":1})",
        R"({"identity":{},"lastKnownName":"n","isSelected":false,"isRunning":true,"visibleWindowCount":1})",
        R"({"identity":{"nameFallback":"n"},"lastKnownName":"n","lastKnownProcessIdentifier":2147483648,"isSelected":false,"isRunning":true,"visibleWindowCount":1})",
        R"({"identity":{"nameFallback":"n"},"lastKnownName":"n","isSelected":1,"isRunning":true,"visibleWindowCount":1})",
        R"({"identity":{"nameFallback":"n"},"lastKnownName":"n","isSelected":false,"isRunning":true,"visibleWindowCount":true})",
        R"({"identity":{"nameFallback":"n"},"lastKnownName":"n","isSel)",
    };
    for (const char* text : failures) {
        EXPECT_THROW((void)json::decode<PersistedApplicationSelection>(text), json::DecodingError)
            << text;
    }
}

}  // namespace
}  // namespace zentavo::core
