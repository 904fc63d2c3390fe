/*
 * Checks which project manifests can be built, and how they are written to and read from JSON.
 * Small helpers make assets, timelines and whole projects, and since the manifest's constructor
 * validates its parts, the tests provoke faults simply by building one. Validation spans both
 * sides: assets must be sound in themselves, and the timeline's items and transitions must refer
 * to assets that exist, suit their use and are long enough. Where two faults meet, the tests also
 * fix which is reported first. The JSON tests cover defaults, the order of faults while reading,
 * and a full round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ZentavoEditor/Assets/EditorAssetError.h"
#include "ZentavoEditor/EditorTestSupport.h"
#include "ZentavoEditor/Project/EditorProjectError.h"
#include "ZentavoEditor/Project/EditorProjectManifest.h"
#include "ZentavoEditor/Timeline/TimelineFixtures.h"
#include "ZentavoEditor/Timeline/TimelineModelError.h"

namespace zentavo::editor {
namespace {

using namespace testing;
using E = EditorProjectError;
// Times are counted in ticks, so lengths below are multiples of this, and adding 1 goes past a
// limit by the smallest step.
constexpr std::int64_t second = TimelineTime::ticksPerSecond;

const Date created{1'765'000'000};
const EditorProjectCanvas canvas(PixelSize(1920, 1080), 30, RGBAColor::black);

// Fills in everything a test does not care about. The default name matters, because an asset with
// an empty name is invalid.
EditorAsset asset(const std::string& id, EditorAssetDescriptor descriptor, std::string name = "Asset") {
    return EditorAsset(testing::assetID(id), std::move(name), asset_origin::Inline{}, asset_availability::Available{}, std::move(descriptor),
                       std::nullopt);
}
// The default length of 10 seconds is what the source range rows are measured against.
EditorAsset video(const std::string& id, std::int64_t ticks = 10 * second) {
    return asset(id, asset_descriptor::Video{VideoAssetDescriptor(TimelineTime(ticks), PixelSize(1920, 1080), 30, true)});
}
EditorAsset audio(const std::string& id) { return asset(id, asset_descriptor::Audio{AudioAssetDescriptor(TimelineTime(10 * second), 48'000, 2)}); }
// A caption asset is given no length of its own. Its end follows from its cues.
EditorAsset captions(const std::string& id, std::vector<CaptionCue> cues) {
    return asset(id, asset_descriptor::Caption{{std::nullopt, std::move(cues)}});
}
// A font size of 0 makes the asset invalid, which the tests use as a ready source of a faulty
// asset.
EditorAsset text(const std::string& id, double fontSize = 24) {
    return asset(id, asset_descriptor::Text{{"Title", {"system-ui", fontSize, RGBAColor::white, RGBAColor::clear, TextAlignment::center}}});
}
// Without a duration the animation is valid and simply has no known length, whereas a duration of
// zero is refused.
EditorAsset animation(const std::string& id, std::optional<TimelineTime> duration = std::nullopt) {
    return asset(id, asset_descriptor::Animation{{AnimationAssetFormat::lottieJSON, duration, false}});
}
// The duration is optional here too, with the same difference between none and zero.
EditorAsset generated(const std::string& id, std::optional<TimelineTime> duration) {
    return asset(id, asset_descriptor::Generated{{GeneratedAssetKind::solidColor, duration, std::nullopt}});
}
// Takes the end rather than the length, while span takes start and length: cue(2, 3) in seconds
// becomes a span that starts at 2 and lasts 1.
CaptionCue cue(std::int64_t start, std::int64_t end) { return {span(start, end - start), "line", std::nullopt}; }

EditorTimeline timelineOf(std::vector<TimelineTrack> tracks, std::vector<TimelineTransition> transitions = {}) {
    return EditorTimeline(0, std::move(tracks), std::move(transitions), {});
}

// The constructor validates, so this call throws for a faulty project instead of returning it.
EditorProjectManifest project(std::vector<EditorAsset> assets, EditorTimeline timeline = EditorTimeline::empty(),
                              std::map<std::string, std::string> metadata = {}) {
    // No modification date is passed, in which case the manifest uses the creation date.
    return EditorProjectManifest(EditorProjectSchemaVersion::current(), ProjectID::validating("project"), "Demo", created, std::nullopt,
                                 canvas, std::move(assets), std::move(timeline), std::move(metadata));
}

// The item runs for one second from tick 0 and has no source range, so a test that uses it turns
// on the kind of asset alone.
TimelineItem overlayItem(const std::string& id, const std::string& asset) {
    return TimelineItem(itemID(id), span(0, second), std::nullopt, item_content::Overlay{{testing::assetID(asset), {}}}, std::nullopt);
}

TEST(EditorProjectValidation, AssetsAndItemReferences) {
    // These four put an item on the kind of track that fits it. The timeline is then valid in
    // itself, and what a row tests is the link between item and asset.
    const auto primary = [](TimelineItem item) { return timelineOf({track("v", TimelineTrackKind::primaryVideo, {std::move(item)})}); };
    const auto audioTrack = [](TimelineItem item) { return timelineOf({track("a", TimelineTrackKind::audio, {std::move(item)})}); };
    const auto overlays = [](TimelineItem item) { return timelineOf({track("o", TimelineTrackKind::overlay, {std::move(item)})}); };
    const auto captionTrack = [](TimelineItem item) { return timelineOf({track("c", TimelineTrackKind::caption, {std::move(item)})}); };
    const auto a = [](const char* text) { return AssetID::validating(text); };
    const auto i = [](const char* text) { return TimelineItemID::validating(text); };
    // The rows also settle which fault is named first. Assets are checked in identifier order, so
    // of z and b the error names b. A faulty asset wins over a duplicate identifier, as with the
    // two assets called v. Cues may be stored in any order and may touch, such as 2 to 3 and 0 to
    // 2, but 1 to 3 and 0 to 2 overlap and make the asset invalid.
    const struct {
        const char* what;
        // The project is built when the row is run and not when the table is, because a faulty one
        // throws and would end the test before its first check.
        std::function<EditorProjectManifest()> build;
        // No error means the project must build. The rows on use show that a media item may take a
        // generated asset and an audio item a video, while overlays refuse audio and captions, and
        // caption items refuse text.
        std::optional<E> error;
    } cases[] = {
        {"empty project", [] { return project({}); }, std::nullopt},
        {"unused text asset with a bad style", [] { return project({text("t", 0)}); }, E(E::InvalidAsset{a("t")})},
        {"empty display name", [] { return project({asset("x", video("x").descriptor(), "")}); }, E(E::InvalidAsset{a("x")})},
        {"display name of a space", [] { return project({asset("x", video("x").descriptor(), " ")}); }, std::nullopt},
        {"animation of 0 ticks", [] { return project({animation("n", TimelineTime::zero)}); }, E(E::InvalidAsset{a("n")})},
        {"animation without length", [] { return project({animation("n")}); }, std::nullopt},
        {"generated of 0 ticks", [] { return project({generated("g", TimelineTime::zero)}); }, E(E::InvalidAsset{a("g")})},
        {"touching cues out of order", [] { return project({captions("c", {cue(2 * second, 3 * second), cue(0, 2 * second)})}); }, std::nullopt},
        {"overlapping cues", [] { return project({captions("c", {cue(second, 3 * second), cue(0, 2 * second)})}); }, E(E::InvalidAsset{a("c")})},
        {"cues sharing a start", [] { return project({captions("c", {cue(5 * second, 6 * second), cue(5 * second, 7 * second)})}); },
         E(E::InvalidAsset{a("c")})},
        {"duplicate identifiers", [] { return project({video("v"), audio("v")}); }, E(E::DuplicateAssetID{a("v")})},
        {"duplicate, first faulty", [] { return project({text("v", 0), video("v")}); }, E(E::InvalidAsset{a("v")})},
        {"lowest faulty identifier reported", [] { return project({text("z", 0), text("b", 0)}); }, E(E::InvalidAsset{a("b")})},
        {"media on audio", [&] { return project({audio("s")}, primary(mediaItem("m", 0, second, "s"))); }, E(E::IncompatibleAsset{i("m"), a("s")})},
        {"media on generated", [&] { return project({generated("g", std::nullopt)}, primary(mediaItem("m", 0, second, "g"))); }, std::nullopt},
        {"audio on video", [&] { return project({video("v")}, audioTrack(audioItem("s", 0, second, "v"))); }, std::nullopt},
        {"overlay on audio", [&] { return project({audio("s")}, overlays(overlayItem("o", "s"))); }, E(E::IncompatibleAsset{i("o"), a("s")})},
        {"overlay on captions", [&] { return project({captions("c", {})}, overlays(overlayItem("o", "c"))); }, E(E::IncompatibleAsset{i("o"), a("c")})},
        {"overlay on text", [&] { return project({text("t")}, overlays(overlayItem("o", "t"))); }, std::nullopt},
        {"caption on text", [&] { return project({text("t")}, captionTrack(captionItem("c", 0, second, "t"))); }, E(E::IncompatibleAsset{i("c"), a("t")})},
        {"missing asset", [&] { return project({video("video-1")}, primary(mediaItem("m", 0, second, "video-2"))); },
         E(E::TimelineReferencesMissingAsset{i("m"), a("video-2")})},
        {"source range to the end", [&] { return project({video("v")}, primary(mediaItem("m", 0, 10 * second, "v", span(0, 10 * second)))); }, std::nullopt},
        {"source range past the end", [&] { return project({video("v")}, primary(mediaItem("m", 0, 10 * second + 1, "v", span(0, 10 * second + 1)))); },
         E(E::SourceRangeExceedsAsset{i("m"), a("v")})},
        {"no source range on a short video", [&] { return project({video("v", second)}, primary(mediaItem("m", 0, 10 * second, "v"))); }, std::nullopt},
        {"caption past the last cue", [&] {
             // The single cue ends at 8 seconds, which makes that the end of the asset, and a
             // range from 0 to 9 goes past it.
             return project({captions("c", {cue(0, 8 * second)})}, captionTrack(captionItem("i", 0, 9 * second, "c", span(0, 9 * second))));
         }, E(E::SourceRangeExceedsAsset{i("i"), a("c")})},
        {"captions without cues", [&] {
             // With no cues there is no end to compare with, so even a range from 100 to 109
             // seconds is accepted.
             return project({captions("c", {})}, captionTrack(captionItem("i", 0, 9 * second, "c", span(100 * second, 9 * second))));
         }, std::nullopt},
        {"caption items sharing an asset, the last past its end", [&] {
             // The latest end is the first cue's, not the last stored one's.
             return project({captions("c", {cue(5 * second, 8 * second), cue(0, 2 * second)})},
                            timelineOf({track("c", TimelineTrackKind::caption,
                                              {captionItem("i", 0, 8 * second, "c", span(0, 8 * second)),
                                               captionItem("j", 8 * second, 7 * second, "c", span(second, 7 * second)),
                                               captionItem("k", 15 * second, 7 * second + 1, "c", span(second, 7 * second + 1))})}));
         }, E(E::SourceRangeExceedsAsset{i("k"), a("c")})},
        {"each caption asset with its own length", [&] {
             // The first asset ends at 20 seconds and the second at 8. Both items use the range 0
             // to 10, which fits the first and not the second, so a length worked out for one
             // asset must not be applied to the other.
             return project({captions("long", {cue(0, 20 * second)}), captions("short", {cue(0, 8 * second)})},
                            timelineOf({track("c", TimelineTrackKind::caption,
                                              {captionItem("i", 0, 10 * second, "long", span(0, 10 * second)),
                                               captionItem("j", 10 * second, 10 * second, "short", span(0, 10 * second))})}));
         }, E(E::SourceRangeExceedsAsset{i("j"), a("short")})},
    };
    // In the earlier row with three items on one asset, the latest cue ends at 8 seconds. Item j
    // reads from 1 for 7 seconds and ends exactly there, while k reads one tick more and is
    // refused. An end equal to the limit is therefore allowed.
    for (const auto& c : cases) {
        if (c.error) {
            EXPECT_EQ(thrown<E>(c.build), c.error) << c.what;
        } else {
            EXPECT_NO_THROW(c.build()) << c.what;
        }
    }
}

TEST(EditorProjectValidation, TimelineFirstThenTransitionAssets) {
    // The timeline's own error wins over a faulty asset.
    EXPECT_EQ(thrown<TimelineModelError>([] {
                  (void)project({text("t", 0)}, timelineOf({track("v", TimelineTrackKind::primaryVideo, {}),
                                                            track("v", TimelineTrackKind::audio, {})}));
              }),
              TimelineModelError(TimelineModelError::DuplicateTrackID{trackID("v")}));

    // Items a and b both play asset v and touch at one second, so the transition has a proper cut
    // and v must be in the list of assets. What varies between the calls is the kind of transition
    // and the assets on offer.
    const auto withTransition = [](std::vector<EditorAsset> assets, TimelineTransitionKind kind) {
        return project(std::move(assets), timelineOf({track("v", TimelineTrackKind::primaryVideo,
                                                            {mediaItem("a", 0, second, "v"), mediaItem("b", second, second, "v")})},
                                                     {transition("t", "a", "b", 100, std::move(kind))}));
    };
    const auto t = TransitionID::validating("t");
    EXPECT_NO_THROW(withTransition({video("v"), animation("n")}, transition_kind::CustomAnimation{testing::assetID("n")}));
    // A cross dissolve refers to no asset, so the video alone is enough.
    EXPECT_NO_THROW(withTransition({video("v")}, transition_kind::CrossDissolve{}));
    // The asset v exists but is a video, and a custom animation needs an animation asset. In the
    // next check n is not in the project at all, which gives a different error.
    EXPECT_EQ(thrown<E>([&] { (void)withTransition({video("v")}, transition_kind::CustomAnimation{testing::assetID("v")}); }),
              E(E::InvalidTransitionAsset{t, testing::assetID("v")}));
    EXPECT_EQ(thrown<E>([&] { (void)withTransition({video("v")}, transition_kind::CustomAnimation{testing::assetID("n")}); }),
              E(E::TransitionReferencesMissingAsset{t, testing::assetID("n")}));
}

TEST(EditorProjectManifest, BuildsSortedAndReplacesWithoutTouchingTheOriginal) {
    const EditorProjectManifest manifest = project({video("c"), video("b"), video("a")});
    ASSERT_EQ(manifest.assets().size(), 3u);
    // The assets were passed as c, b, a, and the manifest puts them in identifier order.
    EXPECT_EQ(manifest.assets()[0].id(), testing::assetID("a"));
    EXPECT_EQ(manifest.modifiedAt(), created);
    const std::string written = encoded(manifest);
    // Compares positions in the text, to show that the sorted order is also the one written out.
    EXPECT_LT(written.find("\"id\":\"a\""), written.find("\"id\":\"c\""));

    const auto used = project({video("v"), audio("s")},
                              timelineOf({track("v", TimelineTrackKind::primaryVideo, {mediaItem("m", 0, second, "v")})}));
    // Replacing the assets validates the result against the existing timeline. Item m still needs
    // v, so a list without v is refused and nothing is returned.
    EXPECT_EQ(thrown<E>([&] { (void)used.replacingAssets({audio("s")}, created); }),
              E(E::TimelineReferencesMissingAsset{itemID("m"), testing::assetID("v")}));
    EXPECT_EQ(used.assets().size(), 2u);
    // Dropping s is fine because no item uses it. The date passed here becomes the new
    // modification date.
    const auto later = used.replacingAssets({video("v")}, created.addingTimeInterval(5));
    EXPECT_EQ(later.modifiedAt(), created.addingTimeInterval(5));
    EXPECT_EQ(later.timeline(), used.timeline());
    // A modification date equal to the creation date is accepted. The limit is crossed once it
    // lies before it, as in the check below.
    const auto emptied = used.replacingTimeline(EditorTimeline::empty(), created);
    EXPECT_TRUE(emptied.timeline().tracks().empty());

    EXPECT_EQ(thrown<E>([] {
                  (void)EditorProjectManifest(EditorProjectSchemaVersion::current(), ProjectID::validating("p"), "", created,
                                              created.addingTimeInterval(-1), canvas, {}, EditorTimeline::empty(), {});
              }),
              E(E::ModifiedBeforeCreation{}));
    // The date rule holds for replacements as well as for direct construction.
    EXPECT_THROW((void)used.replacingTimeline(EditorTimeline::empty(), created.addingTimeInterval(-1)), E);
    // The two projects differ in one metadata value and nothing else, so metadata must take part
    // in the comparison.
    EXPECT_NE(project({}, EditorTimeline::empty(), {{"k", "1"}}), project({}, EditorTimeline::empty(), {{"k", "2"}}));
}

TEST(EditorProjectCanvas, RateIsCheckedBeforeColour) {
    for (const double rate : {0.0, -24.0, std::numeric_limits<double>::infinity()}) {
        // The red value of 2 is out of range as well, so getting the rate error shows that the
        // colour had not been looked at yet.
        EXPECT_EQ(thrown<E>([&] { EditorProjectCanvas(PixelSize(1, 1), rate, RGBAColor{2, 0, 0, 1}); }), E(E::InvalidCanvasFrameRate{rate}));
    }
    // NaN is not equal to itself, so an expected error holding NaN could not be matched by
    // comparison. The test asks instead which case the error holds.
    const auto nan = thrown<E>([] { EditorProjectCanvas(PixelSize(1, 1), std::nan(""), RGBAColor::black); });
    // Stops the test here if nothing was thrown, since the next line reads the error.
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::holds_alternative<E::InvalidCanvasFrameRate>(nan->errorCase()));
    // The rate need not be a whole number.
    EXPECT_NO_THROW(EditorProjectCanvas(PixelSize(1, 1), 29.97, RGBAColor::black));
    EXPECT_NO_THROW(EditorProjectCanvas(PixelSize(1, 1), 240, RGBAColor::black));
    // The limits of a channel are exact. The first colour is over 1 by a tiny amount and the
    // second is below 0, and neither is rounded or clamped into range.
    for (const RGBAColor& bad : {RGBAColor{0, 0, 0, 1.0000001}, RGBAColor{-0.1, 0, 0, 1}}) {
        EXPECT_EQ(thrown<E>([&] { EditorProjectCanvas(PixelSize(1, 1), 30, bad); }), E(E::InvalidCanvasColor{}));
    }
    const auto decoded = json::decode<EditorProjectCanvas>(R"({"pixelSize":{"width":640,"height":480},"frameRate":25})");
    // The text names no background colour, and black is filled in.
    EXPECT_EQ(decoded.backgroundColor(), RGBAColor::black);
    // The filled-in colour is written out in full, so a decoded canvas can gain a key it did not
    // have. Whole numbers are written without a decimal point.
    EXPECT_EQ(encoded(decoded),
              R"({"pixelSize":{"width":640,"height":480},"frameRate":25,"backgroundColor":{"red":0,"green":0,"blue":0,"alpha":1}})");
    // The error of the pixel size comes through with its own type and values, not wrapped in a
    // decoding error.
    EXPECT_EQ(thrown<EditorGeometryError>([] { (void)json::decode<EditorProjectCanvas>(R"({"pixelSize":{"width":0,"height":480},"frameRate":25})"); }),
              EditorGeometryError::invalidPixelSize(0, 480));
}

TEST(EditorProjectSchemaVersion, OrderAndRules) {
    // Major and minor are compared as numbers, so 1.9 is older than 1.10, which a comparison as
    // text would get wrong.
    EXPECT_LT(EditorProjectSchemaVersion(1, 9), EditorProjectSchemaVersion(1, 10));
    EXPECT_LT(EditorProjectSchemaVersion(1, 10), EditorProjectSchemaVersion(2, 0));
    // The major number starts at 1 and the minor at 0, and the error carries both numbers as
    // given.
    EXPECT_EQ(thrown<E>([] { EditorProjectSchemaVersion(0, 5); }), E(E::InvalidSchemaVersion{0, 5}));
    EXPECT_EQ(thrown<E>([] { EditorProjectSchemaVersion(1, -1); }), E(E::InvalidSchemaVersion{1, -1}));
}

// A fragment without outer braces, made to be joined into larger documents, so the text before it
// must end with a comma. It leaves out the background colour, which decoding then sets to black.
const std::string canvasJson = R"("canvas":{"pixelSize":{"width":1920,"height":1080},"frameRate":30})";

TEST(EditorProjectManifestJson, MinimalDocumentGetsItsDefaults) {
    // Holds just the date, identifier, title and canvas, in an order other than the written one.
    // The same date strategy is given for reading and writing, so the number for the date comes
    // back unchanged.
    const auto manifest = json::decode<EditorProjectManifest>(R"({"createdAt":1765000000,"id":"project","title":"Demo",)" + canvasJson + "}",
                                                             {.dateStrategy = json::DateStrategy::secondsSince1970});
    // With no version in the text the current one is assumed, written below as major 1 and minor
    // 0.
    EXPECT_EQ(manifest.schemaVersion(), EditorProjectSchemaVersion::current());
    EXPECT_EQ(manifest.modifiedAt(), manifest.createdAt());
    EXPECT_TRUE(manifest.assets().empty());
    EXPECT_EQ(manifest.timeline(), EditorTimeline::empty());
    EXPECT_TRUE(manifest.metadata().empty());
    // Writing leaves nothing out: the defaults taken while reading appear in the text, including
    // empty lists and metadata, in a fixed key order.
    EXPECT_EQ(json::encode(manifest, {.dateStrategy = json::DateStrategy::secondsSince1970}),
              R"({"schemaVersion":{"major":1,"minor":0},"id":"project","title":"Demo","createdAt":1765000000,"modifiedAt":1765000000,)"
              R"("canvas":{"pixelSize":{"width":1920,"height":1080},"frameRate":30,"backgroundColor":{"red":0,"green":0,"blue":0,"alpha":1}},)"
              R"("assets":[],"timeline":{"revision":0,"tracks":[],"transitions":[],"markers":[]},"metadata":{}})");
}

TEST(EditorProjectManifestJson, ReportsTheEarliestFaultInReadingOrder) {
    // Adds the braces, so the cases below are lists of keys that can be put together from parts.
    const auto decode = [](const std::string& body) {
        (void)json::decode<EditorProjectManifest>("{" + body + "}", {.dateStrategy = json::DateStrategy::secondsSince1970});
    };
    // Has an unsupported major version and also no identifier, so it carries two faults at once.
    const auto v2 = R"("createdAt":0,"schemaVersion":{"major":2,"minor":0},"title":"T",)" + canvasJson;
    // The missing identifier is reported before the version is judged as unsupported. Once the
    // next check supplies an identifier, the version error appears.
    EXPECT_EQ(thrown<json::DecodingError>([&] { decode(v2); })->kind(), json::DecodingError::Kind::keyNotFound);
    EXPECT_EQ(thrown<E>([&] { decode(R"("id":"p",)" + v2); }), E(E::UnsupportedSchemaVersion{EditorProjectSchemaVersion(2, 0)}));
    // Identifier and canvas are both missing, yet the version error comes first. A version with
    // major 0 is invalid in itself and fails as soon as it is read, unlike the valid but
    // unsupported 2.0 above.
    EXPECT_EQ(thrown<E>([&] { decode(R"("createdAt":0,"schemaVersion":{"major":0,"minor":5},"title":"T")"); }), E(E::InvalidSchemaVersion{0, 5}));
    // Dates of 1 and 0 show that the rule on modification dates is applied to decoded manifests
    // too.
    EXPECT_EQ(thrown<E>([&] { decode(R"("createdAt":1,"modifiedAt":0,"id":"p","title":"T",)" + canvasJson); }), E(E::ModifiedBeforeCreation{}));
    // A space is not allowed in an identifier, and the error reaches the caller with its own type.
    EXPECT_EQ(thrown<EditorIdentifierError>([&] { decode(R"("createdAt":0,"id":"a b","title":"T",)" + canvasJson); }),
              EditorIdentifierError::invalidValue("a b"));

    // A higher minor version is readable where a higher major one is not.
    const auto minor = json::decode<EditorProjectManifest>(
        R"({"createdAt":0,"schemaVersion":{"major":1,"minor":9},"id":"p","title":"T",)" + canvasJson + "}");
    EXPECT_EQ(minor.schemaVersion(), EditorProjectSchemaVersion(1, 9));
    // The version read is kept when writing, so saving does not turn a 1.9 document into the
    // current 1.0.
    EXPECT_NE(encoded(minor).find(R"("schemaVersion":{"major":1,"minor":9})"), std::string::npos);
}

TEST(EditorProjectManifestJson, RoundTripsAFullProject) {
    // Uses values that are easily lost on the way through text: fractions of a second in both
    // dates, a rate of 29.97, colour channels such as 0.1, a keyframe, a source range on one item
    // and none on the other, and a transition that refers to an asset.
    const auto manifest = EditorProjectManifest(
        EditorProjectSchemaVersion(1, 3), ProjectID::validating("project"), "Launch", Date{1'765'000'000.5}, Date{1'765'000'100.25},
        EditorProjectCanvas(PixelSize(1280, 720), 29.97, RGBAColor{0.1, 0.2, 0.3, 1}),
        {video("v"), animation("n", TimelineTime(second)), captions("c", {cue(0, second)}), audio("s")},
        timelineOf({track("v", TimelineTrackKind::primaryVideo, {mediaItem("a", 0, second, "v", span(0, second)), mediaItem("b", second, second, "v")}),
                    track("s", TimelineTrackKind::audio, {audioItem("x", 0, second, "s", 0.5, KeyframeTrack<double>(1, {{TimelineTime(10), 0.5}}))})},
                   {transition("t", "a", "b", 10, transition_kind::CustomAnimation{testing::assetID("n")})}),
        {{"client", "Zentavo"}});
    // Sorting the keys and adding white space changes the text but not its meaning, so reading
    // must not depend on the usual key order or layout.
    const json::EncodingOptions options{.sortedKeys = true, .prettyPrinted = true, .dateStrategy = json::DateStrategy::secondsSince1970};
    const std::string text = json::encode(manifest, options);
    // The comparison is by value over the whole manifest, so numbers have to be written with
    // enough digits to be read back as the same double.
    EXPECT_EQ(json::decode<EditorProjectManifest>(text, {.dateStrategy = json::DateStrategy::secondsSince1970}), manifest);
}

}  // namespace
}  // namespace zentavo::editor
