#pragma once

#include <cstdint>
#include <string>

namespace zentavo::platform {

// Refuses an ISO base media file (MP4, MOV, M4A) whose sample tables declare more entries than
// `maximumEntries`, or more than the file's bytes can hold. FFmpeg builds its index from these
// counts before reading any sample, so a file of a few kilobytes could otherwise ask for
// gigabytes. Reads only box headers and counts from `fd` (with pread, leaving its offset);
// other files pass untouched. Throws MediaError (invalidInput) naming `name`.
void checkSampleTables(int fd, const std::string& name, std::int64_t maximumEntries);

// Refuses a still picture (PNG, JPEG, JPEG-LS, WebP, GIF, BMP, TIFF, QOI) whose header declares
// more than `maximumPixels` pixels, before a decoder allocates it (a few hundred kilobytes of
// PNG can inflate to gigabytes). Other files pass; decoders bound the rest (later frames of an
// animation, pictures inside movies). Throws MediaError (invalidInput) naming `name`.
void checkPictureHeader(int fd, const std::string& name, std::int64_t maximumPixels);

// The text of a refused picture size.
[[nodiscard]] std::string pictureTooLargeText(const std::string& name, std::int64_t width, std::int64_t height,
                                              std::int64_t maximumPixels);

}  // namespace zentavo::platform
