#pragma once

#include "Foundation/Concurrency/Actor.h"
#include "ZentavoCore/Previews/SourcePreviewCapturePlatform.h"
#include "ZentavoCore/Previews/SourcePreviewProviding.h"
#include "ZentavoCore/Discovery/ApplicationProcessIdentity.h"

#include <memory>
#include <optional>

namespace zentavo::core {

// The preview pass over the screen-capture platform. One pass lists the shareable content once,
// then shoots, strictly one after another, the requested displays (without the recorder's own
// windows and without protected applications), one representative window per requested
// application and the requested windows, each fitted into the request's pixel box. Nothing is
// kept from one pass to the next. An actor: passes run on its strand and may interleave at
// their waits, which they tolerate since the provider holds nothing mutable.
class ScreenCaptureSourcePreviewProvider final : public SourcePreviewProviding {
public:
    // `currentProcess`: the recorder itself, left out of every display and application lookup.
    explicit ScreenCaptureSourcePreviewProvider(std::shared_ptr<SourcePreviewCapturePlatform> platform,
                                                ApplicationProcessIdentity currentProcess = ApplicationProcessIdentity::currentProcess());

    asio::awaitable<SourcePreviewBatch> capture(SourcePreviewRequest request) override;

    [[nodiscard]] const ApplicationProcessIdentity& currentProcess() const noexcept { return currentProcess_; }

private:
    struct Shot {
        std::optional<SourcePreviewImage> image;  // nothing when the screenshot failed
        bool cancelled = false;                   // the pass was cancelled while it was taken
    };

    asio::awaitable<SourcePreviewBatch> pass(SourcePreviewRequest request) const;
    asio::awaitable<std::optional<ShareableContent>> listContent() const;
    // Every step after the listing; the caller outlives it.
    asio::awaitable<void> shootAll(const SourcePreviewRequest& request, const ShareableContent& content,
                                   SourcePreviewBatch& batch) const;
    asio::awaitable<Shot> screenshot(platform::CaptureContentFilter filter, platform::CaptureStreamConfiguration configuration,
                                     platform::CaptureApplicationAdmission admission = {}) const;

    Actor actor_;
    const std::shared_ptr<SourcePreviewCapturePlatform> platform_;
    const ApplicationProcessIdentity currentProcess_;
};

}  // namespace zentavo::core
