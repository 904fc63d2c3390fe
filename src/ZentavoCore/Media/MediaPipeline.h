#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "Foundation/Concurrency/AsyncLock.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Time/RationalTime.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "ZentavoCore/Capture/CapturedSample.h"
#include "ZentavoCore/Media/AudioSampleConverter.h"
#include "ZentavoCore/Media/LiveAudioOutput.h"
#include "ZentavoCore/Media/LiveOutput.h"
#include "ZentavoCore/Media/MediaVisualContentState.h"
#include "ZentavoCore/Media/MediaWriter.h"
#include "ZentavoCore/Media/RealtimeAudioMixer.h"
#include "ZentavoCore/Media/TimelineNormalizer.h"
#include "ZentavoCore/Media/VideoFrameCompositor.h"
#include "ZentavoCore/Recording/RecordingDiagnostics.h"
#include "ZentavoCore/Settings/RecordingSettings.h"
#include "ZentavoCore/Watermark/TopDonorWatermark.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::core {

struct MediaPipelineOutputSnapshot {
    bool recordingEnabled = false;
    bool liveOutputEnabled = false;
    bool hasAcceptedSourceFrame = false;
    // The latest time of a captured frame that reached the pipeline, whatever became of it: a
    // capture that stops delivering leaves the file's picture held from here.
    std::optional<RationalTime> lastVideoSampleTime;

    bool operator==(const MediaPipelineOutputSnapshot&) const = default;
};

// Told, with the lock of the pipeline held, that the first frame of an awaited source was
// accepted; it must not wait for any pipeline operation.
using SourceFrameAcceptedHandler = std::function<asio::awaitable<void>(std::uint64_t generation)>;
// Told once, in a task of its own, when the pipeline fails; it may call pipeline operations.
using MediaPipelineFatalErrorHandler = std::function<asio::awaitable<void>(std::string message)>;

// The media engine of one recording session. Every captured sample enters through process();
// the coordinator steers the rest. Out of it come constant-frame-rate video composed onto the
// canvas, one mixed audio track, the MP4 file (record modes) and the live video and audio
// outputs (live modes).
//
// Operations run one at a time and complete in the order they arrived: each holds a FIFO lock
// from start to end, across its waits (the accepted-frame handler, the writer's finalization),
// so a sample or control call that arrives meanwhile waits behind it. outputSnapshot() and
// setProtectedApplicationMask() bypass that lock. Only finish() reports an error to its
// caller; every other failure goes, once, to the fatal-error handler.
//
// A picture that does not come never ends the file's picture: from the first picture on, the
// slots a captured frame has not filled a while after their time (the capture stalled, or the
// last picture may no longer be shown and no other came) are held on the session's clock, with
// the last picture or, where none may be shown, the waiting picture. So the picture spans the
// session and its sound, and frames that come again go on from where the hold reached.
//
// Own it through a shared_ptr (make()); the tasks that write frames while no source frames
// arrive hold it weakly.
class MediaPipeline final : public Actor, public std::enable_shared_from_this<MediaPipeline> {
    struct Passkey {};

public:
    static constexpr std::string_view waitingMessage = "Waiting for permitted content";

    struct Configuration {
        std::optional<std::filesystem::path> temporaryURL;  // absent for a live-only session
        Size canvasSize;
        RecordingSettings settings;
        std::shared_ptr<RecordingDiagnostics> diagnostics;
        std::optional<LiveOutputDestination> liveOutput;
        std::optional<LiveAudioOutputDestination> liveAudioOutput;
        TopDonorWatermark topDonorWatermark = TopDonorZentavoFallback{};
        SourceFrameAcceptedHandler sourceFrameAcceptedHandler;
        MediaPipelineFatalErrorHandler fatalErrorHandler;
        // What the synthetic cadence reads as "now" when it writes slots with no captured
        // frame; the host clock when empty. A test that stamps its samples on a clock of its own
        // gives that clock here, so that a tick never writes slots past what the test has fed.
        std::function<RationalTime()> clock = {};
    };

    // Throws the compositor's errors (PrivacyFrameRendererError, VideoCompositorError) and the
    // writer's (MediaWriterError); nothing is left behind and no sink has been told anything.
    static std::shared_ptr<MediaPipeline> make(Configuration configuration);
    MediaPipeline(Passkey, Configuration configuration);
    ~MediaPipeline() override;

    // Fixed for the pipeline's life; readable from anywhere.
    [[nodiscard]] const std::optional<std::filesystem::path>& temporaryURL() const { return temporaryURL_; }
    [[nodiscard]] Size canvasSize() const { return canvasSize_; }
    [[nodiscard]] bool recordingEnabled() const { return recordingEnabled_; }
    [[nodiscard]] bool liveOutputEnabled() const { return liveOutputEnabled_; }

    asio::awaitable<void> process(CapturedSample sample);
    // From `at` to the resume nothing captured reaches the file, and the file goes on where it
    // paused; the pause ends on the first whole frame from `at` at or after the resume, for the
    // picture and the sound alike. What was captured before `at` still reaches the file, whenever
    // it arrives.
    asio::awaitable<void> pause(RationalTime at);
    asio::awaitable<void> resume(RationalTime at);
    asio::awaitable<void> beginDisplayTransition(RecordingSettings::TransitionStyle style);
    asio::awaitable<void> setVisualContentState(MediaVisualContentState state, RationalTime at);
    asio::awaitable<void> setExcludedContentAudioActive(bool active);
    asio::awaitable<void> updateAudioSettings(float systemGain, float microphoneGain, bool microphoneMuted);
    asio::awaitable<MediaPipelineOutputSnapshot> outputSnapshot();
    // Takes effect at the next composed frame, also in the middle of another operation.
    asio::awaitable<void> setProtectedApplicationMask(std::optional<ProtectedApplicationMaskSnapshot> mask);
    // The user stopped at `at`: nothing captured after it reaches the file (sound is cut there),
    // while what the sources captured before it may still come in until finish().
    asio::awaitable<void> endRecordingAt(RationalTime at);
    // Whether every audio track that has delivered sound so far has delivered it up to `at`, or
    // up to the pause's start while paused: a source that hands over long blocks still holds
    // sound of the moments before it.
    asio::awaitable<bool> soundDeliveredThrough(RationalTime at);
    // Completes the file. Throws MediaPipelineError::noSourceFrames (the file is discarded) or
    // the error of the last audio, the last video slots or the writer's finalization; both live
    // outputs are ended whatever happens.
    asio::awaitable<void> finish(RationalTime at);
    // Abandons the file and ends both live outputs.
    asio::awaitable<void> cancel();
    asio::awaitable<void> endLiveOutput();
    asio::awaitable<void> endLiveAudioOutput();

    // What the pipeline holds right now, for the diagnostics view and for tests.
    struct MixerControls {
        float systemGain = 0;
        float microphoneGain = 0;
        bool microphoneMuted = false;
        bool systemTransientlyMuted = false;
        bool microphoneTransientlyMuted = false;

        bool operator==(const MixerControls&) const = default;
    };
    struct Status {
        // The session's own copy of the audio settings, as last given.
        float settingsSystemAudioGain = 0;
        float settingsMicrophoneGain = 0;
        bool settingsMicrophoneMuted = false;
        MediaVisualContentState visualContentState;
        bool isPaused = false;
        bool hasReportedFatalError = false;
        bool hasWriter = false;
        // Whether the writer would take a new picture now rather than refuse it as busy.
        bool writerReadyForMoreVideo = false;
        bool hasLatestVideoFrame = false;
        bool hasSyntheticCadence = false;
        bool holdsPictures = false;  // the task that holds the picture while none comes runs
        std::int64_t nextVideoFrameIndex = 0;
        std::optional<RationalTime> lastMediaSourceTime;
        std::uint64_t lastAcceptedContentGeneration = 0;
        MixerControls mixer;
        std::optional<MixerControls> liveAudioMixer;
    };
    asio::awaitable<Status> status();

    // Where a block of audio mapped to `time` goes so that the output never runs backwards:
    // the frames that overlap the end of the previous block are cut from its front. Absent when
    // nothing of the block is left.
    struct AudioPlacement {
        RationalTime time;
        std::int64_t trimmedFrames = 0;

        bool operator==(const AudioPlacement&) const = default;
    };
    void leadWithSilence(RationalTime until);
    [[nodiscard]] static std::optional<AudioPlacement> placeAudio(RationalTime time, std::int64_t frameCount,
                                                                  const std::optional<RationalTime>& previousEnd);

private:
    // Operation bodies; each takes the operation lock first.
    asio::awaitable<void> processLocked(const CapturedSample& sample);
    asio::awaitable<void> pauseLocked(RationalTime at);
    asio::awaitable<void> resumeLocked(RationalTime at);
    asio::awaitable<void> beginDisplayTransitionLocked(RecordingSettings::TransitionStyle style);
    asio::awaitable<void> setVisualContentStateLocked(MediaVisualContentState state, RationalTime at);
    asio::awaitable<void> setExcludedContentAudioActiveLocked(bool active);
    asio::awaitable<void> updateAudioSettingsLocked(float systemGain, float microphoneGain, bool microphoneMuted);
    asio::awaitable<void> finishLocked(RationalTime at);
    asio::awaitable<void> cancelLocked();
    asio::awaitable<void> endLiveOutputLocked();
    asio::awaitable<void> endLiveAudioOutputLocked();
    // A tick of the cadence task; `tickingTask` is that task, alive while it waits for the tick.
    asio::awaitable<void> tickSyntheticVideo(RationalTime at, const TaskContext* tickingTask);
    asio::awaitable<void> tickSyntheticVideoLocked(RationalTime at, const TaskContext* tickingTask);
    // A tick of the picture hold, alike.
    asio::awaitable<void> tickPictureHold(RationalTime at, const TaskContext* tickingTask);
    asio::awaitable<void> tickPictureHoldLocked(RationalTime at, const TaskContext* tickingTask);
    using Tick = asio::awaitable<void> (MediaPipeline::*)(RationalTime at, const TaskContext* tickingTask);
    // A task that calls `tick` every `interval` with the session clock's now, until it is
    // cancelled or the pipeline is gone.
    [[nodiscard]] Task<void> spawnTicks(std::chrono::nanoseconds interval, Tick tick);

    // Video path and cadence.
    asio::awaitable<void> processVideo(const CapturedSample& sample);
    void driveVideoCadence(RationalTime upTo);
    // Completes the sound track with silence up to the end of the picture.
    void completeAudioWithSilence();
    // driveVideoCadence, with a failure reported as fatal; false when it failed.
    bool driveVideoCadenceOrReport(RationalTime upTo);
    // Fills the slots up to and including `lastSlot` with the latest picture.
    void writeSlotsThrough(std::int64_t lastSlot);
    // Fills the slots before the pause under way with the latest picture captured before it:
    // those that end before the pause, and, with `includingPauseSlot` (the file ends there), the
    // one the pause began in.
    void completeSlotsBeforePause(bool includingPauseSlot);
    bool completeSlotsBeforePauseOrReport(bool includingPauseSlot);
    // Whether `state` is a substitute the recording keeps in place of the captured content.
    [[nodiscard]] static bool standsInForCapturedContent(const MediaVisualContentState& state);
    // A captured frame arrived while such a substitute was up and nothing had been written: the
    // file and the live output begin at `at` with the substitute's picture.
    void beginOutputWithSubstitute(RationalTime at);
    void establishTimelineOrigin(RationalTime at);
    void establishSyntheticVideoIfNeeded(RationalTime at, const std::string& message);
    void startSyntheticCadenceIfNeeded();
    void cancelSyntheticCadence();
    // Writes the slots through the one `upTo` falls in that no captured frame filled, with the
    // latest picture, or with the waiting picture where none may be shown (counted as held).
    void holdPictureThrough(RationalTime upTo);
    void startPictureHoldIfNeeded();
    void cancelPictureHold();
    [[nodiscard]] bool publishesLiveFrames() const;
    void publishLiveFrame(const platform::PixelBuffer& picture, RationalTime sourceTime, std::uint64_t contentGeneration);
    void revokeLatestCapturedFrame();
    [[nodiscard]] std::int32_t framesPerSecond() const;

    // Audio path.
    void processAudio(const CapturedSample& sample, MediaTrack track);
    // True for a buffer captured wholly while the session was paused, which the track is then
    // known to have delivered past.
    bool capturedWhilePaused(const platform::CaptureSampleBuffer& buffer, MediaTrack track);
    void holdAudioWhilePaused(const CapturedSample& sample, MediaTrack track);
    // The recording mix leaves out the frames captured from a pause to its resume.
    void startLeavingOutAudio(RationalTime at);
    void stopLeavingOutAudio(RationalTime at);
    void mixRecordedAudio(ConvertedAudioChunk converted, MediaTrack track,
                          const std::optional<ProtectedSampleAuthorization>& authorization);
    void holdAudioBeforeFirstPicture(ConvertedAudioChunk converted, MediaTrack track,
                                     const std::optional<ProtectedSampleAuthorization>& authorization);
    void mixAudioHeldBeforeFirstPicture(RationalTime pictureTime);
    void processLiveSystemAudio(const CapturedSample& sample);
    // Throws the writer's error after reporting it as fatal.
    void appendMixedAudio(MixedAudioChunk chunk);
    // Appends the blocks a buffer of `track` let the mixer give out; a block the writer refuses
    // is counted as a rejected buffer of that track and ends the run: the blocks after it are not written.
    void appendMixedAudioOf(MediaTrack track, std::vector<MixedAudioChunk> blocks);
    void appendLiveAudio(MixedAudioChunk chunk);
    // Drains the recording mixer into the file; rethrows the first append failure.
    void writeDrainedAudio();

    // Session control helpers.
    void applyExcludedContentAudioBehavior(bool isExcluded);
    void endLiveVideoEpoch();
    void endLiveAudioEpoch();
    void reportFatal(const std::string& message);
    void noteMediaSourceTime(RationalTime time);
    [[nodiscard]] static std::string describe(const std::exception_ptr& error);
    void rejectVideo();

    const std::optional<std::filesystem::path> temporaryURL_;
    const Size canvasSize_;
    const bool recordingEnabled_;
    const bool liveOutputEnabled_;
    TimelineNormalizer timeline_;
    VideoFrameCompositor compositor_;
    AudioSampleConverter converter_;
    RealtimeAudioMixer mixer_;
    std::optional<RealtimeAudioMixer> liveAudioMixer_;
    std::unique_ptr<MediaWriter> writer_;
    std::optional<LiveOutputDestination> liveOutput_;
    std::optional<LiveAudioOutputDestination> liveAudioOutput_;
    std::shared_ptr<RecordingDiagnostics> diagnostics_;
    SourceFrameAcceptedHandler sourceFrameAcceptedHandler_;
    MediaPipelineFatalErrorHandler fatalErrorHandler_;
    std::function<RationalTime()> clock_;
    RecordingSettings settings_;
    bool isPaused_ = false;
    bool hasReportedFatalError_ = false;
    platform::PixelBuffer latestVideoFrame_;  // empty when absent
    platform::PixelOverlay latestVideoWatermark_;  // laid as the writer converts; empty when the frame holds it
    bool writerHoldsLatestVideoFrame_ = false;    // later slots repeat it without converting it again
    std::optional<ProtectedSampleAuthorization> latestVideoFrameAuthorization_;
    std::optional<RationalTime> lastComposedVideoSourceTime_;
    // The frame slot the pause under way began in: the slots before it still wait for the
    // pictures captured before it.
    std::optional<std::int64_t> pauseSlot_;
    std::int64_t nextVideoFrameIndex_ = 0;
    std::optional<RationalTime> recordingEnd_;
    std::optional<RationalTime> lastMediaSourceTime_;
    std::optional<RationalTime> lastVideoSampleTime_;
    std::optional<RationalTime> lastMixedAudioEndTime_;
    std::optional<RationalTime> lastLiveAudioEndTime_;
    MediaVisualContentState visualContentState_ = MediaVisualContentState::source(0);
    std::uint64_t lastAcceptedContentGeneration_ = 0;
    bool hasEndedLiveOutput_ = false;
    bool hasEndedLiveAudioOutput_ = false;
    bool suppressesOutputUntilFirstSourceFrame_ = true;
    // Recorded audio handed over before the first accepted picture. The picture reaches the
    // pipeline only after it has been read and composed, so sound captured after its time may
    // arrive first; the part of it from the picture's time on is mixed once the picture is in.
    struct HeldAudio {
        ConvertedAudioChunk chunk;
        MediaTrack track;
        std::optional<ProtectedSampleAuthorization> authorization;
    };
    std::deque<HeldAudio> audioBeforeFirstPicture_;
    // Recorded sound captured from the pause on that arrived while it lasted, by track, only the
    // newest second of each: the resume may reach the pipeline after the sound of the moments
    // from its own on, which goes into the file from the pause's end once that end is known.
    struct HeldWhilePaused {
        CapturedSample sample;
        MediaTrack track;
    };
    std::deque<HeldWhilePaused> audioWhilePaused_;
    std::optional<Task<void>> syntheticCadenceTask_;
    std::optional<Task<void>> pictureHoldTask_;
    AsyncLock operationLock_;
};

}  // namespace zentavo::core
