/*
 * Implements the facts stored for each kind of asset, their JSON forms and the questions asked
 * across all kinds. Checking happens at two moments: video and audio constructors throw on bad
 * values, also while decoding, whereas the other descriptors are plain structs that accept what
 * they are given and are judged later by satisfiesAssetRule(). The wrapper cases near the end put
 * each descriptor under "_0", and the closing functions dispatch on the variant to find an asset's
 * kind, length or validity.
 */
#include "ZentavoEditor/Assets/EditorAssetDescriptor.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Assets/EditorAssetError.h"

#include <algorithm>
#include <cmath>

namespace zentavo::editor {
namespace {

// An unknown duration passes; a known one of 0 ticks fails and 1 tick passes.
bool isPositiveWhenPresent(const std::optional<TimelineTime>& duration) { return !duration || duration->ticks() >= 1; }

}  // namespace

VideoAssetDescriptor::VideoAssetDescriptor(TimelineTime duration, PixelSize pixelSize, std::optional<double> nominalFrameRate,
                                           bool hasAudio)
    : duration_(duration), pixelSize_(pixelSize), nominalFrameRate_(nominalFrameRate), hasAudio_(hasAudio) {
    if (duration.ticks() < 1) throw EditorAssetError::nonPositiveAssetDuration();
    // isfinite is needed besides the comparison because infinity is greater than 0. The negated
    // form also catches NaN. An absent rate is accepted, and pixelSize is stored without a check
    // here.
    if (nominalFrameRate && !(std::isfinite(*nominalFrameRate) && *nominalFrameRate > 0)) {
        throw EditorAssetError::invalidFrameRate(*nominalFrameRate);
    }
}

void VideoAssetDescriptor::encode(json::Encoder& encoder) const {
    encoder.encode("duration", duration_);
    encoder.encode("pixelSize", pixelSize_);
    encoder.encode("nominalFrameRate", nominalFrameRate_);
    encoder.encode("hasAudio", hasAudio_);
}

VideoAssetDescriptor VideoAssetDescriptor::decode(const json::Decoder& decoder) {
    const auto duration = decoder.decode<TimelineTime>("duration");
    const auto pixelSize = decoder.decode<PixelSize>("pixelSize");
    const auto frameRate = decoder.decodeIfPresent<double>("nominalFrameRate");
    // The key may be absent, so it is read as optional and the default is filled in on the next
    // line.
    const auto hasAudio = decoder.decodeIfPresent<bool>("hasAudio");
    // Going through the constructor applies the same checks to stored data, so a duration of 0
    // ticks throws here too.
    return VideoAssetDescriptor(duration, pixelSize, frameRate, hasAudio.value_or(false));
}

AudioAssetDescriptor::AudioAssetDescriptor(TimelineTime duration, double sampleRate, std::int64_t channelCount)
    : duration_(duration), sampleRate_(sampleRate), channelCount_(channelCount) {
    if (duration.ticks() < 1) throw EditorAssetError::nonPositiveAssetDuration();
    // A rate of 0, NaN or infinity and a channel count of 0 all end in the same error, which
    // carries no values.
    if (!(std::isfinite(sampleRate) && sampleRate > 0) || channelCount < 1) throw EditorAssetError::invalidAudioFormat();
}

void AudioAssetDescriptor::encode(json::Encoder& encoder) const {
    encoder.encode("duration", duration_);
    encoder.encode("sampleRate", sampleRate_);
    encoder.encode("channelCount", channelCount_);
}

AudioAssetDescriptor AudioAssetDescriptor::decode(const json::Decoder& decoder) {
    const auto duration = decoder.decode<TimelineTime>("duration");
    const auto sampleRate = decoder.decode<double>("sampleRate");
    const auto channelCount = decoder.decode<std::int64_t>("channelCount");
    return AudioAssetDescriptor(duration, sampleRate, channelCount);
}

void ImageAssetDescriptor::encode(json::Encoder& encoder) const {
    encoder.encode("pixelSize", pixelSize);
    encoder.encode("hasAlpha", hasAlpha);
}

ImageAssetDescriptor ImageAssetDescriptor::decode(const json::Decoder& decoder) {
    // The braces fill the members by position, so the order here must follow the declaration.
    return {decoder.decode<PixelSize>("pixelSize"), decoder.decode<bool>("hasAlpha")};
}

void TextAssetDescriptor::encode(json::Encoder& encoder) const {
    encoder.encode("text", text);
    encoder.encode("style", style);
}

TextAssetDescriptor TextAssetDescriptor::decode(const json::Decoder& decoder) {
    return {decoder.decode<std::string>("text"), decoder.decode<TextStyle>("style")};
}

// Reached through satisfiesAssetRule(), not while decoding. A width of 0 passes; isfinite is what
// keeps out infinity, which would satisfy the >= 0 test.
bool ShapeAssetDescriptor::isValid() const {
    return fillColor.isValid() && strokeColor.isValid() && std::isfinite(strokeWidth) && strokeWidth >= 0;
}

void ShapeAssetDescriptor::encode(json::Encoder& encoder) const {
    encoder.encode("kind", kind);
    encoder.encode("fillColor", fillColor);
    encoder.encode("strokeColor", strokeColor);
    encoder.encode("strokeWidth", strokeWidth);
}

ShapeAssetDescriptor ShapeAssetDescriptor::decode(const json::Decoder& decoder) {
    // Both colours have the same type, so swapping these two reads would still compile and would
    // exchange fill and stroke.
    return {decoder.decode<ShapeKind>("kind"), decoder.decode<RGBAColor>("fillColor"), decoder.decode<RGBAColor>("strokeColor"),
            decoder.decode<double>("strokeWidth")};
}

void AnimationAssetDescriptor::encode(json::Encoder& encoder) const {
    encoder.encode("format", format);
    encoder.encode("intrinsicDuration", intrinsicDuration);
    encoder.encode("loopsByDefault", loopsByDefault);
}

AnimationAssetDescriptor AnimationAssetDescriptor::decode(const json::Decoder& decoder) {
    // A stored duration of 0 ticks is not refused by this struct; the asset check reports it
    // later.
    return {decoder.decode<AnimationAssetFormat>("format"), decoder.decodeIfPresent<TimelineTime>("intrinsicDuration"),
            decoder.decode<bool>("loopsByDefault")};
}

void CaptionCue::encode(json::Encoder& encoder) const {
    encoder.encode("range", range);
    encoder.encode("text", text);
    encoder.encode("speaker", speaker);
}

CaptionCue CaptionCue::decode(const json::Decoder& decoder) {
    return {decoder.decode<TimelineRange>("range"), decoder.decode<std::string>("text"),
            decoder.decodeIfPresent<std::string>("speaker")};
}

// Takes a sort plus one pass instead of comparing every pair. Cues starting at 0, 20 and 5 and
// ending at 10, 30 and 8 are visited as 0-10, 5-8, 20-30, and the first pair already intersects,
// so the result is false.
bool CaptionAssetDescriptor::hasNoOverlappingCues() const {
    // Sorted by start, any overlap shows between neighbours; the stored order is left alone.
    std::vector<const CaptionCue*> sorted;
    // The pointers refer into cues, which this const method does not change, so they stay valid
    // until it returns.
    sorted.reserve(cues.size());
    for (const CaptionCue& cue : cues) sorted.push_back(&cue);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CaptionCue* a, const CaptionCue* b) { return a->range.start() < b->range.start(); });
    // Starting at 1 gives every step a left neighbour; with no cue or a single one the loop is
    // skipped and the answer is true.
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i - 1]->range.intersects(sorted[i]->range)) return false;
    }
    return true;
}

void CaptionAssetDescriptor::encode(json::Encoder& encoder) const {
    encoder.encode("languageCode", languageCode);
    encoder.encode("cues", cues);
}

CaptionAssetDescriptor CaptionAssetDescriptor::decode(const json::Decoder& decoder) {
    // The cues are kept as read, with no sorting and no overlap check at this point.
    return {decoder.decodeIfPresent<std::string>("languageCode"), decoder.decode<std::vector<CaptionCue>>("cues")};
}

void GeneratedAssetDescriptor::encode(json::Encoder& encoder) const {
    encoder.encode("kind", kind);
    encoder.encode("duration", duration);
    encoder.encode("pixelSize", pixelSize);
}

GeneratedAssetDescriptor GeneratedAssetDescriptor::decode(const json::Decoder& decoder) {
    return {decoder.decode<GeneratedAssetKind>("kind"), decoder.decodeIfPresent<TimelineTime>("duration"),
            decoder.decodeIfPresent<PixelSize>("pixelSize")};
}

namespace asset_descriptor {

// Defines the encode and decode pair of one wrapper case. Payload must be the type the header gave
// that case, and a new case needs a line below as well as one in the header. Decoding a Video or
// Audio payload can throw, since it runs that descriptor's constructor.
#define ZENTAVO_EDITOR_DESCRIPTOR_CODING(Name, Payload)                                              \
    void Name::encode(json::Encoder& encoder) const { encoder.encode("_0", descriptor); }          \
    Name Name::decode(const json::Decoder& decoder) { return {decoder.decode<Payload>("_0")}; }
ZENTAVO_EDITOR_DESCRIPTOR_CODING(Video, VideoAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CODING(Audio, AudioAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CODING(Image, ImageAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CODING(Text, TextAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CODING(Shape, ShapeAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CODING(Animation, AnimationAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CODING(Caption, CaptionAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CODING(Generated, GeneratedAssetDescriptor)
#undef ZENTAVO_EDITOR_DESCRIPTOR_CODING

}  // namespace asset_descriptor

// Uses the variant index as a position in the list of kinds: a Caption has index 6 and gives the
// seventh kind, caption. Inserting a case in only one of the two lists would shift every later
// answer.
EditorAssetKind kind(const EditorAssetDescriptor& descriptor) {
    // The variant's cases are declared in the order of the kinds.
    return allCases<EditorAssetKind>()[descriptor.index()];
}

std::optional<TimelineTime> intrinsicDuration(const EditorAssetDescriptor& descriptor) {
    // One overload per case and no catch-all, so a new variant case does not compile until its
    // length is decided here.
    struct Duration {
        std::optional<TimelineTime> operator()(const asset_descriptor::Video& c) const { return c.descriptor.duration(); }
        std::optional<TimelineTime> operator()(const asset_descriptor::Audio& c) const { return c.descriptor.duration(); }
        std::optional<TimelineTime> operator()(const asset_descriptor::Image&) const { return std::nullopt; }
        std::optional<TimelineTime> operator()(const asset_descriptor::Text&) const { return std::nullopt; }
        std::optional<TimelineTime> operator()(const asset_descriptor::Shape&) const { return std::nullopt; }
        std::optional<TimelineTime> operator()(const asset_descriptor::Animation& c) const {
            return c.descriptor.intrinsicDuration;
        }
        std::optional<TimelineTime> operator()(const asset_descriptor::Caption& c) const {
            // Stays empty when there are no cues, so such an asset reports no length rather than
            // 0.
            std::optional<TimelineTime> latest;
            for (const CaptionCue& cue : c.descriptor.cues) {
                // Cues may be stored in any order, so every end is compared: ends of 40, 90 and 70
                // give 90, not the last one.
                if (!latest || *latest < cue.range.end()) latest = cue.range.end();
            }
            return latest;
        }
        std::optional<TimelineTime> operator()(const asset_descriptor::Generated& c) const { return c.descriptor.duration; }
    };
    return std::visit(Duration{}, descriptor);
}

// Returns a plain yes or no and never says which rule failed. As above, each case has its own
// overload, so a new kind must state its rule.
bool satisfiesAssetRule(const EditorAssetDescriptor& descriptor) {
    struct Rule {
        bool operator()(const asset_descriptor::Video&) const { return true; }
        bool operator()(const asset_descriptor::Audio&) const { return true; }
        bool operator()(const asset_descriptor::Image&) const { return true; }
        bool operator()(const asset_descriptor::Text& c) const { return c.descriptor.style.isValid(); }
        bool operator()(const asset_descriptor::Shape& c) const { return c.descriptor.isValid(); }
        bool operator()(const asset_descriptor::Animation& c) const {
            // The struct accepts any duration, so this is where a known length below one tick is
            // refused.
            return isPositiveWhenPresent(c.descriptor.intrinsicDuration);
        }
        bool operator()(const asset_descriptor::Caption& c) const { return c.descriptor.hasNoOverlappingCues(); }
        bool operator()(const asset_descriptor::Generated& c) const { return isPositiveWhenPresent(c.descriptor.duration); }
    };
    return std::visit(Rule{}, descriptor);
}

}  // namespace zentavo::editor
