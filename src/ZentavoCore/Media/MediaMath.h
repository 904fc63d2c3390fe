#pragma once

#include "ZentavoCore/Selection/Geometry.h"

#include <vector>

namespace zentavo::core {

namespace AudioMath {

// headroom × (microphoneGain × microphone + systemGain × system), clipped to [-1, 1]; gains are
// limited to [0, 2] and headroom to [0, 1]; the shorter input counts as silence past its end.
[[nodiscard]] std::vector<float> mix(const std::vector<float>& system, const std::vector<float>& microphone,
                                     float systemGain, float microphoneGain, float headroom);

// Level over all samples (interleaved channels count as one sequence); 0 for no samples.
[[nodiscard]] float rootMeanSquare(const std::vector<float>& samples);

}  // namespace AudioMath

namespace VideoGeometry {

// The largest rectangle of the source's shape centred in the canvas; the zero rectangle when
// either size is not positive.
[[nodiscard]] Rect aspectFit(Size source, Size canvas);

}  // namespace VideoGeometry

}  // namespace zentavo::core
