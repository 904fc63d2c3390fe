#pragma once

#include <filesystem>

#include <asio/awaitable.hpp>

#include "ZentavoMeeting/Report/MeetingReportDocument.h"

namespace zentavo::meeting {

// Writes a composed report as a PDF file at `destinationURL`, reading its pictures from the
// bundle assets under `bundleAssetRootURL`. Either the whole file is written or none is left.
// Failures throw a zentavo::Error whose message() may be shown.
class MeetingPDFWriting {
public:
    virtual ~MeetingPDFWriting() = default;
    virtual asio::awaitable<void> writePDF(MeetingReportDocument document, std::filesystem::path bundleAssetRootURL,
                                           std::filesystem::path destinationURL) = 0;
};

}  // namespace zentavo::meeting
