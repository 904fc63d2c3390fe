#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoCore/Media/LiveAudioOutput.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace zentavo::app {

// Half a second of 48 kHz stereo audio between the media pipeline (offer) and the playback
// thread (render). It belongs to one relay epoch at a time and accepts audio only for it
// while open. More audio than it holds overwrites the oldest; less than asked for plays as
// silence. The storage is allocated once; render allocates nothing and holds the lock only
// for the copy, because it runs on the real-time audio thread.
class DiscordAudioRingBuffer {
public:
    static constexpr std::int64_t defaultCapacityFrames = 24'000;

    explicit DiscordAudioRingBuffer(std::int64_t capacityFrames = defaultCapacityFrames);

    // True when the frame was stored.
    bool offer(const core::LiveAudioFrame& frame);

    // Fills `frameCount` frames of the given output layout; missing frames are silence.
    // Two or more channel planes: left into the first, right into the second. One plane with
    // at least two channels: interleaved left/right. Anything else receives only silence.
    struct OutputPlane {
        float* samples = nullptr;  // null: no memory behind this plane
        std::int64_t sampleCapacity = 0;
        int channels = 1;
    };
    void render(std::int64_t frameCount, std::span<const OutputPlane> planes);
    // Interleaved stereo output of `frameCount` frames (what a PulseAudio stream takes).
    void renderInterleaved(std::int64_t frameCount, float* interleavedStereo);

    // Session control, each under the lock.
    void empty();
    void close();
    // Empties the ring and opens it for `epoch`, with no not-before time.
    void openForEpoch(std::uint64_t epoch);
    // When the ring belongs to `epoch`: closes it.
    void closeIfEpoch(std::uint64_t epoch);
    // When the ring belongs to `epoch`: empties it, refuses audio earlier than `notBefore`, opens it.
    void reopenIfEpoch(std::uint64_t epoch, RationalTime notBefore);

    struct Figures {
        std::int64_t capacityFrames = 0;
        std::int64_t readFrame = 0;
        std::int64_t writeFrame = 0;
        std::int64_t availableFrames = 0;
        std::uint64_t epoch = 0;
        bool acceptsSamples = false;
        std::optional<RationalTime> notBeforeSourceTime;
        friend bool operator==(const Figures&, const Figures&) = default;
    };
    [[nodiscard]] Figures figures() const;

private:
    void emptyLocked();

    mutable std::mutex lock_;
    std::vector<float> storage_;
    const std::int64_t capacityFrames_;
    std::int64_t readFrame_ = 0;
    std::int64_t writeFrame_ = 0;
    std::int64_t availableFrames_ = 0;
    std::uint64_t epoch_ = 0;
    bool acceptsSamples_ = false;
    std::optional<RationalTime> notBeforeSourceTime_;
};

}  // namespace zentavo::app
