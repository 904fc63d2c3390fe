/*
 * Fixes the texts, order and support state of the capture policy enumerations. rows() turns a list
 * of cases into pairs of stored text and title, so one comparison catches a missing, reordered or
 * renamed case. The remaining tests check that unsupported cases explain themselves, and that JSON
 * uses the stored text and rejects anything else.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/Json/Json.h"
#include "ZentavoCore/Selection/CapturePolicies.h"

namespace zentavo::core {
namespace {

// Holds copies of both texts for one enumeration case, so that a whole list can be compared and
// printed.
struct Row {
    std::string stored;
    std::string title;
};

// E is deduced from the argument, and deduction applies no conversions, so the caller must pass a
// std::span<const E> and not a vector. The element type then selects the matching storedValue()
// and title() overloads.
template <class E>
std::vector<Row> rows(std::span<const E> cases) {
    std::vector<Row> result;
    for (const E value : cases) {
        result.push_back({std::string(storedValue(value)), std::string(title(value))});
    }
    return result;
}

// Comparing vectors of Row in EXPECT_EQ needs this operator.
bool operator==(const Row& left, const Row& right) {
    return left.stored == right.stored && left.title == right.title;
}

// GoogleTest finds this overload through the argument's namespace and uses it in failure messages;
// without it a Row would be printed as raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.stored << " / " << row.title; }

// Vector comparison makes the order part of the contract. The stored texts are also what JSON
// holds, so changing one would make settings saved earlier fail to decode.
TEST(CapturePolicies, CasesStoredValuesAndTitlesInPickerOrder) {
    EXPECT_EQ(rows(allExcludedDisplayBehaviors()),
              (std::vector<Row>{{"keepLastAllowedDisplay", "Keep Last Allowed Display"},
                                {"privacyScreen", "Privacy Screen"},
                                {"pauseVideo", "Pause Video"}}));
    EXPECT_EQ(rows(allApplicationCaptureScopes()),
              (std::vector<Row>{
                  {"allVisibleWindowsOnActiveDisplay", "Visible Windows on Active Display"},
                  {"frontmostWindowOnly", "Frontmost Window Only"},
                  {"allVisibleApplicationWindows", "All Visible Application Windows"}}));
    EXPECT_EQ(rows(allExcludedApplicationBehaviors()),
              (std::vector<Row>{{"privacyScreen", "Privacy Screen"},
                                {"keepLastSelectedApplication", "Keep Last Selected Application"},
                                {"pauseVideo", "Pause Video"}}));
    EXPECT_EQ(rows(allMultiApplicationBehaviors()),
              (std::vector<Row>{{"followFrontmostSelectedApplication",
                                 "Follow Frontmost Selected Application"}}));
    EXPECT_EQ(rows(allSystemAudioScopes()),
              (std::vector<Row>{{"allSystemAudio", "All System Audio"},
                                {"selectedApplicationsOnly", "Selected Applications Only"}}));
    EXPECT_EQ(rows(allExcludedContentAudioBehaviors()),
              (std::vector<Row>{{"continueAudio", "Continue Audio"},
                                {"muteSystemAudio", "Mute System Audio"},
                                {"muteAllAudio", "Mute All Audio"}}));
}

// Support and message must agree: a case has a message exactly when it is unsupported. The loop
// checks this for every capture scope, and the two audio scopes are checked one by one below.
TEST(CapturePolicies, OnlyTheTwoUnsupportedCasesCarryAMessage) {
    for (const auto scope : allApplicationCaptureScopes()) {
        const bool supported = scope != ApplicationCaptureScope::allVisibleApplicationWindows;
        EXPECT_EQ(isSupported(scope), supported);
        EXPECT_EQ(availabilityMessage(scope).has_value(), !supported);
    }
    EXPECT_EQ(availabilityMessage(ApplicationCaptureScope::allVisibleApplicationWindows),
              "All-display application capture is unavailable because the screen capture "
              "application filters are display-anchored. Choose the active-display or "
              "frontmost-window scope.");
    EXPECT_TRUE(isSupported(SystemAudioScope::allSystemAudio));
    EXPECT_FALSE(availabilityMessage(SystemAudioScope::allSystemAudio).has_value());
    EXPECT_FALSE(isSupported(SystemAudioScope::selectedApplicationsOnly));
    EXPECT_EQ(availabilityMessage(SystemAudioScope::selectedApplicationsOnly),
              "Selected-application audio isolation is not currently supported.");
}

// An unsupported case still encodes and decodes. Successful parsing therefore does not mean a
// policy can be used, and isSupported() has to be asked separately.
TEST(CapturePolicies, JsonIsTheStoredValueAndUnsupportedCasesRoundTrip) {
    EXPECT_EQ(json::encode(ApplicationCaptureScope::allVisibleApplicationWindows),
              R"("allVisibleApplicationWindows")");
    EXPECT_EQ(json::decode<SystemAudioScope>(R"("selectedApplicationsOnly")"),
              SystemAudioScope::selectedApplicationsOnly);
    // One text, two enumerations: each reads its own case.
    EXPECT_EQ(json::decode<ExcludedDisplayBehavior>(R"("pauseVideo")"),
              ExcludedDisplayBehavior::pauseVideo);
    EXPECT_EQ(json::decode<ExcludedApplicationBehavior>(R"("pauseVideo")"),
              ExcludedApplicationBehavior::pauseVideo);

    // The lookup functions report unknown text as nullopt, whereas decoding throws. Matching is
    // case-sensitive, and text that belongs to another enumeration is refused.
    EXPECT_EQ(excludedDisplayBehavior("PrivacyScreen"), std::nullopt);
    EXPECT_EQ(excludedApplicationBehavior("keepLastAllowedDisplay"), std::nullopt);
    EXPECT_EQ(excludedContentAudioBehavior("muteAllAudio"), ExcludedContentAudioBehavior::muteAllAudio);
    // Wrong case, empty text, a number and null all fail; none falls back to a default case.
    for (const char* text : {R"("PrivacyScreen")", R"("")", "0", "null"}) {
        EXPECT_THROW((void)json::decode<ExcludedDisplayBehavior>(text), json::DecodingError) << text;
    }
}

}  // namespace
}  // namespace zentavo::core
