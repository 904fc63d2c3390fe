#pragma once

#include "Platform/X11/Capture/X11WindowLayout.h"

#include <cstdint>
#include <memory>

namespace zentavo::platform {

class RefusalMemory;

// What a layout takes from its display's refusal record: the question its trees are read with (a
// window refused by any reader is listed as a guest wherever it sits), and the windows refused
// since it last looked, which may lie in a tree it read as its top-level's own content (adopted by
// a new top-level of their program). The composers' and the left-behind watch's; not thread-safe.
class X11FollowedRefusals {
public:
    explicit X11FollowedRefusals(std::shared_ptr<RefusalMemory> memory);

    [[nodiscard]] const std::shared_ptr<RefusalMemory>& memory() const { return memory_; }

    // Whether a window of the display was refused before, for X11WindowLayout.
    [[nodiscard]] X11WindowLayout::RefusedWindow refused() const;

    // Has `layout` read again, at its next refresh, the top-levels holding a window refused since
    // the last call that they do not list as a guest.
    void follow(X11WindowLayout& layout);

private:
    std::shared_ptr<RefusalMemory> memory_;
    std::uint64_t followed_;
};

}  // namespace zentavo::platform
