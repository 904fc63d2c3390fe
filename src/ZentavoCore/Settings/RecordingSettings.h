#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/EnumTable.h"
#include "ZentavoCore/Selection/ApplicationIdentity.h"
#include "ZentavoCore/Selection/CapturePolicies.h"
#include "ZentavoCore/Selection/Geometry.h"
#include "ZentavoCore/Selection/PersistedApplicationSelection.h"
#include "ZentavoCore/Selection/PersistedDisplaySelection.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"

namespace zentavo::json {
class Encoder;
class Decoder;
}  // namespace zentavo::json

namespace zentavo::core {

// The whole recording configuration. A plain value: the settings panel edits a copy, the
// coordinator receives one at start, and the store persists its validated form.
struct RecordingSettings {
    enum class SourceMode { followMouse, fixedDisplay, selectedApplications, selectedApplicationsAndDisplays, selectedWindow };
    enum class Resolution { hd1080, qhd1440, uhd4K, matchInitialDisplay };
    // The stored value is the frame rate itself.
    enum class FrameRate { fps30 = 30, fps60 = 60 };
    enum class Codec { h264, hevc };
    enum class TransitionStyle { instant, shortCrossfade };

    SourceMode sourceMode = SourceMode::followMouse;
    std::optional<std::uint32_t> fixedDisplayID;
    std::optional<PersistedDisplaySelection> fixedDisplaySelection;
    std::vector<PersistedDisplaySelection> displaySelections;
    bool displaySelectionInitialized = false;
    std::vector<PersistedApplicationSelection> applicationSelections;
    // ApplicationIdentity ids ("bundle:…" or "name:…"); ordered so the stored form is stable.
    std::set<std::string> protectedApplicationIDs;
    // Lives for the process only: the stored form has no key for it.
    std::optional<SelectedWindowReference> selectedWindow;
    ExcludedDisplayBehavior excludedDisplayBehavior = ExcludedDisplayBehavior::keepLastAllowedDisplay;
    ApplicationCaptureScope applicationCaptureScope = ApplicationCaptureScope::allVisibleWindowsOnActiveDisplay;
    ExcludedApplicationBehavior excludedApplicationBehavior = ExcludedApplicationBehavior::privacyScreen;
    MultiApplicationBehavior multiApplicationBehavior = MultiApplicationBehavior::followFrontmostSelectedApplication;
    SystemAudioScope systemAudioScope = SystemAudioScope::allSystemAudio;
    ExcludedContentAudioBehavior excludedContentAudioBehavior = ExcludedContentAudioBehavior::continueAudio;
    Resolution resolution = Resolution::hd1080;
    FrameRate frameRate = FrameRate::fps30;
    Codec codec = Codec::h264;
    bool showsCursor = true;
    TransitionStyle transitionStyle = TransitionStyle::instant;
    bool includeRecorderWindows = false;
    bool capturesSystemAudio = true;
    bool capturesMicrophone = true;
    std::optional<std::string> microphoneDeviceID;  // absent: the system default microphone
    float systemAudioGain = 1.0F;
    float microphoneGain = 1.0F;
    bool microphoneMuted = false;
    bool liveAudioRelayEnabled = false;
    std::optional<std::string> liveAudioMeetingApplicationID;
    double stabilizationDelayMilliseconds = 200.0;
    std::string outputFolderPath;
    std::optional<std::int64_t> customVideoBitrate;  // bits per second; absent: automatic

    // Every field at its default; the only way to build a fresh configuration.
    explicit RecordingSettings(std::string outputFolder);

    // <videos folder>/Zentavo; nothing is created on disk.
    [[nodiscard]] static std::filesystem::path defaultOutputFolder();

    // Clamped copy: empty folder path to the default folder, gains into [0, 2], stabilization
    // delay into [50, 2000] ms, a custom bitrate into [1, 120] Mbit/s. Nothing else changes:
    // infinities land on the bounds, but a NaN gain or delay survives and the stored form
    // refuses it, so a broken value is reported instead of being saved as something else.
    [[nodiscard]] RecordingSettings validated() const;

    // The custom bitrate when set, otherwise a figure chosen by the canvas's pixel count and
    // the frame rate. A NaN size counts as the smallest canvas.
    [[nodiscard]] std::int64_t videoBitrate(Size canvas) const;

    // Only in the two display-following modes; entries of applicationSelections whose id is
    // protected, in list order.
    [[nodiscard]] std::vector<ApplicationIdentity> protectedApplicationIdentities() const;
    [[nodiscard]] std::optional<ApplicationIdentity> liveAudioMeetingApplicationIdentity() const;

    // The stored JSON form: every field but selectedWindow under its own name, absent optionals
    // left out. Encoding throws json::EncodingError for a non-finite gain or delay.
    void encode(json::Encoder& encoder) const;
    // Reads tolerantly where the form allows it: a missing or null key keeps the field's default
    // (the default output folder included) and unknown keys are ignored. A present value of the
    // wrong type, out of range or not a known case throws json::DecodingError, so a document is
    // used whole or not at all. No clamping; that is validated()'s job.
    static RecordingSettings decode(const json::Decoder& decoder);

    friend bool operator==(const RecordingSettings&, const RecordingSettings&) = default;
};

using SourceMode = RecordingSettings::SourceMode;
using Resolution = RecordingSettings::Resolution;
using FrameRate = RecordingSettings::FrameRate;
using Codec = RecordingSettings::Codec;
using TransitionStyle = RecordingSettings::TransitionStyle;

// Stored values are also each case's `id`; zentavo::storedValue, enumTitle, fromStoredValue and
// allCases read these tables, and the JSON layer codes the enumerations through them.
constexpr auto enumTable(SourceMode) {
    using M = SourceMode;
    return makeEnumTable<M>("SourceMode", {
        {M::followMouse, "followMouse", "Follow Mouse Across Selected Displays"},
        {M::fixedDisplay, "fixedDisplay", "Fixed Display"},
        {M::selectedApplications, "selectedApplications", "Selected Applications"},
        {M::selectedApplicationsAndDisplays, "selectedApplicationsAndDisplays", "Selected Applications + Displays"},
        {M::selectedWindow, "selectedWindow", "Selected Window"},
    });
}

constexpr auto enumTable(Resolution) {
    using R = Resolution;
    return makeEnumTable<R>("Resolution", {
        {R::hd1080, "hd1080", "1920 × 1080"},
        {R::qhd1440, "qhd1440", "2560 × 1440"},
        {R::uhd4K, "uhd4K", "3840 × 2160"},
        {R::matchInitialDisplay, "matchInitialDisplay", "Match Initial Display"},
    });
}

constexpr auto enumTable(FrameRate) {
    return makeEnumTable<FrameRate>("FrameRate", {
        {FrameRate::fps30, std::int64_t{30}, "30 FPS"},
        {FrameRate::fps60, std::int64_t{60}, "60 FPS"},
    });
}

constexpr auto enumTable(Codec) {
    return makeEnumTable<Codec>("Codec", {
        {Codec::h264, "h264", "H.264"},
        {Codec::hevc, "hevc", "HEVC"},
    });
}

constexpr auto enumTable(TransitionStyle) {
    return makeEnumTable<TransitionStyle>("TransitionStyle", {
        {TransitionStyle::instant, "instant", "Instant"},
        {TransitionStyle::shortCrossfade, "shortCrossfade", "Short Crossfade"},
    });
}

// The English titles that pickers and summaries show.
[[nodiscard]] std::string_view title(SourceMode mode);
[[nodiscard]] std::string_view title(Resolution resolution);
[[nodiscard]] std::string_view title(FrameRate rate);
[[nodiscard]] std::string_view title(Codec codec);
[[nodiscard]] std::string_view title(TransitionStyle style);

[[nodiscard]] bool followsMouse(SourceMode mode);
[[nodiscard]] bool usesFixedDisplaySelection(SourceMode mode);
[[nodiscard]] bool usesAllowedDisplaySelection(SourceMode mode);
[[nodiscard]] bool usesDisplaySelection(SourceMode mode);
[[nodiscard]] bool usesApplicationSelection(SourceMode mode);
[[nodiscard]] bool usesWindowSelection(SourceMode mode);
[[nodiscard]] bool usesDynamicVisualSelection(SourceMode mode);
[[nodiscard]] bool supportsCaptureLock(SourceMode mode);

// Output canvas in whole, even pixels of at least 2 a side; the fixed resolutions ignore the
// argument. A side that is NaN counts as 0, one beyond evenSideLimit is held there.
[[nodiscard]] Size canvasSize(Resolution resolution, Size initialDisplayPixels);
// A side length as a whole, even number of at least 2: rounded down, then its lowest bit
// cleared, so 1081 gives 1080 and 1 gives 2. The session canvas uses the same rule.
[[nodiscard]] double evenSide(double length);
inline constexpr double evenSideLimit = 1 << 20;

// Frames a second for a frame-rate setting, read from its table; 30 for a value outside it.
[[nodiscard]] constexpr std::int32_t videoFramesPerSecond(RecordingSettings::FrameRate rate) {
    const auto stored = zentavo::storedValue(rate);
    return stored > 0 ? static_cast<std::int32_t>(stored) : 30;
}

}  // namespace zentavo::core
