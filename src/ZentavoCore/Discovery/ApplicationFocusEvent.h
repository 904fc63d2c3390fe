/*
 * Describes one change to an application as a plain value; equality includes the timestamp, so the
 * same change handled at two moments gives unequal events.
 */
#pragma once

#include "Foundation/Time/Date.h"
#include "ZentavoCore/Discovery/ApplicationFocusEventKind.h"
#include "ZentavoCore/Selection/TrackedApplication.h"

namespace zentavo::core {

struct ApplicationFocusEvent {
    ApplicationFocusEventKind kind = ApplicationFocusEventKind::activated;
    TrackedApplication application;
    Date timestamp;  // when the tracker handled the change

    friend bool operator==(const ApplicationFocusEvent&, const ApplicationFocusEvent&) = default;
};

}  // namespace zentavo::core
