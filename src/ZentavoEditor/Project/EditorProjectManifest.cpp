/*
 * Builds, checks, writes and reads the project document. The constructor settles the modification
 * date, checks version and dates, sorts the assets and then runs validate(), which indexes the
 * assets by identifier and tests each timeline item and custom transition against that index. Both
 * replacing methods and decode go through the constructor, so a rule added there or in validate()
 * covers them too.
 */
#include "ZentavoEditor/Project/EditorProjectManifest.h"

#include "Foundation/Json/Json.h"
#include "ZentavoEditor/Project/EditorProjectError.h"

#include <algorithm>
#include <unordered_map>

namespace zentavo::editor {
namespace {

using ProjectError = EditorProjectError;

// With distinct identifiers the result does not depend on the order the caller passed, so two
// manifests with the same assets compare equal and encode them alike.
void sortByIdentifier(std::vector<EditorAsset>& assets) {
    // Stable, so assets sharing an identifier keep their order for the duplicate report.
    std::stable_sort(assets.begin(), assets.end(), [](const EditorAsset& a, const EditorAsset& b) { return a.id() < b.id(); });
}

using K = EditorAssetKind;

// The kinds that overlays and inserted scenes share; audio and captions are left out.
bool isLayerKind(K kind) {
    return kind == K::video || kind == K::image || kind == K::text || kind == K::shape || kind == K::animation ||
           kind == K::generated;
}

// Which kinds of asset an item's content can show or play.
bool contentAccepts(const TimelineItemContent& content, K kind) {
    // One overload per content type, so a new content type has to state its kinds before this
    // compiles. The sets overlap: a video asset can serve a media, audio, overlay or inserted
    // scene item, while a caption asset serves captions alone.
    struct Accepts {
        K kind;
        bool operator()(const item_content::Media&) const { return kind == K::video || kind == K::generated; }
        bool operator()(const item_content::Audio&) const { return kind == K::video || kind == K::audio; }
        bool operator()(const item_content::Overlay&) const { return isLayerKind(kind); }
        bool operator()(const item_content::InsertedScene&) const { return isLayerKind(kind); }
        bool operator()(const item_content::Caption&) const { return kind == K::caption; }
    };
    return std::visit(Accepts{kind}, content);
}

}  // namespace

EditorProjectManifest::EditorProjectManifest(EditorProjectSchemaVersion schemaVersion, ProjectID id, std::string title, Date createdAt,
                                             std::optional<Date> modifiedAt, EditorProjectCanvas canvas, std::vector<EditorAsset> assets,
                                             EditorTimeline timeline, std::map<std::string, std::string> metadata)
    : schemaVersion_(schemaVersion),
      id_(std::move(id)),
      title_(std::move(title)),
      createdAt_(createdAt),
      modifiedAt_(modifiedAt.value_or(createdAt)),
      canvas_(std::move(canvas)),
      assets_(std::move(assets)),
      timeline_(std::move(timeline)),
      metadata_(std::move(metadata)) {
    // Only the major number decides. With a supported major of 1, version 1.7 is accepted and
    // keeps its minor number, while 2.0 is refused.
    if (schemaVersion_.major() != currentSchemaMajor) throw ProjectError(ProjectError::UnsupportedSchemaVersion{schemaVersion_});
    if (modifiedAt_ < createdAt_) throw ProjectError(ProjectError::ModifiedBeforeCreation{});
    // Sorting comes before validation, so errors follow identifier order and not the caller's. If
    // a and b both occur twice, a is the duplicate reported.
    sortByIdentifier(assets_);
    validate();
}

// Leaves this manifest untouched and builds a complete new one. It throws if the new timeline
// names an asset the project lacks or if modifiedAt lies before the creation date.
EditorProjectManifest EditorProjectManifest::replacingTimeline(EditorTimeline timeline, Date modifiedAt) const {
    return EditorProjectManifest(schemaVersion_, id_, title_, createdAt_, modifiedAt, canvas_, assets_, std::move(timeline), metadata_);
}

// Removing an asset that an item or custom transition still uses makes this throw, so such uses
// have to go first.
EditorProjectManifest EditorProjectManifest::replacingAssets(std::vector<EditorAsset> assets, Date modifiedAt) const {
    return EditorProjectManifest(schemaVersion_, id_, title_, createdAt_, modifiedAt, canvas_, std::move(assets), timeline_, metadata_);
}

void EditorProjectManifest::validate() const {
    // The timeline's own rules come first, so its error wins over any asset problem.
    timeline_.validate();

    // Each asset's length is taken once here: a caption asset's is a walk over all its cues,
    // and a project may have that asset played by many thousands of items.
    struct Entry {
        // Borrowed from assets_, which stays unchanged while this const method runs; the map does
        // not outlive the call.
        const EditorAsset* asset;
        // Empty when the asset has no length of its own, which leaves source ranges unchecked.
        std::optional<TimelineTime> length;
    };
    std::unordered_map<AssetID, Entry> assetsByID;
    assetsByID.reserve(assets_.size());
    for (const EditorAsset& asset : assets_) {
        // The length starts empty and is filled in below, once the asset has proved unique and
        // valid.
        const auto [entry, added] = assetsByID.emplace(asset.id(), Entry{&asset, std::nullopt});
        if (!added) throw ProjectError(ProjectError::DuplicateAssetID{asset.id()});
        if (!asset.isValid()) throw ProjectError(ProjectError::InvalidAsset{asset.id()});
        entry->second.length = intrinsicDuration(asset.descriptor());
    }

    for (const TimelineTrack& track : timeline_.tracks()) {
        for (const TimelineItem& item : track.items()) {
            // The qualifier is needed: the variable being declared hides the function of the same
            // name within its own initialiser.
            const AssetID& assetID = editor::assetID(item.content());
            const auto found = assetsByID.find(assetID);
            if (found == assetsByID.end()) throw ProjectError(ProjectError::TimelineReferencesMissingAsset{item.id(), assetID});
            const Entry& entry = found->second;
            if (!contentAccepts(item.content(), kind(entry.asset->descriptor()))) {
                throw ProjectError(ProjectError::IncompatibleAsset{item.id(), assetID});
            }
            // Ending exactly at the asset's length is fine: for a length of 10 seconds, a range
            // may end at 10 but not later. Items without a source range skip the test.
            if (item.sourceRange() && entry.length && item.sourceRange()->end() > *entry.length) {
                throw ProjectError(ProjectError::SourceRangeExceedsAsset{item.id(), assetID});
            }
        }
    }

    for (const TimelineTransition& transition : timeline_.transitions()) {
        const auto* custom = std::get_if<transition_kind::CustomAnimation>(&transition.kind());
        // Other kinds of transition are not checked against the assets.
        if (custom == nullptr) continue;
        const auto found = assetsByID.find(custom->assetID);
        if (found == assetsByID.end()) throw ProjectError(ProjectError::TransitionReferencesMissingAsset{transition.id(), custom->assetID});
        if (kind(found->second.asset->descriptor()) != EditorAssetKind::animation) {
            throw ProjectError(ProjectError::InvalidTransitionAsset{transition.id(), custom->assetID});
        }
    }
}

void EditorProjectManifest::encode(json::Encoder& encoder) const {
    encoder.encode("schemaVersion", schemaVersion_);
    encoder.encode("id", id_);
    encoder.encode("title", title_);
    encoder.encode("createdAt", createdAt_);
    encoder.encode("modifiedAt", modifiedAt_);
    encoder.encode("canvas", canvas_);
    encoder.encode("assets", assets_);
    encoder.encode("timeline", timeline_);
    encoder.encode("metadata", metadata_);  // {} also when empty
}

EditorProjectManifest EditorProjectManifest::decode(const json::Decoder& decoder) {
    // Read in a fixed order so that, with several faults, the earliest is the one reported.
    const auto createdAt = decoder.decode<Date>("createdAt");
    // A major number below 1 fails right here, but an unsupported one such as 2 is refused only by
    // the constructor, after the remaining keys. A missing title is therefore reported before it.
    const auto schemaVersion = decoder.decodeIfPresent<EditorProjectSchemaVersion>("schemaVersion");
    auto id = decoder.decode<ProjectID>("id");
    auto title = decoder.decode<std::string>("title");
    const auto modifiedAt = decoder.decodeIfPresent<Date>("modifiedAt");
    auto canvas = decoder.decode<EditorProjectCanvas>("canvas");
    auto assets = decoder.decodeIfPresent<std::vector<EditorAsset>>("assets");
    auto timeline = decoder.decodeIfPresent<EditorTimeline>("timeline");
    auto metadata = decoder.decodeIfPresent<std::map<std::string, std::string>>("metadata");
    // A missing schema version counts as the current one, and missing assets, timeline or metadata
    // as empty. The modification date is passed on as an optional because the constructor supplies
    // its fallback.
    return EditorProjectManifest(schemaVersion.value_or(EditorProjectSchemaVersion::current()), std::move(id), std::move(title),
                                 createdAt, modifiedAt, std::move(canvas), assets ? std::move(*assets) : std::vector<EditorAsset>{},
                                 timeline ? std::move(*timeline) : EditorTimeline::empty(),
                                 metadata ? std::move(*metadata) : std::map<std::string, std::string>{});
}

}  // namespace zentavo::editor
