/*
 * Builds the settings that the Top Donor service and its validator share, either from given values
 * or from the application bundle. Both ways go through the one constructor, so the time-out limits
 * hold for production too.
 */
#include "ZentavoCore/Watermark/TopDonorWatermarkConfiguration.h"

#include "Foundation/Files/XdgFolders.h"
#include "Platform/System/BundleInfo.h"

#include <cmath>

namespace zentavo::core {

// NaN is tested by name because it compares false with everything and would otherwise pass both
// limits unchanged. So NaN and 0.5 become 1, 20 becomes 8 and 4 stays 4.
TopDonorWatermarkConfiguration::TopDonorWatermarkConfiguration(std::string manifestURL_,
                                                               std::optional<std::string> publicKeySPKIDERBase64_,
                                                               std::filesystem::path cacheDirectory_,
                                                               double requestTimeout_)
    : manifestURL(std::move(manifestURL_)),
      publicKeySPKIDERBase64(std::move(publicKeySPKIDERBase64_)),
      cacheDirectory(std::move(cacheDirectory_)),
      requestTimeout(std::isnan(requestTimeout_) || requestTimeout_ <= 1 ? 1 : requestTimeout_ > 8 ? 8 : requestTimeout_) {}

TopDonorWatermarkConfiguration TopDonorWatermarkConfiguration::production(const platform::BundleInfo& bundle) {
    const std::filesystem::path applicationSupport = xdg::dataHome().value_or(xdg::temporaryFolder());
    return TopDonorWatermarkConfiguration("https://" + std::string(serviceHost) + std::string(manifestPath),
                                          bundle.string(std::string(publicKeyInfoKey)),
                                          applicationSupport / "Zentavo" / "TopDonor", 4);
}

}  // namespace zentavo::core
