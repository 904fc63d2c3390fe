#pragma once

#include "Foundation/Json/Coding.h"
#include <optional>
#include <string>

namespace zentavo::meeting {

// The AI service and model that produced something. No field is checked.
struct ProviderDescriptor {
    std::string providerID;
    std::string modelID;
    std::optional<std::string> modelVersion;

    friend bool operator==(const ProviderDescriptor&, const ProviderDescriptor&) = default;


    void encode(json::Encoder& encoder) const;

    static ProviderDescriptor decode(const json::Decoder& decoder);
};

}  // namespace zentavo::meeting
