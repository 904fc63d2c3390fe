/*
 * Describes where an export stands, as a variant holding one state at a time. The workspace model
 * publishes Preparing, then Rendering, and at the end Completed, Failed or Cancelled.
 */
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace zentavo::editor {

// Progress of the current or last export of the Studio workspace.
namespace studio_export {

// As the first alternative, this is what a default-constructed StudioExportState holds, with an
// empty path. Starting out idle therefore takes an explicit Idle.
struct Completed {
    std::filesystem::path file;  // the exported file
    friend bool operator==(const Completed&, const Completed&) = default;
};
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};
struct Preparing {
    friend bool operator==(const Preparing&, const Preparing&) = default;
};
struct Rendering {
    friend bool operator==(const Rendering&, const Rendering&) = default;
};
// Cancellation has been requested but the render has not ended yet. It can still finish as
// Completed if the renderer returns its file first.
struct Cancelling {
    friend bool operator==(const Cancelling&, const Cancelling&) = default;
};
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};

}  // namespace studio_export

using StudioExportState = std::variant<studio_export::Completed, studio_export::Failed, studio_export::Idle, studio_export::Preparing,
                                       studio_export::Rendering, studio_export::Cancelling, studio_export::Cancelled>;

}  // namespace zentavo::editor
