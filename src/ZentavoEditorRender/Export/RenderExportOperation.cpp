#include "ZentavoEditorRender/Export/RenderExportOperation.h"

#include "Foundation/Files/FileError.h"
#include "Foundation/Files/FileMove.h"
#include "Foundation/Uuid/Uuid.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Export/RenderExportError.h"
#include "ZentavoEditorRender/Export/RenderMemoryWatch.h"
#include "ZentavoEditorRender/Validation/RenderOutputValidator.h"

#include <cerrno>
#include <cstdio>

namespace zentavo::render {

namespace {

using ErrorKind = RenderExportError::Kind;

// NAME_MAX of the file systems the output may go to.
constexpr std::size_t maximumFileNameBytes = 255;

// The fixed presets encode at constant quality rather than at a bit rate. CRF 18 is x264's
// customary "visually lossless" point, which is what a highest-quality preset promises; x265
// reaches the same look about five steps higher (its 28 matches x264's 23), hence 23. The
// speed presets keep a long 1080p export near the speed of decoding it.
constexpr int h264ConstantRateFactor = 18;
constexpr int hevcConstantRateFactor = 23;
constexpr const char* h264SpeedPreset = "veryfast";
constexpr const char* hevcSpeedPreset = "veryfast";

bool planHasVideoClip(const EditorRenderPlan& plan) {
    for (const RenderVisualLayer& layer : plan.visualLayers) {
        if (std::holds_alternative<visual_content::Video>(layer.content)) return true;
    }
    return false;
}

void removeIgnoringFailure(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

bool fileExists(const std::filesystem::path& file) {
    std::error_code ignored;
    return std::filesystem::exists(file, ignored);
}

std::string describe(const std::exception& failure) {
    if (const auto* error = dynamic_cast<const Error*>(&failure)) return error->message();
    return failure.what();
}

// Keeps the staging file or deletes it, as the failure-artifact policy says; reports it when kept.
std::optional<std::filesystem::path> preserveOrDelete(const std::filesystem::path& staging,
                                                      RenderFailureArtifactPolicy policy) {
    if (policy == RenderFailureArtifactPolicy::preserveStaging) {
        if (fileExists(staging)) return staging;
        return std::nullopt;
    }
    removeIgnoringFailure(staging);
    return std::nullopt;
}

// Closes the asset session exactly once, whichever way the export ends.
struct SessionCloser {
    std::shared_ptr<RenderAssetSession> session;
    ~SessionCloser() {
        if (session) session->close();
    }
};

// Deletes the staging file when the export leaves by an unforeseen failure; every planned
// ending decides its fate itself and releases the guard.
struct StagingGuard {
    std::filesystem::path path;
    bool armed = true;
    ~StagingGuard() {
        if (armed) removeIgnoringFailure(path);
    }
};

}  // namespace

void RenderExportOperation::validate(const RenderExportSettings& settings, const EditorRenderPlan& plan) {
    if (settings.averageVideoBitRate && *settings.averageVideoBitRate <= 0) {
        throw RenderExportError::invalidVideoBitRate(*settings.averageVideoBitRate);
    }
    if (!settings.audioOnly) {
        if (settings.container != RenderOutputContainer::mp4 && settings.container != RenderOutputContainer::mov) {
            throw RenderExportError::plain(ErrorKind::incompatibleContainer);
        }
        if (!planHasVideoClip(plan)) throw RenderExportError::plain(ErrorKind::videoExportRequiresVideo);
    } else {
        if (settings.averageVideoBitRate) throw RenderExportError::plain(ErrorKind::incompatibleContainer);
        if (settings.container != RenderOutputContainer::m4a) {
            throw RenderExportError::plain(ErrorKind::incompatibleContainer);
        }
        if (plan.audioLayers.empty()) throw RenderExportError::plain(ErrorKind::audioOnlyRequiresAudio);
    }
    if (const auto& range = settings.selectedRange) {
        // The end is formed only when it fits; a range past the largest time is outside the timeline.
        if (range->start < RenderTime::zero() || range->duration < RenderTime(1) ||
            !sumFits(range->start, range->duration) || range->end() > plan.duration()) {
            throw RenderExportError::plain(ErrorKind::invalidSelectedRange);
        }
    }
}

RenderExportPreset RenderExportOperation::compatiblePreset(const BuiltRenderComposition& built,
                                                           const RenderExportSettings& settings) {
    RenderExportPreset preset = RenderExportPreset::highestQuality;
    if (settings.audioOnly) {
        preset = RenderExportPreset::audioM4A;
    } else if (settings.videoCodec == RenderVideoCodec::hevc) {
        preset = RenderExportPreset::hevcHighestQuality;
    }
    // What each preset can write: audio alone into m4a, video (with any audio) into mp4 or mov.
    const bool compatible =
        preset == RenderExportPreset::audioM4A
            ? settings.container == RenderOutputContainer::m4a && !built.composition->audioTracks.empty()
            : settings.container != RenderOutputContainer::m4a && built.videoComposition != nullptr;
    if (!compatible) throw RenderExportError::plain(ErrorKind::noCompatibleExportPreset);
    return preset;
}

RenderVideoEncoding RenderExportOperation::encodingFor(RenderExportPreset preset) {
    if (preset == RenderExportPreset::hevcHighestQuality) return {std::nullopt, hevcConstantRateFactor, hevcSpeedPreset};
    return {std::nullopt, h264ConstantRateFactor, h264SpeedPreset};
}

std::filesystem::path RenderExportOperation::makeStagedURL(const std::filesystem::path& output) {
    const std::string name = output.filename().string();
    const auto dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot != 0;
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    std::string extension = hasExtension ? name.substr(dot + 1) : std::string();
    const std::string marker = ".zentavo-stage-" + Uuid::random().uuidString() + ".";
    // A name the folder takes must not fail for want of room for the staging name: the stem
    // gives way first (on a character boundary), then an extension too long to leave room.
    // The dot and the random UUID are always kept, so the name stays hidden and unique.
    if (1 + marker.size() + extension.size() > maximumFileNameBytes) extension.clear();
    const std::size_t room = maximumFileNameBytes - 1 - marker.size() - extension.size();
    if (stem.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return output.parent_path() / ("." + stem + marker + extension);
}

void RenderExportOperation::cancel() {
    std::shared_ptr<FfmpegRenderBackend> session;
    std::shared_ptr<FfmpegRenderBackend> backend;
    std::shared_ptr<RenderAssetSession> assets;
    {
        const std::lock_guard guard(lock_);
        cancellationRequested_ = true;
        session = currentSession_;
        backend = currentWriterBackend_;
        assets = currentAssets_;
    }
    // A probe of the sources while the composition is built ends with the reads.
    if (assets) assets->stopReading();
    if (session) session->cancel();
    if (backend) backend->cancel();
}

void RenderExportOperation::writeStage(const BuiltRenderComposition& built, const std::filesystem::path& staging,
                                       const RenderExportSettings& settings, std::stop_token stopToken) {
    auto backend = std::make_shared<FfmpegRenderBackend>();
    RenderVideoEncoding encoding;
    const bool reencodes = settings.averageVideoBitRate.has_value();
    if (reencodes) {
        encoding = encodingFor(RenderExportPreset::highestQuality);
        encoding.averageBitRate = settings.averageVideoBitRate;
        if (settings.videoCodec == RenderVideoCodec::hevc) encoding.preset = hevcSpeedPreset;
    } else {
        encoding = encodingFor(compatiblePreset(built, settings));
    }
    std::shared_ptr<FfmpegRenderBackend>& slot = reencodes ? currentWriterBackend_ : currentSession_;
    {
        const std::lock_guard guard(lock_);
        slot = backend;
        if (cancellationRequested_) backend->cancel();
    }
    struct Unregister {
        RenderExportOperation& operation;
        std::shared_ptr<FfmpegRenderBackend>& slot;
        ~Unregister() {
            const std::lock_guard guard(operation.lock_);
            slot.reset();
        }
    } unregister{*this, slot};
    // Cancelling the caller's task cancels the write in flight.
    const std::stop_callback onStop(stopToken, [this] { cancel(); });
    backend->exportComposition(built, staging, settings, encoding, stopToken);
}

RenderExportResult RenderExportOperation::exportPlan(const EditorRenderPlan& plan,
                                                     const RenderAssetResolving& resolver,
                                                     const std::filesystem::path& output,
                                                     const RenderExportSettings& settings,
                                                     std::stop_token stopToken) {
    if (stopToken.stop_requested()) throw CancellationError();
    {
        const std::lock_guard guard(lock_);
        if (cancellationRequested_) throw CancellationError();
        if (hasStarted_) throw RenderExportError::plain(ErrorKind::operationAlreadyStarted);
        hasStarted_ = true;
    }
    validate(settings, plan);

    // From here on the export holds memory. The watch ends the export in flight like a cancel;
    // that cancel is then reported as the budget it broke, and the staging file goes with it.
    RenderMemoryWatch watch(memoryBudget_, [this] { cancel(); });
    try {
        return exportWithinBudget(plan, resolver, output, settings, stopToken, watch);
    } catch (...) {
        if (watch.exceededBy()) {
            // One more look, so the figure named is the most the export reached before it ended.
            watch.check();
            throw RenderExportError::memoryBudgetExceeded(*watch.exceededBy(), memoryBudget_.bytes);
        }
        throw;
    }
}

RenderExportResult RenderExportOperation::exportWithinBudget(const EditorRenderPlan& plan,
                                                             const RenderAssetResolving& resolver,
                                                             const std::filesystem::path& output,
                                                             const RenderExportSettings& settings,
                                                             std::stop_token stopToken, RenderMemoryWatch& watch) {
    const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : std::filesystem::path(".");
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) throw RenderExportError::outputDirectoryUnavailable(folder);
    if (fileExists(output) && !settings.replaceExistingOutput) throw RenderExportError::outputAlreadyExists(output);

    SessionCloser closer{resolver.openSession(plan.referencedAssetIDs())};
    // Every file costs a probe and an open: their number is bounded before any is read.
    if (const std::size_t files = closer.session->distinctFileCount(); files > decodeBudget_.maximumFiles) {
        throw RenderExportError::tooManySourceFiles(static_cast<std::int64_t>(files),
                                                    static_cast<std::int64_t>(decodeBudget_.maximumFiles));
    }
    {
        const std::lock_guard guard(lock_);
        currentAssets_ = closer.session;
        if (cancellationRequested_) closer.session->stopReading();
    }
    struct ForgetAssets {
        RenderExportOperation& operation;
        ~ForgetAssets() {
            const std::lock_guard guard(operation.lock_);
            operation.currentAssets_.reset();
        }
    } forgetAssets{*this};
    BuiltRenderComposition built;
    {
        const std::stop_callback onStop(stopToken, [this] { cancel(); });
        try {
            // The raster layers' pictures count before they are drawn: hundreds of canvas-sized
            // layers would otherwise be held before the budget was looked at.
            const RenderCompositionBuilder::BeforeDrawing withinBudget = [&](const BuiltRenderComposition& sofar,
                                                                              std::int64_t pictureBytes) {
                if (const std::int64_t needed = plannedExportBytes(sofar, settings) + pictureBytes; needed > memoryBudget_.bytes) {
                    throw RenderExportError::memoryBudgetExceeded(needed, memoryBudget_.bytes);
                }
            };
            built = RenderCompositionBuilder::build(plan, *closer.session, withinBudget, decodeBudget_,
                                                    memoryBudget_.keptImageBytes);
        } catch (const RenderExportError&) {
            throw;
        } catch (const std::exception&) {
            // A read ended by cancellation reports the cancellation, not the read's error.
            const std::lock_guard guard(lock_);
            if (cancellationRequested_ || stopToken.stop_requested()) throw CancellationError();
            throw;
        }
    }
    if (stopToken.stop_requested()) throw CancellationError();
    // What the composition needs by its own sizes is known now, before anything is written.
    if (const std::int64_t needed = plannedExportBytes(built, settings); needed > memoryBudget_.bytes) {
        throw RenderExportError::memoryBudgetExceeded(needed, memoryBudget_.bytes);
    }

    const std::filesystem::path staging = makeStagedURL(output);
    removeIgnoringFailure(staging);
    StagingGuard guard{staging};

    try {
        writeStage(built, staging, settings, stopToken);
        if (stopToken.stop_requested()) throw CancellationError();
    } catch (const std::exception& failure) {
        bool cancelled = dynamic_cast<const CancellationError*>(&failure) != nullptr;
        {
            const std::lock_guard lock(lock_);
            cancelled = cancelled || cancellationRequested_;
        }
        if (cancelled) {
            // Cancellation deletes the staging file whatever the policy says.
            throw CancellationError();
        }
        guard.armed = false;
        const auto kept = preserveOrDelete(staging, settings.failureArtifactPolicy);
        throw RenderExportError::exportFailed(describe(failure), kept);
    }

    RenderExportValidation validation;
    try {
        validation = RenderOutputValidator::validate(
            staging, settings.selectedRange ? settings.selectedRange->duration : built.duration,
            settings.audioOnly ? std::nullopt : std::optional(encodedVideoSize(built.canvasSize)),
            settings.audioOnly ? std::nullopt : std::optional(built.frameRate), !plan.audioLayers.empty(),
            settings.audioOnly ? std::nullopt : std::optional(settings.videoCodec), settings.audioOnly);
    } catch (const std::exception& failure) {
        guard.armed = false;
        const auto kept = preserveOrDelete(staging, settings.failureArtifactPolicy);
        throw RenderExportError::validationFailed(describe(failure), kept);
    }

    // Growth since the watch last looked still counts: a file made over budget is not published.
    watch.check();
    if (watch.exceededBy()) throw CancellationError();

    // Publication. Replacing is an atomic rename of the validated file over the output, taken
    // only when the caller allows replacing. Otherwise the file is moved without replacing, so
    // a file that appeared at the output while this export ran is never destroyed: that case
    // is reported as an existing output.
    guard.armed = false;
    try {
        if (settings.replaceExistingOutput) {
            std::filesystem::rename(staging, output);
        } else {
            moveFileWithoutReplacing(staging, output);
        }
    } catch (const FileError& failure) {
        const auto kept = preserveOrDelete(staging, settings.failureArtifactPolicy);
        static_cast<void>(kept);
        if (failure.code() == std::errc::file_exists) throw RenderExportError::outputAlreadyExists(output);
        throw RenderExportError::couldNotPublishOutput(output);
    } catch (const std::exception&) {
        static_cast<void>(preserveOrDelete(staging, settings.failureArtifactPolicy));
        throw RenderExportError::couldNotPublishOutput(output);
    }
    return {output, validation.duration, validation.dimensions, validation.nominalFrameRate, validation.hasAudio,
            validation.videoCodec};
}

}  // namespace zentavo::render
