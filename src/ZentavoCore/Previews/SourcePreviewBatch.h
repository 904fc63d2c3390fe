#pragma once

#include "Platform/Graphics/PixelBuffer.h"
#include "ZentavoCore/Previews/SourcePreviewApplicationState.h"
#include "ZentavoCore/Previews/SourcePreviewWindowDescriptor.h"

#include <map>
#include <string>
#include <vector>

namespace zentavo::core {

// One preview image: opaque BGRA pixels at the size the sizing rule gave.
using SourcePreviewImage = platform::PixelBuffer;

// What one preview pass produced. A missing key means no image exists for that source; a
// batch never carries placeholders.
struct SourcePreviewBatch {
    // Keyed by the display's persistent identifier exactly as the request spells it.
    std::map<std::string, SourcePreviewImage> displayImages;
    std::map<std::string, SourcePreviewImage> applicationImages;  // by application identity id
    std::map<std::string, SourcePreviewApplicationState> applicationStates;
    std::vector<SourcePreviewWindowDescriptor> windows;  // the catalog, in display order
    std::map<std::string, SourcePreviewImage> windowImages;  // by window reference id
    // False only when the pass could not list the shareable content (no access, or the listing
    // failed); every collection is then empty and the receiver keeps its previous catalog.
    bool windowCatalogWasRefreshed = false;
};

}  // namespace zentavo::core
