#pragma once

#include "Foundation/Files/UniqueFd.h"

#include <filesystem>
#include <string_view>

namespace zentavo {

// How openBeneath() proves containment. `automatic` asks the kernel (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) and walks component by component where the kernel
// cannot answer: on kernels without openat2, and when a symbolic link lies on the way.
// `kernelOnly` reports the kernel's refusal of a link (ELOOP) instead of walking.
enum class BeneathStrategy { automatic, kernelOnly, walkOnly };

struct BeneathOpen {
    UniqueFd fd;           // valid exactly when the file was opened
    bool escapes = false;  // the path leads outside the folder, or containment could not be proved
    int error = 0;         // otherwise, why the file could not be opened (an errno value)
};

// Opens `relativePath` inside the folder open as `folderFd`, never anything outside it. Every
// directory on the way is opened relative to the one before it with O_NOFOLLOW, so no swapped
// link or over-long path can take the walk out of the folder. ".." may climb back up but not
// above the folder. A symbolic link is followed only when it stays inside: a relative target
// is resolved from where the link lies, an absolute one must lie under `folderPath` (the
// folder's own absolute, link-free path) and is then walked from the folder; every other link
// escapes. A path naming the folder itself escapes. `flags` are the open(2) flags for the file
// (O_CLOEXEC and O_NOFOLLOW are added). Never throws.
[[nodiscard]] BeneathOpen openBeneath(int folderFd, const std::filesystem::path& folderPath, std::string_view relativePath,
                                      int flags, BeneathStrategy strategy = BeneathStrategy::automatic);

}  // namespace zentavo
