#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <sys/stat.h>

#include "Platform/Crypto/Sha256.h"
#include "ReportTestSupport.h"
#include "ZentavoMeeting/Report/MeetingBundleAssetResolver.h"

namespace zentavo::meeting {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Case = ReportAssetResolutionError::Case;

const std::vector<std::uint8_t> pictureBytes{'p', 'i', 'x', 'e', 'l', 's'};
const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

MeetingAssetReference reference(const std::string& path, const std::vector<std::uint8_t>& bytes, std::int64_t extraBytes = 0) {
    return MeetingAssetReference(path, ContentDigest(ContentDigestAlgorithm::sha256, platform::sha256Hex(bytes)),
                                 static_cast<std::int64_t>(bytes.size()) + extraBytes, "image/png");
}

// bundle/visuals/shot.png, a sibling folder "bundle-extra" whose name begins with the bundle's,
// and a secret beside the bundle.
struct BundleOnDisk {
    TempFolder folder;
    fs::path root = folder.path() / "bundle";
    BundleOnDisk() {
        testing::writeBytes(root / "visuals" / "shot.png", pictureBytes);
        testing::writeBytes(root / "visuals" / "empty.png", {});
        testing::writeBytes(folder.path() / "bundle-extra" / "shot.png", pictureBytes);
        testing::writeBytes(folder.path() / "secret.png", pictureBytes);
        fs::create_symlink(folder.path() / "secret.png", root / "visuals" / "outside.png");
        fs::create_symlink(folder.path() / "bundle-extra", root / "sibling");
        fs::create_symlink(root / "visuals" / "shot.png", root / "alias.png");
        fs::create_symlink(root, root / "self");
    }
};

std::optional<ReportAssetResolutionError> failure(const MeetingBundleAssetResolver& resolver, const MeetingAssetReference& ref) {
    try {
        (void)resolver.data(ref);
    } catch (const ReportAssetResolutionError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(MeetingBundleAssetResolver, ReadsVerifiedAssetsInsideTheBundle) {
    BundleOnDisk bundle;
    const MeetingBundleAssetResolver resolver(bundle.root);
    EXPECT_EQ(resolver.data(reference("visuals/shot.png", pictureBytes)), pictureBytes);
    // A link that stays inside the bundle is fine.
    EXPECT_EQ(resolver.data(reference("alias.png", pictureBytes)), pictureBytes);

    std::string upper = platform::sha256Hex(pictureBytes);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    EXPECT_EQ(resolver.data(MeetingAssetReference("visuals/shot.png", ContentDigest(ContentDigestAlgorithm::sha256, upper), 6, "image/png")),
              pictureBytes);

    EXPECT_TRUE(resolver.data(MeetingAssetReference("visuals/empty.png", ContentDigest(ContentDigestAlgorithm::sha256, emptyDigest), 0,
                                                    "image/png"))
                    .empty());
}

TEST(MeetingBundleAssetResolver, StoresTheRootCanonicalAndFollowsALinkedRoot) {
    BundleOnDisk bundle;
    fs::create_symlink(bundle.root, bundle.folder.path() / "linked-bundle");
    const MeetingBundleAssetResolver resolver(bundle.folder.path() / "linked-bundle" / "visuals" / "..");
    EXPECT_EQ(resolver.bundleRootURL(), fs::canonical(bundle.root));
    EXPECT_EQ(resolver.data(reference("visuals/shot.png", pictureBytes)), pictureBytes);
}

TEST(MeetingBundleAssetResolver, RefusesInTheOrderContainmentReadSizeDigest) {
    BundleOnDisk bundle;
    const MeetingBundleAssetResolver resolver(bundle.root);
    std::vector<std::uint8_t> wrongBytes = pictureBytes;
    wrongBytes[0] = 'P';
    struct Row {
        MeetingAssetReference ref;
        Case expected;
    };
    const std::vector<Row> rows{
        {reference("visuals/outside.png", pictureBytes), Case::pathEscapesBundle},
        {reference("sibling/shot.png", pictureBytes), Case::pathEscapesBundle},
        {reference("self", pictureBytes), Case::pathEscapesBundle},
        {reference("visuals/missing.png", pictureBytes), Case::unreadableAsset},
        {reference("visuals", pictureBytes), Case::unreadableAsset},
        // One byte too many is reported as size, though the digest is wrong too.
        {reference("visuals/shot.png", wrongBytes, 1), Case::byteCountMismatch},
        {reference("visuals/shot.png", wrongBytes), Case::digestMismatch},
    };
    for (const Row& row : rows) {
        const auto error = failure(resolver, row.ref);
        ASSERT_TRUE(error.has_value()) << row.ref.relativePath();
        EXPECT_EQ(error->errorCase(), row.expected) << row.ref.relativePath();
        EXPECT_EQ(error->relativePath(), row.ref.relativePath());
    }
}

TEST(MeetingBundleAssetResolver, DescriptionsEndWithTheReferencePath) {
    const std::vector<std::pair<Case, std::string>> rows{
        {Case::pathEscapesBundle, "Report asset path escapes the meeting bundle: a/b.png"},
        {Case::unreadableAsset, "Report asset could not be read: a/b.png"},
        {Case::byteCountMismatch, "Report asset size does not match its manifest: a/b.png"},
        {Case::digestMismatch, "Report asset digest does not match its manifest: a/b.png"},
    };
    for (const auto& [errorCase, text] : rows) EXPECT_EQ(ReportAssetResolutionError(errorCase, "a/b.png").message(), text);
}

TEST(MeetingBundleAssetResolver, AFifoInTheBundleIsUnreadableNotABlockedExport) {
    BundleOnDisk bundle;
    ASSERT_EQ(::mkfifo((bundle.root / "pipe.png").c_str(), 0600), 0);
    const auto error = failure(MeetingBundleAssetResolver(bundle.root), reference("pipe.png", pictureBytes));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), Case::unreadableAsset);
}

}  // namespace
}  // namespace zentavo::meeting
