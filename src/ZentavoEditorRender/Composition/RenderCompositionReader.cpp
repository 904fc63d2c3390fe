#include "ZentavoEditorRender/Composition/RenderCompositionReader.h"

#include "Foundation/Concurrency/ThreadName.h"
#include "Platform/Graphics/BitmapCanvas.h"
#include "Platform/Graphics/FrameCompositing.h"
#include "Platform/Graphics/PixelBufferPool.h"
#include "Platform/Media/MediaFileReader.h"
#include "ZentavoEditorRender/Composition/RasterOverlayPictures.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace zentavo::render {

namespace {

// Canvases in flight: the one being composed, which the writer converts to its own pictures as
// it takes it, and one on its way back.
constexpr std::size_t retainedCanvasBuffers = 2;

// A canvas side as the pixel buffers take it. The plan validator keeps canvases within what
// the encoders take; a side beyond int is refused here rather than cut down to another size.
int canvasSide(std::int64_t side) {
    if (side < 1 || side > std::numeric_limits<int>::max()) {
        throw std::invalid_argument("The render canvas is larger than can be drawn.");
    }
    return static_cast<int>(side);
}

platform::RgbaColor canvasColourOf(const RenderColor& colour) {
    return {std::clamp(colour.red, 0.0, 1.0), std::clamp(colour.green, 0.0, 1.0), std::clamp(colour.blue, 0.0, 1.0),
            std::clamp(colour.alpha, 0.0, 1.0)};
}

// A layer's opacity and transform at `time`: linear between its keys, none outside them.
std::optional<std::pair<float, RenderTransform>> keyedValues(const RasterOverlayLayer& layer, RenderTime time) {
    const std::vector<RasterOverlayLayer::Key>& keys = layer.keys;
    if (keys.empty() || time < keys.front().instant || keys.back().instant < time) return std::nullopt;
    const auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                        [](RenderTime instant, const RasterOverlayLayer::Key& key) { return instant < key.instant; });
    if (after == keys.end()) return std::pair{keys.back().opacity, keys.back().transform};
    const RasterOverlayLayer::Key& from = *(after - 1);
    const RasterOverlayLayer::Key& to = *after;
    const double span = static_cast<double>((to.instant - from.instant).ticks());
    const double p = span > 0 ? static_cast<double>((time - from.instant).ticks()) / span : 1.0;
    const auto lerp = [p](double x, double y) { return x + (y - x) * p; };
    const RenderTransform& a = from.transform;
    const RenderTransform& b = to.transform;
    return std::pair{static_cast<float>(from.opacity + (to.opacity - from.opacity) * p),
                     RenderTransform{{lerp(a.translation.x, b.translation.x), lerp(a.translation.y, b.translation.y)},
                                     lerp(a.scaleX, b.scaleX),
                                     lerp(a.scaleY, b.scaleY),
                                     lerp(a.rotationDegrees, b.rotationDegrees)}};
}

// The padding of an odd canvas repeats its last column and row, so the encoder's chroma of
// the edge pixels is not mixed with a foreign colour.
void repeatCanvasEdges(platform::PixelBuffer& buffer, RenderSize canvas) {
    const int width = static_cast<int>(canvas.width);
    const int height = static_cast<int>(canvas.height);
    constexpr std::size_t pixelBytes = 4;
    if (buffer.width() > width) {
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = buffer.mutableRow(y);
            std::copy_n(row + (width - 1) * pixelBytes, (buffer.width() - width) * pixelBytes, row + width * pixelBytes);
        }
    }
    for (int y = height; y < buffer.height(); ++y) {
        std::copy_n(buffer.row(height - 1), static_cast<std::size_t>(buffer.width()) * pixelBytes, buffer.mutableRow(y));
    }
}

void drawOverlay(platform::BitmapCanvas& canvas, const RasterOverlayLayer& layer, const platform::PixelBuffer& picture,
                 RenderTime time) {
    const auto keyed = keyedValues(layer, time);
    if (!keyed) return;
    const auto& [opacity, values] = *keyed;
    if (!(opacity > 0)) return;
    const AffineTransform placement = layer.placement(values);
    // A layer that is only moved lands on whole pixels, which needs no resampling; a
    // fraction of a pixel is not visible in a caption or a title.
    const bool moved = placement.a == 1 && placement.b == 0 && placement.c == 0 && placement.d == 1;
    const AffineTransform shown = moved ? AffineTransform::translation(std::round(placement.tx), std::round(placement.ty)) : placement;
    // The picture holds part of the layer, pixel for pixel or scaled down.
    const AffineTransform pictureToLayer =
        AffineTransform::scale(layer.pictureBounds.width / picture.width(), layer.pictureBounds.height / picture.height())
            .then(AffineTransform::translation(layer.pictureBounds.x, layer.pictureBounds.y));
    canvas.drawImageTransformed(picture, pictureToLayer.then(shown), opacity);
}

using TrackRanges = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t>;

// For each track, the first track that reads the same opened file over the same ranges.
template <typename Track, typename RangesOf>
std::vector<std::size_t> decoderOfTrack(const std::vector<Track>& tracks, RangesOf rangesOf) {
    std::map<TrackRanges, std::vector<std::size_t>> decoders;  // tracks that own their decoder, by ranges
    std::vector<std::size_t> decoderOf(tracks.size());
    for (std::size_t index = 0; index < tracks.size(); ++index) {
        const Track& track = tracks[index];
        decoderOf[index] = index;
        // A track read by path opens its file itself.
        if (!track.opened) continue;
        std::vector<std::size_t>& owners = decoders[rangesOf(track)];
        const auto same = std::find_if(owners.begin(), owners.end(), [&](std::size_t owner) {
            return tracks[owner].opened->sharesDemuxerWith(*track.opened);
        });
        if (same != owners.end()) {
            decoderOf[index] = *same;
        } else {
            owners.push_back(index);
        }
    }
    return decoderOf;
}

}  // namespace

std::vector<std::size_t> videoDecoderOfTrack(const RenderComposition& composition) {
    return decoderOfTrack(composition.videoTracks, [](const CompositionVideoTrack& track) {
        return TrackRanges{track.timelineRange.start.ticks(), track.timelineRange.duration.ticks(),
                           track.sourceRange.start.ticks(), track.sourceRange.duration.ticks()};
    });
}

std::vector<std::size_t> audioDecoderOfTrack(const RenderComposition& composition) {
    // Sound is never time-scaled: its timeline length is its source's.
    return decoderOfTrack(composition.audioTracks, [](const CompositionAudioTrack& track) {
        return TrackRanges{track.timelineStart.ticks(), track.sourceRange.duration.ticks(), track.sourceRange.start.ticks(),
                           track.sourceRange.duration.ticks()};
    });
}

// The pictures of one frame's video tracks, back to front, with how each is drawn.
struct DrawnPicture {
    platform::PixelBuffer picture;
    AffineTransform transform;
    float opacity = 0;
};

struct PreparedFrame {
    std::int64_t index = 0;
    std::vector<DrawnPicture> pictures;
    std::vector<RasterOverlayPictures::Shown> overlays;  // back to front
};

// Decoding (and drawing the raster layers that begin to show) runs ahead of composing on a
// thread of its own, so that decoding (with its own threads), composing and encoding overlap
// like the stages of a filter graph.
constexpr std::size_t preparedAhead = composedFramesPreparedAhead;

struct RenderVideoCompositionReader::Impl {
    BuiltRenderComposition built;
    RenderTimeRange range;
    platform::MediaReadPolicy policy;
    std::int64_t frames = 0;
    platform::PixelBufferPool pool;
    std::vector<std::unique_ptr<platform::VideoFrameSource>> sources;  // by track, opened on first use; decoder thread only
    // By track, the track whose source it shows (videoDecoderOfTrack); only those own a source.
    std::vector<std::size_t> decoderOf;
    // By track: each layer's pictures are read under its own budget as well as the export's,
    // which lives on when its source is closed and opened again.
    std::vector<platform::MediaReadPolicy> trackPolicies;
    std::optional<RasterOverlayPictures> overlays;  // decoder thread only
    // Draws, on the composing thread, a picture beyond what the overlays hold, for one frame.
    std::optional<RasterOverlayPictures> overlaysBeyondLimits;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<PreparedFrame> prepared;  // guarded by lock
    std::exception_ptr failure;          // guarded by lock
    bool stopping = false;               // guarded by lock
    std::thread decoder;

    Impl(BuiltRenderComposition composition, RenderTimeRange timeRange, platform::MediaReadPolicy readPolicy)
        : built(std::move(composition)), range(timeRange), policy(std::move(readPolicy)),
          pool(canvasSide(encodedVideoSize(built.canvasSize).width), canvasSide(encodedVideoSize(built.canvasSize).height),
               retainedCanvasBuffers) {
        const std::int64_t step = built.videoComposition->frameDuration.ticks();
        // Whole frames and a last partial one, without forming duration + step.
        const std::int64_t duration = std::max<std::int64_t>(range.duration.ticks(), 0);
        frames = step > 0 ? duration / step + (duration % step != 0 ? 1 : 0) : 0;
        sources.resize(built.composition->videoTracks.size());
        decoderOf = videoDecoderOfTrack(*built.composition);
        for (const CompositionVideoTrack& track : built.composition->videoTracks) {
            platform::MediaReadPolicy trackPolicy = policy;
            trackPolicy.decodeBudgets.push_back(built.decodeBudget.forLayer(track.timelineRange.duration));
            trackPolicies.push_back(std::move(trackPolicy));
        }
        if (const auto& tree = built.videoComposition->animationTool) {
            overlays.emplace(*tree, policy);
            overlaysBeyondLimits.emplace(*tree, policy);
        }
    }

    ~Impl() {
        {
            const std::lock_guard guard(lock);
            stopping = true;
        }
        changed.notify_all();
        if (decoder.joinable()) decoder.join();
    }

    [[nodiscard]] RenderTime timeOf(std::int64_t index) const {
        return range.start + RenderTime(built.videoComposition->frameDuration.ticks() * index);
    }

    PreparedFrame prepare(std::int64_t index) {
        const RenderVideoComposition& video = *built.videoComposition;
        const RenderTime time = timeOf(index);
        PreparedFrame frame{index, {}, {}};
        // This frame's picture of each decoder, decoded once for all the tracks that share it.
        std::map<std::size_t, platform::PixelBuffer> decoded;
        // Instructions run front to back; drawing goes back to front.
        for (auto instruction = video.layerInstructions.rbegin(); instruction != video.layerInstructions.rend();
             ++instruction) {
            const std::size_t owner = decoderOf[instruction->trackIndex];
            // Tracks sharing a decoder share their ranges too: they start and end together.
            const CompositionVideoTrack& track = built.composition->videoTracks[owner];
            auto& source = sources[owner];
            if (!track.timelineRange.contains(time)) {
                // A track that has ended frees its decoder.
                if (!(time < track.timelineRange.start)) source.reset();
                continue;
            }
            const float opacity = instruction->opacity(time);
            if (!(opacity > 0)) continue;
            auto [picture, first] = decoded.try_emplace(owner);
            if (first) {
                if (!source) {
                    const platform::MediaReadPolicy& trackPolicy = trackPolicies[owner];
                    source = track.opened ? std::make_unique<platform::VideoFrameSource>(*track.opened, trackPolicy)
                                          : std::make_unique<platform::VideoFrameSource>(track.source, trackPolicy);
                }
                const double speed = track.sourceRange.duration.seconds() / track.timelineRange.duration.seconds();
                const double sourceSeconds =
                    track.sourceRange.start.seconds() + (time - track.timelineRange.start).seconds() * speed;
                picture->second = source->frameAt(sourceSeconds);
            }
            if (picture->second.isEmpty()) continue;
            frame.pictures.push_back({picture->second, instruction->transform(time), opacity});
        }
        if (overlays) frame.overlays = overlays->at(time);
        return frame;
    }

    void decodeAll() {
        try {
            for (std::int64_t index = 0; index < frames; ++index) {
                {
                    std::unique_lock guard(lock);
                    changed.wait(guard, [&] { return stopping || prepared.size() < preparedAhead; });
                    if (stopping) return;
                }
                PreparedFrame frame = prepare(index);
                {
                    const std::lock_guard guard(lock);
                    prepared.push_back(std::move(frame));
                }
                changed.notify_all();
            }
        } catch (...) {
            {
                const std::lock_guard guard(lock);
                failure = std::current_exception();
            }
            changed.notify_all();
        }
    }

    PreparedFrame take(std::int64_t index) {
        if (!decoder.joinable()) {
            decoder = std::thread([this] {
                nameCurrentThread("zentavo-decoder");
                decodeAll();
            });
        }
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return !prepared.empty() || failure != nullptr; });
        if (prepared.empty()) std::rethrow_exception(failure);
        PreparedFrame frame = std::move(prepared.front());
        prepared.pop_front();
        guard.unlock();
        changed.notify_all();
        if (frame.index != index) throw std::logic_error("Composed frames are read in order.");
        return frame;
    }
};

RenderVideoCompositionReader::RenderVideoCompositionReader(BuiltRenderComposition built, RenderTimeRange range,
                                                           platform::MediaReadPolicy policy)
    : impl_(std::make_unique<Impl>(std::move(built), range, std::move(policy))) {}

RenderVideoCompositionReader::~RenderVideoCompositionReader() = default;

std::int64_t RenderVideoCompositionReader::frameCount() const { return impl_->frames; }

platform::PixelBuffer RenderVideoCompositionReader::frame(std::int64_t index) {
    Impl& impl = *impl_;
    const RenderVideoComposition& video = *impl.built.videoComposition;
    const RenderTime time = impl.timeOf(index);
    const PreparedFrame prepared = impl.take(index);
    const std::vector<DrawnPicture>& drawn = prepared.pictures;
    platform::PixelBuffer buffer = impl.pool.acquire();
    // A decoded picture is opaque; one that covers the canvas exactly at full opacity is the
    // whole background, copied instead of blended over a fill (the common full-frame clip).
    std::size_t first = 0;
    if (!drawn.empty() && drawn.front().opacity >= 1 && drawn.front().transform == AffineTransform{} &&
        drawn.front().picture.width() == buffer.width() && drawn.front().picture.height() == buffer.height()) {
        platform::copyPixels(drawn.front().picture, buffer);
        first = 1;
    }
    {
        platform::BitmapCanvas canvas(buffer);
        if (first == 0) canvas.fillReplacing(0, 0, buffer.width(), buffer.height(), canvasColourOf(video.backgroundColor));
        for (std::size_t i = first; i < drawn.size(); ++i) {
            canvas.drawImageTransformed(drawn[i].picture, drawn[i].transform, drawn[i].opacity);
        }
        for (const RasterOverlayPictures::Shown& shown : prepared.overlays) {
            const platform::PixelBuffer picture =
                shown.picture.isEmpty() ? impl.overlaysBeyondLimits->draw(*shown.layer) : shown.picture;
            drawOverlay(canvas, *shown.layer, picture, time);
        }
    }
    repeatCanvasEdges(buffer, impl.built.canvasSize);
    return buffer;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Volumes are evaluated every this many samples and interpolated between: ramps are linear,
// so this is exact inside a ramp and off by at most a few samples at a ramp's edge.
constexpr std::int64_t volumeStep = 32;

std::int64_t samplesOf(RenderTime time) {
    return static_cast<std::int64_t>(std::llround(time.seconds() * RenderAudioMixReader::sampleRate));
}

RenderTime timeOfSample(std::int64_t sample) {
    return RenderTime::fromSeconds(static_cast<double>(sample) / RenderAudioMixReader::sampleRate);
}

}  // namespace

struct RenderAudioMixReader::Impl {
    BuiltRenderComposition built;
    std::int64_t start = 0;     // composition sample of the range's start
    std::int64_t total = 0;     // samples in the range
    std::int64_t position = 0;  // samples read so far
    platform::MediaReadPolicy policy;
    std::vector<std::unique_ptr<platform::AudioSampleSource>> sources;  // by track, opened on first use
    // By track, the track whose source it hears (audioDecoderOfTrack); only those own a source.
    std::vector<std::size_t> decoderOf;
    // This block's samples of each source, read once for all the tracks that share it.
    std::map<std::size_t, std::vector<float>> blockSamples;
    std::vector<float> scratchVolumes;

    void mixTrack(const AudioMixInputParameters& parameters, std::int64_t blockStart, std::vector<float>& output) {
        const std::size_t owner = decoderOf[parameters.trackIndex];
        // Tracks sharing a source share their ranges too.
        const CompositionAudioTrack& track = built.composition->audioTracks[owner];
        const std::int64_t trackStart = samplesOf(track.timelineStart);
        const std::int64_t trackEnd = trackStart + samplesOf(track.sourceRange.duration);
        const auto frames = static_cast<std::int64_t>(output.size() / 2);
        const std::int64_t from = std::max(blockStart, trackStart);
        const std::int64_t to = std::min(blockStart + frames, trackEnd);
        auto& source = sources[owner];
        if (from >= to) {
            if (blockStart >= trackEnd) source.reset();
            return;
        }
        auto [read, first] = blockSamples.try_emplace(owner);
        if (first) {
            if (!source) {
                const double offset = static_cast<double>(from - trackStart) / sampleRate;
                const double sourceStart = track.sourceRange.start.seconds() + offset;
                source = track.opened ? std::make_unique<platform::AudioSampleSource>(*track.opened, sourceStart, policy)
                                      : std::make_unique<platform::AudioSampleSource>(track.source, sourceStart, policy);
            }
            read->second = source->read(to - from);
        }
        const std::vector<float>& samples = read->second;
        const std::int64_t count = to - from;
        scratchVolumes.resize(static_cast<std::size_t>(count / volumeStep + 2));
        for (std::int64_t k = 0; k * volumeStep <= count; ++k) {
            scratchVolumes[static_cast<std::size_t>(k)] = parameters.volume(timeOfSample(from + k * volumeStep));
        }
        scratchVolumes[static_cast<std::size_t>(count / volumeStep + 1)] = parameters.volume(timeOfSample(to));
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t k = i / volumeStep;
            const float a = scratchVolumes[static_cast<std::size_t>(k)];
            const bool lastStep = (k + 1) * volumeStep > count;
            const float b = scratchVolumes[static_cast<std::size_t>(k + 1)];
            const double span = lastStep ? static_cast<double>(count - k * volumeStep) : volumeStep;
            const float volume = span > 0 ? static_cast<float>(a + (b - a) * static_cast<double>(i - k * volumeStep) / span) : a;
            const auto out = static_cast<std::size_t>(from - blockStart + i) * 2;
            output[out] += samples[static_cast<std::size_t>(i) * 2] * volume;
            output[out + 1] += samples[static_cast<std::size_t>(i) * 2 + 1] * volume;
        }
    }
};

RenderAudioMixReader::RenderAudioMixReader(BuiltRenderComposition built, RenderTimeRange range,
                                           platform::MediaReadPolicy policy)
    : impl_(std::make_unique<Impl>()) {
    impl_->built = std::move(built);
    impl_->policy = std::move(policy);
    impl_->start = samplesOf(range.start);
    impl_->total = samplesOf(range.duration);
    impl_->sources.resize(impl_->built.composition->audioTracks.size());
    impl_->decoderOf = audioDecoderOfTrack(*impl_->built.composition);
}

RenderAudioMixReader::~RenderAudioMixReader() = default;

std::int64_t RenderAudioMixReader::frameCount() const { return impl_->total; }

std::vector<float> RenderAudioMixReader::read(std::int64_t frames) {
    Impl& impl = *impl_;
    const std::int64_t count = std::clamp<std::int64_t>(impl.total - impl.position, 0, frames);
    std::vector<float> output(static_cast<std::size_t>(count) * 2, 0.0F);
    if (count == 0) return output;
    const std::int64_t blockStart = impl.start + impl.position;
    if (impl.built.audioMix) {
        impl.blockSamples.clear();
        for (const AudioMixInputParameters& parameters : impl.built.audioMix->inputParameters) {
            impl.mixTrack(parameters, blockStart, output);
        }
    }
    impl.position += count;
    return output;
}

}  // namespace zentavo::render
