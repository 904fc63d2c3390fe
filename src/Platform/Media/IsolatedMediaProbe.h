#pragma once

#include "Platform/Media/DescriptorInput.h"
#include "Platform/Media/MediaFileReader.h"
#include "Platform/Media/MediaSourceFile.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A sanitizer's shadow memory reserves terabytes of address space up front, so a sanitized
// probe cannot run under an address-space limit at all; there the parent's watch of the
// child's resident memory is the memory bound, and allocations never fail for the limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZENTAVO_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZENTAVO_SHADOW_MEMORY 1
#endif
#endif

namespace zentavo::platform {

// What opening a file cost the probe, stream by stream: the most an open of the same bytes in
// this process may build.
struct ProbedStream {
    int type = -1;  // AVMediaType
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t indexEntries = 0;

    friend bool operator==(const ProbedStream&, const ProbedStream&) = default;
};

struct ProbedMedia {
    std::vector<ProbedStream> streams;
    // What the probe's open read: an open here may read these bytes and no others.
    ReadBlocks blocks;

    friend bool operator==(const ProbedMedia&, const ProbedMedia&) = default;
};

// Opens `file` the way this process would, but in a child process of its own (the probe
// executable, started with posix_spawn and handed the file's descriptor, so the file is not
// looked up again), under the policy's memory, processor-time and wall-clock bounds. The probe
// runs the header checks of MediaHeaderCheck.h, opens the file and decodes the first picture of
// each video stream, so what a file's declarations and first pictures cost is paid there, and
// reports what its open built and the digests of the bytes the open read. A probe
// that exceeds them is killed and the file refused with MediaError (invalidInput) "<name> is
// too large or too complex to read."; so is one that crashes. A file the probe cannot read
// throws the error the probe met. The policy's stop kills the probe at once (MediaError, state).
// A file whose state (size, times, identity) moves while it is probed, a file still being
// written for one, is refused at once, the probe killed (MediaError, io, changedText): what
// the probe measured would not be what is read.
[[nodiscard]] ProbedMedia probeInChildProcess(const MediaSourceFile& file, const MediaReadPolicy& policy);

// The text of a file refused for what reading it costs.
[[nodiscard]] std::string tooComplexText(const std::string& name);
// The text of a file refused because it changed while it was read.
[[nodiscard]] std::string changedText(const std::string& name);

// The probe executable: $ZENTAVO_MEDIA_PROBE when set, else "zentavo-media-probe" beside the
// running executable, else the one in the build tree this library was built in.
[[nodiscard]] std::filesystem::path mediaProbeExecutable();

// The probe executable's whole work: argv as probeInChildProcess passes it, the file open as
// descriptor 3, the report written to descriptor 4. `allocationFailed` tells whether any
// allocation of the process failed (null where none can fail for the limit). Returns the
// process's exit status.
int runMediaProbe(int argc, char** argv, bool (*allocationFailed)());

// Opens and measures `file` in this process, without a child (the probe's own work).
[[nodiscard]] ProbedMedia measureInThisProcess(const MediaSourceFile& file, const MediaReadPolicy& policy);

}  // namespace zentavo::platform
