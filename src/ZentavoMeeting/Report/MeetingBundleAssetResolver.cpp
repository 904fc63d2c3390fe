#include "ZentavoMeeting/Report/MeetingBundleAssetResolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "Foundation/Files/FileError.h"
#include "Foundation/Files/OpenBeneath.h"
#include "Foundation/Files/RegularFile.h"
#include "Foundation/Files/UniqueFd.h"
#include "Platform/Crypto/Sha256.h"

namespace zentavo::meeting {

namespace fs = std::filesystem;

std::string ReportAssetResolutionError::message() const {
    switch (case_) {
        case Case::pathEscapesBundle: return "Report asset path escapes the meeting bundle: " + relativePath_;
        case Case::unreadableAsset: return "Report asset could not be read: " + relativePath_;
        case Case::byteCountMismatch: return "Report asset size does not match its manifest: " + relativePath_;
        case Case::digestMismatch: return "Report asset digest does not match its manifest: " + relativePath_;
        case Case::assetTooLarge: return "Report asset is too large for a report: " + relativePath_;
    }
    return {};
}

namespace {

// Standardized (no "." or ".." components) and then with every symbolic link of the existing
// part of the path resolved, for the stored form of the root. Containment never depends on it:
// assets are opened relative to the root's open descriptor.
fs::path canonicalized(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    absolute = absolute.lexically_normal();
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) return absolute;
    return resolved;
}

}  // namespace

MeetingBundleAssetResolver::MeetingBundleAssetResolver(const fs::path& bundleRootURL) : bundleRootURL_(canonicalized(bundleRootURL)) {}

std::vector<std::uint8_t> MeetingBundleAssetResolver::data(const MeetingAssetReference& reference) const {
    using Case = ReportAssetResolutionError::Case;
    const std::string& relativePath = reference.relativePath();

    UniqueFd root(::open(bundleRootURL_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) throw ReportAssetResolutionError(Case::unreadableAsset, relativePath);
    // Non-blocking so a FIFO placed in the bundle cannot stall the export; only regular files pass.
    BeneathOpen opened = openBeneath(root.get(), bundleRootURL_, relativePath, O_RDONLY | O_NONBLOCK);
    if (opened.escapes) throw ReportAssetResolutionError(Case::pathEscapesBundle, relativePath);
    if (!opened.fd) throw ReportAssetResolutionError(Case::unreadableAsset, relativePath);
    UniqueFd fd;
    try {
        fd = acceptRegularFile(std::move(opened.fd), bundleRootURL_ / relativePath);
    } catch (const FileError&) {
        throw ReportAssetResolutionError(Case::unreadableAsset, relativePath);
    }

    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw ReportAssetResolutionError(Case::unreadableAsset, relativePath);
    // The declared size is the bundle's word, not a bound: a report takes nothing larger than
    // maximumAssetByteCount, and a file of another size is refused before any of it is read.
    if (status.st_size != reference.byteCount()) throw ReportAssetResolutionError(Case::byteCountMismatch, relativePath);
    if (reference.byteCount() > maximumAssetByteCount) throw ReportAssetResolutionError(Case::assetTooLarge, relativePath);

    const auto expected = static_cast<std::size_t>(reference.byteCount());
    std::vector<std::uint8_t> bytes;
    try {
        // A file that grows while it is read is refused without reading it to the end.
        bytes = readAtMost(fd.get(), bundleRootURL_ / relativePath, expected);
    } catch (const FileError& error) {
        if (error.code() == RegularFileProblem::tooLarge) throw ReportAssetResolutionError(Case::byteCountMismatch, relativePath);
        throw ReportAssetResolutionError(Case::unreadableAsset, relativePath);
    }

    if (bytes.size() != expected) throw ReportAssetResolutionError(Case::byteCountMismatch, relativePath);
    platform::Sha256Hasher hasher;
    hasher.update(bytes);
    if (hasher.finishHex() != reference.digest().hexadecimalValue()) {
        throw ReportAssetResolutionError(Case::digestMismatch, relativePath);
    }
    return bytes;
}

}  // namespace zentavo::meeting
