#pragma once

#include "Foundation/Json/Coding.h"
#include "ZentavoCore/Capture/CaptureApplicationReference.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace zentavo::core {

// What a visual stream should capture. JSON: {"<case>": {<payload labels>}}; every inner key
// is required except the display of `windows`.
namespace capture_target {

// One whole display.
struct Display {
    static constexpr std::string_view caseName = "display";
    std::uint32_t displayID = 0;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Display decode(const json::Decoder& decoder);
    friend bool operator==(const Display&, const Display&) = default;
};

// The windows of the listed applications on one display.
struct Applications {
    static constexpr std::string_view caseName = "applications";
    std::uint32_t displayID = 0;
    std::vector<CaptureApplicationReference> applications;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Applications decode(const json::Decoder& decoder);
    friend bool operator==(const Applications&, const Applications&) = default;
};

// The listed windows, optionally on one display.
struct Windows {
    static constexpr std::string_view caseName = "windows";
    std::optional<std::uint32_t> displayID;
    std::vector<std::uint32_t> windowIDs;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static Windows decode(const json::Decoder& decoder);
    friend bool operator==(const Windows&, const Windows&) = default;
};

// One window together with the application that must still own it.
struct OwnedWindow {
    static constexpr std::string_view caseName = "ownedWindow";
    CaptureApplicationReference application;
    std::uint32_t windowID = 0;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static OwnedWindow decode(const json::Decoder& decoder);
    friend bool operator==(const OwnedWindow&, const OwnedWindow&) = default;
};

// The listed windows of one application on one display.
struct ApplicationWindows {
    static constexpr std::string_view caseName = "applicationWindows";
    std::uint32_t displayID = 0;
    CaptureApplicationReference application;
    std::vector<std::uint32_t> windowIDs;
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static ApplicationWindows decode(const json::Decoder& decoder);
    friend bool operator==(const ApplicationWindows&, const ApplicationWindows&) = default;
};

}  // namespace capture_target

using CaptureFilterTarget = std::variant<capture_target::Display, capture_target::Applications, capture_target::Windows,
                                         capture_target::OwnedWindow, capture_target::ApplicationWindows>;

}  // namespace zentavo::core

template <>
struct std::hash<zentavo::core::CaptureFilterTarget> {
    std::size_t operator()(const zentavo::core::CaptureFilterTarget& target) const noexcept;
};
