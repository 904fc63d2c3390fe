#pragma once

#include "Platform/Media/DecodeBudget.h"
#include "ZentavoEditorRender/RenderPlan/RenderTime.h"

#include <chrono>
#include <cstddef>
#include <memory>

namespace zentavo::render {

// How long reading an export's files may take: each video layer's pictures, and everything the
// export reads (every file's probe and open, every still, every layer's pictures and sounds).
// A picture's own cost is bounded apart; these bound the sum, so a layer of thousands of costly
// pictures, or an export of a hundred large stills, ends with an error naming the file it was
// reading when its time ran out, instead of holding the export for minutes. Generous against
// real media: a budget is a multiple of the time the material plays for.
struct RenderDecodeBudget {
    // Ten times a layer's own length (a source decoded at a tenth of real time, such as 8K
    // video on a slow machine, still exports) after 20 s for its first pictures; a 2-second
    // layer of a thousand pictures a second that each take 85 ms is refused after 40 s.
    std::chrono::milliseconds layerBase{20'000};
    std::chrono::milliseconds layerPerSecond{10'000};
    // Twice a layer's rate, for several layers playing at once, after 20 s for the probes of
    // the export's files and its stills: an export of one second ends its reading after 40 s
    // and the one probe or picture then under way, whose own bounds keep it short.
    std::chrono::milliseconds exportBase{20'000};
    std::chrono::milliseconds exportPerSecond{20'000};
    // Different files one export may read (names of one file count once). Each costs a probe
    // in a child process (a tenth of a second, up to 512 MB), a descriptor and a parsed index
    // held until the export ends: 256 keep the descriptors far below the 1,024 a process starts
    // with and the probes within half a minute, and still take a project of some hundred clips
    // and as many photos. An export of more is refused before any of them is read.
    std::size_t maximumFiles = 256;
    // The time; tests stand in their own clock.
    platform::DecodeBudget::Clock clock = [] { return std::chrono::steady_clock::now(); };

    // The budget of a video layer lasting `duration` on the timeline.
    [[nodiscard]] std::shared_ptr<platform::DecodeBudget> forLayer(RenderTime duration) const;
    // The budget of an export of a plan lasting `duration`.
    [[nodiscard]] std::shared_ptr<platform::DecodeBudget> forExport(RenderTime duration) const;
};

}  // namespace zentavo::render
