/*
 * Models what a recording shows at a given moment as one variant, so that content, a substitute
 * picture and waiting exclude each other. Code makes a state through the static factories,
 * compares it with ==, and stores it through encode and decode. The substitute cases carry a
 * reason from one of two enums, and videoMessage turns that reason into the text to draw. Both
 * enums keep their case names and titles in an enumTable overload next to them.
 */
#pragma once

#include <optional>
#include <string_view>
#include <variant>

#include "Foundation/EnumTable.h"
#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Selection/DisplayIdentity.h"

namespace zentavo::core {

// Why the video shows a substitute instead of content.
enum class PrivacyReason {
    excludedApplication,
    excludedDisplay,
    // A state carries a single reason, so both exclusions at once need a case of their own.
    excludedApplicationAndDisplay,
    selectedApplicationHasNoVisibleWindows,
    selectedApplicationMinimized,
    selectedDisplayDisconnected,
    selectedWindowNotVisible,
    selectedWindowUnavailable,
};

// What the session waits for before it can show content.
enum class WaitingReason { permittedContent, selectedApplication, selectedDisplay, selectedWindow };

// The title of each case is the text drawn on the substitute frame.
constexpr auto enumTable(PrivacyReason) {
    using enum PrivacyReason;
    // A case added to PrivacyReason needs a row here too, because videoMessage gets its text
    // through enumTitle.
    return makeEnumTable<PrivacyReason>("PrivacyReason", {
        {excludedApplication, "excludedApplication", "Excluded application active"},
        {excludedDisplay, "excludedDisplay", "Excluded display active"},
        {excludedApplicationAndDisplay, "excludedApplicationAndDisplay", "Excluded content active"},
        {selectedApplicationHasNoVisibleWindows, "selectedApplicationHasNoVisibleWindows",
         "Selected application has no visible windows"},
        {selectedApplicationMinimized, "selectedApplicationMinimized", "Selected application minimized"},
        {selectedDisplayDisconnected, "selectedDisplayDisconnected", "Selected display disconnected"},
        {selectedWindowNotVisible, "selectedWindowNotVisible", "Selected window is not visible"},
        {selectedWindowUnavailable, "selectedWindowUnavailable", "Selected window is unavailable"},
    });
}

// The parameter has no name because its value is not used: its type alone selects this overload
// over the one for PrivacyReason.
constexpr auto enumTable(WaitingReason) {
    using enum WaitingReason;
    return makeEnumTable<WaitingReason>("WaitingReason", {
        {permittedContent, "permittedContent", "Waiting for permitted content"},
        {selectedApplication, "selectedApplication", "Waiting for selected application"},
        {selectedDisplay, "selectedDisplay", "Waiting for selected display"},
        {selectedWindow, "selectedWindow", "Waiting for selected window"},
    });
}

// The fixed English text drawn on the privacy or waiting frame.
[[nodiscard]] std::string_view videoMessage(PrivacyReason reason);
// An overload rather than a second name, so the type of the reason picks the table its text comes
// from.
[[nodiscard]] std::string_view videoMessage(WaitingReason reason);

// What the session's video shows right now: content, or a substitute with its reason.
// JSON: {"<case>": {"_0": …, "_1": …}}; any other number of case keys fails with
// "Invalid number of keys found, expected one.".
struct ActiveCaptureContentState {
    struct CapturingDisplay {
        // The case key of the JSON form. Renaming it changes the format, so states written under
        // the old name would no longer match.
        static constexpr std::string_view caseName = "capturingDisplay";
        DisplayIdentity display;
        void encode(json::Encoder& encoder) const;
        static CapturingDisplay decode(const json::Decoder& decoder);
        friend bool operator==(const CapturingDisplay&, const CapturingDisplay&) = default;
    };
    struct CapturingApplication {
        static constexpr std::string_view caseName = "capturingApplication";
        ApplicationIdentity application;
        // Stays part of equality: the same application with a display and without one makes two
        // different states.
        std::optional<DisplayIdentity> display;  // where it is captured, when known
        void encode(json::Encoder& encoder) const;
        static CapturingApplication decode(const json::Decoder& decoder);
        friend bool operator==(const CapturingApplication&, const CapturingApplication&) = default;
    };
    // PrivacyScreen, HoldingLastPermittedContent and VideoPaused have the same payload and differ
    // in type alone. The reason says why content is withheld; the case says what the video does
    // about it, so code that reads only the reason loses that difference.
    struct PrivacyScreen {
        static constexpr std::string_view caseName = "privacyScreen";
        PrivacyReason reason;
        void encode(json::Encoder& encoder) const;
        static PrivacyScreen decode(const json::Decoder& decoder);
        friend bool operator==(const PrivacyScreen&, const PrivacyScreen&) = default;
    };
    struct HoldingLastPermittedContent {
        static constexpr std::string_view caseName = "holdingLastPermittedContent";
        PrivacyReason reason;
        void encode(json::Encoder& encoder) const;
        static HoldingLastPermittedContent decode(const json::Decoder& decoder);
        friend bool operator==(const HoldingLastPermittedContent&, const HoldingLastPermittedContent&) = default;
    };
    struct VideoPaused {
        static constexpr std::string_view caseName = "videoPaused";
        PrivacyReason reason;
        void encode(json::Encoder& encoder) const;
        static VideoPaused decode(const json::Decoder& decoder);
        friend bool operator==(const VideoPaused&, const VideoPaused&) = default;
    };
    // Takes its reason from WaitingReason, not PrivacyReason. Both are scoped enums without
    // implicit conversion, so mixing them up does not compile.
    struct Waiting {
        static constexpr std::string_view caseName = "waiting";
        WaitingReason reason;
        void encode(json::Encoder& encoder) const;
        static Waiting decode(const json::Decoder& decoder);
        friend bool operator==(const Waiting&, const Waiting&) = default;
    };

    using Value = std::variant<CapturingDisplay, CapturingApplication, PrivacyScreen, HoldingLastPermittedContent,
                               VideoPaused, Waiting>;
    // Holds one case at a time. Check which one it is, or use std::visit, before reading a
    // payload: std::get for a case that is not held throws std::bad_variant_access. A new case
    // struct also has to join the Value list before it can be stored here.
    Value value;

    // The inner braces build the case and the outer ones the state around it. The identity is
    // taken by value and moved on, so a caller that passes a temporary pays for no extra copy.
    [[nodiscard]] static ActiveCaptureContentState capturingDisplay(DisplayIdentity display) {
        return {CapturingDisplay{std::move(display)}};
    }
    // Pass std::nullopt as the display when it is not known where the application is captured.
    [[nodiscard]] static ActiveCaptureContentState capturingApplication(ApplicationIdentity application,
                                                                        std::optional<DisplayIdentity> display) {
        return {CapturingApplication{std::move(application), std::move(display)}};
    }
    [[nodiscard]] static ActiveCaptureContentState privacyScreen(PrivacyReason reason) { return {PrivacyScreen{reason}}; }
    [[nodiscard]] static ActiveCaptureContentState holdingLastPermittedContent(PrivacyReason reason) {
        return {HoldingLastPermittedContent{reason}};
    }
    [[nodiscard]] static ActiveCaptureContentState videoPaused(PrivacyReason reason) { return {VideoPaused{reason}}; }
    [[nodiscard]] static ActiveCaptureContentState waiting(WaitingReason reason) { return {Waiting{reason}}; }

    // The object holds the one case key, so encode writes the variant itself into it.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static ActiveCaptureContentState decode(const json::Decoder& decoder);

    // Compares the case first and its payload second. privacyScreen(excludedDisplay) and
    // videoPaused(excludedDisplay) therefore differ although their reasons match, and two waiting
    // states are equal when they wait for the same thing.
    friend bool operator==(const ActiveCaptureContentState&, const ActiveCaptureContentState&) = default;
};

}  // namespace zentavo::core
