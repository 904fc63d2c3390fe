/*
 * Pins the JSON form, the equality and the on-frame texts of the capture state value. A table of
 * states is run both ways, encoded to an exact string and decoded back from it. Further tables
 * hold documents that decoding must refuse, each with its error kind, and documents with surplus
 * keys that it must still accept. The tests share only the State alias and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/Json/Json.h"
#include "ZentavoCore/Policies/ActiveCaptureContentState.h"

namespace zentavo::core {
namespace {

using State = ActiveCaptureContentState;

TEST(ActiveCaptureContentState, EachCaseHasOneKeyWithItsPayloadInOrder) {
    // The identifier goes in as "ABC-123" while every expected text holds "abc-123", so the rows
    // also pin that the identity lowercases it.
    const DisplayIdentity display("ABC-123", 3);
    const ApplicationIdentity mail("com.example.mail", "Mail");
    // The comparison is on raw text, so key order and the lack of spaces count. An empty optional
    // leaves its key out instead of writing null: a display without a number has only
    // persistentIdentifier, and an application without a display has no "_1".
    const std::vector<std::pair<State, std::string>> cases = {
        {State::capturingDisplay(display),
         R"({"capturingDisplay":{"_0":{"persistentIdentifier":"abc-123","lastKnownDisplayID":3}}})"},
        {State::capturingDisplay(DisplayIdentity("abc-123", std::nullopt)),
         R"({"capturingDisplay":{"_0":{"persistentIdentifier":"abc-123"}}})"},
        {State::capturingApplication(mail, display),
         R"({"capturingApplication":{"_0":{"bundleIdentifier":"com.example.mail","nameFallback":"Mail"},)"
         R"("_1":{"persistentIdentifier":"abc-123","lastKnownDisplayID":3}}})"},
        {State::capturingApplication(ApplicationIdentity(std::nullopt, "Notes"), std::nullopt),
         R"({"capturingApplication":{"_0":{"nameFallback":"Notes"}}})"},
        {State::privacyScreen(PrivacyReason::excludedDisplay), R"({"privacyScreen":{"_0":"excludedDisplay"}})"},
        {State::holdingLastPermittedContent(PrivacyReason::selectedApplicationMinimized),
         R"({"holdingLastPermittedContent":{"_0":"selectedApplicationMinimized"}})"},
        {State::videoPaused(PrivacyReason::selectedWindowUnavailable),
         R"({"videoPaused":{"_0":"selectedWindowUnavailable"}})"},
        {State::waiting(WaitingReason::selectedWindow), R"({"waiting":{"_0":"selectedWindow"}})"},
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(json::encode(state), text);
        // Equality passes over the name of an application that has a bundle identifier (see the
        // equality test below), so in the Mail row it is the encode check above that covers
        // nameFallback.
        EXPECT_EQ(json::decode<State>(text), state) << text;
    }
}

TEST(ActiveCaptureContentState, DecodingNeedsExactlyOneCaseAndItsPayload) {
    using Kind = json::DecodingError::Kind;
    // An empty description means that only the error kind is compared for that row.
    struct Case {
        std::string document;
        Kind kind;
        std::string description;
    };
    const std::string invalidKeys = "Invalid number of keys found, expected one.";
    // A document with two known cases, with none, or with just an unknown one gives the same count
    // error. Past that, the kind tells what was wrong with the payload: absent is keyNotFound,
    // null is valueNotFound, the wrong JSON type is typeMismatch. A value of the right type that
    // does not fit, such as a privacy reason under "waiting" or the display number -3, is
    // dataCorrupted, as is text that breaks off.
    const std::vector<Case> cases = {
        {R"({"waiting":{"_0":"selectedWindow"},"videoPaused":{"_0":"excludedDisplay"}})", Kind::typeMismatch,
         invalidKeys},
        {R"({})", Kind::typeMismatch, invalidKeys},
        {R"({"paused":{"_0":"excludedDisplay"}})", Kind::typeMismatch, invalidKeys},
        {R"({"waiting":{"_0":"selectedApplicationMinimized"}})", Kind::dataCorrupted, ""},
        {R"({"waiting":{}})", Kind::keyNotFound, ""},
        {R"({"waiting":{"_0":null}})", Kind::valueNotFound, ""},
        {R"({"waiting":"selectedWindow"})", Kind::typeMismatch, ""},
        {R"({"capturingDisplay":{"_0":{"lastKnownDisplayID":3}}})", Kind::keyNotFound, ""},
        {R"({"capturingDisplay":{"_0":{"persistentIdentifier":"a","lastKnownDisplayID":-3}}})",
         Kind::dataCorrupted, ""},
        {R"({"capturingApplication":{"_1":{"persistentIdentifier":"a"}}})", Kind::keyNotFound, ""},
        {R"(["waiting"])", Kind::typeMismatch, ""},
        {R"({"waiting":{"_0":"selec)", Kind::dataCorrupted, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            (void)json::decode<State>(c.document);
            // Reached when decode did not throw. ADD_FAILURE records the failure without leaving
            // the test, so the remaining rows still run.
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.details();
            if (!c.description.empty()) {
                EXPECT_EQ(error.debugDescription(), c.description);
            }
        }
    }
}

TEST(ActiveCaptureContentState, KeysThatAreNoCaseAreIgnored) {
    // "note" does not count towards the one permitted key, and the unknown "_5" inside the payload
    // is passed over as well.
    EXPECT_EQ(json::decode<State>(R"({"note":1,"privacyScreen":{"_0":"excludedApplication","_5":true}})"),
              State::privacyScreen(PrivacyReason::excludedApplication));
    // A null "_1" reads like an absent one because the display is optional, whereas a null "_0" is
    // an error in the table above.
    EXPECT_EQ(json::decode<State>(R"({"capturingApplication":{"_0":{"nameFallback":"Notes"},"_1":null}})"),
              State::capturingApplication(ApplicationIdentity(std::nullopt, "Notes"), std::nullopt));
}

TEST(ActiveCaptureContentState, EqualityComparesCaseAndPayload) {
    // The same reason under two different cases must not compare equal.
    EXPECT_NE(State::privacyScreen(PrivacyReason::excludedDisplay),
              State::holdingLastPermittedContent(PrivacyReason::excludedDisplay));
    EXPECT_EQ(State::privacyScreen(PrivacyReason::excludedDisplay), State::privacyScreen(PrivacyReason::excludedDisplay));
    // The last known number takes part in display equality, even where the identifiers match.
    EXPECT_NE(State::capturingDisplay(DisplayIdentity("abc", 3)),
              State::capturingDisplay(DisplayIdentity("abc", std::nullopt)));
    // Case and the trailing space in the bundle identifier do not matter, and once the identifiers
    // match the differing names are ignored.
    EXPECT_EQ(State::capturingApplication(ApplicationIdentity("COM.Example.Mail ", "Mail"), std::nullopt),
              State::capturingApplication(ApplicationIdentity("com.example.mail", "Other name"), std::nullopt));
    EXPECT_NE(State::capturingApplication(ApplicationIdentity("com.example.mail", "Mail"), std::nullopt),
              State::capturingApplication(ApplicationIdentity("com.example.mail", "Mail"), DisplayIdentity("abc", 1)));
}

TEST(ActiveCaptureContentState, ReasonsCarryTheTextDrawnOnTheFrame) {
    EXPECT_EQ(videoMessage(PrivacyReason::excludedApplicationAndDisplay), "Excluded content active");
    EXPECT_EQ(videoMessage(PrivacyReason::selectedApplicationHasNoVisibleWindows),
              "Selected application has no visible windows");
    EXPECT_EQ(videoMessage(WaitingReason::permittedContent), "Waiting for permitted content");
    // The fixed counts make this test fail when a reason is added or removed, a prompt to look at
    // its text too.
    EXPECT_EQ(zentavo::allCases<PrivacyReason>().size(), 8u);
    EXPECT_EQ(zentavo::allCases<WaitingReason>().size(), 4u);
    for (PrivacyReason reason : zentavo::allCases<PrivacyReason>()) EXPECT_FALSE(videoMessage(reason).empty());
    for (WaitingReason reason : zentavo::allCases<WaitingReason>()) EXPECT_FALSE(videoMessage(reason).empty());
}

}  // namespace
}  // namespace zentavo::core
