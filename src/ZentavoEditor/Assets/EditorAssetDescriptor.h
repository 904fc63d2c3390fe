#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Json/Coding.h"
#include "ZentavoEditor/Assets/TextStyle.h"
#include "ZentavoEditor/Document/EditorGeometry.h"
#include "ZentavoEditor/Document/TimelineTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zentavo::editor {

// Video facts, checked when built and when read: a duration of at least one tick and, when
// known, a finite frame rate above 0.
class VideoAssetDescriptor {
public:
    // Throws EditorAssetError: nonPositiveAssetDuration first, then invalidFrameRate.
    VideoAssetDescriptor(TimelineTime duration, PixelSize pixelSize, std::optional<double> nominalFrameRate, bool hasAudio);

    [[nodiscard]] TimelineTime duration() const { return duration_; }
    [[nodiscard]] PixelSize pixelSize() const { return pixelSize_; }
    [[nodiscard]] std::optional<double> nominalFrameRate() const { return nominalFrameRate_; }
    [[nodiscard]] bool hasAudio() const { return hasAudio_; }

    friend bool operator==(const VideoAssetDescriptor&, const VideoAssetDescriptor&) = default;
    // "hasAudio" absent reads as false; it is always written.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static VideoAssetDescriptor decode(const json::Decoder& decoder);

private:
    TimelineTime duration_;
    PixelSize pixelSize_;
    std::optional<double> nominalFrameRate_;
    bool hasAudio_;
};

// Audio facts, checked when built and when read: a duration of at least one tick, a finite
// sample rate above 0 and at least one channel.
class AudioAssetDescriptor {
public:
    // Throws EditorAssetError: nonPositiveAssetDuration first, then invalidAudioFormat.
    AudioAssetDescriptor(TimelineTime duration, double sampleRate, std::int64_t channelCount);

    [[nodiscard]] TimelineTime duration() const { return duration_; }
    [[nodiscard]] double sampleRate() const { return sampleRate_; }
    [[nodiscard]] std::int64_t channelCount() const { return channelCount_; }

    friend bool operator==(const AudioAssetDescriptor&, const AudioAssetDescriptor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static AudioAssetDescriptor decode(const json::Decoder& decoder);

private:
    TimelineTime duration_;
    double sampleRate_;
    std::int64_t channelCount_;
};

struct ImageAssetDescriptor {
    PixelSize pixelSize;
    bool hasAlpha = false;

    friend bool operator==(const ImageAssetDescriptor&, const ImageAssetDescriptor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static ImageAssetDescriptor decode(const json::Decoder& decoder);
};

struct TextAssetDescriptor {
    std::string text;  // may be empty
    TextStyle style;

    friend bool operator==(const TextAssetDescriptor&, const TextAssetDescriptor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static TextAssetDescriptor decode(const json::Decoder& decoder);
};

enum class ShapeKind { rectangle, roundedRectangle, ellipse, line, arrow };

constexpr auto enumTable(ShapeKind) {
    return makeEnumTable<ShapeKind>("ShapeKind", {
        {ShapeKind::rectangle, "rectangle"},
        {ShapeKind::roundedRectangle, "roundedRectangle"},
        {ShapeKind::ellipse, "ellipse"},
        {ShapeKind::line, "line"},
        {ShapeKind::arrow, "arrow"},
    });
}

struct ShapeAssetDescriptor {
    ShapeKind kind = ShapeKind::rectangle;
    RGBAColor fillColor;
    RGBAColor strokeColor;
    double strokeWidth = 0;

    // Two valid colours and a finite stroke width not below 0; every kind takes every value.
    [[nodiscard]] bool isValid() const;

    friend bool operator==(const ShapeAssetDescriptor&, const ShapeAssetDescriptor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static ShapeAssetDescriptor decode(const json::Decoder& decoder);
};

enum class AnimationAssetFormat { zentavoNative, lottieJSON, animatedImage, videoWithAlpha };

constexpr auto enumTable(AnimationAssetFormat) {
    using F = AnimationAssetFormat;
    return makeEnumTable<F>("AnimationAssetFormat", {
        {F::zentavoNative, "zentavoNative"},
        {F::lottieJSON, "lottieJSON"},
        {F::animatedImage, "animatedImage"},
        {F::videoWithAlpha, "videoWithAlpha"},
    });
}

struct AnimationAssetDescriptor {
    AnimationAssetFormat format = AnimationAssetFormat::zentavoNative;
    std::optional<TimelineTime> intrinsicDuration;
    bool loopsByDefault = false;

    friend bool operator==(const AnimationAssetDescriptor&, const AnimationAssetDescriptor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static AnimationAssetDescriptor decode(const json::Decoder& decoder);
};

// One cue, timed within the caption asset.
struct CaptionCue {
    TimelineRange range;
    std::string text;
    std::optional<std::string> speaker;

    friend bool operator==(const CaptionCue&, const CaptionCue&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static CaptionCue decode(const json::Decoder& decoder);
};

struct CaptionAssetDescriptor {
    std::optional<std::string> languageCode;  // not interpreted
    std::vector<CaptionCue> cues;             // in the order given, not necessarily sorted

    // True when no two cues overlap (cues that only touch do not).
    [[nodiscard]] bool hasNoOverlappingCues() const;

    friend bool operator==(const CaptionAssetDescriptor&, const CaptionAssetDescriptor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static CaptionAssetDescriptor decode(const json::Decoder& decoder);
};

enum class GeneratedAssetKind { solidColor, gradient, tone, freezeFrame, proxy, waveform, other };

constexpr auto enumTable(GeneratedAssetKind) {
    using K = GeneratedAssetKind;
    return makeEnumTable<K>("GeneratedAssetKind", {
        {K::solidColor, "solidColor"},
        {K::gradient, "gradient"},
        {K::tone, "tone"},
        {K::freezeFrame, "freezeFrame"},
        {K::proxy, "proxy"},
        {K::waveform, "waveform"},
        {K::other, "other"},
    });
}

struct GeneratedAssetDescriptor {
    GeneratedAssetKind kind = GeneratedAssetKind::other;
    std::optional<TimelineTime> duration;
    std::optional<PixelSize> pixelSize;

    friend bool operator==(const GeneratedAssetDescriptor&, const GeneratedAssetDescriptor&) = default;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static GeneratedAssetDescriptor decode(const json::Decoder& decoder);
};

enum class EditorAssetKind { video, audio, image, text, shape, animation, caption, generated };

constexpr auto enumTable(EditorAssetKind) {
    using K = EditorAssetKind;
    return makeEnumTable<K>("EditorAssetKind", {
        {K::video, "video"},
        {K::audio, "audio"},
        {K::image, "image"},
        {K::text, "text"},
        {K::shape, "shape"},
        {K::animation, "animation"},
        {K::caption, "caption"},
        {K::generated, "generated"},
    });
}

// What an asset is. JSON: {"<kind>": {"_0": descriptor object}}.
namespace asset_descriptor {

#define ZENTAVO_EDITOR_DESCRIPTOR_CASE(Name, name, Payload)                     \
    struct Name {                                                               \
        static constexpr std::string_view caseName = #name;                     \
        Payload descriptor;                                                     \
        friend bool operator==(const Name&, const Name&) = default;             \
        void encode(json::Encoder& encoder) const;                              \
        [[nodiscard]] static Name decode(const json::Decoder& decoder);         \
    };
ZENTAVO_EDITOR_DESCRIPTOR_CASE(Video, video, VideoAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CASE(Audio, audio, AudioAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CASE(Image, image, ImageAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CASE(Text, text, TextAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CASE(Shape, shape, ShapeAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CASE(Animation, animation, AnimationAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CASE(Caption, caption, CaptionAssetDescriptor)
ZENTAVO_EDITOR_DESCRIPTOR_CASE(Generated, generated, GeneratedAssetDescriptor)
#undef ZENTAVO_EDITOR_DESCRIPTOR_CASE

}  // namespace asset_descriptor

// The cases follow the order of EditorAssetKind.
using EditorAssetDescriptor =
    std::variant<asset_descriptor::Video, asset_descriptor::Audio, asset_descriptor::Image, asset_descriptor::Text,
                 asset_descriptor::Shape, asset_descriptor::Animation, asset_descriptor::Caption, asset_descriptor::Generated>;

// The kind with the case's name.
[[nodiscard]] EditorAssetKind kind(const EditorAssetDescriptor& descriptor);
// The length of material the asset offers: the duration of video and audio, an animation's or
// generated asset's duration when known, the latest cue end of captions; none for stills.
[[nodiscard]] std::optional<TimelineTime> intrinsicDuration(const EditorAssetDescriptor& descriptor);
// The descriptor part of the asset check: text style and shape validity, a known animation or
// generated duration of at least one tick, captions without overlapping cues. Video, audio
// and images checked themselves when built.
[[nodiscard]] bool satisfiesAssetRule(const EditorAssetDescriptor& descriptor);

}  // namespace zentavo::editor
