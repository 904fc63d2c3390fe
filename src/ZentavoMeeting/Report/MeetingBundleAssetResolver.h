#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "Foundation/Error.h"
#include "ZentavoMeeting/Report/ReportAssetDataResolving.h"

namespace zentavo::meeting {

class ReportAssetResolutionError final : public Error {
public:
    enum class Case { pathEscapesBundle, unreadableAsset, byteCountMismatch, digestMismatch, assetTooLarge };

    // `relativePath` is the reference's path as it holds it, never the resolved one.
    ReportAssetResolutionError(Case value, std::string relativePath) : case_(value), relativePath_(std::move(relativePath)) {}

    [[nodiscard]] Case errorCase() const { return case_; }
    [[nodiscard]] const std::string& relativePath() const { return relativePath_; }
    [[nodiscard]] std::string message() const override;

    friend bool operator==(const ReportAssetResolutionError& a, const ReportAssetResolutionError& b) {
        return a.case_ == b.case_ && a.relativePath_ == b.relativePath_;
    }

private:
    Case case_;
    std::string relativePath_;
};

// Reads report assets from a meeting bundle folder and proves they are the bytes the bundle
// recorded: the file is opened beneath the folder's open descriptor, one component at a time,
// so it must stay inside the folder once every symbolic link is resolved (a link is followed
// only while it provably stays inside); its length and SHA-256 digest must match the
// reference, and no asset larger than maximumAssetByteCount is read. Holds only the folder;
// usable from any thread at once.
class MeetingBundleAssetResolver final : public ReportAssetDataResolving {
public:
    // Never fails; the folder need not exist yet. The stored form is absolute, normalized and
    // free of symbolic links as far as the folder exists.
    explicit MeetingBundleAssetResolver(const std::filesystem::path& bundleRootURL);

    [[nodiscard]] const std::filesystem::path& bundleRootURL() const { return bundleRootURL_; }

    // Report images and clip thumbnails are far smaller; a larger declared size is refused
    // before anything is read.
    static constexpr std::int64_t maximumAssetByteCount = 256LL * 1024 * 1024;

    // Throws ReportAssetResolutionError for the first failed check: containment, read, size
    // (then the size limit), digest.
    [[nodiscard]] std::vector<std::uint8_t> data(const MeetingAssetReference& reference) const override;

private:
    std::filesystem::path bundleRootURL_;
};

}  // namespace zentavo::meeting
