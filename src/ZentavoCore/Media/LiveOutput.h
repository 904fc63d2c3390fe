#pragma once

#include "Foundation/Time/RationalTime.h"
#include "Platform/Graphics/PixelBuffer.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zentavo::core {

// One composed picture on its way to a live output. The pixels are shared, never modified
// after they are published.
struct LiveCompositedFrame {
    platform::PixelBuffer pixelBuffer;
    RationalTime presentationTime;  // host clock, as the resume barrier's argument
    std::uint64_t contentGeneration = 0;
    std::uint64_t epoch = 0;

    friend bool operator==(const LiveCompositedFrame& a, const LiveCompositedFrame& b) {
        return a.pixelBuffer.sharesPixelsWith(b.pixelBuffer) && a.presentationTime == b.presentationTime &&
               a.contentGeneration == b.contentGeneration && a.epoch == b.epoch;
    }
};

struct LiveOutputEvent {
    struct Frame {
        LiveCompositedFrame frame;
        bool operator==(const Frame&) const = default;
    };
    struct Ended {
        std::uint64_t epoch = 0;
        bool operator==(const Ended&) const = default;
    };
    std::variant<Frame, Ended> value;

    static LiveOutputEvent frame(LiveCompositedFrame frame) { return {Frame{std::move(frame)}}; }
    static LiveOutputEvent ended(std::uint64_t epoch) { return {Ended{epoch}}; }
    bool operator==(const LiveOutputEvent&) const = default;
};

// Called synchronously from the media pipeline's actor; an implementation hands the event
// over under a short lock and does its real work elsewhere.
class LiveOutputSink {
public:
    virtual ~LiveOutputSink() = default;
    virtual void receive(const LiveOutputEvent& event) = 0;
};

// Barriers may be called from any thread; the caller awaits them.
using LivePauseBarrier = std::function<asio::awaitable<void>()>;
using LiveResumeBarrier = std::function<asio::awaitable<void>(RationalTime hostTime)>;
using LiveTerminalBarrier = std::function<asio::awaitable<void>(std::optional<std::string> failureMessage)>;

struct LiveOutputDestination {
    std::shared_ptr<LiveOutputSink> sink;
    std::uint64_t epoch = 0;
    LivePauseBarrier pauseBarrier;      // empty when absent
    LiveResumeBarrier resumeBarrier;    // empty when absent
    LiveTerminalBarrier terminalBarrier;  // empty when absent
};

enum class LiveOutputPhase { idle, awaitingFirstFrame, live, ended };

struct LiveOutputSnapshot {
    std::uint64_t epoch = 0;
    std::uint64_t revision = 0;
    LiveOutputPhase phase = LiveOutputPhase::idle;
    std::optional<LiveCompositedFrame> latestFrame;

    bool operator==(const LiveOutputSnapshot&) const = default;
};

}  // namespace zentavo::core
