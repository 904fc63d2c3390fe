/*
 * Checks how three flags, application allowed, display allowed and windows visible, become one
 * outcome, and how the result is stored as JSON. The constructor derives the outcome from the
 * flags, while decoding takes it from the document, so the two are tested apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/Json/Json.h"
#include "ZentavoCore/Policies/CaptureEligibility.h"

namespace zentavo::core {
namespace {

using Outcome = CaptureEligibilityOutcome;

TEST(CaptureEligibility, ExclusionsOutrankMissingWindows) {
    struct Case {
        bool application, display, windows;
        Outcome outcome;
    };
    // All eight flag combinations. The windows flag decides only when both others are true: {true,
    // false, false} gives excludedDisplay, not noVisibleWindows.
    for (const Case& c : {Case{true, true, true, Outcome::captureApplication},
                          Case{true, true, false, Outcome::noVisibleWindows},
                          Case{true, false, true, Outcome::excludedDisplay},
                          Case{true, false, false, Outcome::excludedDisplay},
                          Case{false, true, true, Outcome::excludedApplication},
                          Case{false, true, false, Outcome::excludedApplication},
                          Case{false, false, true, Outcome::excludedApplicationAndDisplay},
                          Case{false, false, false, Outcome::excludedApplicationAndDisplay}}) {
        EXPECT_EQ(CaptureEligibility(c.application, c.display, c.windows).outcome, c.outcome)
            << c.application << c.display << c.windows;
    }
}

TEST(CaptureEligibility, JsonKeepsTheStoredOutcome) {
    EXPECT_EQ(json::encode(CaptureEligibility(true, false, true)),
              R"({"applicationAllowed":true,"displayAllowed":false,"hasVisibleWindows":true,)"
              R"("outcome":"excludedDisplay"})");

    // These flags would derive captureApplication, yet the stored noVisibleWindows must survive,
    // which shows that decoding does not recompute it. The keys are also out of order, with an
    // unknown one among them.
    const auto decoded = json::decode<CaptureEligibility>(
        R"({"outcome":"noVisibleWindows","hasVisibleWindows":true,"displayAllowed":true,)"
        R"("applicationAllowed":true,"note":1})");
    EXPECT_EQ(decoded.outcome, Outcome::noVisibleWindows);
    // All three flags agree here, so the values can differ only through the outcome.
    EXPECT_NE(decoded, CaptureEligibility(true, true, true));
}

TEST(CaptureEligibility, IncompleteOrWrongDocumentsFail) {
    using Kind = json::DecodingError::Kind;
    // Kept without braces so that each row can append its own outcome, or none, before closing the
    // object.
    const std::string flags = R"("applicationAllowed":true,"displayAllowed":true,"hasVisibleWindows":false)";
    // The outcome is required although the flags could yield it. Its spelling is case-sensitive,
    // and the number 1 does not pass for a boolean.
    const std::vector<std::pair<std::string, Kind>> cases = {
        {"{" + flags + "}", Kind::keyNotFound},
        {"{" + flags + R"(,"outcome":null})", Kind::valueNotFound},
        {"{" + flags + R"(,"outcome":"NoVisibleWindows"})", Kind::dataCorrupted},
        {"{" + flags + R"(,"outcome":3})", Kind::typeMismatch},
        {R"({"applicationAllowed":1,"displayAllowed":true,"hasVisibleWindows":false,"outcome":"excludedDisplay"})",
         Kind::typeMismatch},
        {R"({"applicationAllowed":true,"displayAllowed":tr)", Kind::dataCorrupted},
    };
    for (const auto& [document, kind] : cases) {
        SCOPED_TRACE(document);
        try {
            (void)json::decode<CaptureEligibility>(document);
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), kind) << error.details();
        }
    }
}

}  // namespace
}  // namespace zentavo::core
