#pragma once

#include <sys/types.h>

#include <cstdint>

namespace zentavo::platform {

// The resident memory of a process, in bytes: what it holds in physical memory now. Zero when
// the process is gone or its figures cannot be read.
[[nodiscard]] std::int64_t residentBytes(pid_t pid);
// The same for the calling process.
[[nodiscard]] std::int64_t ownResidentBytes();

// The machine's physical memory, in bytes; zero when unknown.
[[nodiscard]] std::int64_t physicalMemoryBytes();

}  // namespace zentavo::platform
