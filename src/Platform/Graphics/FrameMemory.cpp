#include "Platform/Graphics/FrameMemory.h"

#include <sys/mman.h>

#include <algorithm>

namespace zentavo::platform {

namespace {
constexpr std::size_t hugePage = std::size_t{2} << 20;
}  // namespace

FrameMemory allocateFrameMemory(std::size_t size, std::size_t alignment) {
    if (size < hugePage) {
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        return FrameMemory(static_cast<std::uint8_t*>(std::aligned_alloc(alignment, std::max(rounded, alignment))));
    }
    const std::size_t rounded = (size + hugePage - 1) / hugePage * hugePage;
    FrameMemory bytes(static_cast<std::uint8_t*>(std::aligned_alloc(std::max(hugePage, alignment), rounded)));
    // Only advice: where huge pages are off, the block simply stays in small ones.
    if (bytes) (void)madvise(bytes.get(), rounded, MADV_HUGEPAGE);
    return bytes;
}

}  // namespace zentavo::platform
