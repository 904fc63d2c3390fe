/*
 * Carries the recording configuration to and from its stored form, brings its values into range,
 * and derives the bitrate, the canvas size and the answers about source modes. On loading,
 * decode() comes first and validated() after it, because decoding does not clamp; on saving,
 * validated() runs before encode(). The methods share no state: each one reads the value it is
 * called on or returns a new one. Several mode predicates are built from others, so changing one
 * can change the answers of those below it.
 */
#include "ZentavoCore/Settings/RecordingSettings.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Foundation/Files/XdgFolders.h"
#include "Foundation/Json/Json.h"
#include "ZentavoCore/Settings/ProductInfo.h"

namespace zentavo::core {

namespace {

constexpr std::int64_t minimumCustomBitrate = 1'000'000;
constexpr std::int64_t maximumCustomBitrate = 120'000'000;

// Both comparisons fail for NaN, which therefore passes through unchanged: the stored form
// refuses it instead of a clamp hiding it.
template <class T>
T clamped(T value, T low, T high) {
    // The comparison includes equality so that a gain of -0.0 comes back as the bound 0.0.
    if (value <= low) return low;
    if (value > high) return high;
    return value;
}

// A missing or null key keeps the field as it is.
template <class T>
void readInto(const json::Decoder& decoder, std::string_view key, T& field) {
    if (auto value = decoder.decodeIfPresent<T>(key)) field = std::move(*value);
}

// Overload for optional fields: it asks the decoder for a T rather than an optional, so an absent
// or null key leaves the field as it was, here normally empty.
template <class T>
void readInto(const json::Decoder& decoder, std::string_view key, std::optional<T>& field) {
    if (auto value = decoder.decodeIfPresent<T>(key)) field = std::move(value);
}

}  // namespace

RecordingSettings::RecordingSettings(std::string outputFolder) : outputFolderPath(std::move(outputFolder)) {}

std::filesystem::path RecordingSettings::defaultOutputFolder() {
    std::filesystem::path folder;
    if (auto videos = xdg::videosFolder()) {
        folder = *videos;
    } else {
        // Without a home folder there is no better place than the temporary folder.
        folder = xdg::temporaryFolder() / "Videos";
    }
    return folder / std::string(ProductInfo::recordingsFolderName);
}

RecordingSettings RecordingSettings::validated() const {
    RecordingSettings copy = *this;
    // Tests for an empty path and nothing more; whether the folder exists or can be written is not
    // looked at.
    if (copy.outputFolderPath.empty()) copy.outputFolderPath = defaultOutputFolder().string();
    copy.systemAudioGain = clamped(copy.systemAudioGain, 0.0F, 2.0F);
    copy.microphoneGain = clamped(copy.microphoneGain, 0.0F, 2.0F);
    copy.stabilizationDelayMilliseconds = clamped(copy.stabilizationDelayMilliseconds, 50.0, 2000.0);
    // An absent bitrate stays absent because that means automatic. A set one is held in range:
    // 500'000 becomes 1'000'000.
    if (copy.customVideoBitrate) {
        copy.customVideoBitrate = std::clamp(*copy.customVideoBitrate, minimumCustomBitrate, maximumCustomBitrate);
    }
    return copy;
}

std::int64_t RecordingSettings::videoBitrate(Size canvas) const {
    // Returned as stored, without a range check; the limits apply once the settings have been
    // through validated().
    if (customVideoBitrate) return *customVideoBitrate;
    const bool fast = frameRate == FrameRate::fps60;
    // Comparing the product directly gives the same tiers as truncating it to whole pixels
    // first, without converting a value that may not fit an integer.
    const double pixels = canvas.width * canvas.height;
    // The bounds are the pixel counts of 3840 × 2160 and 2560 × 1440, both inclusive. A 1920 ×
    // 1080 canvas has 2'073'600 pixels and falls to the lowest tier: 8 Mbit/s at 30 frames a
    // second, 12 at 60.
    if (pixels >= 8'294'400.0) return fast ? 55'000'000 : 35'000'000;
    // Written as a negated comparison so that a NaN count, which fails both tests, takes the
    // lowest tier instead of falling through to the middle one.
    if (!(pixels >= 3'686'400.0)) return fast ? 12'000'000 : 8'000'000;
    return fast ? 22'000'000 : 14'000'000;
}

namespace {

// Walks the list rather than the set, so the result keeps the list's order. An id without a row
// adds nothing, and two rows with the same id both appear.
std::vector<ApplicationIdentity> identitiesWithIDs(const std::vector<PersistedApplicationSelection>& selections,
                                                   const std::set<std::string>& ids) {
    std::vector<ApplicationIdentity> result;
    for (const auto& selection : selections) {
        if (ids.contains(selection.identity.id())) result.push_back(selection.identity);
    }
    return result;
}

}  // namespace

std::vector<ApplicationIdentity> RecordingSettings::protectedApplicationIdentities() const {
    // In the other modes the result is empty even though protected ids may still be stored; they
    // count again when the mode changes back.
    if (sourceMode != SourceMode::followMouse && sourceMode != SourceMode::fixedDisplay) return {};
    return identitiesWithIDs(applicationSelections, protectedApplicationIDs);
}

// Gives the first row with the chosen id. A chosen id whose row is gone yields nothing, the same
// as no choice at all.
std::optional<ApplicationIdentity> RecordingSettings::liveAudioMeetingApplicationIdentity() const {
    if (!liveAudioMeetingApplicationID) return std::nullopt;
    for (const auto& selection : applicationSelections) {
        if (selection.identity.id() == *liveAudioMeetingApplicationID) return selection.identity;
    }
    return std::nullopt;
}

// Each key here must match the one decode() reads: a name changed on one side alone makes the
// field fall back to its default on the next load, without an error.
void RecordingSettings::encode(json::Encoder& encoder) const {
    encoder.encode("sourceMode", sourceMode);
    encoder.encode("fixedDisplayID", fixedDisplayID);
    encoder.encode("fixedDisplaySelection", fixedDisplaySelection);
    encoder.encode("displaySelections", displaySelections);
    encoder.encode("displaySelectionInitialized", displaySelectionInitialized);
    // An empty list must still be written as []: the settings store encodes the settings without
    // rows, finds this key with its empty list in the text, and inserts the rows there.
    encoder.encode("applicationSelections", applicationSelections);
    // Written even when empty, since the store takes a document that has just one of the two
    // application lists for a damaged one.
    encoder.encode("protectedApplicationIDs", protectedApplicationIDs);
    encoder.encode("excludedDisplayBehavior", excludedDisplayBehavior);
    encoder.encode("applicationCaptureScope", applicationCaptureScope);
    encoder.encode("excludedApplicationBehavior", excludedApplicationBehavior);
    encoder.encode("multiApplicationBehavior", multiApplicationBehavior);
    encoder.encode("systemAudioScope", systemAudioScope);
    encoder.encode("excludedContentAudioBehavior", excludedContentAudioBehavior);
    encoder.encode("resolution", resolution);
    encoder.encode("frameRate", frameRate);
    encoder.encode("codec", codec);
    encoder.encode("showsCursor", showsCursor);
    encoder.encode("transitionStyle", transitionStyle);
    encoder.encode("includeRecorderWindows", includeRecorderWindows);
    encoder.encode("capturesSystemAudio", capturesSystemAudio);
    encoder.encode("capturesMicrophone", capturesMicrophone);
    encoder.encode("microphoneDeviceID", microphoneDeviceID);
    encoder.encode("systemAudioGain", systemAudioGain);
    encoder.encode("microphoneGain", microphoneGain);
    encoder.encode("microphoneMuted", microphoneMuted);
    encoder.encode("liveAudioRelayEnabled", liveAudioRelayEnabled);
    encoder.encode("liveAudioMeetingApplicationID", liveAudioMeetingApplicationID);
    encoder.encode("stabilizationDelayMilliseconds", stabilizationDelayMilliseconds);
    encoder.encode("outputFolderPath", outputFolderPath);
    encoder.encode("customVideoBitrate", customVideoBitrate);
}

RecordingSettings RecordingSettings::decode(const json::Decoder& decoder) {
    // Starts from a complete default configuration, so what the document leaves out already has a
    // usable value.
    RecordingSettings settings(defaultOutputFolder().string());
    readInto(decoder, "sourceMode", settings.sourceMode);
    readInto(decoder, "fixedDisplayID", settings.fixedDisplayID);
    readInto(decoder, "fixedDisplaySelection", settings.fixedDisplaySelection);
    readInto(decoder, "displaySelections", settings.displaySelections);
    readInto(decoder, "displaySelectionInitialized", settings.displaySelectionInitialized);
    readInto(decoder, "applicationSelections", settings.applicationSelections);
    readInto(decoder, "protectedApplicationIDs", settings.protectedApplicationIDs);
    readInto(decoder, "excludedDisplayBehavior", settings.excludedDisplayBehavior);
    readInto(decoder, "applicationCaptureScope", settings.applicationCaptureScope);
    readInto(decoder, "excludedApplicationBehavior", settings.excludedApplicationBehavior);
    readInto(decoder, "multiApplicationBehavior", settings.multiApplicationBehavior);
    readInto(decoder, "systemAudioScope", settings.systemAudioScope);
    readInto(decoder, "excludedContentAudioBehavior", settings.excludedContentAudioBehavior);
    readInto(decoder, "resolution", settings.resolution);
    readInto(decoder, "frameRate", settings.frameRate);
    readInto(decoder, "codec", settings.codec);
    readInto(decoder, "showsCursor", settings.showsCursor);
    readInto(decoder, "transitionStyle", settings.transitionStyle);
    readInto(decoder, "includeRecorderWindows", settings.includeRecorderWindows);
    readInto(decoder, "capturesSystemAudio", settings.capturesSystemAudio);
    readInto(decoder, "capturesMicrophone", settings.capturesMicrophone);
    readInto(decoder, "microphoneDeviceID", settings.microphoneDeviceID);
    readInto(decoder, "systemAudioGain", settings.systemAudioGain);
    readInto(decoder, "microphoneGain", settings.microphoneGain);
    readInto(decoder, "microphoneMuted", settings.microphoneMuted);
    readInto(decoder, "liveAudioRelayEnabled", settings.liveAudioRelayEnabled);
    readInto(decoder, "liveAudioMeetingApplicationID", settings.liveAudioMeetingApplicationID);
    readInto(decoder, "stabilizationDelayMilliseconds", settings.stabilizationDelayMilliseconds);
    // A stored empty path does replace the default folder set above; validated() puts the default
    // back.
    readInto(decoder, "outputFolderPath", settings.outputFolderPath);
    readInto(decoder, "customVideoBitrate", settings.customVideoBitrate);
    return settings;
}

// The titles come from the tables beside the enumerations, so a wording is changed there.
std::string_view title(SourceMode mode) { return enumTitle(mode); }
std::string_view title(Resolution resolution) { return enumTitle(resolution); }
std::string_view title(FrameRate rate) { return enumTitle(rate); }
std::string_view title(Codec codec) { return enumTitle(codec); }
std::string_view title(TransitionStyle style) { return enumTitle(style); }

bool followsMouse(SourceMode mode) { return mode == SourceMode::followMouse; }

bool usesFixedDisplaySelection(SourceMode mode) { return mode == SourceMode::fixedDisplay; }

// These two modes work with the list of allowed displays, while fixedDisplay has its own single
// selection; usesDisplaySelection() joins both kinds.
bool usesAllowedDisplaySelection(SourceMode mode) {
    return mode == SourceMode::followMouse || mode == SourceMode::selectedApplicationsAndDisplays;
}

bool usesDisplaySelection(SourceMode mode) {
    return usesAllowedDisplaySelection(mode) || mode == SourceMode::fixedDisplay;
}

bool usesApplicationSelection(SourceMode mode) {
    return mode == SourceMode::selectedApplications || mode == SourceMode::selectedApplicationsAndDisplays;
}

bool usesWindowSelection(SourceMode mode) { return mode == SourceMode::selectedWindow; }

// True for the modes that pick applications or a window, including the one that combines
// applications with displays.
bool usesDynamicVisualSelection(SourceMode mode) {
    return usesApplicationSelection(mode) || mode == SourceMode::selectedWindow;
}

// Leaves out fixedDisplay and selectedWindow, the two modes that name a single display or window.
bool supportsCaptureLock(SourceMode mode) {
    return mode == SourceMode::followMouse || usesApplicationSelection(mode);
}

double evenSide(double length) {
    // NaN compares false everywhere and so lands on the smallest side.
    const double whole = std::floor(std::min(length, evenSideLimit));
    // The order of arguments in std::min above matters: it returns its first argument when the
    // comparison fails, so NaN stays NaN and ends here. With the two swapped, NaN would give the
    // largest side.
    if (!(whole >= 3)) return 2;
    // The value now lies between 3 and evenSideLimit, so it fits the integer. Clearing the lowest
    // bit rounds down to even: 1367 gives 1366.
    return static_cast<double>(static_cast<std::int64_t>(whole) & ~std::int64_t{1});
}

Size canvasSize(Resolution resolution, Size initialDisplayPixels) {
    switch (resolution) {
        case Resolution::hd1080: return {1920, 1080};
        case Resolution::qhd1440: return {2560, 1440};
        case Resolution::uhd4K: return {3840, 2160};
        case Resolution::matchInitialDisplay: break;
    }
    // Each side is rounded on its own, so the proportions can shift by a pixel: 1367 × 769 becomes
    // 1366 × 768. A display size of 0 × 0 gives a 2 × 2 canvas.
    return {evenSide(initialDisplayPixels.width), evenSide(initialDisplayPixels.height)};
}

}  // namespace zentavo::core
