/*
 * Builds small render plans in ticks from a few arguments, with neutral values for the rest:
 * content helpers feed the layer helpers, whose results go to plan(). Nothing here validates its
 * input, so tests can also build plans that break the rules.
 */
#pragma once

#include "ZentavoEditorRender/RenderPlan/EditorRenderPlan.h"

#include <string>

namespace zentavo::render::testing {

inline RenderTime ticks(std::int64_t count) { return RenderTime(count); }

inline RenderTransformAnimation identityAnimation() {
    // The two scales default to 1 and the rest to 0, so without keyframes the transform is the
    // identity at each instant.
    return {{0, {}}, {0, {}}, {1, {}}, {1, {}}, {0, {}}};
}

inline RenderVisualLayer visualLayer(std::string id, RenderVisualContent content, std::int64_t start,
                                     std::int64_t duration, std::int64_t zIndex = 0) {
    return {std::move(id), zIndex, {ticks(start), ticks(duration)}, std::move(content),
            {std::nullopt, RenderContentMode::fit, 0}, identityAnimation(), {1, {}}};
}

inline RenderVisualContent video(std::string asset, std::int64_t start = 0, std::int64_t duration = 600'000) {
    return visual_content::Video{std::move(asset), {ticks(start), ticks(duration)}};
}

inline RenderVisualContent textContent(std::string text) {
    return visual_content::Text{{std::move(text), std::nullopt, 24, RenderColor::white(), RenderColor::clear(),
                                 RenderTextAlignment::center}};
}

inline RenderAudioLayer audioLayer(std::string id, std::string asset, std::int64_t timelineStart,
                                   std::int64_t sourceDuration) {
    // sourceDuration also sets how long the layer lasts on the timeline, so 2 s of source placed
    // at 5 s ends at 7 s.
    return {std::move(id), std::move(asset), {ticks(0), ticks(sourceDuration)}, ticks(timelineStart),
            {1, {}}, std::nullopt, std::nullopt, false};
}

inline EditorRenderPlan plan(std::vector<RenderVisualLayer> visual, std::vector<RenderAudioLayer> audio = {}) {
    return {{1920, 1080}, 30, RenderColor::black(), std::move(visual), std::move(audio)};
}

}  // namespace zentavo::render::testing
