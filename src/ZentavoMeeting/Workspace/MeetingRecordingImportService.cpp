/*
 * Builds a draft bundle from a recording file in fixed steps: file facts, content digest, media
 * facts, then the bundle itself. A failed step ends the import by exception, so no partial draft
 * is returned. The cheap file checks come first because the digest has to read the whole file.
 */
#include "ZentavoMeeting/Workspace/MeetingRecordingImportService.h"

#include "ZentavoMeeting/Contracts/MeetingContractError.h"

namespace zentavo::meeting {

std::string MeetingRecordingImportError::message() const {
    switch (case_) {
        case Case::notAFile: return "“" + fileName_ + "” is not a recording file.";
        case Case::emptyFile: return "“" + fileName_ + "” is empty.";
        case Case::unsupportedName: return "“" + fileName_ + "” has a name a meeting cannot refer to. Rename it and try again.";
    }
    // Reached only by a value outside the enumeration.
    return {};
}

asio::awaitable<MeetingRecordingDraft> MeetingRecordingImportService::importRecording(std::filesystem::path recordingURL) {
    const std::string fileName = recordingURL.filename().string();
    // Local copies keep the collaborators alive while the coroutine is suspended. The clock and
    // the ID makers are still read from the service after the last await, so the service must
    // outlive the import.
    const auto inspector = fileInspector;
    const auto probe = mediaProbe;
    auto inspecting = inspector->inspectFile(recordingURL);
    const MeetingRecordingFileFacts facts = co_await std::move(inspecting);
    if (!facts.isRegularFile) throw MeetingRecordingImportError(MeetingRecordingImportError::Case::notAFile, fileName);
    // A count of 0 is refused here, before the digest and the probe run.
    if (facts.byteCount < 1) throw MeetingRecordingImportError(MeetingRecordingImportError::Case::emptyFile, fileName);
    auto digesting = inspector->contentDigest(recordingURL);
    const ContentDigest digest = co_await std::move(digesting);
    auto probing = probe->probeMedia(recordingURL);
    const MeetingRecordingMediaFacts media = co_await std::move(probing);

    std::optional<MeetingAssetReference> asset;
    try {
        // The reference checks its own arguments. A contract error from it is reported as an
        // unsupported name, and an empty media type becomes video/mp4 beforehand.
        asset.emplace(fileName, digest, facts.byteCount, facts.mediaType.empty() ? std::string("video/mp4") : facts.mediaType);
    } catch (const MeetingContractError&) {
        throw MeetingRecordingImportError(MeetingRecordingImportError::Case::unsupportedName, fileName);
    }
    // Read once, so the provenance and the bundle's two dates agree exactly.
    const Date importedAt = now();
    // The container's creation time is preferred as the recording date; without one, the file's
    // modification time stands in.
    ImmutableRecordingReference recording{MeetingSchemaVersion::current(),
                                          makeRecordingID(),
                                          std::move(*asset),
                                          media.duration,
                                          media.videoDimensions,
                                          media.frameRate,
                                          media.audioTracks,
                                          media.recordedAt.value_or(facts.modifiedAt),
                                          RecordingImmutabilityPolicy::verifyDigestAndReadOnly};
    ArtifactProvenance provenance;
    provenance.source = ProvenanceSource::zentavo;
    provenance.createdAt = importedAt;
    // The ID is copied here because the recording is moved into the bundle below.
    provenance.inputArtifactIDs = {recording.id.rawValue()};
    // The title drops the last extension: standup.mp4 gives standup.
    std::string title = recordingURL.stem().string();
    if (title.empty()) title = fileName;
    MeetingBundle bundle{MeetingSchemaVersion::current(),
                         makeBundleID(),
                         std::move(title),
                         std::move(recording),
                         std::nullopt,
                         {},
                         {},
                         {},
                         std::nullopt,
                         importedAt,
                         importedAt,
                         std::move(provenance)};
    // The asset is named by file name alone, so it resolves against the folder that holds the
    // recording.
    MeetingRecordingDraft draft{std::move(bundle), recordingURL.parent_path()};
    co_return draft;
}

}  // namespace zentavo::meeting
