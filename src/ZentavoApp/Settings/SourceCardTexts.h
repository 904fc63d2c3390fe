#pragma once

#include "ZentavoCore/Previews/SourcePreviewApplicationState.h"
#include "ZentavoCore/Selection/DisplayDescriptor.h"
#include "ZentavoCore/Selection/PersistedApplicationSelection.h"
#include "ZentavoCore/Selection/PersistedDisplaySelection.h"
#include "ZentavoCore/Selection/SelectedWindowReference.h"
#include "ZentavoCore/Selection/TrackedApplication.h"
#include "ZentavoApp/Settings/WindowPicker.h"

#include <optional>
#include <string>
#include <vector>

namespace zentavo::app {

// What the source cards of the Source & Video tab say: facts lines, badges, placeholders and
// accessibility texts, as plain functions of the model's and the preview store's state.

enum class BadgeColor { accent, orange, secondary };

struct StatusBadge {
    std::string title;
    BadgeColor color = BadgeColor::accent;

    friend bool operator==(const StatusBadge&, const StatusBadge&) = default;
};

// What a preview area shows instead of an image.
struct SourcePreviewPlaceholder {
    enum class Kind { unavailable, permissionRequired, loading, disconnected, notRunning, noVisibleWindows, pausedWhileRecording, noDisplay };
    Kind kind = Kind::loading;
    std::string unavailableText;  // only for `unavailable`

    static SourcePreviewPlaceholder unavailable(std::string text) { return {Kind::unavailable, std::move(text)}; }
    static SourcePreviewPlaceholder of(Kind kind) { return {kind, {}}; }

    [[nodiscard]] std::string text() const;
    // The symbol's name; empty for `loading`, which shows a small progress indicator.
    [[nodiscard]] std::string symbolName() const;

    friend bool operator==(const SourcePreviewPlaceholder&, const SourcePreviewPlaceholder&) = default;
};

// What a card's preview area shows: the store's image under `imageKey` when there is one,
// otherwise the placeholder.
struct CardPreview {
    std::optional<std::string> imageKey;
    SourcePreviewPlaceholder placeholder;

    friend bool operator==(const CardPreview&, const CardPreview&) = default;
};

// The preview store's and the session's state every card reads.
struct CardPreviewConditions {
    bool permissionGranted = false;
    bool sessionActive = false;
    bool isLoading = false;
    std::string previewUnavailableMessage;
};

// "2560 × 1440 · 2.0× · Landscape · 0° · ID 3".
[[nodiscard]] std::string displayMetadata(const core::DisplayDescriptor& display);
// The same from the last known values; "ID unknown" without a display number.
[[nodiscard]] std::string displayMetadata(const core::PersistedDisplaySelection& selection);

// Main display at start.
[[nodiscard]] std::optional<core::DisplayDescriptor> mainDisplay(const std::vector<core::DisplayDescriptor>& displays);
[[nodiscard]] std::string automaticMainDisplayMetadata(const std::optional<core::DisplayDescriptor>& mainDisplay);
[[nodiscard]] CardPreview automaticMainDisplayPreview(const std::optional<core::DisplayDescriptor>& mainDisplay,
                                                      const std::vector<core::PersistedDisplaySelection>& displaySelections,
                                                      const CardPreviewConditions& conditions);
[[nodiscard]] std::vector<StatusBadge> automaticMainDisplayBadges(const std::optional<core::DisplayDescriptor>& mainDisplay,
                                                                  const std::optional<core::DisplayDescriptor>& cursorDisplay,
                                                                  const std::optional<core::DisplayDescriptor>& activeDisplay);

// One connected display as the fixed display.
[[nodiscard]] CardPreview fixedDisplayPreview(const core::DisplayDescriptor& display,
                                              const std::vector<core::PersistedDisplaySelection>& displaySelections,
                                              const CardPreviewConditions& conditions);
[[nodiscard]] std::vector<StatusBadge> fixedDisplayBadges(const core::DisplayDescriptor& display,
                                                          const std::optional<core::DisplayDescriptor>& cursorDisplay,
                                                          const std::optional<core::DisplayDescriptor>& activeDisplay);

// The saved fixed display while it is disconnected.
[[nodiscard]] std::vector<StatusBadge> disconnectedFixedDisplayBadges();

// One allowed or excluded display entry. `connectedDisplay`: the connected display with the
// entry's identifier, if any.
struct DisplaySelectionCardState {
    bool isAllowed = false;
    bool isConnected = false;
    bool isMain = false;
    bool isPointer = false;
    bool isCaptured = false;
};
[[nodiscard]] DisplaySelectionCardState displaySelectionCardState(const core::PersistedDisplaySelection& entry,
                                                                  const std::vector<core::PersistedDisplaySelection>& displaySelections,
                                                                  const std::optional<core::DisplayDescriptor>& connectedDisplay,
                                                                  const std::optional<core::DisplayDescriptor>& cursorDisplay,
                                                                  const std::optional<core::DisplayDescriptor>& activeDisplay);
[[nodiscard]] CardPreview displaySelectionPreview(const core::PersistedDisplaySelection& entry, const CardPreviewConditions& conditions);
[[nodiscard]] std::vector<StatusBadge> displaySelectionBadges(const DisplaySelectionCardState& state);
[[nodiscard]] std::string displaySelectionAccessibilityValue(const DisplaySelectionCardState& state);

// One application entry.
struct ApplicationCardState {
    bool isRunning = false;
    std::int64_t windowCount = 0;
    bool isSelected = false;
    bool isFrontmost = false;
    bool isCaptured = false;
};
[[nodiscard]] ApplicationCardState applicationCardState(const core::PersistedApplicationSelection& selection,
                                                        const std::optional<core::SourcePreviewApplicationState>& previewState,
                                                        const std::vector<core::PersistedApplicationSelection>& applicationSelections,
                                                        const std::optional<core::TrackedApplication>& frontmostApplication,
                                                        const std::optional<core::TrackedApplication>& capturedApplication);
[[nodiscard]] std::string applicationMetadata(const core::PersistedApplicationSelection& selection, const ApplicationCardState& state);
[[nodiscard]] CardPreview applicationPreview(const core::PersistedApplicationSelection& selection, const ApplicationCardState& state,
                                             const CardPreviewConditions& conditions);
[[nodiscard]] std::vector<StatusBadge> applicationBadges(const ApplicationCardState& state);
[[nodiscard]] std::string applicationAccessibilityValue(const ApplicationCardState& state);

// One window of the picker.
struct WindowCardState {
    bool isSelected = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::optional<std::string> displayName;
};
[[nodiscard]] WindowCardState windowCardState(const WindowPickerItem& item, const std::optional<core::SelectedWindowReference>& selectedWindow,
                                              const std::vector<core::DisplayDescriptor>& displays);
[[nodiscard]] std::string windowMetadata(const WindowPickerItem& item, const WindowCardState& state);
[[nodiscard]] CardPreview windowPreview(const WindowPickerItem& item, const CardPreviewConditions& conditions);
[[nodiscard]] std::vector<StatusBadge> windowBadges(const WindowPickerItem& item, const WindowCardState& state);
[[nodiscard]] std::string windowAccessibilityLabel(const WindowPickerItem& item);
[[nodiscard]] std::string windowAccessibilityValue(const WindowPickerItem& item, const WindowCardState& state);
[[nodiscard]] std::string windowAccessibilityIdentifier(const WindowPickerItem& item);

// Where a wrapping row layout puts its children: rows filled greedily in order, each as tall as
// its tallest child; a child wider than the width still starts its own row.
struct WrappingLayout {
    struct Placement {
        double x = 0;
        double y = 0;
        friend bool operator==(const Placement&, const Placement&) = default;
    };
    std::vector<Placement> placements;
    double width = 0;
    double height = 0;
};
struct LayoutSize {
    double width = 0;
    double height = 0;
};
[[nodiscard]] WrappingLayout wrappingLayout(const std::vector<LayoutSize>& children, std::optional<double> availableWidth,
                                            double horizontalSpacing = 6, double verticalSpacing = 4);

}  // namespace zentavo::app
