/*
 * Reads identifying fields from a monitor's EDID bytes and derives UUID text from those bytes or
 * from a connector name. The parser checks length and header once, and its fixed offsets rely on
 * that check. The EDID identity hashes the raw block, not the parsed fields; parsing only decides
 * whether the block is usable and whether the connector must be added. Both identities end in the
 * same name-based hash, kept apart by their prefixes.
 */
#include "Platform/X11/Edid.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <array>

namespace zentavo::platform {

namespace {

constexpr std::size_t kBlockSize = 128;
constexpr std::array<std::uint8_t, 8> kHeader = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};

// Fixed namespace of this layer's name-based display UUIDs.
constexpr uuid_t kDisplayNamespace = {0x6f, 0x0c, 0x3e, 0x1a, 0x52, 0x9d, 0x4b, 0x8e,
                                      0x9a, 0x41, 0x27, 0xd5, 0x80, 0x3c, 0x6b, 0x11};

// Takes an 18-byte descriptor whose text fills bytes 5 to 17, ending early at a line feed or NUL.
// Text of spaces alone becomes empty, so a blank serial counts as absent.
std::string descriptorText(std::span<const std::uint8_t> descriptor) {
    std::string text;
    for (std::size_t i = 5; i < 18; ++i) {
        const std::uint8_t byte = descriptor[i];
        if (byte == 0x0a || byte == 0x00) break;
        if (byte >= 0x20 && byte < 0x7f) text.push_back(static_cast<char>(byte));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Changing the namespace or the name's format changes every identity derived here.
std::string uuidFromName(const std::string& name) {
    uuid_t uuid;
    uuid_generate_sha1(uuid, kDisplayNamespace, name.data(), name.size());
    char text[37];
    uuid_unparse_lower(uuid, text);
    return text;
}

}  // namespace

std::optional<Edid> Edid::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kBlockSize || !std::equal(kHeader.begin(), kHeader.end(), bytes.begin())) {
        return std::nullopt;
    }
    Edid edid;
    // Big-endian, three five-bit letters with 1 as A: 0x10AC gives 4, 5, 12, so "DEL".
    const unsigned maker = (static_cast<unsigned>(bytes[8]) << 8) | bytes[9];
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (maker >> shift) & 0x1f;
        edid.manufacturer.push_back(letter >= 1 && letter <= 26 ? static_cast<char>('A' + letter - 1) : '?');
    }
    // Little-endian, unlike the maker above.
    edid.productCode = static_cast<std::uint16_t>(bytes[10] | (bytes[11] << 8));
    edid.serialNumber = static_cast<std::uint32_t>(bytes[12]) | (static_cast<std::uint32_t>(bytes[13]) << 8) |
                        (static_cast<std::uint32_t>(bytes[14]) << 16) | (static_cast<std::uint32_t>(bytes[15]) << 24);
    // Four descriptors, at 54, 72, 90 and 108.
    for (std::size_t offset = 54; offset < 126; offset += 18) {
        const auto descriptor = bytes.subspan(offset, 18);
        // Display descriptors start with a zero pixel clock; detailed timings do not.
        if (descriptor[0] != 0 || descriptor[1] != 0) continue;
        if (descriptor[3] == 0xfc && edid.monitorName.empty()) edid.monitorName = descriptorText(descriptor);
        if (descriptor[3] == 0xff && edid.serialText.empty()) edid.serialText = descriptorText(descriptor);
    }
    return edid;
}

std::string displayUuidFromEdid(std::span<const std::uint8_t> bytes, const std::string& connectorName) {
    const auto edid = Edid::parse(bytes);
    if (!edid) return displayUuidFromConnector(connectorName);
    // Only the base block: extension blocks may be re-read differently by some drivers.
    std::string name = "edid:";
    // The explicit length keeps zero bytes in the name.
    name.append(reinterpret_cast<const char*>(bytes.data()), kBlockSize);
    if (!edid->hasSerial()) name += "|connector:" + connectorName;
    return uuidFromName(name);
}

std::string displayUuidFromConnector(const std::string& connectorName) {
    return uuidFromName("connector:" + connectorName);
}

}  // namespace zentavo::platform
