/*
 * Supplies the easing curves, the number rules and the error text used by the keyframe templates.
 * A track's lookup passes its progress through apply() and hands the result to interpolate().
 */
#include "ZentavoEditor/Document/Keyframes.h"

#include <cmath>
#include <string>

namespace zentavo::editor {

double apply(KeyframeInterpolation curve, double progress) {
    double t = progress;
    if (t <= 0) t = 0;
    if (t > 1) t = 1;
    // At t = 0.25, linear gives 0.25, easeIn 0.0625, easeOut 0.4375 and easeInOut 0.15625; each
    // curve maps 0 to 0 and 1 to 1.
    switch (curve) {
        case KeyframeInterpolation::linear: return t;
        case KeyframeInterpolation::easeIn: return t * t;
        case KeyframeInterpolation::easeOut: return 1 - (1 - t) * (1 - t);
        case KeyframeInterpolation::easeInOut: return t * t * (3 - 2 * t);
    }
    return t;
}

std::string KeyframeError::message() const {
    if (const auto* duplicate = std::get_if<DuplicateTime>(&case_)) {
        return "Two keyframes share the time " + std::to_string(duplicate->time.ticks()) + " ticks.";
    }
    return "A keyframe value is not valid.";
}

double interpolate(double from, double to, double progress) { return from + (to - from) * progress; }

bool isValidKeyframeValue(double value) { return std::isfinite(value); }

}  // namespace zentavo::editor
