/*
 * Checks where an asset may come from and how that is stored. A project path is normalized and
 * then checked, both when constructed and when read from JSON. Origins and availabilities are
 * stored as an object whose single known key names the case, with any content under "_0". The
 * failure tables separate the kinds of decoding error from the domain errors that pass through
 * decoding unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "ZentavoEditor/Assets/EditorAssetAvailability.h"
#include "ZentavoEditor/Assets/EditorAssetError.h"
#include "ZentavoEditor/Assets/EditorAssetOrigin.h"
#include "ZentavoEditor/EditorTestSupport.h"

namespace zentavo::editor {
namespace {

using testing::decodingErrorKind;
using testing::encoded;
using testing::thrown;
using Kind = json::DecodingError::Kind;

TEST(ProjectFileReference, NormalizesBackslashesAndRefusesPathsThatLeaveTheFolder) {
    // Two dots are refused only as a whole path component, so a..b, ..a and b.. remain ordinary
    // names. Single dots and spaces are kept as given; only backslashes are rewritten.
    const struct {
        std::string given, stored;
    } accepted[] = {
        {"Media/Intro.mov", "Media/Intro.mov"}, {"Media\\Intro.mov", "Media/Intro.mov"},
        {"a..b", "a..b"}, {"..a", "..a"}, {"a/b..", "a/b.."}, {"./a.mov", "./a.mov"}, {"a/./b.mov", "a/./b.mov"},
        {" a.mov", " a.mov"}, {" ", " "}, {"C:/a.mov", "C:/a.mov"},
    };
    for (const auto& c : accepted) EXPECT_EQ(ProjectFileReference(c.given).relativePath(), c.stored) << c.given;

    // A leading, doubled or trailing slash leaves an empty component, which is refused. The entry
    // a\..\b is refused only because backslashes are converted before the components are checked.
    for (const std::string path : {"", "/", "/Media/a.mov", "Media//a.mov", "Media/", "Media/../a.mov", "..", "../a",
                                   "\\Media\\a.mov", "a\\..\\b"}) {
        // The error holds the path as it was given, with its backslashes. The braces matter: with
        // parentheses this statement would declare a new variable named path instead of
        // constructing from it.
        EXPECT_EQ(thrown<EditorAssetError>([&] { ProjectFileReference{path}; }), EditorAssetError::invalidProjectRelativePath(path))
            << path;
    }
}

TEST(ProjectFileReference, JsonIsTheNormalizedPathCheckedAgain) {
    EXPECT_EQ(encoded(ProjectFileReference("Media\\Intro.mov")), R"("Media/Intro.mov")");
    // The JSON escape stands for one backslash, which is normalized on reading just as in the
    // constructor.
    EXPECT_EQ(json::decode<ProjectFileReference>(R"("a\\b")").relativePath(), "a/b");
    EXPECT_EQ(thrown<EditorAssetError>([] { (void)json::decode<ProjectFileReference>(R"("x/../y")"); }),
              EditorAssetError::invalidProjectRelativePath("x/../y"));
}

TEST(EditorAssetOrigin, CaseObjects) {
    // Optional members without a value are left out of the text, while an empty parameter list is
    // still written as {}.
    const struct {
        EditorAssetOrigin origin;
        std::string text;
    } cases[] = {
        {asset_origin::Inline{}, R"({"inline":{}})"},
        {asset_origin::ProjectFile{ProjectFileReference("Media/a.mov")}, R"({"projectFile":{"_0":"Media/a.mov"}})"},
        {asset_origin::ExternalFile{{"a.mov", std::nullopt, std::nullopt}}, R"({"externalFile":{"_0":{"originalFileName":"a.mov"}}})"},
        {asset_origin::ExternalFile{{"a.mov", "~/Movies/a.mov", BookmarkID::validating("grant-1")}},
         R"({"externalFile":{"_0":{"originalFileName":"a.mov","portablePathHint":"~/Movies/a.mov","bookmarkID":"grant-1"}}})"},
        {asset_origin::Generated{{"tone", "1", {}}},
         R"({"generated":{"_0":{"generatorIdentifier":"tone","generatorVersion":"1","parameters":{}}}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.origin), c.text);
        EXPECT_EQ(json::decode<EditorAssetOrigin>(c.text), c.origin) << c.text;
    }
    // Unknown keys are ignored, both beside the case and inside it, so "note" does not count as a
    // second case.
    EXPECT_EQ(json::decode<EditorAssetOrigin>(R"({"inline":{"x":1},"note":1})"), EditorAssetOrigin(asset_origin::Inline{}));

    // No known key and two known keys are both a typeMismatch. A null in place of the content is
    // valueNotFound and a number a typeMismatch. Parameters are required on reading, even when
    // there are none to list.
    const struct {
        std::string text;
        Kind kind;
    } failures[] = {
        {"{}", Kind::typeMismatch},
        {R"({"inline":{},"projectFile":{"_0":"a"}})", Kind::typeMismatch},
        {R"({"projectFile":{}})", Kind::keyNotFound},
        {R"({"inline":5})", Kind::typeMismatch},
        {R"({"inline":null})", Kind::valueNotFound},
        {R"({"generated":{"_0":{"generatorIdentifier":"t","generatorVersion":"1"}}})", Kind::keyNotFound},
    };
    for (const auto& f : failures) EXPECT_EQ(decodingErrorKind<EditorAssetOrigin>(f.text), f.kind) << f.text;
    const auto none = thrown<json::DecodingError>([] { (void)json::decode<EditorAssetOrigin>("{}"); });
    // Stops here if nothing was thrown, since the next line dereferences the result.
    ASSERT_TRUE(none);
    EXPECT_EQ(none->debugDescription(), "Invalid number of keys found, expected one.");

    // The space makes the identifier invalid, and the identifier's own error comes through the
    // enclosing decoder.
    EXPECT_EQ(thrown<EditorIdentifierError>([] {
                  (void)json::decode<EditorAssetOrigin>(R"({"externalFile":{"_0":{"originalFileName":"a","bookmarkID":"a b"}}})");
              }),
              EditorIdentifierError::invalidValue("a b"));
    // Two references to the same file name differ if only one has a bookmark.
    EXPECT_NE(EditorAssetOrigin(asset_origin::ExternalFile{{"a", std::nullopt, BookmarkID::validating("x")}}),
              EditorAssetOrigin(asset_origin::ExternalFile{{"a", std::nullopt, std::nullopt}}));
}

TEST(EditorAssetAvailability, CaseObjects) {
    const EditorAssetAvailability stale = asset_availability::Missing{MissingAssetReason::accessGrantStale};
    EXPECT_EQ(encoded(stale), R"({"missing":{"_0":"accessGrantStale"}})");
    EXPECT_EQ(json::decode<EditorAssetAvailability>(R"({"missing":{"_0":"accessGrantStale"}})"), stale);
    EXPECT_EQ(json::decode<EditorAssetAvailability>(R"({"unresolved":{}})"), EditorAssetAvailability(asset_availability::Unresolved{}));
    EXPECT_EQ(encoded(EditorAssetAvailability(asset_availability::Available{})), R"({"available":{}})");
    // An unknown reason inside a known case is corrupt data, whereas the direct lookup below
    // returns no value.
    EXPECT_EQ(decodingErrorKind<EditorAssetAvailability>(R"({"missing":{"_0":"stale"}})"), Kind::dataCorrupted);
    EXPECT_EQ(fromStoredValue<MissingAssetReason>("integrityMismatch"), MissingAssetReason::integrityMismatch);
    EXPECT_EQ(fromStoredValue<MissingAssetReason>("Unknown"), std::nullopt);
    // A fixed count, so adding or removing a reason has to be matched here.
    EXPECT_EQ(allCases<MissingAssetReason>().size(), 7u);
}

}  // namespace
}  // namespace zentavo::editor
