// The isolated media probe: opens one media file, handed over as descriptor 3, under the limits
// its parent sets, and reports what the open built on descriptor 4 (IsolatedMediaProbe.h).
#include "Platform/Media/IsolatedMediaProbe.h"

#ifndef ZENTAVO_SHADOW_MEMORY
#include <atomic>
#include <cerrno>
#include <cstddef>

// Under its address-space limit an allocation of the probe fails where the file asks too much,
// and FFmpeg drops some failures silently (an index it cannot allocate is left empty, and the
// open succeeds). The allocation functions are wrapped, forwarding to the C library's own, so
// that any such failure is known and the probe refuses the file.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<bool> allocationFailed{false};

void* noted(void* block, bool requested) {
    if (block == nullptr && requested) allocationFailed.store(true, std::memory_order_relaxed);
    return block;
}

bool anyAllocationFailed() { return allocationFailed.load(std::memory_order_relaxed); }

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return noted(__libc_malloc(size), size != 0); }
void* calloc(std::size_t count, std::size_t size) { return noted(__libc_calloc(count, size), count != 0 && size != 0); }
void* realloc(void* block, std::size_t size) { return noted(__libc_realloc(block, size), size != 0); }
void* memalign(std::size_t alignment, std::size_t size) { return noted(__libc_memalign(alignment, size), size != 0); }
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = memalign(alignment, size);
    if (block == nullptr && size != 0) return ENOMEM;
    *result = block;
    return 0;
}
}

int main(int argc, char** argv) { return zentavo::platform::runMediaProbe(argc, argv, anyAllocationFailed); }
#else
int main(int argc, char** argv) { return zentavo::platform::runMediaProbe(argc, argv, nullptr); }
#endif
