/*
 * Carries mixed sound from a producer to a live sink as events, either a block of samples or the
 * end of an epoch. The producer takes the sink, the epoch and the barriers from a destination and
 * stamps that epoch on what it sends, so a receiver can tell a late event of an earlier session
 * from a current one.
 */
#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoCore/Media/LiveOutput.h"

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace zentavo::core {

// One mixed block of system audio for the live audio relay.
struct LiveAudioFrame {
    std::uint64_t epoch = 0;
    RationalTime sourcePresentationTime;      // host clock
    RationalTime normalizedPresentationTime;  // session timeline, paused time removed
    std::vector<float> interleavedStereo;     // 48 kHz, left/right interleaved, each in [-1, 1]

    // Two floats make one stereo frame: 960 floats are 480 frames, or 10 ms at 48 kHz. An unpaired
    // last float is not counted.
    [[nodiscard]] std::int64_t frameCount() const { return static_cast<std::int64_t>(interleavedStereo.size() / 2); }
    bool operator==(const LiveAudioFrame&) const = default;
};

struct LiveAudioOutputEvent {
    struct Samples {
        LiveAudioFrame frame;
        bool operator==(const Samples&) const = default;
    };
    // Only the epoch is needed here, as an end applies to a session and not to a moment in its
    // sound.
    struct Ended {
        std::uint64_t epoch = 0;
        bool operator==(const Ended&) const = default;
    };
    std::variant<Samples, Ended> value;

    static LiveAudioOutputEvent samples(LiveAudioFrame frame) { return {Samples{std::move(frame)}}; }
    static LiveAudioOutputEvent ended(std::uint64_t epoch) { return {Ended{epoch}}; }
    bool operator==(const LiveAudioOutputEvent&) const = default;
};

class LiveAudioOutputSink {
public:
    virtual ~LiveAudioOutputSink() = default;
    virtual void receive(const LiveAudioOutputEvent& event) = 0;
};

struct LiveAudioOutputDestination {
    std::shared_ptr<LiveAudioOutputSink> sink;
    std::uint64_t epoch = 0;
    LivePauseBarrier pauseBarrier;
    LiveResumeBarrier resumeBarrier;
    LiveTerminalBarrier terminalBarrier;
};

}  // namespace zentavo::core
