#include "Platform/Media/PictureDecodeBounds.h"

#include "Platform/Media/MediaError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace zentavo::platform {
namespace {

constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// FFmpeg's decoder takes a MNG signature in its place.
constexpr std::array<std::uint8_t, 8> mngSignature = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t pngBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

bool droppedChunk(const std::uint8_t* type) {
    return std::memcmp(type, "tEXt", 4) == 0 || std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0 ||
           std::memcmp(type, "iCCP", 4) == 0;
}

// Length, type, payload, checksum; a length the decoder would refuse ends the walk there.
template <typename Visit>
std::size_t walkPngChunks(const std::uint8_t* data, std::size_t size, Visit visit) {
    std::size_t at = 0;
    if (size >= pngSignature.size() && (std::memcmp(data, pngSignature.data(), pngSignature.size()) == 0 ||
                                         std::memcmp(data, mngSignature.data(), mngSignature.size()) == 0)) {
        at = pngSignature.size();
    }
    while (size - at >= 12) {
        const std::uint32_t length = pngBigEndian32(data + at);
        if (length > 0x7FFFFFFF || length > size - at - 12) break;
        const std::size_t chunk = 12 + static_cast<std::size_t>(length);
        if (!visit(at, chunk)) break;
        at += chunk;
    }
    return at;
}

bool hasDroppedChunk(const std::uint8_t* data, std::size_t size) {
    bool found = false;
    walkPngChunks(data, size, [&](std::size_t at, std::size_t) {
        found = droppedChunk(data + at + 4);
        return !found;
    });
    return found;
}

bool isPng(AVCodecID codec) { return codec == AV_CODEC_ID_PNG || codec == AV_CODEC_ID_APNG; }

// Decoders built on the JPEG decoder, which parses every application segment it meets.
bool isJpeg(AVCodecID codec) {
    return codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_JPEGLS || codec == AV_CODEC_ID_SMVJPEG ||
           codec == AV_CODEC_ID_AMV;
}

std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The JPEG decoder looks for its next marker byte by byte wherever a segment's handler stopped
// reading (a segment whose length runs past the packet is read no further than its marker), so
// no walk by lengths sees every segment it may parse: every APP1 marker followed by a length and
// "Exif" is taken for one.
void jpegExifNames(const std::uint8_t* data, std::size_t size, std::vector<std::size_t>& names) {
    std::size_t at = 0;
    while (size - at >= 8) {
        const void* next = std::memchr(data + at, 0xFF, size - at - 7);
        if (next == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
        if (data[at + 1] == 0xE1 && std::memcmp(data + at + 4, "Exif", 4) == 0) names.push_back(at + 4);
        ++at;
    }
}

// The WebP decoder goes from chunk to chunk by their sizes, but for a `VP8X` chunk, of which it
// reads its ten bytes whatever size it declares; later versions may go by that size. The chunks
// on either way are renamed: on a well-formed file both are the same.
void webpExifNames(const std::uint8_t* data, std::size_t size, std::vector<std::size_t>& names) {
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0) return;
    for (const bool byDeclaredSize : {false, true}) {
        std::size_t at = 12;
        while (size - at > 8) {
            const std::uint32_t declared = littleEndian32(data + at + 4);
            if (declared == 0xFFFFFFFF) break;
            const std::size_t length = std::size_t{declared} + (declared & 1);
            if (size - at - 8 < length) break;
            if (std::memcmp(data + at, "EXIF", 4) == 0) names.push_back(at);
            const bool extended = std::memcmp(data + at, "VP8X", 4) == 0;
            at += 8 + (extended && !byDeclaredSize ? std::min<std::size_t>(10, size - at - 8) : length);
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

bool picturesMayCarryExif(AVCodecID codec) { return isJpeg(codec) || codec == AV_CODEC_ID_WEBP; }

std::vector<std::size_t> exifNames(AVCodecID codec, const std::uint8_t* data, std::size_t size) {
    std::vector<std::size_t> names;
    if (data == nullptr) return names;
    if (isJpeg(codec)) jpegExifNames(data, size, names);
    if (codec == AV_CODEC_ID_WEBP) webpExifNames(data, size, names);
    return names;
}

std::size_t withoutPngTextChunks(std::uint8_t* data, std::size_t size) {
    std::optional<std::size_t> written;  // from the first chunk on, past the signature if any
    const std::size_t end = walkPngChunks(data, size, [&](std::size_t at, std::size_t chunk) {
        if (!written) written = at;
        if (!droppedChunk(data + at + 4)) {
            if (*written != at) std::memmove(data + *written, data + at, chunk);
            *written += chunk;
        }
        return true;
    });
    if (!written) return size;
    if (*written != end) std::memmove(data + *written, data + end, size - end);
    return *written + (size - end);
}

std::int64_t jpegScanCount(const std::uint8_t* data, std::size_t size, std::int64_t stopAt) {
    std::int64_t scans = 0;
    std::size_t at = 0;
    while (at + 1 < size && scans < stopAt) {
        if (data[at] != 0xFF) {
            // Entropy-coded data, or bytes between segments: on to the next marker.
            const void* next = std::memchr(data + at + 1, 0xFF, size - at - 1);
            if (next == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - data);
            continue;
        }
        const std::uint8_t marker = data[at + 1];
        // Fill bytes, stuffed zeros, restart markers and markers without a length.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            at += 2;
            continue;
        }
        if (at + 4 > size) break;
        const std::size_t length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
        if (marker == 0xDA) ++scans;
        // A segment's payload (application data may hold any bytes) is skipped by its length;
        // a scan's coded data after its header is searched for the next marker.
        at += 2 + length;
    }
    return scans;
}

void boundPicturePacket(AVCodecID codec, AVPacket& packet, const std::string& name) {
    if (packet.data == nullptr || packet.size <= 0) return;
    if (isPng(codec)) {
        // An animated PNG's leading chunks may come again with a packet, as the decoder's new setup.
        for (int i = 0; i < packet.side_data_elems; ++i) {
            AVPacketSideData& side = packet.side_data[i];
            if (side.type == AV_PKT_DATA_NEW_EXTRADATA && side.data != nullptr) {
                side.size = withoutPngTextChunks(side.data, side.size);
            }
        }
        // Mostly nothing is dropped, and the packet is shared: it is copied only when something is.
        const std::size_t size = static_cast<std::size_t>(packet.size);
        if (!hasDroppedChunk(packet.data, size)) return;
        if (av_packet_make_writable(&packet) < 0) {
            throw MediaError(MediaError::Category::codec, "Cannot allocate a packet.");
        }
        const std::size_t kept = withoutPngTextChunks(packet.data, size);
        av_shrink_packet(&packet, static_cast<int>(kept));
        return;
    }
    if (const std::vector<std::size_t> names = exifNames(codec, packet.data, static_cast<std::size_t>(packet.size));
        !names.empty()) {
        if (av_packet_make_writable(&packet) < 0) {
            throw MediaError(MediaError::Category::codec, "Cannot allocate a packet.");
        }
        // No block of that name is known to either decoder, which skips it by its length.
        for (const std::size_t at : names) std::memset(packet.data + at, 0, 4);
    }
    if (codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_JPEGLS) {
        if (jpegScanCount(packet.data, static_cast<std::size_t>(packet.size), maximumJpegScans + 1) > maximumJpegScans) {
            throw MediaError(MediaError::Category::invalidInput,
                             name + " has a picture of more than " + std::to_string(maximumJpegScans) +
                                 " scans and is too complex to read.");
        }
    }
}

void boundDecoderSetup(AVCodecContext& context) {
    if (!isPng(context.codec_id) || context.extradata == nullptr || context.extradata_size <= 0) return;
    const auto size = static_cast<std::size_t>(context.extradata_size);
    const std::size_t kept = withoutPngTextChunks(context.extradata, size);
    // The decoder reads past the end by up to its padding, which must stay zero.
    std::memset(context.extradata + kept, 0, size - kept);
    context.extradata_size = static_cast<int>(kept);
}

}  // namespace zentavo::platform
