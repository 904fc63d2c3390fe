#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ZentavoCore/Selection/ApplicationIdentity.h"

namespace zentavo::core {

// The window the user picked for single-window recording. Kept for the life of the process
// only: window numbers mean nothing after a restart.
struct SelectedWindowReference {
    ApplicationIdentity applicationIdentity;
    std::int32_t processIdentifier = 0;
    std::uint32_t windowID = 0;

    // "<application id>|pid:<pid>|window:<window number>"; keys window entries in the interface.
    [[nodiscard]] std::string id() const;

    friend bool operator==(const SelectedWindowReference&,
                           const SelectedWindowReference&) = default;
};

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::SelectedWindowReference> {
    std::size_t operator()(const zentavo::core::SelectedWindowReference& reference) const noexcept;
};
