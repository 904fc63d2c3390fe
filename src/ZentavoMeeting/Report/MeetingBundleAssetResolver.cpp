#include "ZentavoMeeting/Report/MeetingBundleAssetResolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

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
    }
    return {};
}

namespace {

// Standardized (no "." or ".." components) and then with every symbolic link of the existing
// part of the path resolved. Never throws: a path that cannot be resolved stays standardized.
fs::path canonicalized(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    absolute = absolute.lexically_normal();
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) return absolute;
    return resolved;
}

std::string rootPrefix(const fs::path& root) {
    std::string text = root.string();
    if (text.empty() || text.back() != '/') text.push_back('/');
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// The path the kernel actually opened, so a link swapped in after the containment test is seen.
std::string openedPath(int fd) {
    std::array<char, 4096> buffer{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

MeetingBundleAssetResolver::MeetingBundleAssetResolver(const fs::path& bundleRootURL) : bundleRootURL_(canonicalized(bundleRootURL)) {}

std::vector<std::uint8_t> MeetingBundleAssetResolver::data(const MeetingAssetReference& reference) const {
    using Case = ReportAssetResolutionError::Case;
    const std::string& relativePath = reference.relativePath();

    const fs::path root = canonicalized(bundleRootURL_);
    const fs::path candidate = canonicalized(root / relativePath);
    const std::string prefix = rootPrefix(root);
    if (!startsWith(candidate.string(), prefix)) throw ReportAssetResolutionError(Case::pathEscapesBundle, relativePath);

    // Non-blocking so a FIFO placed in the bundle cannot stall the export; only regular files pass.
    UniqueFd fd(::open(candidate.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) throw ReportAssetResolutionError(Case::unreadableAsset, relativePath);
    // Where /proc is not mounted the kernel cannot be asked; the path test above still holds.
    if (const std::string opened = openedPath(fd.get()); !opened.empty() && !startsWith(opened, prefix)) {
        throw ReportAssetResolutionError(Case::pathEscapesBundle, relativePath);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw ReportAssetResolutionError(Case::unreadableAsset, relativePath);
    }

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(status.st_size, reference.byteCount())));
    std::array<std::uint8_t, 65536> chunk{};
    for (;;) {
        const ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            throw ReportAssetResolutionError(Case::unreadableAsset, relativePath);
        }
        if (count == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
        // A file larger than declared is refused without reading it to the end.
        if (static_cast<std::int64_t>(bytes.size()) > reference.byteCount()) {
            throw ReportAssetResolutionError(Case::byteCountMismatch, relativePath);
        }
    }

    if (static_cast<std::int64_t>(bytes.size()) != reference.byteCount()) {
        throw ReportAssetResolutionError(Case::byteCountMismatch, relativePath);
    }
    if (platform::sha256Hex(bytes) != reference.digest().hexadecimalValue()) {
        throw ReportAssetResolutionError(Case::digestMismatch, relativePath);
    }
    return bytes;
}

}  // namespace zentavo::meeting
