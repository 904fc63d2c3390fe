/*
 * Checks the asset as a whole: its own name rule, the copies made when it is relinked or its
 * availability changes, and its JSON. An asset with an empty name can be built, stored and read
 * back, and only isValid reports it. Faults inside its parts, by contrast, stop the decoding with
 * the error of the part concerned. The JSON cases start from a good text and damage one place in
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZentavoEditor/Assets/EditorAsset.h"
#include "ZentavoEditor/Assets/EditorAssetError.h"
#include "ZentavoEditor/EditorTestSupport.h"

namespace zentavo::editor {
namespace {

using testing::encoded;
using testing::thrown;

// Identifier, origin, descriptor and fingerprint are fixed, so assets made here differ only in
// name and availability.
EditorAsset imageAsset(std::string name, EditorAssetAvailability availability = asset_availability::Available{}) {
    return EditorAsset(AssetID::validating("asset-1"), std::move(name), asset_origin::ProjectFile{ProjectFileReference("Media/a.png")},
                       std::move(availability), asset_descriptor::Image{{PixelSize(4, 3), false}}, "sha:1");
}

TEST(EditorAsset, DisplayNameMustNotBeEmptyButIsNotTrimmed) {
    EXPECT_FALSE(imageAsset("").isValid());
    EXPECT_TRUE(imageAsset(" ").isValid());
    const EditorAsset unnamed = imageAsset("");
    // Reading back does not reject the empty name, so the caller still has to ask isValid.
    EXPECT_EQ(json::decode<EditorAsset>(encoded(unnamed)), unnamed);
}

TEST(EditorAsset, RelinkingAndNewAvailability) {
    const EditorAsset missing = imageAsset("Logo", asset_availability::Missing{MissingAssetReason::fileMovedOrDeleted});
    // Relinking returns a new asset with the new origin and marks it available, whatever it was
    // before. Identifier, name, descriptor and fingerprint carry over.
    const EditorAsset relinked = missing.relinked(asset_origin::Inline{});
    EXPECT_EQ(relinked.origin(), EditorAssetOrigin(asset_origin::Inline{}));
    EXPECT_EQ(relinked.availability(), EditorAssetAvailability(asset_availability::Available{}));
    EXPECT_EQ(relinked.id(), missing.id());
    EXPECT_EQ(relinked.displayName(), missing.displayName());
    EXPECT_EQ(relinked.descriptor(), missing.descriptor());
    EXPECT_EQ(relinked.contentFingerprint(), missing.contentFingerprint());
    // Even relinking to the origin it already has clears the missing state.
    EXPECT_EQ(missing.relinked(missing.origin()).availability(), EditorAssetAvailability(asset_availability::Available{}));

    const EditorAsset available = imageAsset("Logo");
    const EditorAsset unresolved = available.replacingAvailability(asset_availability::Unresolved{});
    EXPECT_EQ(unresolved.origin(), available.origin());
    EXPECT_EQ(unresolved.contentFingerprint(), available.contentFingerprint());
    EXPECT_EQ(available.replacingAvailability(asset_availability::Available{}), available);
}

TEST(EditorAsset, JsonKeysAndTheChecksOfItsParts) {
    const EditorAsset asset = imageAsset("Logo");
    // Compared as text below, so the order of the keys is part of what is checked.
    const std::string text =
        R"({"id":"asset-1","displayName":"Logo","origin":{"projectFile":{"_0":"Media/a.png"}},"availability":{"available":{}},)"
        R"("descriptor":{"image":{"_0":{"pixelSize":{"width":4,"height":3},"hasAlpha":false}}},"contentFingerprint":"sha:1"})";
    EXPECT_EQ(encoded(asset), text);
    EXPECT_EQ(json::decode<EditorAsset>(text), asset);

    // The fingerprint is optional: missing on reading, it stays without a value and is not written
    // back.
    const std::string noFingerprint = R"({"id":"asset-1","displayName":"Logo","origin":{"inline":{}},"availability":{"available":{}},)"
                                      R"("descriptor":{"image":{"_0":{"pixelSize":{"width":4,"height":3},"hasAlpha":false}}}})";
    const auto decoded = json::decode<EditorAsset>(noFingerprint);
    EXPECT_FALSE(decoded.contentFingerprint());
    EXPECT_EQ(encoded(decoded), noFingerprint);
    // The two assets differ only in the fingerprint, which shows that equality takes it into
    // account.
    EXPECT_NE(decoded, EditorAsset(decoded.id(), decoded.displayName(), decoded.origin(), decoded.availability(),
                                   decoded.descriptor(), std::string("x")));

    std::string withoutAvailability = noFingerprint;
    // 32 is the length of the removed member including its trailing comma, so the rest stays valid
    // JSON. Unlike the fingerprint, availability is required.
    withoutAvailability.replace(withoutAvailability.find(R"("availability":{"available":{}},)"), 32, "");
    EXPECT_EQ(testing::decodingErrorKind<EditorAsset>(withoutAvailability), json::DecodingError::Kind::keyNotFound);

    std::string escaping = text;
    // Replaces the 11 characters of the path with one that has a parent component; the path check
    // reports it from two levels down.
    escaping.replace(escaping.find("Media/a.png"), 11, "Media/../a.png");
    EXPECT_EQ(thrown<EditorAssetError>([&] { (void)json::decode<EditorAsset>(escaping); }),
              EditorAssetError::invalidProjectRelativePath("Media/../a.png"));

    std::string badID = text;
    // The first match is the value of "id", 7 characters long, and the space makes it invalid.
    badID.replace(badID.find("asset-1"), 7, "asset 1");
    EXPECT_EQ(thrown<EditorIdentifierError>([&] { (void)json::decode<EditorAsset>(badID); }),
              EditorIdentifierError::invalidValue("asset 1"));

    // The name and the origin are fine, so the error can only come from the video descriptor's own
    // duration check.
    const std::string emptyVideo = R"({"id":"v","displayName":"V","origin":{"inline":{}},"availability":{"unresolved":{}},)"
                                   R"("descriptor":{"video":{"_0":{"duration":0,"pixelSize":{"width":4,"height":3}}}}})";
    EXPECT_EQ(thrown<EditorAssetError>([&] { (void)json::decode<EditorAsset>(emptyVideo); }),
              EditorAssetError::nonPositiveAssetDuration());
}

}  // namespace
}  // namespace zentavo::editor
