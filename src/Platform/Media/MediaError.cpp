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
    if (code == AVERROR(EACCES) || code == AVERROR(ENOENT) || code == AVERROR(ENOSPC) || code == AVERROR(EROFS) ||
        code == AVERROR(EISDIR) || code == AVERROR(ENOTDIR) || code == AVERROR(EIO) || code == AVERROR(EPERM)) {
        category = Category::io;
    } else if (code == AVERROR(EINVAL)) {
        category = Category::invalidInput;
    }
    return {category, step + ": " + text};
}

}  // namespace zentavo::platform
