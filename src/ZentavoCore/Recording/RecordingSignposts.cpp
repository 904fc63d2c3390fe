/*
 * Sends the begin and end of named intervals to one shared signposter; end needs the name and the
 * ID that begin returned, a pairing SignpostInterval keeps.
 */
#include "ZentavoCore/Recording/RecordingSignposts.h"

#include "ZentavoCore/Settings/ProductInfo.h"

#include <string>

namespace zentavo::core {
namespace {

const platform::Signposter& signposter() {
    // Created on the first call.
    static const platform::Signposter instance(std::string(ProductInfo::bundleIdentifier), "PointsOfInterest");
    return instance;
}

}  // namespace

platform::SignpostID RecordingSignposts::begin(std::string_view name) {
    return signposter().begin(name);
}

void RecordingSignposts::end(std::string_view name, platform::SignpostID identifier) {
    signposter().end(name, identifier);
}

}  // namespace zentavo::core
