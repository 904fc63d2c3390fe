#pragma once

#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Selection/PersistedApplicationSelection.h"
#include "ZentavoCore/Selection/PersistedDisplaySelection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentavo::core {

// What the settings panel wants previewed: the displays and applications its visible sections
// name, whose thumbnails are wanted, and the pixel box every thumbnail is fitted into. The
// preview store restarts its loop only when a new request differs from the one it has.
struct SourcePreviewRequest {
    std::vector<PersistedDisplaySelection> displays;  // in the caller's order, duplicates kept
    std::vector<PersistedApplicationSelection> applications;
    std::set<std::string> applicationImageSelectionIDs;  // always ids of `applications`
    std::set<std::string> windowImageSelectionIDs;       // never the empty string
    std::int64_t maximumPixelWidth = 1;
    std::int64_t maximumPixelHeight = 1;
    // The applications the user protects: their windows never appear in any thumbnail, the
    // same privacy the recorder applies to its frames.
    std::vector<ApplicationIdentity> protectedApplications;

    // Memberwise, without clean-up.
    SourcePreviewRequest() = default;

    // `applicationImageSelectionIDs` absent means every listed application; ids of no listed
    // application are dropped. Window ids are kept only when there are applications, and never
    // the empty id. Maxima below 1 become 1.
    SourcePreviewRequest(std::vector<PersistedDisplaySelection> displays,
                         std::vector<PersistedApplicationSelection> applications,
                         const std::optional<std::set<std::string>>& applicationImageSelectionIDs,
                         std::set<std::string> windowImageSelectionIDs, std::int64_t maximumPixelWidth,
                         std::int64_t maximumPixelHeight,
                         std::vector<ApplicationIdentity> protectedApplications = {});

    friend bool operator==(const SourcePreviewRequest&, const SourcePreviewRequest&) = default;
};

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::SourcePreviewRequest> {
    std::size_t operator()(const zentavo::core::SourcePreviewRequest& request) const noexcept;
};
