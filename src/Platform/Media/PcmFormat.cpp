/*
 * Gives the byte width of one sample of one channel, from which the header derives the size of a
 * whole frame.
 */
#include "Platform/Media/PcmFormat.h"

namespace zentavo::platform {

std::size_t PcmFormat::bytesPerSample() const {
    switch (sampleType) {
    case PcmSampleType::unsigned8:
        return 1;
    case PcmSampleType::signed16:
        return 2;
    case PcmSampleType::signed32:
    case PcmSampleType::float32:
        return 4;
    case PcmSampleType::float64:
        return 8;
    }
    // Reached only by a value outside the enumeration; bytesPerFrame is then zero as well.
    return 0;
}

}  // namespace zentavo::platform
