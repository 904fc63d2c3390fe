#pragma once

#include <filesystem>

#include <asio/awaitable.hpp>

#include "ZentavoMeeting/Contracts/MeetingBundle.h"

namespace zentavo::meeting {

// Reads and writes meeting bundle documents for the workspace. `bundleURL` names the stored
// bundle; where its document lies inside is the store's business. A write replaces the
// previous document atomically. Failures throw a zentavo::Error whose message() may be shown.
class MeetingBundleDocumentStoring {
public:
    virtual ~MeetingBundleDocumentStoring() = default;
    virtual asio::awaitable<MeetingBundle> readBundle(std::filesystem::path bundleURL) = 0;
    virtual asio::awaitable<void> writeBundle(MeetingBundle bundle, std::filesystem::path bundleURL) = 0;
};

}  // namespace zentavo::meeting
