#pragma once

#include "Foundation/Json/Coding.h"
#include "Foundation/Time/Date.h"
#include "ZentavoEditor/Assets/EditorAsset.h"
#include "ZentavoEditor/Document/EditorIdentifier.h"
#include "ZentavoEditor/Project/EditorProjectCanvas.h"
#include "ZentavoEditor/Project/EditorProjectSchemaVersion.h"
#include "ZentavoEditor/Timeline/EditorTimeline.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentavo::editor {

// The Studio project document. It only ever exists valid: building, replacing and reading it
// all end in validate(), and a value that fails is never returned. Assets are kept sorted by
// identifier.
class EditorProjectManifest {
public:
    static constexpr std::int64_t currentSchemaMajor = 1;

    // modifiedAt absent means createdAt; assets in any order. Throws EditorProjectError
    // (unsupportedSchemaVersion, modifiedBeforeCreation, then the validation's errors) or the
    // timeline's TimelineModelError.
    EditorProjectManifest(EditorProjectSchemaVersion schemaVersion, ProjectID id, std::string title, Date createdAt,
                          std::optional<Date> modifiedAt, EditorProjectCanvas canvas, std::vector<EditorAsset> assets,
                          EditorTimeline timeline, std::map<std::string, std::string> metadata);

    // New values validated together with the kept ones; the timeline's revision is stored as given.
    [[nodiscard]] EditorProjectManifest replacingTimeline(EditorTimeline timeline, Date modifiedAt) const;
    [[nodiscard]] EditorProjectManifest replacingAssets(std::vector<EditorAsset> assets, Date modifiedAt) const;

    // Whether the document hangs together: the timeline's own rules, unique and sound assets,
    // every item naming an existing asset of a kind it can show or play without reaching past
    // its end, every custom-animation transition naming an animation asset. Stops at the
    // first violation. Asset availability and unused assets play no part.
    void validate() const;

    [[nodiscard]] const EditorProjectSchemaVersion& schemaVersion() const { return schemaVersion_; }
    [[nodiscard]] const ProjectID& id() const { return id_; }
    [[nodiscard]] const std::string& title() const { return title_; }
    [[nodiscard]] Date createdAt() const { return createdAt_; }
    [[nodiscard]] Date modifiedAt() const { return modifiedAt_; }
    [[nodiscard]] const EditorProjectCanvas& canvas() const { return canvas_; }
    [[nodiscard]] const std::vector<EditorAsset>& assets() const { return assets_; }
    [[nodiscard]] const EditorTimeline& timeline() const { return timeline_; }
    [[nodiscard]] const std::map<std::string, std::string>& metadata() const { return metadata_; }

    friend bool operator==(const EditorProjectManifest&, const EditorProjectManifest&) = default;
    // Dates follow the encoder's date setting; read them back with the same one.
    void encode(json::Encoder& encoder) const;
    [[nodiscard]] static EditorProjectManifest decode(const json::Decoder& decoder);

private:
    EditorProjectSchemaVersion schemaVersion_;
    ProjectID id_;
    std::string title_;
    Date createdAt_;
    Date modifiedAt_;
    EditorProjectCanvas canvas_;
    std::vector<EditorAsset> assets_;
    EditorTimeline timeline_;
    std::map<std::string, std::string> metadata_;
};

}  // namespace zentavo::editor
