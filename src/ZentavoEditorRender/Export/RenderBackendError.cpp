/*
 * Maps the kind held by a RenderBackendError to one fixed English sentence; the export operation's
 * describe() picks this text up and wraps it in its own failure message.
 */
#include "ZentavoEditorRender/Export/RenderBackendError.h"

namespace zentavo::render {

std::string RenderBackendError::message() const {
    switch (kind_) {
        case Kind::readerRejectedVideoOutput: return "The composed video could not be read.";
        case Kind::writerRejectedVideoInput: return "The video encoder refused its settings.";
        case Kind::readerRejectedAudioOutput: return "The mixed audio could not be read.";
        case Kind::writerRejectedAudioInput: return "The audio encoder refused its settings.";
        case Kind::noMediaOutputs: return "The composition has neither video nor audio to write.";
        case Kind::readerCouldNotStart: return "Reading the composition could not start.";
        case Kind::writerCouldNotStart: return "Writing the file could not start.";
        case Kind::couldNotAppendSample: return "A sample could not be appended to the file.";
        case Kind::readerDidNotComplete: return "Reading the composition did not complete.";
        case Kind::writerDidNotComplete: return "Writing the file did not complete.";
    }
    // Reached only when kind_ holds a value outside the enumeration. With no default case, a
    // compiler's switch warning can point out a new kind that has no text.
    return {};
}

}  // namespace zentavo::render
