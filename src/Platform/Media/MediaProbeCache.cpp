/*
 * Keeps probe results in a map keyed by file state, with one mutex held through each lookup,
 * insertion or count.
 */
#include "Platform/Media/MediaProbeCache.h"

namespace zentavo::platform {

std::shared_ptr<const ProbedMedia> MediaProbeCache::find(const FileState& state) const {
    const std::lock_guard guard(lock_);
    const auto found = measured_.find(state);
    return found != measured_.end() ? found->second : nullptr;
}

void MediaProbeCache::remember(const FileState& state, std::shared_ptr<const ProbedMedia> measured) {
    const std::lock_guard guard(lock_);
    // A repeated state replaces its earlier measurement; callers already holding the old pointer
    // keep it alive.
    measured_.insert_or_assign(state, std::move(measured));
}

std::size_t MediaProbeCache::size() const {
    const std::lock_guard guard(lock_);
    return measured_.size();
}

}  // namespace zentavo::platform
