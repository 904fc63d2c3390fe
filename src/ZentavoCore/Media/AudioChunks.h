#pragma once

#include "Foundation/Time/RationalTime.h"
#include "ZentavoCore/Capture/ProtectedSampleAuthorization.h"

#include <vector>

namespace zentavo::core {

// One captured buffer converted to 48 kHz interleaved stereo float; the time is the captured
// buffer's own, on the host clock.
struct ConvertedAudioChunk {
    RationalTime presentationTime;
    std::vector<float> interleavedStereo;
};

// One mixed block of at most 480 frames. The time is the block's first frame at timescale
// 48,000 on the host clock; the authorizations are those of every queued chunk the block
// overlaps, system audio first, then microphone, in queue order (duplicates kept).
struct MixedAudioChunk {
    RationalTime presentationTime;
    std::vector<float> interleavedStereo;
    std::vector<ProtectedSampleAuthorization> protectedAuthorizations;
    // The same moments mixed from the tracks no authorization guards (the microphone), for a
    // block whose protected sound may no longer be written: empty when there is none.
    std::vector<float> unprotectedStereo;
};

}  // namespace zentavo::core
