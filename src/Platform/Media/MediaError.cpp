/*
 * Builds errors from FFmpeg status codes, sorting them by what a caller can do, and prefixes a
 * file's name to texts lacking it.
 */
#include "Platform/Media/MediaError.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>

namespace zentavo::platform {

MediaError MediaError::fromFFmpeg(const std::string& step, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    Category category = Category::codec;
    // System failures arrive as negated errno values; a code neither test matches, such as
    // AVERROR_INVALIDDATA, stays codec.
    if (code == AVERROR(EACCES) || code == AVERROR(ENOENT) || code == AVERROR(ENOSPC) || code == AVERROR(EROFS) ||
        code == AVERROR(EISDIR) || code == AVERROR(ENOTDIR) || code == AVERROR(EIO) || code == AVERROR(EPERM)) {
        category = Category::io;
    } else if (code == AVERROR(EINVAL)) {
        category = Category::invalidInput;
    }
    return {category, step + ": " + text};
}

MediaError MediaError::naming(const std::string& fileName) const {
    // Matching anywhere in the text keeps repeated naming from adding a second prefix.
    if (fileName.empty() || text_.find(fileName) != std::string::npos) return *this;
    return {category_, fileName + ": " + text_};
}

}  // namespace zentavo::platform
