#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Foundation/Json/Coding.h"
#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

namespace zentavo::core {

// One row of the user's application list: the application, whether it is selected as a capture
// source, and how it looked when last seen.
struct PersistedApplicationSelection {
    ApplicationIdentity identity;
    std::string lastKnownName;
    std::optional<std::int32_t> lastKnownProcessIdentifier;
    bool isSelected = false;
    bool isRunning = false;
    std::int64_t visibleWindowCount = 0;

    // Memberwise, without any clean-up; what a decoder produces.
    PersistedApplicationSelection() = default;
    // A negative window count is raised to 0.
    PersistedApplicationSelection(ApplicationIdentity applicationIdentity, std::string name,
                                  std::optional<std::int32_t> processID, bool selected,
                                  bool running, std::int64_t windowCount);
    // A snapshot of a discovered application.
    PersistedApplicationSelection(const TrackedApplication& application, bool selected);

    [[nodiscard]] std::string id() const { return identity.id(); }

    // JSON object with the field names as keys; an absent number is left out and reads back
    // from a missing key or null. Decoding keeps every value as stored, without clean-up.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static PersistedApplicationSelection decode(const json::Decoder& decoder);

    friend bool operator==(const PersistedApplicationSelection&,
                           const PersistedApplicationSelection&) = default;
};

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::PersistedApplicationSelection> {
    std::size_t operator()(
        const zentavo::core::PersistedApplicationSelection& selection) const noexcept;
};
