#include "ZentavoEditorRender/Export/FfmpegRenderBackend.h"

#include "Foundation/Concurrency/ThreadName.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/Mp4Writer.h"
#include "ZentavoEditorRender/Assets/RenderAssetSession.h"
#include "ZentavoEditorRender/Composition/RenderCompositionReader.h"
#include "ZentavoEditorRender/Export/RenderBackendError.h"
#include "ZentavoEditorRender/Validation/RenderOutputValidationError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>

namespace zentavo::render {

// The reading side of one export: the composed video and the mixed audio over the range.
class RenderCompositionReading {
public:
    std::unique_ptr<RenderVideoCompositionReader> video;
    std::unique_ptr<RenderAudioMixReader> audio;

    // Also ends a source read in progress: the readers' media policy shares the flag.
    void cancelReading() { cancelled_->store(true); }
    [[nodiscard]] bool isCancelled() const { return cancelled_->load(); }
    [[nodiscard]] std::shared_ptr<const std::atomic<bool>> stopFlag() const { return cancelled_; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

// The writing side of one export. The writer's cancel is not safe to run twice at once, and a
// cancel can come from the export's own failure handling and from another thread together, so
// it runs once here. Finishing waits in slices so that a cancel during the wait ends it.
class RenderFileWriting {
public:
    explicit RenderFileWriting(std::shared_ptr<platform::Mp4Writer> writer) : writer_(std::move(writer)) {}

    [[nodiscard]] platform::Mp4Writer& writer() const { return *writer_; }

    void cancelWriting() {
        std::call_once(cancelOnce_, [this] { writer_->cancel(); });
        const std::lock_guard guard(lock_);
        cancelled_ = true;
        done_.notify_all();
    }

    // True when the file was completed; false when it failed or writing was cancelled.
    bool finish() {
        writer_->finishAsync([this] {
            // Told under the lock: the waiter below may return and free this object as soon as it
            // sees the flag, so nothing may touch the condition variable after the lock is gone.
            const std::lock_guard guard(lock_);
            finished_ = true;
            done_.notify_all();
        });
        std::unique_lock guard(lock_);
        done_.wait(guard, [this] { return finished_ || cancelled_; });
        return finished_ && !cancelled_ && writer_->status() == platform::Mp4WriterStatus::completed;
    }

private:
    std::shared_ptr<platform::Mp4Writer> writer_;
    std::once_flag cancelOnce_;
    std::mutex lock_;
    std::condition_variable done_;
    bool finished_ = false;   // guarded by lock_
    bool cancelled_ = false;  // guarded by lock_
};

namespace {

using WriterKind = RenderBackendError::Kind;

// Mixed audio goes to the writer in blocks of this many frames (about 21 ms).
constexpr std::int64_t audioBlockFrames = 1024;
// A pump whose encoder queue is full looks again after this long, or at once when cancelled:
// the writer frees queue slots on its own thread without telling anyone.
constexpr auto encoderPollInterval = std::chrono::milliseconds(2);

platform::MovieContainer containerOf(RenderOutputContainer container) {
    switch (container) {
        case RenderOutputContainer::mp4: return platform::MovieContainer::mp4;
        case RenderOutputContainer::mov: return platform::MovieContainer::mov;
        case RenderOutputContainer::m4a: return platform::MovieContainer::m4a;
    }
    return platform::MovieContainer::mp4;
}

// The pictures of four frame threads at 1080p (as the encoder pads it to whole macroblocks).
constexpr std::int64_t exportEncoderThreadPixels = 4LL * 1920 * 1088;
constexpr int fewestExportEncoderThreads = 2;
constexpr int mostExportEncoderThreads = 6;

}  // namespace

int exportEncoderThreads(RenderSize encoded) {
    const std::int64_t pixels = std::max<std::int64_t>(1, encoded.width) * std::max<std::int64_t>(1, encoded.height);
    return static_cast<int>(std::clamp<std::int64_t>(exportEncoderThreadPixels / pixels, fewestExportEncoderThreads,
                                                     mostExportEncoderThreads));
}

bool FfmpegRenderBackend::cancelled() const {
    const std::lock_guard guard(lock_);
    return cancellationRequested_;
}

void FfmpegRenderBackend::waitForEncoder(std::stop_token& stopToken) {
    std::unique_lock guard(lock_);
    wake_.wait_for(guard, encoderPollInterval, [&] { return cancellationRequested_ || stopToken.stop_requested(); });
    if (cancellationRequested_ || stopToken.stop_requested()) throw CancellationError();
}

void FfmpegRenderBackend::cancel() {
    std::shared_ptr<RenderCompositionReading> reader;
    std::shared_ptr<RenderFileWriting> writer;
    {
        const std::lock_guard guard(lock_);
        cancellationRequested_ = true;
        reader = reader_;
        writer = writer_;
    }
    wake_.notify_all();
    if (reader) reader->cancelReading();
    if (writer) writer->cancelWriting();
}

void FfmpegRenderBackend::exportComposition(const BuiltRenderComposition& built,
                                            const std::filesystem::path& url,
                                            const RenderExportSettings& settings,
                                            const RenderVideoEncoding& encoding, std::stop_token stopToken) {
    if (cancelled()) throw CancellationError();
    const RenderTimeRange range = settings.selectedRange.value_or(RenderTimeRange{RenderTime::zero(), built.duration});
    const bool writesVideo = !settings.audioOnly;
    if (writesVideo && (!built.videoComposition || built.composition->videoTracks.empty())) {
        throw RenderOutputValidationError::plain(RenderOutputValidationError::Kind::missingVideoTrack);
    }
    const bool writesAudio = !built.composition->audioTracks.empty();
    if (!writesVideo && !writesAudio) throw RenderBackendError(WriterKind::noMediaOutputs);

    auto reading = std::make_shared<RenderCompositionReading>();
    platform::MediaReadPolicy policy = mediaReadPolicy(reading->stopFlag());
    if (built.exportDecoding) policy.decodeBudgets.push_back(built.exportDecoding);
    if (writesVideo) reading->video = std::make_unique<RenderVideoCompositionReader>(built, range, policy);
    if (writesAudio) reading->audio = std::make_unique<RenderAudioMixReader>(built, range, policy);

    platform::Mp4WriterConfiguration configuration;
    configuration.path = url;
    configuration.container = containerOf(settings.container);
    configuration.includesVideo = writesVideo;
    configuration.includesAudio = writesAudio;
    configuration.audioBitRate = 192'000;
    configuration.fragmented = false;
    configuration.fastStart = settings.optimizeForNetworkUse;
    if (writesVideo) {
        // The plan validator keeps both sides within what the encoders take.
        const RenderSize encoded = encodedVideoSize(built.canvasSize);
        if (encoded.width > std::numeric_limits<int>::max() || encoded.height > std::numeric_limits<int>::max()) {
            throw RenderBackendError(WriterKind::writerRejectedVideoInput);
        }
        configuration.width = static_cast<int>(encoded.width);
        configuration.height = static_cast<int>(encoded.height);
        configuration.codec = settings.videoCodec == RenderVideoCodec::hevc ? platform::VideoCodec::hevc
                                                                             : platform::VideoCodec::h264;
        // The frame duration in whole ticks, as the composition steps through time (29.97
        // frames per second is 20,020 ticks, that is 1001/30000 s).
        const std::int64_t ticks = std::max<std::int64_t>(1, built.videoComposition->frameDuration.ticks());
        const std::int64_t divisor = std::gcd(RenderTime::timescale, ticks);
        configuration.framesPerSecond = static_cast<int>(RenderTime::timescale / divisor);
        configuration.frameRateDenominator = static_cast<int>(ticks / divisor);
        configuration.keyFrameInterval = static_cast<int>(std::max<double>(1, std::round(built.frameRate)));
        if (encoding.averageBitRate) {
            configuration.videoBitRate = *encoding.averageBitRate;
        } else {
            configuration.constantRateFactor = encoding.constantRateFactor;
        }
        configuration.preset = encoding.preset;
        configuration.mostEncoderThreads = exportEncoderThreads(encoded);
        configuration.videoQueueCapacity = exportVideoQueueCapacity;
    }
    std::shared_ptr<RenderFileWriting> writing;
    try {
        writing = std::make_shared<RenderFileWriting>(std::make_shared<platform::Mp4Writer>(configuration));
    } catch (const platform::MediaError& failure) {
        if (failure.category() == platform::MediaError::Category::videoTrack) {
            throw RenderBackendError(WriterKind::writerRejectedVideoInput);
        }
        if (failure.category() == platform::MediaError::Category::audioTrack) {
            throw RenderBackendError(WriterKind::writerRejectedAudioInput);
        }
        throw;
    }
    {
        const std::lock_guard guard(lock_);
        reader_ = reading;
        writer_ = writing;
    }
    platform::Mp4Writer& writer = writing->writer();
    struct Clear {
        FfmpegRenderBackend& backend;
        ~Clear() {
            const std::lock_guard guard(backend.lock_);
            backend.reader_.reset();
            backend.writer_.reset();
        }
    } clear{*this};

    if (!writer.start()) {
        const auto text = writer.errorDescription();
        if (text) throw platform::MediaError(platform::MediaError::Category::io, *text);
        throw RenderBackendError(WriterKind::writerCouldNotStart);
    }

    std::mutex outcomeLock;
    std::exception_ptr firstFailure;
    const auto record = [&](std::exception_ptr failure) {
        const std::lock_guard guard(outcomeLock);
        if (!firstFailure) firstFailure = std::move(failure);
    };
    const auto stopped = [&] { return stopToken.stop_requested() || reading->isCancelled() || cancelled(); };
    // A refused sample is the writer's failure, unless the writer was refused because the
    // export is being cancelled.
    const auto appendFailed = [&] {
        if (stopped()) throw CancellationError();
        throw RenderBackendError(WriterKind::couldNotAppendSample);
    };

    const auto pumpVideo = [&] {
        nameCurrentThread("zentavo-vpump");
        try {
            const std::int64_t frames = reading->video->frameCount();
            for (std::int64_t index = 0; index < frames; ++index) {
                if (stopped()) throw CancellationError();
                const platform::PixelBuffer frame = reading->video->frame(index);
                while (true) {
                    bool appended = false;
                    try {
                        appended = writer.appendVideo(frame, index);
                    } catch (const platform::MediaError&) {
                        appendFailed();
                    }
                    if (appended) break;
                    waitForEncoder(stopToken);
                }
            }
        } catch (...) {
            record(std::current_exception());
        }
    };
    const auto pumpAudio = [&] {
        nameCurrentThread("zentavo-apump");
        try {
            std::int64_t position = 0;
            while (true) {
                if (stopped()) throw CancellationError();
                std::vector<float> block = reading->audio->read(audioBlockFrames);
                if (block.empty()) break;
                const auto frames = static_cast<std::int64_t>(block.size() / 2);
                while (true) {
                    bool appended = false;
                    try {
                        // The writer gets a copy, so a full queue leaves the block for the next try.
                        appended = writer.appendAudio(block, position);
                    } catch (const platform::MediaError&) {
                        appendFailed();
                    }
                    if (appended) break;
                    waitForEncoder(stopToken);
                }
                position += frames;
            }
        } catch (...) {
            record(std::current_exception());
        }
    };

    try {
        {
            std::jthread videoPump;
            std::jthread audioPump;
            if (writesVideo) videoPump = std::jthread(pumpVideo);
            if (writesAudio) audioPump = std::jthread(pumpAudio);
        }
        if (firstFailure) std::rethrow_exception(firstFailure);
        if (stopped()) throw CancellationError();
        if (!writing->finish()) {
            if (stopped()) throw CancellationError();
            const auto text = writer.errorDescription();
            if (text) throw platform::MediaError(platform::MediaError::Category::io, *text);
            throw RenderBackendError(WriterKind::writerDidNotComplete);
        }
    } catch (...) {
        reading->cancelReading();
        writing->cancelWriting();
        if (cancelled() || stopToken.stop_requested()) throw CancellationError();
        throw;
    }
}

}  // namespace zentavo::render
