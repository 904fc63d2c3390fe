/*
 * Words each drawing failure by testing the stored case against one alternative after another,
 * adding the rejected size or the status number where the case has one.
 */
#include "ZentavoCore/Media/PrivacyFrameRendererError.h"

#include "Foundation/Formatting/DoubleDescription.h"

namespace zentavo::core {

std::string PrivacyFrameRendererError::message() const {
    if (const auto* size = std::get_if<InvalidCanvasSize>(&case_)) {
        return "Cannot render a privacy frame for the invalid canvas size (" + doubleDescription(size->size.width) + ", " +
               doubleDescription(size->size.height) + ").";
    }
    // The renderer's own allocation failure carries -ENOMEM, which on Linux reads as "(-12)" here.
    if (const auto* allocation = std::get_if<CannotAllocatePixelBuffer>(&case_)) {
        return "Could not allocate a privacy-frame pixel buffer (" + std::to_string(allocation->status) + ").";
    }
    if (const auto* lock = std::get_if<CannotLockPixelBuffer>(&case_)) {
        return "Could not lock a privacy-frame pixel buffer (" + std::to_string(lock->status) + ").";
    }
    if (std::holds_alternative<CannotCreatePixelBufferPool>(case_)) {
        return "Could not create the privacy-frame pixel-buffer pool.";
    }
    if (std::holds_alternative<MissingPixelBufferStorage>(case_)) {
        return "The privacy-frame pixel buffer has no writable storage.";
    }
    // Reached by elimination, for CannotCreateBitmapContext. A case added to the variant compiles
    // without a branch of its own and would get this text, so add its branch above.
    return "Could not create the privacy-frame bitmap context.";
}

}  // namespace zentavo::core
