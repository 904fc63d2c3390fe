#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace zentavo::core {

// What the session's output picture shows, as the recording coordinator decides it.
//   source:          captured content; frames of an older content-filter generation are refused.
//   awaitingSource:  a new source was requested; a waiting picture with the message is shown
//                    until the first frame of the awaited generation (or later) is accepted.
//   privacy:         a generated privacy picture with the message; no captured frame is shown.
//   holdLastFrame:   the latest output picture keeps being written; no captured frame is shown.
struct MediaVisualContentState {
    struct Source {
        std::uint64_t minimumGeneration = 0;
        bool operator==(const Source&) const = default;
    };
    struct AwaitingSource {
        std::uint64_t minimumGeneration = 0;
        std::string message;
        bool operator==(const AwaitingSource&) const = default;
    };
    struct Privacy {
        std::string message;
        // The waiting picture shown until new content's first frame: it stands in for nothing
        // the session captured, unlike a privacy screen.
        bool waiting = false;
        bool operator==(const Privacy&) const = default;
    };
    struct HoldLastFrame {
        bool operator==(const HoldLastFrame&) const = default;
    };

    std::variant<Source, AwaitingSource, Privacy, HoldLastFrame> value{Source{0}};

    static MediaVisualContentState source(std::uint64_t minimumGeneration) { return {Source{minimumGeneration}}; }
    static MediaVisualContentState awaitingSource(std::uint64_t minimumGeneration, std::string message) {
        return {AwaitingSource{minimumGeneration, std::move(message)}};
    }
    static MediaVisualContentState privacy(std::string message) { return {Privacy{std::move(message), false}}; }
    static MediaVisualContentState waiting(std::string message) { return {Privacy{std::move(message), true}}; }
    static MediaVisualContentState holdLastFrame() { return {HoldLastFrame{}}; }

    [[nodiscard]] bool isSource() const { return std::holds_alternative<Source>(value); }
    [[nodiscard]] bool isAwaitingSource() const { return std::holds_alternative<AwaitingSource>(value); }

    bool operator==(const MediaVisualContentState&) const = default;
};

}  // namespace zentavo::core
