/*
 * Lines up system and microphone audio on one frame timeline and emits it as mixed stereo blocks.
 * Ingested chunks wait in a queue per track, while a watermark per track records how far that
 * track has been delivered. Draining moves a single output position forward, mixing a block once
 * the tracks have reached its end or the wait has grown too long, and jumping over stretches
 * marked to be left out. Chunks behind the position are discarded, so output frames are not
 * revisited until the timeline is reset.
 */
#include "ZentavoCore/Media/RealtimeAudioMixer.h"

#include "ZentavoCore/Recording/RecordingSignposts.h"

#include <algorithm>
#include <limits>

namespace zentavo::core {

namespace {

// Frame positions are counted at this rate. A chunk's start time is converted to it, but its
// samples are not resampled here.
constexpr std::int32_t framesPerSecond = 48000;
// One drain emits at most this many blocks (about 5 s); the rest waits for the next call.
constexpr int maximumBlocksPerDrain = 512;
// Keeps summed tracks below full scale before the limiter.
constexpr float mixHeadroom = 0.9F;

float limitedGain(float gain) {
    // Written as a negation so that NaN gives silence too; a test for gain <= 0 would let it
    // through.
    if (!(gain > 0)) {
        return 0;
    }
    return std::min(gain, 2.0F);
}

}  // namespace

RealtimeAudioMixer::RealtimeAudioMixer(const RecordingSettings& settings)
    : systemGain(settings.systemAudioGain),
      microphoneGain(settings.microphoneGain),
      microphoneMuted(settings.microphoneMuted) {
    // A track left out of this set is refused by ingest, renders no samples and is not waited for
    // when blocks are released.
    if (settings.capturesSystemAudio) {
        activeTracks.insert(MediaTrack::systemAudio);
    }
    if (settings.capturesMicrophone) {
        activeTracks.insert(MediaTrack::microphone);
    }
}

float RealtimeAudioMixer::effectiveGain(MediaTrack track) const {
    switch (track) {
    case MediaTrack::systemAudio:
        return systemTransientlyMuted ? 0 : limitedGain(systemGain);
    case MediaTrack::microphone:
        return (microphoneMuted || microphoneTransientlyMuted) ? 0 : limitedGain(microphoneGain);
    default:
        return 0;
    }
}

std::vector<MixedAudioChunk> RealtimeAudioMixer::ingest(
    const ConvertedAudioChunk& chunk, MediaTrack track,
    const std::optional<ProtectedSampleAuthorization>& protectedAuthorization) {
    if (!activeTracks.contains(track) || chunk.interleavedStereo.size() < 2 || !chunk.presentationTime.isNumeric()) {
        return {};
    }
    const auto start = chunk.presentationTime.convertScale(framesPerSecond);
    if (!start.isNumeric()) {
        return {};  // too far out to express in frames
    }
    // The gain is fixed when the chunk is queued, so a later change of volume or mute affects
    // later chunks only. A muted chunk is still queued, which keeps its track's watermark moving.
    QueuedChunk queued{start.value, chunk.interleavedStereo, effectiveGain(track), protectedAuthorization};
    // Keep whole frames only; a trailing half frame has no partner channel.
    queued.samples.resize(queued.samples.size() / 2 * 2);
    // Must be read before the chunk is moved into the queue.
    const auto end = queued.endFrame();
    auto& queue = queues[track];
    queue.push_back(std::move(queued));
    // Chunks may arrive out of order. Those with equal starts keep their arrival order, which
    // decides whose samples win when they overlap.
    std::stable_sort(queue.begin(), queue.end(),
                     [](const QueuedChunk& a, const QueuedChunk& b) { return a.startFrame < b.startFrame; });
    const auto previous = watermark.find(track);
    // Never moves backwards, so a late chunk cannot make its track appear to lag.
    watermark[track] = std::max(previous == watermark.end() ? std::numeric_limits<std::int64_t>::min()
                                                            : previous->second,
                                end);
    // The first accepted chunk of either track sets the origin; sound from the other track that
    // lies before it is not emitted.
    if (!nextOutputFrame) {
        nextOutputFrame = start.value;
    }
    return drain(false);
}

// Forcing skips the wait for a lagging track, but an open left-out stretch and the block limit
// still stop the loop.
std::vector<MixedAudioChunk> RealtimeAudioMixer::drain(bool force) {
    if (!nextOutputFrame || watermark.empty()) {
        return {};
    }
    std::int64_t globalEnd = std::numeric_limits<std::int64_t>::min();
    for (const auto& [track, end] : watermark) {
        globalEnd = std::max(globalEnd, end);
    }
    std::vector<MixedAudioChunk> emitted;
    std::int64_t position = *nextOutputFrame;
    for (int block = 0; block < maximumBlocksPerDrain && position < globalEnd; ++block) {
        if (const auto* stretch = leftOutAt(position)) {
            if (stretch->second == openEnd) {
                break;  // nothing after the stretch's start goes out before it ends
            }
            // Jumps to the end of the closed stretch, dropping chunks that finish by then; one
            // reaching past it stays for the next block. The jump uses up one of the permitted
            // rounds.
            position = stretch->second;
            discardChunks(position);
            continue;
        }
        std::int64_t length = std::min(globalEnd - position, blockFrames);
        // Ends the block where the next left-out stretch begins: at position 1000 with a stretch
        // starting at 1100, the block is at most 100 frames long.
        if (const auto stretch = nextLeftOutAfter(position)) {
            length = std::min(length, *stretch - position);
        }
        // Stopping here leaves the position unchanged, so the next call tries the same block
        // again.
        if (!force && !blockIsReady(position + length, globalEnd)) {
            break;
        }
        const auto system = samples(MediaTrack::systemAudio, position, length);
        const auto microphone = samples(MediaTrack::microphone, position, length);
        MixedAudioChunk mixed;
        mixed.presentationTime = RationalTime::make(position, framesPerSecond);
        mixed.interleavedStereo.resize(std::max(system.size(), microphone.size()));
        const auto signpost = RecordingSignposts::begin("Audio Mixing");
        for (std::size_t i = 0; i < mixed.interleavedStereo.size(); ++i) {
            const float s = i < system.size() ? system[i] : 0.0F;
            const float m = i < microphone.size() ? microphone[i] : 0.0F;
            // Two samples of 0.5 give 0.9, while 0.8 and 0.7 give 1.35 and are cut to 1.
            mixed.interleavedStereo[i] = std::clamp((m + s) * mixHeadroom, -1.0F, 1.0F);
        }
        RecordingSignposts::end("Audio Mixing", signpost);
        // Has to be collected before the discard below, which removes the chunks that carry the
        // authorizations.
        mixed.protectedAuthorizations = protectedAuthorizations(MediaTrack::systemAudio, position, length);
        auto microphoneAuthorizations = protectedAuthorizations(MediaTrack::microphone, position, length);
        mixed.protectedAuthorizations.insert(mixed.protectedAuthorizations.end(), microphoneAuthorizations.begin(),
                                             microphoneAuthorizations.end());
        // A protected application that launches while a block waits for a lagging source makes
        // the block's system audio unwritable; the microphone's sound of the same moments is
        // kept apart so that it is not lost with it.
        if (!mixed.protectedAuthorizations.empty() && microphoneAuthorizations.empty() && !microphone.empty()) {
            mixed.unprotectedStereo.resize(microphone.size());
            for (std::size_t i = 0; i < microphone.size(); ++i) {
                mixed.unprotectedStereo[i] = std::clamp(microphone[i] * mixHeadroom, -1.0F, 1.0F);
            }
        }
        emitted.push_back(std::move(mixed));
        position += length;
        discardChunks(position);
    }
    nextOutputFrame = position;
    return emitted;
}

bool RealtimeAudioMixer::blockIsReady(std::int64_t blockEnd, std::int64_t globalEnd) const {
    for (const auto track : activeTracks) {
        const auto found = watermark.find(track);
        if (found != watermark.end() && found->second >= blockEnd) {
            continue;
        }
        // A track that is behind, or has delivered nothing yet, holds the block back only until
        // enough kept audio has piled up beyond it. Time inside left-out stretches does not count
        // towards that wait.
        if (keptFramesBetween(blockEnd, globalEnd) < maximumHoldFrames) {
            return false;
        }
    }
    return true;
}

std::vector<float> RealtimeAudioMixer::samples(MediaTrack track, std::int64_t startFrame,
                                               std::int64_t frameCount) const {
    // An inactive track gives an empty result, whereas an active one with nothing queued gives
    // silence of the full length.
    if (!activeTracks.contains(track)) {
        return {};
    }
    std::vector<float> rendered(static_cast<std::size_t>(frameCount) * 2, 0.0F);
    const auto queue = queues.find(track);
    if (queue == queues.end()) {
        return rendered;
    }
    const std::int64_t rangeEnd = startFrame + frameCount;
    for (const auto& chunk : queue->second) {
        const std::int64_t from = std::max(chunk.startFrame, startFrame);
        const std::int64_t to = std::min(chunk.endFrame(), rangeEnd);
        for (std::int64_t frame = from; frame < to; ++frame) {
            // Two samples make a frame: in a chunk starting at frame 960, frame 965 is read from
            // samples 10 and 11.
            const auto source = static_cast<std::size_t>(frame - chunk.startFrame) * 2;
            const auto target = static_cast<std::size_t>(frame - startFrame) * 2;
            // Assigns rather than adds, so where chunks of one track overlap, the one later in the
            // queue replaces the earlier.
            rendered[target] = chunk.samples[source] * chunk.effectiveGain;
            rendered[target + 1] = chunk.samples[source + 1] * chunk.effectiveGain;
        }
    }
    return rendered;
}

std::vector<ProtectedSampleAuthorization> RealtimeAudioMixer::protectedAuthorizations(MediaTrack track,
                                                                                      std::int64_t startFrame,
                                                                                      std::int64_t frameCount) const {
    std::vector<ProtectedSampleAuthorization> found;
    const auto queue = queues.find(track);
    if (queue == queues.end()) {
        return found;
    }
    for (const auto& chunk : queue->second) {
        // Ranges exclude their end, so a chunk ending exactly where the block starts does not
        // count. Gain is not considered: a muted chunk still passes on its authorization.
        if (chunk.protectedAuthorization && chunk.startFrame < startFrame + frameCount &&
            chunk.endFrame() > startFrame) {
            found.push_back(*chunk.protectedAuthorization);
        }
    }
    return found;
}

void RealtimeAudioMixer::discardChunks(std::int64_t endingAtOrBefore) {
    for (const auto track : activeTracks) {
        auto& queue = queues[track];
        std::erase_if(queue, [&](const QueuedChunk& chunk) { return chunk.endFrame() <= endingAtOrBefore; });
    }
}

// Gains, mutes and active tracks survive; the next accepted chunk sets a new origin.
void RealtimeAudioMixer::resetTimeline() {
    queues.clear();
    watermark.clear();
    nextOutputFrame.reset();
    leftOut.clear();
}

void RealtimeAudioMixer::startLeavingOut(std::int64_t frame) {
    if (!leftOut.empty()) {
        auto& last = leftOut.back();
        if (last.second == openEnd) {
            return;
        }
        // Reopens the last stretch instead of adding one that touches or overlaps it: after 100 to
        // 200, a start at 150 leaves one open stretch from 100. This keeps the list ascending and
        // free of overlaps, which the lookups below rely on.
        if (frame <= last.second) {
            last.second = openEnd;
            return;
        }
    }
    leftOut.emplace_back(frame, openEnd);
}

void RealtimeAudioMixer::stopLeavingOut(std::int64_t frame) {
    if (leftOut.empty() || leftOut.back().second != openEnd) {
        return;
    }
    // A stretch that would end at or before its start covers no frames and is removed.
    if (frame <= leftOut.back().first) {
        leftOut.pop_back();
        return;
    }
    leftOut.back().second = frame;
}

// Lets a track with no sound to deliver advance its watermark, so that it does not hold back the
// other. The gap is rendered as silence. Nothing is emitted here; waiting blocks go out at the
// next ingest or drain.
void RealtimeAudioMixer::noteDeliveredThrough(MediaTrack track, std::int64_t frame) {
    if (!activeTracks.contains(track)) {
        return;
    }
    const auto previous = watermark.find(track);
    if (previous == watermark.end() || previous->second < frame) {
        watermark[track] = frame;
    }
}

const std::pair<std::int64_t, std::int64_t>* RealtimeAudioMixer::leftOutAt(std::int64_t frame) const {
    for (const auto& stretch : leftOut) {
        if (stretch.first <= frame && frame < stretch.second) {
            return &stretch;
        }
    }
    return nullptr;
}

std::optional<std::int64_t> RealtimeAudioMixer::nextLeftOutAfter(std::int64_t frame) const {
    for (const auto& stretch : leftOut) {
        // The first match is the nearest one because stretches are stored in ascending order.
        if (stretch.first > frame) {
            return stretch.first;
        }
    }
    return std::nullopt;
}

std::int64_t RealtimeAudioMixer::keptFramesBetween(std::int64_t from, std::int64_t to) const {
    if (to <= from) {
        return 0;
    }
    std::int64_t kept = to - from;
    for (const auto& stretch : leftOut) {
        // From 1000 to 5000 with 2000 to 3000 left out, 3000 frames are kept. Subtracting each
        // overlap in turn is right only because the stretches do not overlap one another.
        const std::int64_t overlap = std::min(to, stretch.second) - std::max(from, stretch.first);
        if (overlap > 0) {
            kept -= overlap;
        }
    }
    return kept;
}

}  // namespace zentavo::core
