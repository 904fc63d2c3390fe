/*
 * Turns a playing time into a decoding allowance, a fixed base plus a rate per second, and wraps
 * it in a budget that measures with the configured clock.
 */
#include "ZentavoEditorRender/Assets/RenderDecodeBudget.h"

#include <algorithm>

namespace zentavo::render {
namespace {

std::chrono::steady_clock::duration allowance(std::chrono::milliseconds base, std::chrono::milliseconds perSecond,
                                              RenderTime duration) {
    // A plan may last for ages (its times are 64-bit ticks); a budget of a year is no bound anyway.
    constexpr double longest = 365.0 * 24 * 3600;
    // A negative length counts as zero, leaving the base alone. The cap also keeps the result,
    // with the default rates, well within 64-bit nanoseconds.
    const double seconds = std::clamp(duration.seconds(), 0.0, longest);
    const std::chrono::duration<double> total =
        std::chrono::duration<double>(base) + std::chrono::duration<double>(perSecond) * seconds;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(total);
}

}  // namespace

// Each call makes a separate budget, so layers do not draw on each other's time. With the
// defaults, 30 seconds give 20 + 10 × 30 = 320 s.
std::shared_ptr<platform::DecodeBudget> RenderDecodeBudget::forLayer(RenderTime duration) const {
    return std::make_shared<platform::DecodeBudget>(allowance(layerBase, layerPerSecond, duration), "its layer", clock);
}

std::shared_ptr<platform::DecodeBudget> RenderDecodeBudget::forExport(RenderTime duration) const {
    return std::make_shared<platform::DecodeBudget>(allowance(exportBase, exportPerSecond, duration), "this export",
                                                    clock);
}

}  // namespace zentavo::render
