#pragma once

#include "Foundation/EnumTable.h"
#include "Foundation/Error.h"
#include "Foundation/Json/Decoder.h"
#include "Foundation/Json/Encoder.h"
#include "ZentavoEditor/Document/TimelineTime.h"

#include <algorithm>
#include <concepts>
#include <utility>
#include <variant>
#include <vector>

namespace zentavo::editor {

// The curve used on the way from one keyframe to the next.
enum class KeyframeInterpolation { linear, easeIn, easeOut, easeInOut };

constexpr auto enumTable(KeyframeInterpolation) {
    return makeEnumTable<KeyframeInterpolation>("KeyframeInterpolation", {
        {KeyframeInterpolation::linear, "linear"},
        {KeyframeInterpolation::easeIn, "easeIn"},
        {KeyframeInterpolation::easeOut, "easeOut"},
        {KeyframeInterpolation::easeInOut, "easeInOut"},
    });
}

// Clamps the progress to 0…1 (a NaN passes through) and applies the curve.
[[nodiscard]] double apply(KeyframeInterpolation curve, double progress);

class KeyframeError final : public Error {
public:
    struct DuplicateTime {
        TimelineTime time;
        bool operator==(const DuplicateTime&) const = default;
    };
    struct InvalidValue {
        bool operator==(const InvalidValue&) const = default;
    };
    using Case = std::variant<DuplicateTime, InvalidValue>;

    static KeyframeError duplicateTime(TimelineTime time) { return KeyframeError(DuplicateTime{time}); }
    static KeyframeError invalidValue() { return KeyframeError(InvalidValue{}); }

    [[nodiscard]] const Case& errorCase() const { return case_; }
    [[nodiscard]] std::string message() const override;  // for logs

    friend bool operator==(const KeyframeError& a, const KeyframeError& b) { return a.case_ == b.case_; }

private:
    explicit KeyframeError(Case value) : case_(value) {}
    Case case_;
};

// Numbers as keyframe values: plain linear interpolation without clamping; valid when finite.
[[nodiscard]] double interpolate(double from, double to, double progress);
[[nodiscard]] bool isValidKeyframeValue(double value);

// A type that can be animated: JSON-codable, comparable, with an interpolation and a validity
// rule found next to the type (Point2D, LayerTransform, CropInsets) or above (double).
template <typename T>
concept KeyframeValue = std::equality_comparable<T> && requires(const T& value, json::Encoder& encoder) {
    { interpolate(value, value, 0.5) } -> std::same_as<T>;
    { isValidKeyframeValue(value) } -> std::same_as<bool>;
    json::write(encoder, value);
};

template <KeyframeValue Value>
class Keyframe {
public:
    // Throws KeyframeError::invalidValue when the value may not stand in a keyframe.
    Keyframe(TimelineTime time, Value value, KeyframeInterpolation interpolation = KeyframeInterpolation::linear)
        : time_(time), value_(std::move(value)), interpolation_(interpolation) {
        if (!isValidKeyframeValue(value_)) throw KeyframeError::invalidValue();
    }

    [[nodiscard]] TimelineTime time() const { return time_; }
    [[nodiscard]] const Value& value() const { return value_; }
    [[nodiscard]] KeyframeInterpolation interpolation() const { return interpolation_; }

    friend bool operator==(const Keyframe&, const Keyframe&) = default;

    void encode(json::Encoder& encoder) const {
        encoder.encode("time", time_);
        encoder.encode("value", value_);
        encoder.encode("interpolation", interpolation_);
    }
    // "interpolation" absent or null reads as linear.
    [[nodiscard]] static Keyframe decode(const json::Decoder& decoder) {
        auto time = decoder.decode<TimelineTime>("time");
        auto value = decoder.decode<Value>("value");
        auto interpolation = decoder.decodeIfPresent<KeyframeInterpolation>("interpolation");
        return Keyframe(time, std::move(value), interpolation.value_or(KeyframeInterpolation::linear));
    }

private:
    TimelineTime time_;
    Value value_;
    KeyframeInterpolation interpolation_;
};

// A default value and keyframes kept sorted by time, no two at one time. Before the first
// keyframe the default holds, from the last one on its value; in between the earlier
// keyframe's curve eases towards the later one.
template <KeyframeValue Value>
class KeyframeTrack {
public:
    // Throws invalidValue for an invalid default; sorts the keyframes and throws
    // duplicateTime with the earliest time held twice.
    KeyframeTrack(Value defaultValue, std::vector<Keyframe<Value>> keyframes = {})
        : defaultValue_(std::move(defaultValue)), keyframes_(std::move(keyframes)) {
        if (!isValidKeyframeValue(defaultValue_)) throw KeyframeError::invalidValue();
        std::stable_sort(keyframes_.begin(), keyframes_.end(),
                         [](const Keyframe<Value>& a, const Keyframe<Value>& b) { return a.time() < b.time(); });
        for (std::size_t i = 1; i < keyframes_.size(); ++i) {
            if (keyframes_[i - 1].time() == keyframes_[i].time()) throw KeyframeError::duplicateTime(keyframes_[i].time());
        }
    }

    [[nodiscard]] const Value& defaultValue() const { return defaultValue_; }
    [[nodiscard]] const std::vector<Keyframe<Value>>& keyframes() const { return keyframes_; }

    // Never fails and allocates nothing: a scan of the stored pairs from the front.
    [[nodiscard]] Value value(TimelineTime at) const {
        if (keyframes_.empty() || at < keyframes_.front().time()) return defaultValue_;
        if (at >= keyframes_.back().time()) return keyframes_.back().value();
        for (std::size_t i = 0; i + 1 < keyframes_.size(); ++i) {
            const Keyframe<Value>& a = keyframes_[i];
            const Keyframe<Value>& b = keyframes_[i + 1];
            if (a.time() <= at && at < b.time()) {
                const double progress = static_cast<double>(at.ticks() - a.time().ticks()) /
                                        static_cast<double>(b.time().ticks() - a.time().ticks());
                return interpolate(a.value(), b.value(), apply(a.interpolation(), progress));
            }
        }
        return keyframes_.back().value();  // not reached: the pairs cover [first, last)
    }

    // True when no keyframe lies after the duration; an empty track always fits.
    [[nodiscard]] bool fits(TimelineTime within) const {
        return keyframes_.empty() || keyframes_.back().time() <= within;
    }

    friend bool operator==(const KeyframeTrack&, const KeyframeTrack&) = default;

    void encode(json::Encoder& encoder) const {
        encoder.encode("defaultValue", defaultValue_);
        encoder.encode("keyframes", keyframes_);
    }
    // "keyframes" absent or null reads as none.
    [[nodiscard]] static KeyframeTrack decode(const json::Decoder& decoder) {
        auto defaultValue = decoder.decode<Value>("defaultValue");
        auto keyframes = decoder.decodeIfPresent<std::vector<Keyframe<Value>>>("keyframes");
        return KeyframeTrack(std::move(defaultValue), keyframes ? std::move(*keyframes) : std::vector<Keyframe<Value>>{});
    }

private:
    Value defaultValue_;
    std::vector<Keyframe<Value>> keyframes_;
};

}  // namespace zentavo::editor
