/*
 * Exercises the resolver that turns an asset reference into bytes from a meeting bundle on disk,
 * and returns them only when the path stays inside the bundle and size and digest match. Apart
 * from the check of message texts, the tests build a BundleOnDisk, make a resolver on its root,
 * and either compare the returned bytes or pass the call through failure to get the typed error. A
 * reference with several faults is reported by the first one in a fixed order: containment, read,
 * size, digest. The long-path test builds and removes its folders through directory descriptors,
 * because their full paths are too long to hand to a system call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/Files/UniqueFd.h"

#include "Platform/Crypto/Sha256.h"
#include "ReportTestSupport.h"
#include "ZentavoMeeting/Report/MeetingBundleAssetResolver.h"

namespace zentavo::meeting {

namespace meeting_bundle_asset_resolver_tests {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using Case = ReportAssetResolutionError::Case;

const std::vector<std::uint8_t> pictureBytes{'p', 'i', 'x', 'e', 'l', 's'};
// The digest that the zero-byte asset has to match. The oversized asset declares it too, where the
// refusal comes before any digest is compared.
const std::string emptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The digest comes from `bytes` and the declared size from their count plus extraBytes, so a test
// can make either one wrong without the other. With the six picture bytes and extraBytes 1, the
// reference declares 7.
MeetingAssetReference reference(const std::string& path, const std::vector<std::uint8_t>& bytes, std::int64_t extraBytes = 0) {
    return MeetingAssetReference(path, ContentDigest(ContentDigestAlgorithm::sha256, platform::sha256Hex(bytes)),
                                 static_cast<std::int64_t>(bytes.size()) + extraBytes, "image/png");
}

// bundle/visuals/shot.png, a sibling folder "bundle-extra" whose name begins with the bundle's,
// and a secret beside the bundle.
struct BundleOnDisk {
    // Must stay declared before root, because members are initialized in declaration order and
    // root is built from this folder's path.
    TempFolder folder;
    fs::path root = folder.path() / "bundle";
    BundleOnDisk() {
        testing::writeBytes(root / "visuals" / "shot.png", pictureBytes);
        testing::writeBytes(root / "visuals" / "empty.png", {});
        testing::writeBytes(folder.path() / "bundle-extra" / "shot.png", pictureBytes);
        testing::writeBytes(folder.path() / "secret.png", pictureBytes);
        // outside.png and sibling lead out of the bundle, while alias.png has an absolute target
        // that stays inside. self resolves to the root folder, which is not below the root and so
        // is refused as an escape.
        fs::create_symlink(folder.path() / "secret.png", root / "visuals" / "outside.png");
        fs::create_symlink(folder.path() / "bundle-extra", root / "sibling");
        fs::create_symlink(root / "visuals" / "shot.png", root / "alias.png");
        fs::create_symlink(root, root / "self");
    }
};

// Returns nothing when the asset resolves. An exception of another type is not caught here and
// fails the calling test.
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

    // The same digest in upper-case hex must be accepted, so the letter case of a manifest's
    // digest does not matter.
    std::string upper = platform::sha256Hex(pictureBytes);
    // The lambda takes an unsigned char because std::toupper is undefined for negative values
    // other than EOF.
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
    // The root is given through a link and a trailing "..", so only a fully resolved path can
    // equal the canonical one. Containment is judged against that stored root.
    const MeetingBundleAssetResolver resolver(bundle.folder.path() / "linked-bundle" / "visuals" / "..");
    EXPECT_EQ(resolver.bundleRootURL(), fs::canonical(bundle.root));
    EXPECT_EQ(resolver.data(reference("visuals/shot.png", pictureBytes)), pictureBytes);
}

TEST(MeetingBundleAssetResolver, RefusesInTheOrderContainmentReadSizeDigest) {
    BundleOnDisk bundle;
    const MeetingBundleAssetResolver resolver(bundle.root);
    // Same length as the picture but another first byte: the size check passes and only the digest
    // can refuse it.
    std::vector<std::uint8_t> wrongBytes = pictureBytes;
    wrongBytes[0] = 'P';
    struct Row {
        MeetingAssetReference ref;
        Case expected;
    };
    // Each row gets past the checks before the one it expects. The missing file and the visuals
    // folder both lie inside the bundle, so they pass containment and fail only when read as a
    // file.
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
        // The error carries the path as the reference wrote it, not the resolved location on disk.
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
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A resolver
    // that opened it that way would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((bundle.root / "pipe.png").c_str(), 0600), 0);
    const auto error = failure(MeetingBundleAssetResolver(bundle.root), reference("pipe.png", pictureBytes));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), Case::unreadableAsset);
}

// A chain of `depth` folders with 250-character names under `base`, made relative to open
// descriptors so its length does not matter; returns the chain as a relative path.
std::string makeLongChain(const fs::path& base, int depth) {
    // 250 characters stay under the usual 255-byte limit for one name. Sixteen such names with 15
    // slashes make 4015 characters, which still fits in a link target below the 4096 of PATH_MAX.
    const std::string name(250, 'd');
    std::string chain;
    // O_PATH gives a descriptor that serves only as a base for the *at calls; the folder itself is
    // not opened for reading.
    UniqueFd folder(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int i = 0; i < depth; ++i) {
        EXPECT_EQ(::mkdirat(folder.get(), name.c_str(), 0700), 0);
        folder = UniqueFd(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // The slash goes only between names, so the chain stays relative and can be used as a link
        // target.
        chain += (i == 0 ? "" : "/") + name;
    }
    UniqueFd file(::openat(folder.get(), "file.png", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(::write(file.get(), pictureBytes.data(), pictureBytes.size()), static_cast<ssize_t>(pictureBytes.size()));
    return chain;
}

// Removes what makeLongChain made, deepest first, without ever naming a long path.
void removeLongChain(int parent, const std::string& name, int depth) {
    // Each call opens its own level, empties the levels below, then removes itself, since
    // AT_REMOVEDIR works only on an empty folder. The file lies in the deepest folder alone, so
    // its unlink fails on the other levels and that result is ignored. depth must be at least 1.
    UniqueFd folder(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (depth > 1) removeLongChain(folder.get(), name, depth - 1);
    ::unlinkat(folder.get(), "file.png", 0);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// When the real path of a linked folder was longer than the system allows, canonicalization
// failed, the unresolved path passed the prefix test, and the link led out of the bundle.
TEST(MeetingBundleAssetResolver, ALinkOutOfTheBundleEscapesHoweverLongItsRealPath) {
    BundleOnDisk bundle;
    // A chain of 16 fits in a link; below a long folder name its real path exceeds PATH_MAX.
    const fs::path outside = bundle.folder.path() / "outside" / std::string(200, 'x');
    fs::create_directories(outside);
    const int depth = 16;
    const std::string chain = makeLongChain(outside, depth);
    // A relative link beside the chain, so short paths such as c/deeper/file.png reach a file
    // whose real path is too long to name.
    fs::create_symlink(chain, outside / "deeper");
    // Two ways out to the same folder: c has an absolute target, r climbs with "..". Both must be
    // refused as escapes, not as unreadable.
    fs::create_symlink(outside, bundle.root / "c");
    fs::create_symlink("../outside/" + std::string(200, 'x'), bundle.root / "r");

    const MeetingBundleAssetResolver resolver(bundle.root);
    for (const char* path : {"c/deeper/file.png", "r/deeper/file.png"}) {
        const auto error = failure(resolver, reference(path, pictureBytes));
        ASSERT_TRUE(error.has_value()) << path;
        EXPECT_EQ(error->errorCase(), Case::pathEscapesBundle) << path;
    }

    // The same long chain inside the bundle is an ordinary asset.
    const fs::path inside = bundle.root / "inside" / std::string(200, 'x');
    fs::create_directories(inside);
    const std::string insideChain = makeLongChain(inside, depth);
    fs::create_symlink(insideChain, inside / "deeper");
    // Success here shows that a real path over the limit is no reason for refusal in itself; only
    // leaving the bundle is.
    EXPECT_EQ(resolver.data(reference("inside/" + std::string(200, 'x') + "/deeper/file.png", pictureBytes)), pictureBytes);

    UniqueFd outsideFd(::open(outside.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    removeLongChain(outsideFd.get(), std::string(250, 'd'), depth);
    UniqueFd insideFd(::open(inside.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    removeLongChain(insideFd.get(), std::string(250, 'd'), depth);
}

TEST(MeetingBundleAssetResolver, LinksInsideTheBundleResolveWhereTheyLie) {
    BundleOnDisk bundle;
    // A relative target starts from the folder that holds the link: visuals, then up to the root,
    // then visuals/shot.png. Taken from the root instead, it would climb out of the bundle.
    fs::create_symlink("../visuals/shot.png", bundle.root / "visuals" / "relative.png");
    fs::create_symlink("visuals", bundle.root / "pictures");
    // From visuals, "../.." reaches the folder above the bundle before the path comes back down
    // into it.
    fs::create_symlink("../../bundle/visuals/shot.png", bundle.root / "visuals" / "around.png");
    fs::create_symlink("loop-b", bundle.root / "loop-a");
    fs::create_symlink("loop-a", bundle.root / "loop-b");
    const MeetingBundleAssetResolver resolver(bundle.root);
    EXPECT_EQ(resolver.data(reference("visuals/relative.png", pictureBytes)), pictureBytes);
    EXPECT_EQ(resolver.data(reference("pictures/shot.png", pictureBytes)), pictureBytes);
    // Climbing above the bundle is refused even when the way leads back in.
    EXPECT_EQ(failure(resolver, reference("visuals/around.png", pictureBytes))->errorCase(), Case::pathEscapesBundle);
    // A link loop never leaves the bundle, so it counts as unreadable and not as an escape.
    EXPECT_EQ(failure(resolver, reference("loop-a", pictureBytes))->errorCase(), Case::unreadableAsset);
}

// A sparse gigabyte declared as a gigabyte used to be read whole before its digest failed.
TEST(MeetingBundleAssetResolver, RefusesAssetsTooLargeForAReportWithoutReadingThem) {
    BundleOnDisk bundle;
    const fs::path huge = bundle.root / "visuals" / "huge.mov";
    {
        UniqueFd fd(::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        // Sets the length to 1 GiB without writing any data.
        ASSERT_EQ(::ftruncate(fd.get(), std::int64_t{1} << 30), 0);
    }
    const MeetingBundleAssetResolver resolver(bundle.root);
    const auto declared = [](std::int64_t count) {
        return MeetingAssetReference("visuals/huge.mov", ContentDigest(ContentDigestAlgorithm::sha256, emptyDigest), count, "video/quicktime");
    };
    // Declared and real size agree here, so the size comparison has nothing to refuse and the
    // limit itself must do it.
    EXPECT_EQ(failure(resolver, declared(std::int64_t{1} << 30))->errorCase(), Case::assetTooLarge);
    // With 6 declared for the same file, the mismatch is what gets reported, not the excess size.
    EXPECT_EQ(failure(resolver, declared(6))->errorCase(), Case::byteCountMismatch);
    EXPECT_EQ(ReportAssetResolutionError(Case::assetTooLarge, "a/b.png").message(), "Report asset is too large for a report: a/b.png");
}

}  // namespace
}  // namespace meeting_bundle_asset_resolver_tests

}  // namespace zentavo::meeting
