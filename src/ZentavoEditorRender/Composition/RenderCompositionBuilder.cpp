/*
 * Turns a plan into what the video and audio readers play: tracks with their opened files, layer
 * instructions, an audio mix and the raster overlay. The build validates first, then places the
 * video layers, the audio layers, checks the raster layers against the video and assembles the
 * result, so the first step to throw decides the error. One set of opened files serves picture and
 * sound alike. Instructions and mix inputs find their tracks by index. The overlay tree is made
 * last, when the caller's callback can be shown everything else.
 */
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"

#include "Platform/Media/DescriptorInput.h"
#include "Platform/Media/MediaFileReader.h"
#include "Foundation/Error.h"
#include "ZentavoEditorRender/Assets/RenderAssetResolutionError.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"
#include "ZentavoEditorRender/RenderPlan/RenderPlanValidator.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>

namespace zentavo::render {

namespace {

using BuildKind = RenderCompositionBuildError::Kind;

// A source may end up to a millisecond after its asset: containers round their durations.
constexpr RenderTime assetEndTolerance(RenderTime::timescale / 1000);

// Each file is opened once, whatever the number of layers, assets and names that reach it (hard
// links, one path given twice): files are told apart by their state (device, inode, size and
// times), so a file is probed and parsed once per export and one written meanwhile is opened
// afresh. Its properties are read when a layer first needs them. The parsed file goes with the
// composition, and every reader of the export reads through it.
class OpenedAssets {
public:
    // The session's read policy is copied and the export's budget added to the copy, so every file
    // opened here is charged to that one budget while the session's own policy stays as it was.
    OpenedAssets(const EditorRenderPlan& plan, const RenderAssetSession& session,
                 std::shared_ptr<platform::DecodeBudget> decoding)
        : session_(session), policy_(session.readPolicy()) {
        policy_.decodeBudgets.push_back(std::move(decoding));
        for (const std::string& id : plan.referencedAssetIDs()) urls_.emplace(id, session.url(id));
    }

    // Knows the ids the plan references and no others; an unknown id throws instead of yielding an
    // empty path.
    const std::filesystem::path& url(const std::string& id) const {
        const auto found = urls_.find(id);
        if (found == urls_.end()) throw RenderAssetResolutionError::unresolvedAsset(id);
        return found->second;
    }

    // Looks by asset id first, then by file state, and opens the file when neither is known. The
    // reference returned points into a std::map, whose elements stay in place as further assets
    // are added.
    const std::shared_ptr<const platform::OpenedMediaFile>& file(const std::string& id) {
        if (const auto found = byAsset_.find(id); found != byAsset_.end()) return found->second;
        const std::filesystem::path& path = url(id);
        const platform::MediaSourceFile source = session_.file(id);
        // The state is taken from the open descriptor and not from the path, so it describes the
        // very file that would be parsed, even if the path has come to name another.
        const std::optional<platform::FileState> state = platform::fileStateOf(source.fd());
        std::shared_ptr<const platform::OpenedMediaFile> opened;
        if (const auto same = state ? byState_.find(*state) : byState_.end(); same != byState_.end()) {
            opened = same->second->path() == path ? same->second : same->second->underName(path);
        } else {
            opened = platform::OpenedMediaFile::open(source, policy_);
            // A file whose state cannot be read is never matched with another; it is remembered
            // under its asset id alone.
            if (state) byState_.emplace(*state, opened);
        }
        return byAsset_.emplace(id, std::move(opened)).first->second;
    }

    const platform::MediaFileDescription& description(const std::string& id) { return file(id)->description(); }

    // A file that states no duration counts as zero long, so a source range that ends beyond the
    // tolerance is refused in build().
    RenderTime duration(const std::string& id) {
        const auto& seconds = description(id).durationSeconds;
        return seconds ? RenderTime::fromSeconds(*seconds) : RenderTime::zero();
    }

private:
    const RenderAssetSession& session_;
    platform::MediaReadPolicy policy_;
    std::map<std::string, std::filesystem::path> urls_;
    std::map<std::string, std::shared_ptr<const platform::OpenedMediaFile>> byAsset_;
    std::map<platform::FileState, std::shared_ptr<const platform::OpenedMediaFile>> byState_;
};

bool isRasterLayer(const RenderVisualLayer& layer) { return !std::holds_alternative<visual_content::Video>(layer.content); }

// The video reader divides its range by this: at 25 frames a second a frame lasts 0.04 s, so 10 s
// make 250 frames. A duration of zero ticks would give it no frames.
RenderTime frameDurationFor(double frameRate) { return RenderTime::fromSeconds(1.0 / frameRate); }

}  // namespace

BuiltRenderComposition RenderCompositionBuilder::build(const EditorRenderPlan& plan, const RenderAssetSession& assets,
                                                       const BeforeDrawing& beforeDrawing,
                                                       const RenderDecodeBudget& decoding, std::int64_t keptImageBytes,
                                                       std::int64_t framePicturePixels) {
    RenderPlanValidator::validate(plan);
    auto composition = std::make_shared<RenderComposition>();
    composition->duration = plan.duration();
    // This budget goes to the opened files and to the overlay's stills, and leaves with the result
    // as exportDecoding.
    const std::shared_ptr<platform::DecodeBudget> exportDecoding = decoding.forExport(plan.duration());
    OpenedAssets opened(plan, assets, exportDecoding);

    // Video layers, back to front.
    std::vector<const RenderVisualLayer*> visuals;
    for (const RenderVisualLayer& layer : plan.visualLayers) visuals.push_back(&layer);
    // Equal zIndex falls back to the id, so the stacking does not depend on the order in which the
    // plan lists its layers.
    std::stable_sort(visuals.begin(), visuals.end(), [](const RenderVisualLayer* a, const RenderVisualLayer* b) {
        return a->zIndex != b->zIndex ? a->zIndex < b->zIndex : a->id < b->id;
    });
    // An instruction with the zIndex and id of its layer, which the later front-to-back sort and
    // the raster check need.
    struct Kept {
        std::int64_t zIndex;
        std::string id;
        VideoLayerInstruction instruction;
    };
    std::vector<Kept> kept;
    std::vector<const RenderVisualLayer*> videos;
    std::copy_if(visuals.begin(), visuals.end(), std::back_inserter(videos),
                 [](const RenderVisualLayer* layer) { return !isRasterLayer(*layer); });
    // Ramps are held for the whole export: however many keyframes the layers have, they take
    // no more than their bound.
    const double sampleRate = boundedSampleRate(videos, plan.frameRate, maximumVideoRampSamples);
    // The flag may be null, in which case nothing stops the build. It is looked at once per layer,
    // before that layer's file is opened.
    const std::shared_ptr<const std::atomic<bool>> stop = assets.readPolicy().stop;
    const std::function<bool()> stopped = [&stop] { return stop && stop->load(); };
    for (const RenderVisualLayer* layer : videos) {
        if (stopped()) throw CancellationError();
        const auto* video = std::get_if<visual_content::Video>(&layer->content);
        const RenderTime assetDuration = opened.duration(video->assetID);
        // For an asset of 10 s, a range ending at 10.001 s passes and one ending at 10.002 s does
        // not. This comes before the check for a video track, so a file failing both is reported
        // for its range.
        if (video->sourceRange.end() > assetDuration + assetEndTolerance) {
            throw RenderCompositionBuildError(BuildKind::sourceRangeExceedsAsset, layer->id);
        }
        const platform::MediaFileDescription& file = opened.description(video->assetID);
        if (!file.hasVideo) throw RenderCompositionBuildError(BuildKind::assetHasNoVideo, video->assetID);
        // The track shares ownership of the opened file, which therefore outlives the local
        // OpenedAssets.
        composition->videoTracks.push_back(
            {layer->id, opened.url(video->assetID), opened.file(video->assetID), layer->timelineRange, video->sourceRange});
        VideoLayerInstruction instruction;
        // The index is the place in videoTracks, which stays back to front when the instructions
        // are sorted the other way. With A behind B, the tracks are A 0 and B 1, while the
        // instructions end up as B with 1, then A with 0.
        instruction.trackIndex = composition->videoTracks.size() - 1;
        applyVisualAnimation(*layer, file.naturalWidth, file.naturalHeight, toAffine(file.preferredTransform),
                             plan.canvasSize, sampleRate, instruction);
        kept.push_back({layer->zIndex, layer->id, std::move(instruction)});
    }
    const bool hasVideo = !kept.empty();

    // Audio layers in id order.
    std::vector<const RenderAudioLayer*> sounds;
    for (const RenderAudioLayer& layer : plan.audioLayers) sounds.push_back(&layer);
    std::stable_sort(sounds.begin(), sounds.end(),
                     [](const RenderAudioLayer* a, const RenderAudioLayer* b) { return a->id < b->id; });
    // Ramps are held for the whole export, as the video layers' are.
    const double audioRate = boundedAudioSampleRate(sounds, audioSampleRate, maximumAudioRampSamples);
    std::vector<AudioMixInputParameters> mixInputs;
    for (const RenderAudioLayer* layer : sounds) {
        if (stopped()) throw CancellationError();
        const RenderTime assetDuration = opened.duration(layer->assetID);
        if (layer->sourceRange.end() > assetDuration + assetEndTolerance) {
            throw RenderCompositionBuildError(BuildKind::sourceRangeExceedsAsset, layer->id);
        }
        if (!opened.description(layer->assetID).hasAudio) {
            throw RenderCompositionBuildError(BuildKind::assetHasNoAudio, layer->assetID);
        }
        composition->audioTracks.push_back(
            {layer->id, opened.url(layer->assetID), opened.file(layer->assetID), layer->timelineStart, layer->sourceRange});
        AudioMixInputParameters parameters;
        // As for video, this ties the volume ramp to its track: the audio reader looks up ranges
        // and source through it.
        parameters.trackIndex = composition->audioTracks.size() - 1;
        applyAudioAnimation(*layer, audioRate, stopped, parameters);
        mixInputs.push_back(std::move(parameters));
    }

    // Raster layers are drawn over the composed video, so they need video under them and
    // cannot lie behind any of it.
    for (const RenderVisualLayer& layer : plan.visualLayers) {
        // The first raster layer settles it: without video it ends the build, with video it ends
        // the loop. A plan of sound alone passes and gets no video composition.
        if (isRasterLayer(layer) && !hasVideo) throw RenderCompositionBuildError::requiresVideoSource();
        if (isRasterLayer(layer)) break;
    }
    if (hasVideo) {
        std::int64_t highestVideo = kept.front().zIndex;
        for (const Kept& entry : kept) highestVideo = std::max(highestVideo, entry.zIndex);
        for (const RenderVisualLayer& layer : plan.visualLayers) {
            // The bound is the highest video of the whole plan, whether or not the two ever show
            // together. With videos at 0 and 5, a raster layer at 5 passes, since overlays are
            // drawn last, and one at 4 is refused.
            if (isRasterLayer(layer) && layer.zIndex < highestVideo) {
                throw RenderCompositionBuildError(BuildKind::rasterLayerBehindVideo, layer.id);
            }
        }
    }

    BuiltRenderComposition built;
    built.duration = plan.duration();
    built.canvasSize = plan.canvasSize;
    built.frameRate = plan.frameRate;
    built.exportDecoding = exportDecoding;
    built.decodeBudget = decoding;
    // Without audio layers the mix stays null, which the audio reader plays as silence.
    if (!mixInputs.empty()) {
        auto mix = std::make_shared<RenderAudioMix>();
        mix->inputParameters = std::move(mixInputs);
        built.audioMix = std::move(mix);
    }
    // The local pointer is empty after this move, so the duration below is read through the
    // result.
    built.composition = std::move(composition);
    if (hasVideo) {
        auto videoComposition = std::make_shared<RenderVideoComposition>();
        videoComposition->renderSize = plan.canvasSize;
        videoComposition->frameDuration = frameDurationFor(plan.frameRate);
        videoComposition->instructionRange = {RenderTime::zero(), built.composition->duration};
        // The exact reverse of the first sort, ties included: a and b at 0 with c at 1 become c,
        // b, a. The video reader walks this list backwards to draw a, b, c.
        std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
            return a.zIndex != b.zIndex ? a.zIndex > b.zIndex : a.id > b.id;
        });
        for (Kept& entry : kept) videoComposition->layerInstructions.push_back(std::move(entry.instruction));
        videoComposition->backgroundColor = plan.backgroundColor;
        // Shared before the overlay exists, so the callback sees a result with its video
        // composition in place; the tree is then filled in through the local pointer.
        built.videoComposition = videoComposition;
        // Adds the composition so far to the byte count. A callback that throws ends the build,
        // and an empty one is passed over.
        const std::function<void(std::int64_t)> sized = [&](std::int64_t pictureBytes) {
            if (beforeDrawing) beforeDrawing(built, pictureBytes);
        };
        videoComposition->animationTool = makeRasterOverlayTree(plan, assets, sized, exportDecoding, keptImageBytes,
                                                              framePicturePixels);
    }
    return built;
}

}  // namespace zentavo::render
