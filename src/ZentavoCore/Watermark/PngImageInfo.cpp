/*
 * Walks the chunks of a PNG from the signature to IEND, collecting the size and the image count
 * without decompressing anything. Each chunk is bounds-checked before its fields are read, because
 * the two small helpers do no checking of their own.
 */
#include "ZentavoCore/Watermark/PngImageInfo.h"

#include <algorithm>
#include <string_view>

namespace zentavo::core {

namespace {

std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
           std::uint32_t{bytes[at + 3]};
}

std::string_view chunkType(std::span<const std::uint8_t> bytes, std::size_t at) {
    return {reinterpret_cast<const char*>(bytes.data() + at), 4};
}

}  // namespace

bool PngImageInfo::hasSignature(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= std::size(signature) && std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

std::optional<PngImageInfo> PngImageInfo::read(std::span<const std::uint8_t> bytes) {
    if (!hasSignature(bytes)) return std::nullopt;
    PngImageInfo info;
    std::size_t at = std::size(signature);
    bool first = true;
    // `at` never passes the end of the bytes, so the subtractions below cannot wrap around.
    while (true) {
        // Length, type, data, CRC.
        if (bytes.size() - at < 12) return std::nullopt;
        const std::uint32_t length = bigEndian32(bytes, at);
        // Comparing with what remains, rather than adding to the length, keeps a length near 2^32
        // from overflowing where std::size_t has 32 bits.
        if (length > bytes.size() - at - 12) return std::nullopt;
        const std::string_view type = chunkType(bytes, at + 4);
        const std::size_t data = at + 8;
        if (first) {
            if (type != "IHDR" || length != 13) return std::nullopt;
            info.width = bigEndian32(bytes, data);
            info.height = bigEndian32(bytes, data + 4);
            first = false;
        } else if (type == "acTL" && length >= 4) {
            // The first four bytes of acTL hold the frame count; without that chunk the default of
            // 1 stands.
            info.imageCount = bigEndian32(bytes, data);
        } else if (type == "IEND") {
            return info;
        }
        // Steps over the data and the 4-byte CRC. With the 8 bytes before the data that is length
        // + 12, which was checked above.
        at = data + length + 4;
    }
}

}  // namespace zentavo::core
