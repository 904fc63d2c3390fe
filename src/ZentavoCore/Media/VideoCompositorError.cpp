/*
 * Treats whatever is not an allocation failure as the pool failure, so a further case needs its
 * own branch in message().
 */
#include "ZentavoCore/Media/VideoCompositorError.h"

namespace zentavo::core {

std::string VideoCompositorError::message() const {
    if (const auto* allocation = std::get_if<CannotAllocatePixelBuffer>(&case_)) {
        return "Could not allocate a video pixel buffer (" + std::to_string(allocation->status) + ").";
    }
    return "Could not create the reusable video pixel-buffer pool.";
}

}  // namespace zentavo::core
