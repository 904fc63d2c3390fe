/*
 * Holds one of six alternatives in a variant, built through the static functions, with only Failed
 * carrying data. Equality matters here: the relay controller skips a state equal to its current
 * one and calls its handler only for a real change.
 */
#pragma once

#include <string>
#include <variant>

namespace zentavo::app {

// The experimental relay's state as the Audio settings show it.
struct DiscordAudioRelayState {
    // The message takes part in the comparison, so a second failure with another text is a new
    // state.
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Off {
        friend bool operator==(const Off&, const Off&) = default;
    };
    struct Arming {
        friend bool operator==(const Arming&, const Arming&) = default;
    };
    struct Ready {
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct Live {
        friend bool operator==(const Live&, const Live&) = default;
    };
    struct Paused {
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    // The initializer is needed: a variant otherwise starts with its first alternative, here a
    // Failed with an empty message.
    std::variant<Failed, Off, Arming, Ready, Live, Paused> value = Off{};

    static DiscordAudioRelayState failed(std::string message) { return {Failed{std::move(message)}}; }
    static DiscordAudioRelayState off() { return {Off{}}; }
    static DiscordAudioRelayState arming() { return {Arming{}}; }
    static DiscordAudioRelayState ready() { return {Ready{}}; }
    static DiscordAudioRelayState live() { return {Live{}}; }
    static DiscordAudioRelayState paused() { return {Paused{}}; }

    [[nodiscard]] bool isFailed() const { return std::holds_alternative<Failed>(value); }
    friend bool operator==(const DiscordAudioRelayState&, const DiscordAudioRelayState&) = default;
};

}  // namespace zentavo::app
