#pragma once

#include <cstdint>
#include <vector>

#include "ZentavoMeeting/Contracts/MeetingAssetReference.h"

namespace zentavo::meeting {

// Hands out the bytes of a report asset. The PDF exporter opens no files of its own; whatever
// it draws comes through one of these. Implementations throw an Error whose message() the user
// may see.
class ReportAssetDataResolving {
public:
    virtual ~ReportAssetDataResolving() = default;
    [[nodiscard]] virtual std::vector<std::uint8_t> data(const MeetingAssetReference& reference) const = 0;
};

}  // namespace zentavo::meeting
