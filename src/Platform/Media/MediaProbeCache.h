#pragma once

#include "Platform/Media/DescriptorInput.h"
#include "Platform/Media/IsolatedMediaProbe.h"

#include <map>
#include <memory>
#include <mutex>

namespace zentavo::platform {

// What the isolated probe measured, by the state of the file it measured: a file reached under
// many names (hard links, the same file chosen twice) is probed once for all of them. The state
// holds the device and inode, which name the file whatever its path, with its size and its
// modification and change times, so a file written since it was probed is never taken for the
// one probed; and an open bounded by a measurement still reads only the blocks the probe read,
// as the probe read them, so bytes that changed without a trace in the state are refused too.
// Thread-safe; one belongs to one piece of work (an export), which lets it go when it ends.
class MediaProbeCache {
public:
    // The measurement of a file in exactly this state; null when it was not probed.
    [[nodiscard]] std::shared_ptr<const ProbedMedia> find(const FileState& state) const;
    // Keeps the measurement of a file probed in `state` (the state before and after its probe).
    void remember(const FileState& state, std::shared_ptr<const ProbedMedia> measured);
    // How many files (states) have been probed.
    [[nodiscard]] std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::map<FileState, std::shared_ptr<const ProbedMedia>> measured_;  // guarded by lock_
};

}  // namespace zentavo::platform
