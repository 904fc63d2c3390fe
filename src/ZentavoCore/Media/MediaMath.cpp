/*
 * Stateless arithmetic for mixing two sample sequences, measuring their level and fitting a
 * picture into a canvas. Out-of-range gains and unusable sizes are turned into defined results
 * instead of errors.
 */
#include "ZentavoCore/Media/MediaMath.h"

#include <algorithm>
#include <cmath>

namespace zentavo::core {

namespace {
float limit(float value, float low, float high) {
    // A NaN gain therefore becomes 0 in mix and silences its input instead of spreading NaN
    // through the output.
    if (!(value > low)) {  // also catches NaN
        return low;
    }
    return std::min(value, high);
}
}  // namespace

std::vector<float> AudioMath::mix(const std::vector<float>& system, const std::vector<float>& microphone,
                                  float systemGain, float microphoneGain, float headroom) {
    const float systemFactor = limit(systemGain, 0, 2);
    const float microphoneFactor = limit(microphoneGain, 0, 2);
    const float headroomFactor = limit(headroom, 0, 1);
    std::vector<float> output(std::max(system.size(), microphone.size()));
    for (std::size_t i = 0; i < output.size(); ++i) {
        const float s = i < system.size() ? system[i] : 0.0F;
        const float m = i < microphone.size() ? microphone[i] : 0.0F;
        // With both gains 1 and headroom 0.9, samples 0.8 and 0.5 give 0.9 × 1.3 = 1.17, which is
        // clipped to 1.
        output[i] = std::clamp(headroomFactor * (microphoneFactor * m + systemFactor * s), -1.0F, 1.0F);
    }
    return output;
}

float AudioMath::rootMeanSquare(const std::vector<float>& samples) {
    if (samples.empty()) {
        return 0;
    }
    double sum = 0;
    for (const float sample : samples) {
        // Summed in double so that a long buffer does not lose its small squares to float
        // rounding.
        sum += static_cast<double>(sample) * sample;
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
}

Rect VideoGeometry::aspectFit(Size source, Size canvas) {
    if (!(source.width > 0) || !(source.height > 0) || !(canvas.width > 0) || !(canvas.height > 0)) {
        return Rect(0, 0, 0, 0);
    }
    // The smaller ratio makes both sides fit: 1600×900 in 800×800 takes 0.5, not 0.89, and gives
    // 800×450 at (0, 175).
    const double scale = std::min(canvas.width / source.width, canvas.height / source.height);
    const double width = source.width * scale;
    const double height = source.height * scale;
    return Rect((canvas.width - width) * 0.5, (canvas.height - height) * 0.5, width, height);
}

}  // namespace zentavo::core
