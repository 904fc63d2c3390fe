#pragma once

#include <string>

namespace zentavo::app {

// What the live output window shows. Every state but `live` covers the video with a slate.
struct LiveOutputPresentationState {
    enum class Kind { idle, ready, paused, resuming, live, ended, error };

    Kind kind = Kind::idle;
    std::string message;  // the user-facing text of `error`; empty otherwise

    static LiveOutputPresentationState idle() { return {Kind::idle, {}}; }
    static LiveOutputPresentationState ready() { return {Kind::ready, {}}; }
    static LiveOutputPresentationState paused() { return {Kind::paused, {}}; }
    static LiveOutputPresentationState resuming() { return {Kind::resuming, {}}; }
    static LiveOutputPresentationState live() { return {Kind::live, {}}; }
    static LiveOutputPresentationState ended() { return {Kind::ended, {}}; }
    static LiveOutputPresentationState error(std::string text) { return {Kind::error, std::move(text)}; }

    [[nodiscard]] bool isError() const { return kind == Kind::error; }

    // Two error states are equal only with equal messages; the other cases carry no text.
    friend bool operator==(const LiveOutputPresentationState& a, const LiveOutputPresentationState& b) {
        return a.kind == b.kind && (a.kind != Kind::error || a.message == b.message);
    }
};

// The two lines a slate shows. They also tell the people watching the shared window what is
// going on, so they are written for them as much as for the user.
struct SlateContent {
    std::string title;
    std::string detail;

    explicit SlateContent(const LiveOutputPresentationState& state);
    SlateContent(std::string titleText, std::string detailText)
        : title(std::move(titleText)), detail(std::move(detailText)) {}

    friend bool operator==(const SlateContent&, const SlateContent&) = default;
};

}  // namespace zentavo::app
