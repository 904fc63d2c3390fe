#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zentavo::platform {

// What the layer reads from a monitor's EDID base block.
struct Edid {
    std::string manufacturer;  // three-letter PNP ID, e.g. "DEL"
    std::uint16_t productCode = 0;
    std::uint32_t serialNumber = 0;  // 0 when the monitor reports none
    std::string serialText;          // display descriptor 0xFF, trimmed; empty when absent
    std::string monitorName;         // display descriptor 0xFC, trimmed; empty when absent

    // True when two monitors of the same model can be told apart by their EDIDs.
    [[nodiscard]] bool hasSerial() const noexcept { return serialNumber != 0 || !serialText.empty(); }

    // Nothing unless `bytes` starts with a complete block carrying the EDID header. A checksum
    // mismatch is tolerated: the bytes are still what the monitor sends every time.
    static std::optional<Edid> parse(std::span<const std::uint8_t> bytes);

    bool operator==(const Edid&) const = default;
};

// Persistent display identities, lower-case UUID text, derived by name (SHA-1 UUID) so the same
// monitor gives the same text on every connection and every start.
// From the EDID base block. Without a serial number, identical monitors would share one identity,
// so the connector name is mixed in: such a monitor is then recognized on the same connector.
std::string displayUuidFromEdid(std::span<const std::uint8_t> bytes, const std::string& connectorName);
// For outputs without an EDID (virtual machines, Xvfb): stable on one machine.
std::string displayUuidFromConnector(const std::string& connectorName);

}  // namespace zentavo::platform
