// The media pipeline's video path: captured frames composed once and published once, and the
// file written in fixed frame slots that always hold the latest picture.

#include "ZentavoCore/Media/MediaPipeline.h"

#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Time/ContinuousClock.h"
#include "Foundation/Time/HostClock.h"
#include "ZentavoCore/Media/MediaPipelineError.h"

#include <chrono>

namespace zentavo::core {

namespace {

// How long after its time a slot waits for a captured frame before the picture is held in it.
// A frame reaches the pipeline some way after its time (read into its slot, composed, scaled,
// queued; a few hundred milliseconds on a loaded machine), and a slot held before it came would
// repeat the picture before and push that frame a slot later: the hold only takes slots no
// frame that is merely late still wants. Sound drives the same slots from a quarter of a second
// behind it while it flows; this is for when nothing does.
const RationalTime pictureOverdueAfter = RationalTime::make(1, 1);
// How often the hold looks: each look writes every overdue slot at once, so a stall costs a few
// wake-ups a second, not one a frame.
constexpr std::chrono::milliseconds pictureHoldInterval{250};

// What the stream reported with the frame, or nothing for a sample that carries no report.
const platform::CaptureFrameInfo* frameAttachments(const platform::CaptureSampleBuffer& buffer) {
    return buffer.frameInfo ? &*buffer.frameInfo : nullptr;
}

// A stream that reports no status delivers only frames with new content.
bool isComplete(const platform::CaptureFrameInfo* info) {
    return info == nullptr || info->status == platform::CaptureFrameStatus::complete;
}

Rect rectOf(const platform::CaptureFrameRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

std::optional<ScreenCaptureFrameGeometry> frameGeometry(const platform::CaptureFrameInfo* info) {
    if (info == nullptr || !info->geometry) {
        return std::nullopt;
    }
    const auto& geometry = *info->geometry;
    return ScreenCaptureFrameGeometry::make(rectOf(geometry.contentRect), rectOf(geometry.screenRect),
                                            geometry.contentScale, geometry.scaleFactor);
}

std::uint64_t minimumGenerationOf(const MediaVisualContentState& state) {
    if (const auto* source = std::get_if<MediaVisualContentState::Source>(&state.value)) {
        return source->minimumGeneration;
    }
    if (const auto* awaiting = std::get_if<MediaVisualContentState::AwaitingSource>(&state.value)) {
        return awaiting->minimumGeneration;
    }
    return 0;
}

}  // namespace

std::int32_t MediaPipeline::framesPerSecond() const { return videoFramesPerSecond(settings_.frameRate); }

void MediaPipeline::rejectVideo() { diagnostics_->rejectVideo(false); }

asio::awaitable<void> MediaPipeline::processVideo(const CapturedSample& sample) {
    const auto& buffer = sample.sampleBuffer;
    if (buffer && buffer->presentationTime.isNumeric() &&
        (!lastVideoSampleTime_ || *lastVideoSampleTime_ < buffer->presentationTime)) {
        lastVideoSampleTime_ = buffer->presentationTime;
    }
    if (!buffer) {
        rejectVideo();
        co_return;
    }
    // A picture keeps the time it was captured at: one captured before the pause that arrives
    // after it began is shown in its place, as the sound of those moments is heard; one captured
    // while paused is not. Pictures arrive in the order they were captured, so with the first
    // from the pause on none before it is still coming.
    if (timeline_.isPaused(buffer->presentationTime)) {
        if (isPaused_) completeSlotsBeforePauseOrReport(false);
        rejectVideo();
        co_return;
    }
    if (buffer->frameInfo) {
        diagnostics_->recordMissedUpdates(buffer->frameInfo->missedUpdates);
        diagnostics_->recordUnidentifiedApplications(buffer->frameInfo->unidentifiedApplications);
    }
    const RationalTime t = buffer->presentationTime;
    noteMediaSourceTime(t);
    diagnostics_->recordFirstTimestamp(t, MediaTrack::video);
    const auto* attachments = frameAttachments(*buffer);
    const bool complete = isComplete(attachments);
    const auto geometry = frameGeometry(attachments);

    if (!visualContentState_.isSource() && !visualContentState_.isAwaitingSource()) {
        // Privacy or a held picture: the frame is not shown, but its time moves the file on.
        if (suppressesOutputUntilFirstSourceFrame_ && standsInForCapturedContent(visualContentState_)) {
            beginOutputWithSubstitute(t);
        }
        driveVideoCadenceOrReport(t);
        co_return;
    }
    if (sample.contentGeneration < minimumGenerationOf(visualContentState_)) {
        rejectVideo();
        co_return;
    }
    const platform::PixelBuffer* image = buffer->pixelBuffer();
    if (!complete || image == nullptr || image->isEmpty()) {
        // Nothing new on screen: the latest picture simply lasts longer.
        if (!latestVideoFrame_.isEmpty()) {
            driveVideoCadenceOrReport(t);
        } else {
            rejectVideo();
        }
        co_return;
    }
    const auto& authorization = sample.protectedAuthorization;
    if (authorization && !authorization->isValid()) {
        rejectVideo();
        co_return;
    }
    if (lastComposedVideoSourceTime_ && !(*lastComposedVideoSourceTime_ < t)) {
        rejectVideo();
        co_return;
    }
    if (!timeline_.origin) {
        if (!timeline_.establishOrigin(t)) {
            rejectVideo();
            co_return;
        }
        diagnostics_->setWriterOrigin(t);
    }
    const auto timelineTime = timeline_.adjustedTime(t);
    if (!timelineTime) {
        co_return;
    }
    const bool wasAwaitingSource = visualContentState_.isAwaitingSource();

    VideoFrameCompositor::DeferredFrame picture;
    try {
        picture = compositor_.composeDeferringWatermark(*image, *timelineTime, geometry);
        // A live output shows the pixels themselves: the watermark is laid now, once for both.
        if (picture.watermarkIsPending() && publishesLiveFrames()) {
            picture = VideoFrameCompositor::DeferredFrame{compositor_.flattened(picture), {}};
        }
    } catch (...) {
        reportFatal(describe(std::current_exception()));
        co_return;
    }

    const std::uint64_t generation = sample.contentGeneration;
    auto store = [&] {
        latestVideoFrame_ = picture.pixels;
        latestVideoWatermark_ = picture.watermark;
        writerHoldsLatestVideoFrame_ = false;
        latestVideoFrameAuthorization_ = authorization;
        if (!isPaused_) publishLiveFrame(picture.pixels, t, generation);
    };
    if (authorization) {
        // Check and store are one step: the protected state cannot change between them.
        if (!authorization->performIfValid(store)) {
            revokeLatestCapturedFrame();
            rejectVideo();
            co_return;
        }
    } else {
        store();
    }
    lastComposedVideoSourceTime_ = t;
    lastAcceptedContentGeneration_ = generation;

    const bool isFirstPicture = suppressesOutputUntilFirstSourceFrame_;
    if (suppressesOutputUntilFirstSourceFrame_) {
        suppressesOutputUntilFirstSourceFrame_ = false;
        // Audio is mixed from this picture on: the mixer starts afresh, and the sound held while
        // the picture was on its way follows below.
        mixer_.resetTimeline();
        if (liveAudioMixer_) {
            liveAudioMixer_->resetTimeline();
        }
    }
    if (const auto* awaiting = std::get_if<MediaVisualContentState::AwaitingSource>(&visualContentState_.value)) {
        diagnostics_->recordPermittedSourceFrameAccepted(HostClock::systemUptime());
        visualContentState_ = MediaVisualContentState::source(awaiting->minimumGeneration);
        applyExcludedContentAudioBehavior(false);
        cancelSyntheticCadence();
    }
    if (isFirstPicture) {
        mixAudioHeldBeforeFirstPicture(t);
        startPictureHoldIfNeeded();
    }
    if (wasAwaitingSource && sourceFrameAcceptedHandler_) {
        const auto handler = sourceFrameAcceptedHandler_;
        try {
            co_await handler(generation);
        } catch (...) {
            RecordingDiagnostics::logger().error("The accepted-frame handler failed: " +
                                                 describe(std::current_exception()));
        }
    }
    driveVideoCadenceOrReport(t);
}

bool MediaPipeline::standsInForCapturedContent(const MediaVisualContentState& state) {
    // The picture shown until a new source's first frame is not the session's content: a session
    // that never got further has nothing to keep. Any other substitute is what the session
    // records in place of what the capture delivered.
    if (const auto* privacy = std::get_if<MediaVisualContentState::Privacy>(&state.value)) {
        return !privacy->waiting;
    }
    return std::holds_alternative<MediaVisualContentState::HoldLastFrame>(state.value);
}

void MediaPipeline::beginOutputWithSubstitute(RationalTime at) {
    try {
        suppressesOutputUntilFirstSourceFrame_ = false;
        mixer_.resetTimeline();
        if (liveAudioMixer_) {
            liveAudioMixer_->resetTimeline();
        }
        const auto* privacy = std::get_if<MediaVisualContentState::Privacy>(&visualContentState_.value);
        // A held picture before any was captured has nothing to hold: the waiting picture stands in.
        establishSyntheticVideoIfNeeded(at, privacy ? privacy->message : std::string(waitingMessage));
        startSyntheticCadenceIfNeeded();
        mixAudioHeldBeforeFirstPicture(at);
        startPictureHoldIfNeeded();
    } catch (...) {
        reportFatal(describe(std::current_exception()));
    }
}

void MediaPipeline::driveVideoCadence(RationalTime upTo) {
    if (!writer_ || latestVideoFrame_.isEmpty()) {
        return;
    }
    if (const auto target = timeline_.frameSlotOfCapture(upTo, framesPerSecond())) {
        writeSlotsThrough(*target);
    }
}

void MediaPipeline::completeSlotsBeforePause(bool includingPauseSlot) {
    // The slot the pause began in is left to the first picture after the resume, as it would
    // have gone to the next picture had there been no pause.
    if (pauseSlot_) {
        writeSlotsThrough(includingPauseSlot ? *pauseSlot_ : *pauseSlot_ - 1);
    }
}

bool MediaPipeline::completeSlotsBeforePauseOrReport(bool includingPauseSlot) {
    try {
        completeSlotsBeforePause(includingPauseSlot);
        return true;
    } catch (...) {
        reportFatal(describe(std::current_exception()));
        return false;
    }
}

void MediaPipeline::writeSlotsThrough(std::int64_t lastSlot) {
    if (!writer_ || latestVideoFrame_.isEmpty()) {
        return;
    }
    const std::int32_t rate = framesPerSecond();
    // Slots from a while after the last frame the capture delivered (new or unchanged) hold a
    // picture because none came, and are counted; a substitute the session chose is not.
    std::optional<std::int64_t> heldFrom;
    if (visualContentState_.isSource() && lastVideoSampleTime_) {
        heldFrom = timeline_.frameSlotOfCapture(*lastVideoSampleTime_ + pictureOverdueAfter, rate);
    }
    std::int64_t held = 0;
    const auto countHeld = [&] {
        if (held > 0) diagnostics_->holdPicture(static_cast<double>(held) / rate);
    };
    // One picture for every slot of this run: the writer converts it once, for the first slot
    // it takes, and repeats that for the others; nothing is re-rendered.
    const platform::PixelBuffer frame = latestVideoFrame_;
    const platform::PixelOverlay watermark = latestVideoWatermark_;
    const auto appendSlot = [&](RationalTime slot) {
        if (writerHoldsLatestVideoFrame_) {
            return writer_->appendRepeatedVideo(slot);
        }
        const bool taken = writer_->appendVideo(frame, slot, watermark);
        writerHoldsLatestVideoFrame_ = taken;
        return taken;
    };
    while (nextVideoFrameIndex_ <= lastSlot) {
        const RationalTime slot = RationalTime::make(nextVideoFrameIndex_, rate);
        bool accepted = false;
        if (const auto authorization = latestVideoFrameAuthorization_) {
            std::exception_ptr failure;
            auto append = [&] {
                try {
                    accepted = appendSlot(slot);
                } catch (...) {
                    failure = std::current_exception();
                }
            };
            if (!authorization->performIfValid(append)) {
                // The picture may no longer be shown; the remaining slots wait for the next one,
                // or for the hold when none comes.
                revokeLatestCapturedFrame();
                rejectVideo();
                countHeld();
                return;
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
        } else {
            accepted = appendSlot(slot);
        }
        if (heldFrom && *heldFrom <= nextVideoFrameIndex_) ++held;
        ++nextVideoFrameIndex_;
        if (accepted) {
            diagnostics_->recordAcceptedTimestamp(slot, MediaTrack::video, HostClock::systemUptime());
        } else {
            diagnostics_->rejectVideo(true);
        }
    }
    countHeld();
}

bool MediaPipeline::driveVideoCadenceOrReport(RationalTime upTo) {
    try {
        driveVideoCadence(upTo);
        return true;
    } catch (...) {
        reportFatal(describe(std::current_exception()));
        return false;
    }
}

void MediaPipeline::establishTimelineOrigin(RationalTime at) {
    if (timeline_.origin) {
        return;
    }
    if (!timeline_.establishOrigin(at)) {
        throw MediaPipelineError(MediaPipelineError::Case::invalidSyntheticTimestamp);
    }
    diagnostics_->setWriterOrigin(at);
}

void MediaPipeline::establishSyntheticVideoIfNeeded(RationalTime at, const std::string& message) {
    establishTimelineOrigin(at);
    platform::PixelBuffer picture = compositor_.enterPrivacy(message);
    latestVideoFrame_ = picture;
    latestVideoWatermark_ = {};
    writerHoldsLatestVideoFrame_ = false;
    latestVideoFrameAuthorization_.reset();
    publishLiveFrame(picture, at, lastAcceptedContentGeneration_);
    diagnostics_->recordFirstTimestamp(at, MediaTrack::video);
    driveVideoCadence(at);
}

void MediaPipeline::startSyntheticCadenceIfNeeded() {
    if (syntheticCadenceTask_) {
        return;
    }
    const std::chrono::nanoseconds interval = std::chrono::nanoseconds(std::chrono::seconds(1)) / framesPerSecond();
    syntheticCadenceTask_ = spawnTicks(interval, &MediaPipeline::tickSyntheticVideo);
}

void MediaPipeline::startPictureHoldIfNeeded() {
    if (pictureHoldTask_ || !writer_) {
        return;
    }
    pictureHoldTask_ = spawnTicks(pictureHoldInterval, &MediaPipeline::tickPictureHold);
}

void MediaPipeline::cancelPictureHold() {
    if (pictureHoldTask_) {
        pictureHoldTask_->cancel();
        pictureHoldTask_.reset();
    }
}

Task<void> MediaPipeline::spawnTicks(std::chrono::nanoseconds interval, Tick tick) {
    std::weak_ptr<MediaPipeline> weak = weak_from_this();
    auto body = [weak, interval, tick]() -> asio::awaitable<void> {
        const std::shared_ptr<TaskContext> context = co_await currentTaskContext();
        for (;;) {
            if (context && context->isCancelled()) {
                co_return;
            }
            try {
                co_await sleepUntil(ContinuousClock::now() + interval);
            } catch (...) {
                co_return;
            }
            if (context && context->isCancelled()) {
                co_return;
            }
            const auto pipeline = weak.lock();
            if (!pipeline) {
                co_return;  // nobody can stop a task for a pipeline that is gone; it ends itself
            }
            const RationalTime now = pipeline->clock_();
            co_await ((*pipeline).*tick)(now, context.get());
        }
    };
    return Task<void>::spawn(std::move(body));
}

void MediaPipeline::cancelSyntheticCadence() {
    if (syntheticCadenceTask_) {
        syntheticCadenceTask_->cancel();
        syntheticCadenceTask_.reset();
    }
}

asio::awaitable<void> MediaPipeline::tickSyntheticVideo(RationalTime at, const TaskContext* tickingTask) {
    auto operation = [self = shared_from_this(), at, tickingTask] {
        return self->tickSyntheticVideoLocked(at, tickingTask);
    };
    co_await call(std::move(operation));
}

asio::awaitable<void> MediaPipeline::tickSyntheticVideoLocked(RationalTime at, const TaskContext* tickingTask) {
    auto guard = co_await operationLock_.acquire();
    // A tick that queued up behind the operation that cancelled its task does nothing: after a
    // finish or cancel no slot may be written.
    if (tickingTask != nullptr && tickingTask->isCancelled()) {
        co_return;
    }
    if (isPaused_ || hasReportedFatalError_) {
        co_return;
    }
    if (visualContentState_.isSource()) {
        cancelSyntheticCadence();
        co_return;
    }
    // While the stop waits for late sound the cadence keeps ticking; its slots end at the stop
    // as the sound does, or the file would end in a picture with no sound under it.
    if (recordingEnd_ && *recordingEnd_ < at) at = *recordingEnd_;
    noteMediaSourceTime(at);
    driveVideoCadenceOrReport(at);
}

asio::awaitable<void> MediaPipeline::tickPictureHold(RationalTime at, const TaskContext* tickingTask) {
    auto operation = [self = shared_from_this(), at, tickingTask] {
        return self->tickPictureHoldLocked(at, tickingTask);
    };
    co_await call(std::move(operation));
}

asio::awaitable<void> MediaPipeline::tickPictureHoldLocked(RationalTime at, const TaskContext* tickingTask) {
    auto guard = co_await operationLock_.acquire();
    if (tickingTask != nullptr && tickingTask->isCancelled()) {
        co_return;
    }
    // While paused the slots before the pause still wait for the pictures captured before it.
    if (isPaused_ || hasReportedFatalError_) {
        co_return;
    }
    // Past the stop nothing is the recording's; the finish holds the picture up to it.
    if (recordingEnd_ && *recordingEnd_ < at) at = *recordingEnd_;
    try {
        holdPictureThrough(at - pictureOverdueAfter);
    } catch (...) {
        reportFatal(describe(std::current_exception()));
    }
}

void MediaPipeline::holdPictureThrough(RationalTime upTo) {
    if (!writer_ || suppressesOutputUntilFirstSourceFrame_ || !timeline_.origin) {
        return;
    }
    const auto target = timeline_.frameSlotOfCapture(upTo, framesPerSecond());
    if (!target || *target < nextVideoFrameIndex_) {
        return;
    }
    writeSlotsThrough(*target);
    if (nextVideoFrameIndex_ <= *target && latestVideoFrame_.isEmpty()) {
        // The last picture may no longer be shown (a protected application launched after it
        // was captured) and no later one came: the waiting picture stands in until one does.
        establishSyntheticVideoIfNeeded(upTo, std::string(waitingMessage));
    }
}

bool MediaPipeline::publishesLiveFrames() const { return liveOutput_ && !hasEndedLiveOutput_ && liveOutput_->sink; }

void MediaPipeline::publishLiveFrame(const platform::PixelBuffer& picture, RationalTime sourceTime,
                                     std::uint64_t contentGeneration) {
    if (!publishesLiveFrames()) {
        return;
    }
    liveOutput_->sink->receive(
        LiveOutputEvent::frame(LiveCompositedFrame{picture, sourceTime, contentGeneration, liveOutput_->epoch}));
}

void MediaPipeline::revokeLatestCapturedFrame() {
    latestVideoFrame_ = {};
    latestVideoWatermark_ = {};
    writerHoldsLatestVideoFrame_ = false;
    latestVideoFrameAuthorization_.reset();
    lastComposedVideoSourceTime_.reset();
    compositor_.discardLastFrame();
}

}  // namespace zentavo::core
