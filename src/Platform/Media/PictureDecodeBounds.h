#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zentavo::platform {

// What one picture of a file from others may cost its decoder beyond its pixels, which the
// decoder's own size bound covers. FFmpeg's PNG decoder inflates text (tEXt, zTXt, iTXt) and
// colour profile (iCCP) chunks without any limit, so a chunk of a megabyte can ask for a
// gigabyte; nothing here shows either, so they are dropped before the decoder sees them. A
// progressive JPEG costs a pass over the whole picture per scan: encoders write about ten, a
// hostile file tens of thousands. At this many a 4096-square picture takes about half a second,
// so a cancel waiting for the picture in hand is still prompt.
inline constexpr std::int64_t maximumJpegScans = 100;

// The PNG chunks of `data` (a PNG file, or chunks alone as an animated PNG's packets carry
// them) without text and colour profile chunks, compacted in place; returns the new size.
// Bytes past the last whole chunk are kept as they are: the decoder stops there as well.
[[nodiscard]] std::size_t withoutPngTextChunks(std::uint8_t* data, std::size_t size);

// How many scans the JPEG picture(s) in `data` have, counting no further than `stopAt`.
[[nodiscard]] std::int64_t jpegScanCount(const std::uint8_t* data, std::size_t size, std::int64_t stopAt);

// Exif is parsed by FFmpeg's JPEG decoder (an APP1 segment named "Exif") and WebP decoder (the
// first `EXIF` chunk) without any bound: an IFD whose entries point back at itself is walked
// its entries to the third power times, a thousand entries taking minutes, and tens of thousands
// of distinct tags are kept in a dictionary searched from its start for each. Nothing here shows
// Exif, nor orientation from it (the decoder never turned a picture by it either), so the name
// of each is overwritten before a decoder sees it, and the decoder skips it unread as a block it
// does not know. Renamed in place rather than cut out: every size and offset stays as it was, so
// no segment length, RIFF size or container index needs fixing. Whether `codec`'s pictures may
// carry Exif that its decoder parses:
[[nodiscard]] bool picturesMayCarryExif(AVCodecID codec);

// Where a decoder of `codec` would find Exif in `data` (a packet, or a whole picture file): the
// offset of each four-byte name ("Exif" after an APP1 marker and its length, wherever the
// decoder's search for markers could meet it; the type of an `EXIF` chunk, on the decoder's way
// from chunk to chunk). Empty for other codecs.
[[nodiscard]] std::vector<std::size_t> exifNames(AVCodecID codec, const std::uint8_t* data, std::size_t size);

// Readies `packet` for a decoder of `codec`: drops what may not be decoded, renames its Exif, and
// refuses (MediaError, invalidInput, naming `name`) a picture that would cost too much.
void boundPicturePacket(AVCodecID codec, AVPacket& packet, const std::string& name);

// The same for what a decoder reads before any packet (an animated PNG's leading chunks).
void boundDecoderSetup(AVCodecContext& context);

}  // namespace zentavo::platform
