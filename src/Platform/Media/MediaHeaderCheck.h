#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zentavo::platform {

// Refuses a file whose index, as declared before any frame, has more than `maximumEntries`
// entries: an ISO base media file (MP4, MOV, M4A) whose sample tables declare more entries than
// that, or more than the file's bytes can hold; a Matroska or WebM file with more cue points and
// track positions; a Core Audio file whose packet table lists more packets of varying size.
// FFmpeg builds its index from these before reading any sample, so a few kilobytes could ask
// for gigabytes, and a few megabytes for hundreds. Reads only headers and counts from `fd`
// (with pread, leaving its offset); other files pass untouched. Throws MediaError
// (invalidInput) naming `name`.
void checkSampleTables(int fd, const std::string& name, std::int64_t maximumEntries);

struct DeclaredPictureSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// What the still picture (PNG, JPEG, JPEG-LS, WebP, GIF, BMP, TIFF, QOI) in `fd` says its size
// is, from a few reads of its header (with pread, leaving the offset); nothing for other files.
// A declaration only: the decode is bounded by the decoder, not by this.
[[nodiscard]] std::optional<DeclaredPictureSize> declaredPictureSize(int fd);
// The same for a picture held in memory (a container's attached picture).
[[nodiscard]] std::optional<DeclaredPictureSize> declaredPictureSize(const std::uint8_t* data, std::size_t size);

// Refuses a still picture (PNG, JPEG, JPEG-LS, WebP, GIF, BMP, TIFF, QOI) whose header declares
// more than `maximumPixels` pixels, before a decoder allocates it (a few hundred kilobytes of
// PNG can inflate to gigabytes). Other files pass; decoders bound the rest (later frames of an
// animation, pictures inside movies). Throws MediaError (invalidInput) naming `name`.
void checkPictureHeader(int fd, const std::string& name, std::int64_t maximumPixels);

// The text of a refused picture size.
[[nodiscard]] std::string pictureTooLargeText(const std::string& name, std::int64_t width, std::int64_t height,
                                              std::int64_t maximumPixels);

}  // namespace zentavo::platform
