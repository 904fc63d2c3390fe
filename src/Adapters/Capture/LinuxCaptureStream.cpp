#include "Adapters/Capture/LinuxCaptureStream.h"

#include "Adapters/Capture/CaptureCadence.h"
#include "Adapters/Capture/X11ApplicationScreen.h"

#include "Foundation/Concurrency/Blocking.h"
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/ThreadPool.h"
#include "Foundation/Concurrency/ThreadPriority.h"
#include "Foundation/Concurrency/ThreadName.h"
#include "Foundation/Files/UniqueFd.h"
#include "Foundation/Time/HostClock.h"
#include "Platform/Audio/AudioError.h"
#include "Platform/Audio/Capture/PulseRecorder.h"
#include "Platform/Capture/CaptureStreamError.h"
#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/GraphicsError.h"
#include "Platform/Graphics/PixelBufferPool.h"
#include "Platform/System/Logger.h"
#include "Platform/X11/Capture/X11FrameComposer.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11ContentReader.h"
#include "Platform/X11/X11Error.h"
#include "Platform/X11/X11Log.h"

#include <asio/post.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

namespace zentavo::platform {

namespace {

// The platform's defaults where the configuration leaves a value open (the frame interval's is
// CaptureCadence's).
constexpr int defaultQueueDepth = 3;
// The capture buffers a steady stream of frames cycles through (see produceFrames).
constexpr std::size_t steadyBuffers = 3;
// Larger than any display an X server drives (its coordinates are 16-bit).
constexpr std::int64_t maximumSide = 32767;

std::string failureMessage(X11FrameStatus status) {
    switch (status) {
        case X11FrameStatus::displayUnavailable:
            return "The captured display is no longer available.";
        case X11FrameStatus::windowUnavailable:
            return "The captured window is no longer available.";
        case X11FrameStatus::serverUnavailable:
            return "The connection to the X server was lost.";
        case X11FrameStatus::complete:
        case X11FrameStatus::blank:
            break;
    }
    return {};
}

// Where a composed frame's pixels came from, so that consumers can place display regions on
// it: the area shown in root-window coordinates (one display point is one X11 pixel, so the
// scale factor is 1) and where that area landed in the delivered buffer.
CaptureFrameGeometry geometryOf(const X11Rect& source, const PixelRect& fitted) {
    CaptureFrameGeometry geometry;
    geometry.screenRect = {static_cast<double>(source.x), static_cast<double>(source.y), static_cast<double>(source.width),
                           static_cast<double>(source.height)};
    geometry.contentRect = {static_cast<double>(fitted.x), static_cast<double>(fitted.y), static_cast<double>(fitted.width),
                            static_cast<double>(fitted.height)};
    geometry.contentScale = source.width > 0 ? static_cast<double>(fitted.width) / source.width : 0;
    geometry.scaleFactor = 1;
    return geometry;
}

// A still screen is handed out as new content this often (see the repeats in produceFrames).
constexpr std::int64_t stillRefreshNanoseconds = 500'000'000;

}  // namespace

struct LinuxCaptureStream::Shared : std::enable_shared_from_this<LinuxCaptureStream::Shared> {
    struct Output {
        std::shared_ptr<CaptureStreamOutput> output;
        std::shared_ptr<const SerialQueue> queue;
    };

    const CaptureStreamConfiguration configuration;
    const std::shared_ptr<CaptureStreamOutput> delegate;
    const LinuxCaptureEnvironment environment;

    // Guards everything below up to the microphone, the thread handle included.
    mutable std::mutex mutex;
    // Readable once a stop, a failure or a new filter wants the capture thread's attention; it
    // watches this beside the X server's socket between frames.
    const UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::map<CaptureOutputType, Output> outputs;
    CaptureContentFilter filter;
    bool filterPending = false;
    std::vector<Completion<void>> filterWaiters;
    bool started = false;
    bool stopping = false;
    bool failed = false;

    std::thread videoThread;
    std::unique_ptr<PulseRecorder> systemAudio;
    std::unique_ptr<PulseRecorder> microphone;

    std::atomic<std::int64_t> framesDelivered{0};
    std::atomic<std::int64_t> framesMissed{0};
    std::atomic<std::int64_t> framesDropped{0};
    std::atomic<std::int64_t> framesRepeated{0};
    std::atomic<std::int64_t> missedUpdates{0};
    std::atomic<std::int64_t> audioBuffersDelivered{0};

    Shared(CaptureContentFilter f, CaptureStreamConfiguration c, std::shared_ptr<CaptureStreamOutput> d, LinuxCaptureEnvironment e)
        : configuration(std::move(c)), delegate(std::move(d)), environment(std::move(e)), filter(std::move(f)) {}

    std::optional<Output> outputFor(CaptureOutputType type) const {
        const std::lock_guard lock(mutex);
        if (auto it = outputs.find(type); it != outputs.end()) return it->second;
        return std::nullopt;
    }

    // False when no output of the type is attached yet.
    bool deliver(const CaptureSampleBufferRef& sample, CaptureOutputType type) const {
        const auto target = outputFor(type);
        if (!target || !target->output || !target->queue) return false;
        target->queue->post([output = target->output, sample, type] { output->receiveSample(sample, type); });
        return true;
    }

    // Called from a capture thread or the sound server's thread: reports once and lets the
    // parts wind down where they are not the caller.
    void fail(const std::string& message) {
        std::vector<Completion<void>> waiters;
        {
            const std::lock_guard lock(mutex);
            if (failed || stopping) return;
            failed = true;
            waiters.swap(filterWaiters);
        }
        rouse();
        for (const auto& waiter : waiters) waiter.resolve();
        // The sound server's thread cannot stop its own recorder; a pool thread frees them.
        asio::post(sharedExecutor(), [self = shared_from_this()] { self->stopAudio(); });
        if (delegate) delegate->didStopWithError(message);
    }

    // Called after a change to the state the capture thread watches, outside the lock.
    void rouse() const {
        const std::uint64_t one = 1;
        // Fails only when the counter is already far from zero: the thread is roused anyway.
        [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
    }

    // The thread handle is taken out under the lock and joined outside it.
    void joinVideo() {
        std::thread video;
        {
            const std::lock_guard lock(mutex);
            video = std::move(videoThread);
        }
        if (video.joinable()) video.join();
    }

    void stopAudio() {
        std::unique_ptr<PulseRecorder> system;
        std::unique_ptr<PulseRecorder> mic;
        {
            const std::lock_guard lock(mutex);
            system = std::move(systemAudio);
            mic = std::move(microphone);
        }
        if (system) system->stop();
        if (mic) mic->stop();
    }

    void deliverAudio(PulseAudioChunk chunk, CaptureOutputType type) {
        auto sample = std::make_shared<CaptureSampleBuffer>();
        sample->presentationTime = HostClock::time(chunk.hostTimeNanoseconds);
        sample->duration = RationalTime::make(chunk.frameCount, PulseAudioChunk::sampleRate);
        CaptureAudioData audio;
        audio.format = PcmFormat{static_cast<double>(PulseAudioChunk::sampleRate), PulseAudioChunk::channelCount, PcmSampleType::float32, true};
        audio.sampleCount = chunk.frameCount;
        audio.data = std::move(chunk.data);
        sample->payload = std::move(audio);
        audioBuffersDelivered.fetch_add(1, std::memory_order_relaxed);
        deliver(sample, type);
    }

    std::unique_ptr<PulseRecorder> makeRecorder(CaptureOutputType type) {
        PulseRecorder::Options options;
        options.streamName = configuration.streamName.empty() ? "Zentavo" : configuration.streamName;
        options.server = environment.pulseServer;
        if (type == CaptureOutputType::audio) {
            options.systemAudio = true;
            options.threadName = "zentavo-audio";
        } else {
            options.sourceName = configuration.microphoneCaptureDeviceID;
            options.threadName = "zentavo-mic";
        }
        std::weak_ptr<Shared> weak = weak_from_this();
        return std::make_unique<PulseRecorder>(
            options,
            [weak, type](PulseAudioChunk chunk) {
                if (auto self = weak.lock()) self->deliverAudio(std::move(chunk), type);
            },
            [weak](const std::string& message) {
                if (auto self = weak.lock()) self->fail(message);
            });
    }

    // The capture thread: frames until stopped or failed; a failure is told, never thrown.
    void runVideo(std::shared_ptr<X11Connection> connection, std::unique_ptr<X11FrameComposer> composer);
    void produceFrames(std::shared_ptr<X11Connection> connection, std::unique_ptr<X11FrameComposer> composer);
};

void LinuxCaptureStream::Shared::runVideo(std::shared_ptr<X11Connection> connection, std::unique_ptr<X11FrameComposer> composer) {
    // A frame is due every few milliseconds and takes little time to make; the encoder that
    // shares the processors is in no hurry and must not make it late. Without the right to rise,
    // the encoder's lowered priority does the same job less surely.
    raiseCurrentThreadPriority();
    try {
        produceFrames(std::move(connection), std::move(composer));
    } catch (const Error& error) {
        fail("The capture stopped: " + error.message());
    } catch (const std::exception& error) {
        fail(std::string("The capture stopped: ") + error.what());
    }
    // A waiter that arrived while the frames ended is answered too.
    std::vector<Completion<void>> waiters;
    {
        const std::lock_guard lock(mutex);
        waiters.swap(filterWaiters);
    }
    for (const auto& waiter : waiters) waiter.resolve();
}

void LinuxCaptureStream::Shared::produceFrames(std::shared_ptr<X11Connection> connection,
                                               std::unique_ptr<X11FrameComposer> composer) {
    using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, the host clock
    const std::int64_t interval = CaptureCadence::intervalNanoseconds(configuration.minimumFrameInterval);
    const int queueDepth = configuration.queueDepth > 0 ? configuration.queueDepth : defaultQueueDepth;
    const bool preservesAspect = configuration.preservesAspectRatio.value_or(true);
    std::shared_ptr<PixelBufferPool> pool;
    // The picture of the last composed frame, only while that frame was delivered: a repeat
    // must never bring back a picture older than the composition it repeats (it may belong to
    // the filter before).
    PixelBuffer repeatable;
    CaptureFrameGeometry repeatableGeometry;
    X11CaptureScope scope;
    const auto at = [](std::int64_t nanoseconds) { return Clock::time_point(std::chrono::nanoseconds(nanoseconds)); };
    if (configuration.width > 0 && configuration.height > 0) {
        pool = std::make_shared<PixelBufferPool>(static_cast<int>(configuration.width), static_cast<int>(configuration.height),
                                                 static_cast<std::size_t>(queueDepth) + 2);
    }
    // Memory filled for the first time stalls a frame (see prefill): the first frame's buffer is
    // written before the loop starts, and the few that a steady stream cycles through beside it.
    // Those are the picture kept for repeats (the compositor and the live window show the same
    // one), the one being read and the one the writer is converting. Buffers beyond them are made
    // only while a consumer falls behind, up to the queue's depth: a full queue of prefilled 1080p
    // buffers held some 30 MB that a session on an idle machine never touched.
    std::jthread prefiller;
    if (pool) {
        try {
            pool->prefill(1);
        } catch (const GraphicsError&) {
            // Out of memory: the frames make their buffers themselves, and fail there.
        }
        prefiller = std::jthread([pool, count = std::min<std::size_t>(steadyBuffers, static_cast<std::size_t>(queueDepth) + 2)] {
            nameCurrentThread("zentavo-prefill");
            try {
                pool->prefill(count);
            } catch (const GraphicsError&) {
                // Out of memory: the frames make their buffers themselves, and fail there.
            }
        });
    }
    std::int64_t lastNewContent = 0;  // the time of the last frame handed out as complete
    // Missed changes counted since the last frame handed out; the next one carries them.
    std::int64_t missedSinceDelivered = 0;
    // Without a consumer to ask, nothing is admitted; a scope of chosen applications still names
    // its windows.
    CaptureApplicationAdmission admission = [target = delegate.get()](const CaptureShownApplication& application) {
        return target != nullptr && target->admitsApplication(application);
    };
    X11ApplicationScreen screen(std::move(admission), environment.x11Display);
    // Frames are screened where something is protected, and named wherever the scope draws only
    // chosen applications.
    const auto screening = [&](const X11CaptureScope& current) -> X11WindowScreen* {
        return (delegate && delegate->screensApplications()) || namesWindows(current) ? &screen : nullptr;
    };
    // Processes kept out because nothing names them, since the last frame handed out.
    std::int64_t unidentifiedSinceDelivered = 0;
    // A first composition sets up what every later one reuses (the canvas and its shared
    // memory, the window records, a damage watch per window) and took a few hundred
    // milliseconds at the start of a session on a busy machine. Timed as the first frame, it
    // passed a dozen slots, each of which the encoder then had to write as a repeat at the
    // moment it was slowest, and it began the session behind. So a frame is composed once
    // before the slots begin and never handed out; the first real frame finds everything in
    // place and, where nothing changed, the same picture.
    {
        {
            const std::lock_guard lock(mutex);
            scope = captureScopeOf(filter, configuration.includeChildWindows.value_or(false));
        }
        const X11ComposedFrame warmUp =
            composer->compose(scope, configuration.showsCursor, screening(scope));
        missedSinceDelivered += warmUp.missedUpdates;
        (void)composer->takeReportTimes();
    }
    CaptureCadence cadence(HostClock::nowNanoseconds(), interval);
    // Where the shown windows' changes land tells the cadence where its reads would race them.
    const auto noteChanges = [&] {
        for (const auto& arrived : composer->takeReportTimes()) {
            cadence.noteChange(std::chrono::duration_cast<std::chrono::nanoseconds>(arrived.time_since_epoch()).count());
        }
    };
    const auto handOut = [&](const std::shared_ptr<CaptureSampleBuffer>& sample) { deliver(sample, CaptureOutputType::screen); };
    // Told in the log when the stream ends: where the slots without a frame of their own went.
    std::int64_t framesOverSlot = 0;
    std::int64_t longestFrame = 0;
    std::int64_t longestOverrun = 0;

    for (;;) {
        std::uint64_t roused = 0;
        [[maybe_unused]] const auto read = ::read(wake.get(), &roused, sizeof roused);
        std::vector<Completion<void>> applied;
        {
            std::unique_lock lock(mutex);
            if (stopping || failed) {
                applied.swap(filterWaiters);
                lock.unlock();
                for (const auto& waiter : applied) waiter.resolve();
                break;
            }
            // A new filter takes effect here, between two frames, never within one.
            scope = captureScopeOf(filter, configuration.includeChildWindows.value_or(false));
            filterPending = false;
            applied.swap(filterWaiters);
        }
        for (const auto& waiter : applied) waiter.resolve();

        const std::int64_t now = HostClock::nowNanoseconds();
        if (now < cadence.readTime()) {
            // Reports are timed as they arrive until the read. A new filter or a stop ends the
            // watch early; both are taken at the top.
            composer->watchUntil(at(cadence.readTime()), wake.get());
            noteChanges();
            continue;
        }
        if (now < cadence.latestReadTime() && !composer->changePending()) {
            // The shown windows change in every slot and this slot's change is late: the read
            // waits for it a little (see CaptureCadence::latestReadTime). The change that ends
            // the wait is not told to the cadence: where changes land is told by the ones that
            // came in time, or the read point would move away from where late ones land, and
            // past the reach of the wait.
            composer->watchUntil(at(cadence.latestReadTime()), wake.get(), true);
            (void)composer->takeReportTimes();
            continue;
        }
        const std::int64_t captured = cadence.stamp();
        const X11ComposedFrame frame =
            composer->compose(scope, configuration.showsCursor, screening(scope));
        // Reports that arrived while the frame was made landed next to the read point.
        noteChanges();
        missedSinceDelivered += frame.missedUpdates;
        unidentifiedSinceDelivered += screen.takeUnidentifiedCount();
        if (frame.status == X11FrameStatus::complete && frame.repeated && !repeatable.isEmpty()) {
            // Nothing changed: the last picture goes out again under a new time, without a copy.
            // Now and then it goes out as new content: a consumer that had to refuse the last
            // new frame (it came while the consumer's filter changed) would otherwise have no
            // picture until something on the screen moved.
            const bool refresh = captured - lastNewContent >= stillRefreshNanoseconds;
            auto sample = std::make_shared<CaptureSampleBuffer>();
            sample->presentationTime = HostClock::time(captured);
            sample->duration = RationalTime::make(interval, HostClock::timescale);
            sample->payload = repeatable;
            sample->frameInfo = CaptureFrameInfo{refresh ? CaptureFrameStatus::complete : CaptureFrameStatus::idle, repeatableGeometry,
                                                 std::exchange(missedSinceDelivered, 0), std::exchange(unidentifiedSinceDelivered, 0)};
            if (refresh) lastNewContent = captured;
            missedUpdates.fetch_add(sample->frameInfo->missedUpdates, std::memory_order_relaxed);
            framesDelivered.fetch_add(1, std::memory_order_relaxed);
            framesRepeated.fetch_add(1, std::memory_order_relaxed);
            handOut(sample);
        } else if (frame.status == X11FrameStatus::complete) {
            const int width = configuration.width > 0 ? static_cast<int>(configuration.width) : frame.width;
            const int height = configuration.height > 0 ? static_cast<int>(configuration.height) : frame.height;
            if (!pool || pool->width() != width || pool->height() != height) {
                pool = std::make_shared<PixelBufferPool>(width, height, static_cast<std::size_t>(queueDepth) + 2);
                repeatable = {};
            }
            // What the consumers hold: every buffer still out of the pool, less the one kept here
            // for repeats unless a consumer holds that one too. While they hold a full queue, a
            // new frame is dropped instead of piling up behind a slow consumer.
            const std::size_t out = pool->inFlightCount();
            const std::size_t keptHereOnly = !repeatable.isEmpty() && repeatable.useCount() == 1 ? 1 : 0;
            if (out - std::min(out, keptHereOnly) >= static_cast<std::size_t>(queueDepth)) {
                framesDropped.fetch_add(1, std::memory_order_relaxed);
                repeatable = {};
            } else {
                PixelBuffer buffer = pool->acquire();
                const PixelRect fitted = fittedPixelRect(frame.width, frame.height, width, height, preservesAspect);
                fitOnBlack(PixelSource(frame.pixels, frame.stride, frame.width, frame.height), buffer, fitted);
                buffer.freeze();
                auto sample = std::make_shared<CaptureSampleBuffer>();
                sample->presentationTime = HostClock::time(captured);
                sample->duration = RationalTime::make(interval, HostClock::timescale);
                sample->payload = buffer;
                sample->frameInfo =
                    CaptureFrameInfo{CaptureFrameStatus::complete, geometryOf(frame.sourceRect, fitted), std::exchange(missedSinceDelivered, 0),
                                     std::exchange(unidentifiedSinceDelivered, 0)};
                missedUpdates.fetch_add(sample->frameInfo->missedUpdates, std::memory_order_relaxed);
                repeatable = std::move(buffer);
                repeatableGeometry = *sample->frameInfo->geometry;
                lastNewContent = captured;
                framesDelivered.fetch_add(1, std::memory_order_relaxed);
                handOut(sample);
            }
        } else if (frame.status == X11FrameStatus::blank || frame.status == X11FrameStatus::displayUnavailable) {
            // A display that went away is the recorder's to replace (it follows the pointer to
            // another display or asks for one); the stream waits for its next filter meanwhile.
            repeatable = {};
        } else {
            fail(failureMessage(frame.status));
            continue;  // the loop ends at its top, resolving any filter waiter
        }

        // Frame times that passed while this frame was made are not made up for: the next frame
        // is made at once, in the slot it is made in; the recorder fills every slot of its file
        // up to a frame's time, so the times that passed still get a picture.
        const std::int64_t finished = HostClock::nowNanoseconds();
        const std::int64_t overrun = cadence.advance(finished, frame.status == X11FrameStatus::complete && !frame.repeated);
        framesMissed.fetch_add(overrun, std::memory_order_relaxed);
        longestOverrun = std::max(longestOverrun, overrun);
        longestFrame = std::max(longestFrame, finished - now);
        if (finished - now > interval) ++framesOverSlot;
    }
    static const Logger logger("com.zentavo.recorder", "Capture");
    logger.notice("Screen frames: " + std::to_string(framesDelivered.load()) + " handed out (" + std::to_string(framesRepeated.load()) +
                  " unchanged), " + std::to_string(framesDropped.load()) + " dropped while the consumers held a full queue, " +
                  std::to_string(framesMissed.load()) + " slots passed without a frame (at most " + std::to_string(longestOverrun) +
                  " together), " + std::to_string(framesOverSlot) + " frames took longer than a slot (the longest " +
                  std::to_string(longestFrame / 1'000'000) + " ms), " + std::to_string(missedUpdates.load()) + " changes missed");
    composer.reset();
    connection.reset();
}

LinuxCaptureStream::LinuxCaptureStream(CaptureContentFilter filter, CaptureStreamConfiguration configuration,
                                       std::shared_ptr<CaptureStreamOutput> delegate, LinuxCaptureEnvironment environment)
    : shared_(std::make_shared<Shared>(std::move(filter), std::move(configuration), std::move(delegate), std::move(environment))) {}

LinuxCaptureStream::~LinuxCaptureStream() {
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->rouse();
    shared_->joinVideo();
    shared_->stopAudio();
}

void LinuxCaptureStream::addStreamOutput(std::shared_ptr<CaptureStreamOutput> output, CaptureOutputType type,
                                         std::shared_ptr<const SerialQueue> queue) {
    if (!output || !queue) throw CaptureStreamError("A stream output needs a receiver and a queue.");
    const std::lock_guard lock(shared_->mutex);
    if (shared_->started) throw CaptureStreamError("Outputs cannot be added to a running stream.");
    if (shared_->outputs.contains(type)) throw CaptureStreamError("The stream already has an output of this type.");
    shared_->outputs[type] = {std::move(output), std::move(queue)};
}

asio::awaitable<void> LinuxCaptureStream::startCapture() {
    auto shared = shared_;
    {
        const auto& configuration = shared->configuration;
        if (configuration.width < 0 || configuration.height < 0 || configuration.width > maximumSide ||
            configuration.height > maximumSide) {
            throw CaptureStreamError("The stream's frame size is not usable.");
        }
        const std::lock_guard lock(shared->mutex);
        if (shared->started) throw CaptureStreamError("The stream is already running.");
        shared->started = true;
    }
    // Connecting to the servers blocks; it runs off the caller's executor. The work is a named
    // std::function: GCC 12 destroys a lambda temporary handed to the runBlocking template
    // inside a co_await twice, which releases the captured stream state once too often.
    std::function<void(std::stop_token)> connect = [shared](std::stop_token) {
        try {
            const auto& configuration = shared->configuration;
            if (configuration.capturesAudio && shared->outputFor(CaptureOutputType::audio)) {
                auto recorder = shared->makeRecorder(CaptureOutputType::audio);
                const std::lock_guard lock(shared->mutex);
                shared->systemAudio = std::move(recorder);
            }
            if (configuration.captureMicrophone && shared->outputFor(CaptureOutputType::microphone)) {
                auto recorder = shared->makeRecorder(CaptureOutputType::microphone);
                const std::lock_guard lock(shared->mutex);
                shared->microphone = std::move(recorder);
            }
            if (shared->outputFor(CaptureOutputType::screen)) {
                auto connection = X11Connection::open(shared->environment.x11Display);
                auto composer = std::make_unique<X11FrameComposer>(connection, shared->environment.leftBehind);
                std::thread video([shared, connection, composer = std::move(composer)]() mutable {
                    nameCurrentThread("zentavo-capture");
                    shared->runVideo(std::move(connection), std::move(composer));
                });
                bool kept = false;
                {
                    const std::lock_guard lock(shared->mutex);
                    if (!shared->stopping) {
                        shared->videoThread = std::move(video);
                        kept = true;
                    }
                }
                // Stopped while connecting: the thread sees it at its first frame and ends.
                if (!kept) video.join();
            }
        } catch (const Error& error) {
            shared->stopAudio();
            const std::lock_guard lock(shared->mutex);
            shared->started = false;
            throw CaptureStreamError("The capture could not start: " + error.message());
        }
    };
    co_await runBlockingVoid(std::move(connect));
}

asio::awaitable<void> LinuxCaptureStream::updateContentFilter(CaptureContentFilter filter) {
    std::optional<Completion<void>> applied;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->filter = std::move(filter);
        if (shared_->videoThread.joinable() && !shared_->stopping && !shared_->failed) {
            applied.emplace();
            shared_->filterWaiters.push_back(*applied);
            shared_->filterPending = true;
        }
    }
    shared_->rouse();
    // Returns once the capture thread has taken the filter: every later frame is composed
    // under it, every earlier one has already been handed to its queue.
    if (applied) co_await applied->value();
}

asio::awaitable<void> LinuxCaptureStream::stopCapture() {
    auto shared = shared_;
    {
        const std::lock_guard lock(shared->mutex);
        if (!shared->started) throw CaptureStreamError("The stream is not running.");
        if (shared->stopping) co_return;
        shared->stopping = true;
    }
    shared->rouse();
    std::function<void(std::stop_token)> wind = [shared](std::stop_token) {
        shared->joinVideo();
        shared->stopAudio();
    };
    co_await runBlockingVoid(std::move(wind));
    // Nothing is produced any more, but samples may still wait on the output queues; once each
    // queue has run an empty item behind them, every sample has been delivered.
    std::vector<std::shared_ptr<const SerialQueue>> queues;
    {
        const std::lock_guard lock(shared->mutex);
        for (const auto& [type, output] : shared->outputs) queues.push_back(output.queue);
    }
    for (const auto& queue : queues) co_await queue->run([] {});
}

LinuxCaptureStream::Statistics LinuxCaptureStream::statistics() const {
    return {shared_->framesDelivered.load(), shared_->framesMissed.load(), shared_->framesDropped.load(),
            shared_->framesRepeated.load(), shared_->audioBuffersDelivered.load(), shared_->missedUpdates.load()};
}

std::shared_ptr<CaptureStream> LinuxCaptureStreamFactory::makeStream(CaptureContentFilter filter,
                                                                     CaptureStreamConfiguration configuration,
                                                                     std::shared_ptr<CaptureStreamOutput> delegate) {
    return std::make_shared<LinuxCaptureStream>(std::move(filter), std::move(configuration), std::move(delegate), environment_);
}

}  // namespace zentavo::platform
