#pragma once

#include "ZentavoCore/Media/AudioChunks.h"
#include "ZentavoCore/Recording/MediaTrack.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace zentavo::core {

// Places system audio and microphone chunks on one 48 kHz frame grid (frame n is n / 48,000 s
// on the host clock) and mixes them block by block, in time order.
//
// A block waits while an active track has not yet delivered audio up to its end, but never
// once the leading track is maximumHoldFrames or more past it: from then on the lagging track
// is silent there, and audio that arrives later for frames already emitted is not heard.
// Where two chunks of one track overlap, the one with the later start wins (for equal starts,
// the one queued later). Gains and mutes are fixed per chunk when it is queued.
//
// Stretches of the clock can be left out (a paused recording): no block covers any of their
// frames, the output goes on at the stretch's end, and the hold above counts only frames that
// are not left out, so a track that still owes the frames before a pause is waited for as long
// as if there had been no pause.
struct RealtimeAudioMixer {
    struct QueuedChunk {
        std::int64_t startFrame = 0;
        std::vector<float> samples;
        float effectiveGain = 0;
        std::optional<ProtectedSampleAuthorization> protectedAuthorization;

        [[nodiscard]] std::int64_t endFrame() const {
            return startFrame + static_cast<std::int64_t>(samples.size() / 2);
        }
    };

    // How long the recording's mixer waits for a lagging track: three seconds. A source that
    // hands over long blocks (a generator, some devices and network sources deliver two seconds
    // at once) lags the other track by a whole block before its frames arrive, and frames that
    // arrive for time already mixed are lost. The file only takes the audio later; pausing and
    // finishing drain everything that is queued.
    static constexpr std::int64_t recordingHoldFrames = 3 * 48000;

    std::int64_t blockFrames = 480;
    std::int64_t maximumHoldFrames = 4800;
    std::set<MediaTrack> activeTracks;
    std::map<MediaTrack, std::vector<QueuedChunk>> queues;
    std::map<MediaTrack, std::int64_t> watermark;
    std::optional<std::int64_t> nextOutputFrame;
    // [from, to) in frames, in order and apart; `to` is openEnd while the stretch has no end yet.
    static constexpr std::int64_t openEnd = std::numeric_limits<std::int64_t>::max();
    std::vector<std::pair<std::int64_t, std::int64_t>> leftOut;
    float systemGain = 1;
    float microphoneGain = 1;
    bool microphoneMuted = false;
    bool systemTransientlyMuted = false;
    bool microphoneTransientlyMuted = false;

    explicit RealtimeAudioMixer(const RecordingSettings& settings);

    // Queues a chunk and returns the blocks that became ready. A chunk of an inactive track,
    // with less than one stereo frame, or with a time that is not numeric changes nothing.
    std::vector<MixedAudioChunk> ingest(const ConvertedAudioChunk& chunk, MediaTrack track,
                                        const std::optional<ProtectedSampleAuthorization>& protectedAuthorization);

    // Emits the ready blocks (all blocks up to the newest queued frame when forced), at most
    // 512 per call; the rest stays queued.
    std::vector<MixedAudioChunk> drain(bool force);

    // Leaves the frames from `frame` on out until stopLeavingOut(); ignored while a stretch is
    // open, and reopens the last one when `frame` is not after its end.
    void startLeavingOut(std::int64_t frame);
    // Ends the open stretch at `frame` (not before its start); the blocks it held back follow
    // with the next ingest or drain.
    void stopLeavingOut(std::int64_t frame);

    // The track delivered everything before `frame`, though none of it was queued (it lay in a
    // stretch left out): blocks before it no longer wait for the track.
    void noteDeliveredThrough(MediaTrack track, std::int64_t frame);

    // Forgets the queued audio, the output position and the stretches left out; tracks, gains
    // and mutes stay.
    void resetTimeline();

private:
    [[nodiscard]] bool blockIsReady(std::int64_t blockEnd, std::int64_t globalEnd) const;
    // The stretch left out that holds `frame`, if any.
    [[nodiscard]] const std::pair<std::int64_t, std::int64_t>* leftOutAt(std::int64_t frame) const;
    // The start of the first stretch left out after `frame`, if any.
    [[nodiscard]] std::optional<std::int64_t> nextLeftOutAfter(std::int64_t frame) const;
    // Frames in [from, to) that are not left out.
    [[nodiscard]] std::int64_t keptFramesBetween(std::int64_t from, std::int64_t to) const;
    [[nodiscard]] std::vector<float> samples(MediaTrack track, std::int64_t startFrame, std::int64_t frameCount) const;
    [[nodiscard]] std::vector<ProtectedSampleAuthorization> protectedAuthorizations(MediaTrack track,
                                                                                    std::int64_t startFrame,
                                                                                    std::int64_t frameCount) const;
    void discardChunks(std::int64_t endingAtOrBefore);
    [[nodiscard]] float effectiveGain(MediaTrack track) const;
};

}  // namespace zentavo::core
