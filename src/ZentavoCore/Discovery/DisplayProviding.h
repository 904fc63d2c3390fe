#pragma once

#include <vector>

#include "ZentavoCore/Selection/DisplayDescriptor.h"

namespace zentavo::core {

// The connected displays. Read off the main actor (a round trip to the display server must not
// hold up the GUI thread), from any thread: implementations are thread-safe. Decision logic only
// ever sees the returned values, so tests and previews substitute their own provider.
class DisplayProviding {
public:
    virtual ~DisplayProviding() = default;

    // The connected displays in the system's screen order; empty when none is known. Never fails.
    [[nodiscard]] virtual std::vector<DisplayDescriptor> displays() = 0;

protected:
    DisplayProviding() = default;
    DisplayProviding(const DisplayProviding&) = default;
    DisplayProviding& operator=(const DisplayProviding&) = default;
};

}  // namespace zentavo::core
