/*
 * Builds the recorder's own identity from its bundle identifier and process ID, for discovery to
 * compare with other processes.
 */
#include "ZentavoCore/Discovery/ApplicationProcessIdentity.h"

#include <unistd.h>

#include <utility>

#include "Platform/System/BundleInfo.h"
#include "ZentavoCore/Settings/ProductInfo.h"

namespace zentavo::core {

ApplicationProcessIdentity ApplicationProcessIdentity::currentProcess() {
    return currentProcess(platform::BundleInfo::main().bundleIdentifier());
}

ApplicationProcessIdentity ApplicationProcessIdentity::currentProcess(
    std::optional<std::string> mainBundleIdentifier) {
    // Only an absent identifier is replaced by the product's; one that is present is kept
    // unchanged, even if empty.
    return ApplicationProcessIdentity{
        mainBundleIdentifier ? std::move(mainBundleIdentifier)
                             : std::optional<std::string>(ProductInfo::bundleIdentifier),
        static_cast<std::int32_t>(::getpid())};
}

}  // namespace zentavo::core
