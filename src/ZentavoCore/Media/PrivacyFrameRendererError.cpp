#include "ZentavoCore/Media/PrivacyFrameRendererError.h"

#include "Foundation/Formatting/DoubleDescription.h"

namespace zentavo::core {

namespace {
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;
}  // namespace

std::string PrivacyFrameRendererError::message() const {
    return std::visit(
        Overloaded{
            [](const InvalidCanvasSize& error) {
                return "Cannot render a privacy frame for the invalid canvas size (" + doubleDescription(error.size.width) +
                       ", " + doubleDescription(error.size.height) + ").";
            },
            [](const CannotAllocatePixelBuffer& error) {
                return "Could not allocate a privacy-frame pixel buffer (" + std::to_string(error.status) + ").";
            },
            [](const CannotLockPixelBuffer& error) {
                return "Could not lock a privacy-frame pixel buffer (" + std::to_string(error.status) + ").";
            },
            [](const CannotCreatePixelBufferPool&) {
                return std::string("Could not create the privacy-frame pixel-buffer pool.");
            },
            [](const MissingPixelBufferStorage&) {
                return std::string("The privacy-frame pixel buffer has no writable storage.");
            },
            [](const CannotCreateBitmapContext&) {
                return std::string("Could not create the privacy-frame bitmap context.");
            },
        },
        case_);
}

}  // namespace zentavo::core
