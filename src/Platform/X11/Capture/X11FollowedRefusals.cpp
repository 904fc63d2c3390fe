/*
 * Passes a shared record's refusals to a layout, by query and by count-based catch-up.
 */
#include "Platform/X11/Capture/X11FollowedRefusals.h"

#include "Platform/X11/RefusalMemory.h"

#include <utility>

namespace zentavo::platform {

X11FollowedRefusals::X11FollowedRefusals(std::shared_ptr<RefusalMemory> memory)
    : memory_(std::move(memory)), followed_(memory_->recordings()) {}

X11WindowLayout::RefusedWindow X11FollowedRefusals::refused() const {
    // Shares ownership of the record, so the query may outlive this object.
    return [memory = memory_](xcb_window_t window) { return memory->refuses(window); };
}

void X11FollowedRefusals::follow(X11WindowLayout& layout) {
    // Read before the list, so a refusal recorded in between is passed again, not missed.
    const std::uint64_t recordings = memory_->recordings();
    if (recordings == followed_) return;
    layout.reconsiderRefused(memory_->recordedSince(followed_));
    followed_ = recordings;
}

}  // namespace zentavo::platform
