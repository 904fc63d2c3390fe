#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zentavo::platform {

struct FreeDeleter {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

using FrameMemory = std::unique_ptr<std::uint8_t, FreeDeleter>;

// Memory for whole frames, aligned to `alignment` (a power of two): a block of 2 MiB or more is
// aligned to 2 MiB and asked for in 2 MiB pages. The first write to each page of a frame is a
// fault: a fresh 1080p buffer in 4 KiB pages cost 25-30 ms of processor time, and buffers are
// made at the start of a session, when the machine is busiest; in 2 MiB pages (where the system
// grants them on request) the same buffer is a few faults, and its copies miss the TLB less often
// besides. Null when memory runs out.
[[nodiscard]] FrameMemory allocateFrameMemory(std::size_t size, std::size_t alignment);

}  // namespace zentavo::platform
