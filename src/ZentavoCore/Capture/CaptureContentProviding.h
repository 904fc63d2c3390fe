#pragma once

#include "ZentavoCore/Discovery/ShareableContent.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>

namespace zentavo::core {

// What the capture platform can show now. Filter resolution reads it at the moment a filter is
// applied, never from an older reading.
class CaptureContentProviding {
public:
    virtual ~CaptureContentProviding() = default;

    // Every display, application and window, desktop windows and off-screen windows included.
    // Throws the platform's error when the content cannot be read.
    virtual asio::awaitable<ShareableContent> shareableContent() = 0;
    // The persistent identifier the display numbered `displayID` carries now: its lower-case
    // hardware UUID, else "cgdisplay:" and the number.
    [[nodiscard]] virtual std::string systemPersistentIdentifier(std::uint32_t displayID) = 0;

protected:
    CaptureContentProviding() = default;
    CaptureContentProviding(const CaptureContentProviding&) = default;
    CaptureContentProviding& operator=(const CaptureContentProviding&) = default;
};

}  // namespace zentavo::core
