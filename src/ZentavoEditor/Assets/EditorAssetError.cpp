/*
 * Turns an asset error into one line of text by visiting its case; the first two cases include the
 * offending value.
 */
#include "ZentavoEditor/Assets/EditorAssetError.h"

#include "Foundation/Formatting/DoubleDescription.h"

namespace zentavo::editor {

std::string EditorAssetError::message() const {
    // Each case has its own overload, so a new error case does not compile until it has a message.
    struct Describe {
        std::string operator()(const InvalidProjectRelativePath& c) const {
            return "Invalid project-relative path \"" + c.path + "\".";
        }
        std::string operator()(const InvalidFrameRate& c) const {
            return "Invalid asset frame rate " + doubleDescription(c.frameRate) + ".";
        }
        std::string operator()(const NonPositiveAssetDuration&) const { return "An asset duration must be at least one tick."; }
        std::string operator()(const InvalidAudioFormat&) const { return "Invalid audio sample rate or channel count."; }
        std::string operator()(const InvalidDescriptor&) const { return "Invalid asset descriptor."; }
    };
    return std::visit(Describe{}, case_);
}

}  // namespace zentavo::editor
