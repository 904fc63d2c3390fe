/*
 * Cleans up the texts of one catalog entry as it is built, and hashes the finished entry. Blank or
 * absent names and bundle identifiers are filled in from the identity inside the reference, so the
 * reference has to be stored before the constructor's body runs.
 */
#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"

#include "Foundation/Text/TextOperations.h"
#include "ZentavoCore/Selection/HashCombiner.h"
#include "ZentavoCore/Selection/Normalization.h"

namespace zentavo::core {

SourcePreviewWindowDescriptor::SourcePreviewWindowDescriptor(SelectedWindowReference windowReference,
                                                             std::string_view windowTitle, std::string_view name,
                                                             const std::optional<std::string>& bundle, Rect windowFrame,
                                                             bool active, bool onScreen)
    : reference(std::move(windowReference)),
      title(trimming(windowTitle)),
      applicationName(trimming(name)),
      frame(windowFrame),
      isActive(active),
      isOnScreen(onScreen) {
    // Uses the stored reference, since the parameter has been moved from. The test follows
    // trimming, so a name of spaces alone also takes the fallback.
    if (applicationName.empty()) applicationName = reference.applicationIdentity.nameFallback;
    if (bundle) {
        std::string normalized = normalizedIdentifier(*bundle);
        // The identity's own identifier may be absent too, in which case the field stays empty.
        bundleIdentifier = normalized.empty() ? reference.applicationIdentity.bundleIdentifier : std::optional(std::move(normalized));
    } else {
        bundleIdentifier = reference.applicationIdentity.bundleIdentifier;
    }
}

}  // namespace zentavo::core

std::size_t std::hash<zentavo::core::SourcePreviewWindowDescriptor>::operator()(
    const zentavo::core::SourcePreviewWindowDescriptor& descriptor) const noexcept {
    // Covers the fields that equality compares. A new field joins the defaulted operator== by
    // itself but must be added here by hand.
    zentavo::core::HashCombiner hasher;
    hasher.add(static_cast<std::uint64_t>(std::hash<zentavo::core::SelectedWindowReference>{}(descriptor.reference)));
    hasher.add(descriptor.title);
    hasher.add(descriptor.applicationName);
    hasher.add(descriptor.bundleIdentifier);
    hasher.add(descriptor.frame.origin.x);
    hasher.add(descriptor.frame.origin.y);
    hasher.add(descriptor.frame.size.width);
    hasher.add(descriptor.frame.size.height);
    hasher.add(descriptor.isActive);
    hasher.add(descriptor.isOnScreen);
    return hasher.value();
}
