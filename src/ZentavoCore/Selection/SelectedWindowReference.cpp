/*
 * Turns a window reference into a text key and a hash, both from the application's id, the process
 * identifier and the window number, so the same window number under another process gives a
 * different key.
 */
#include "ZentavoCore/Selection/SelectedWindowReference.h"

#include "ZentavoCore/Selection/HashCombiner.h"

namespace zentavo::core {

std::string SelectedWindowReference::id() const {
    return applicationIdentity.id() + "|pid:" + std::to_string(processIdentifier) +
           "|window:" + std::to_string(windowID);
}

}  // namespace zentavo::core

std::size_t std::hash<zentavo::core::SelectedWindowReference>::operator()(
    const zentavo::core::SelectedWindowReference& reference) const noexcept {
    zentavo::core::HashCombiner hasher;
    hasher.add(reference.applicationIdentity.id());
    hasher.add(reference.processIdentifier);
    hasher.add(reference.windowID);
    return hasher.value();
}
