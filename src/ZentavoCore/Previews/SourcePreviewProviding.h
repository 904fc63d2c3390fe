#pragma once

#include "ZentavoCore/Previews/SourcePreviewBatch.h"
#include "ZentavoCore/Previews/SourcePreviewRequest.h"

#include <asio/awaitable.hpp>

namespace zentavo::core {

// Takes one preview pass. Never fails: what cannot be shot is missing from the batch. When the
// calling task is cancelled the pass ends early and returns what it has.
class SourcePreviewProviding {
public:
    virtual ~SourcePreviewProviding() = default;

    virtual asio::awaitable<SourcePreviewBatch> capture(SourcePreviewRequest request) = 0;

protected:
    SourcePreviewProviding() = default;
    SourcePreviewProviding(const SourcePreviewProviding&) = default;
    SourcePreviewProviding& operator=(const SourcePreviewProviding&) = default;
};

}  // namespace zentavo::core
