/*
 * Builds a preview request whose id sets agree with its application list, and hashes such a
 * request. The constructor moves the lists in and clamps the pixel box first, then derives both id
 * sets from the stored applications. The hash walks the same fields that equality compares, so
 * equal requests can be recognised cheaply.
 */
#include "ZentavoCore/Previews/SourcePreviewRequest.h"

#include "ZentavoCore/Selection/HashCombiner.h"

#include <algorithm>

namespace zentavo::core {

SourcePreviewRequest::SourcePreviewRequest(std::vector<PersistedDisplaySelection> requestedDisplays,
                                           std::vector<PersistedApplicationSelection> requestedApplications,
                                           const std::optional<std::set<std::string>>& applicationImageIDs,
                                           std::set<std::string> windowImageIDs, std::int64_t maximumWidth,
                                           std::int64_t maximumHeight,
                                           std::vector<ApplicationIdentity> protectedIdentities)
    : displays(std::move(requestedDisplays)),
      applications(std::move(requestedApplications)),
      maximumPixelWidth(std::max<std::int64_t>(maximumWidth, 1)),
      maximumPixelHeight(std::max<std::int64_t>(maximumHeight, 1)),
      protectedApplications(std::move(protectedIdentities)) {
    // Read from the member, because the constructor's parameter was already moved from in the
    // initializer list.
    std::set<std::string> applicationIDs;
    for (const auto& application : applications) applicationIDs.insert(application.identity.id());
    // Absent and empty differ here: absent selects every listed application, while a set that is
    // present but empty selects none.
    if (!applicationImageIDs) {
        applicationImageSelectionIDs = applicationIDs;
    } else {
        for (const auto& id : *applicationImageIDs) {
            // With applications A and B listed, asking for B and C leaves only B.
            if (applicationIDs.contains(id)) applicationImageSelectionIDs.insert(id);
        }
    }
    // Without applications the window set stays empty, whatever the caller passed.
    if (!applications.empty()) {
        windowImageIDs.erase(std::string());
        windowImageSelectionIDs = std::move(windowImageIDs);
    }
}

}  // namespace zentavo::core

std::size_t std::hash<zentavo::core::SourcePreviewRequest>::operator()(
    const zentavo::core::SourcePreviewRequest& request) const noexcept {
    zentavo::core::HashCombiner hasher;
    // Each list's size goes in before its elements, so the boundaries count: an id held as an
    // application image and the same id held as a window image feed the hasher different
    // sequences.
    hasher.add(static_cast<std::uint64_t>(request.displays.size()));
    for (const auto& display : request.displays) hasher.add(static_cast<std::uint64_t>(std::hash<zentavo::core::PersistedDisplaySelection>{}(display)));
    hasher.add(static_cast<std::uint64_t>(request.applications.size()));
    for (const auto& application : request.applications)
        hasher.add(static_cast<std::uint64_t>(std::hash<zentavo::core::PersistedApplicationSelection>{}(application)));
    hasher.add(static_cast<std::uint64_t>(request.applicationImageSelectionIDs.size()));
    for (const auto& id : request.applicationImageSelectionIDs) hasher.add(id);
    hasher.add(static_cast<std::uint64_t>(request.windowImageSelectionIDs.size()));
    for (const auto& id : request.windowImageSelectionIDs) hasher.add(id);
    hasher.add(request.maximumPixelWidth);
    hasher.add(request.maximumPixelHeight);
    hasher.add(static_cast<std::uint64_t>(request.protectedApplications.size()));
    for (const auto& identity : request.protectedApplications) hasher.add(identity.id());
    return hasher.value();
}
