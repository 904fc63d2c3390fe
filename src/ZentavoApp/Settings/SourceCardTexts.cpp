/*
 * Turns display, application and window state into the texts, badges and preview choices of the
 * source cards, and computes a wrapping row layout. For saved displays, applications and windows,
 * a card state is worked out first from the current lists, then handed to the functions that build
 * metadata, badges and accessibility values from it. Preview functions choose an image key and a
 * placeholder separately, so a card has a fallback even when it names an image. Nothing is kept
 * between calls; results are built from the arguments.
 */
#include "ZentavoApp/Settings/SourceCardTexts.h"

#include "ZentavoApp/Settings/SettingsText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zentavo::app {

namespace {

// Both separators bring their own surrounding spaces, so callers add none.
constexpr const char* middleDotSeparator = " \u00B7 ";
constexpr const char* times = " \u00D7 ";

using PlaceholderKind = SourcePreviewPlaceholder::Kind;

// Whole numbers of values the system reports as finite; anything else reads as 0 rather than
// breaking the panel.
std::int64_t wholeOrZero(double value) {
    // The bound lies just below the largest 64-bit signed integer, about 9.22e18. Casting a double
    // outside that range is undefined behaviour, so the test has to come before the cast.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(value);
}

std::int64_t rounded(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) return 0;
    return static_cast<std::int64_t>(std::round(value));
}

// Keeps one decimal, so 2 reads as "2.0×". A scale that is not finite reads as "0.0×".
std::string scaleText(double scale) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f\u00D7", std::isfinite(scale) ? scale : 0.0);
    return text;
}

// Shared by live and saved displays so that both lines have the same form. Pixel sizes are cut to
// whole numbers while the rotation is rounded: 1080.9 by 1920 at 89.6 degrees shows "1080 × 1920"
// and "90°". Orientation compares the unrounded sizes, and a square counts as "Landscape".
std::string facts(double width, double height, double scale, double rotation, const std::string& number) {
    return joined({std::to_string(wholeOrZero(width)) + times + std::to_string(wholeOrZero(height)), scaleText(scale),
                   width < height ? "Portrait" : "Landscape", std::to_string(rounded(rotation)) + "\u00B0", "ID " + number},
                  middleDotSeparator);
}

// Displays are matched by persistent identifier, not by their numeric id. An empty optional
// matches nothing, so callers need not test it first.
bool sameDisplay(const std::optional<core::DisplayDescriptor>& display, const std::string& persistentIdentifier) {
    return display && display->persistentIdentifier == persistentIdentifier;
}

// Returns the first match, or null when there is none. The pointer refers into the caller's vector
// and is valid only while that vector lives and is not changed.
const core::PersistedDisplaySelection* selectionFor(const std::vector<core::PersistedDisplaySelection>& selections,
                                                    const std::string& persistentIdentifier) {
    const auto it = std::find_if(selections.begin(), selections.end(), [&](const core::PersistedDisplaySelection& s) {
        return s.persistentIdentifier == persistentIdentifier;
    });
    return it == selections.end() ? nullptr : &*it;
}

// The common tail of every placeholder list.
SourcePreviewPlaceholder generalPlaceholder(const CardPreviewConditions& conditions) {
    // The order sets the priority: missing permission hides a running session, and a session hides
    // loading. With permission granted, no session and nothing loading, the message from the
    // conditions is shown.
    if (!conditions.permissionGranted) return SourcePreviewPlaceholder::of(PlaceholderKind::permissionRequired);
    if (conditions.sessionActive) return SourcePreviewPlaceholder::of(PlaceholderKind::pausedWhileRecording);
    if (conditions.isLoading) return SourcePreviewPlaceholder::of(PlaceholderKind::loading);
    return SourcePreviewPlaceholder::unavailable(conditions.previewUnavailableMessage);
}

// Tests the same two conditions that generalPlaceholder() checks first. Loading is left out on
// purpose of the key: a card may name its image while loading is still under way, with the loading
// placeholder as the fallback.
bool previewsMayShow(const CardPreviewConditions& conditions) { return conditions.permissionGranted && !conditions.sessionActive; }

// Only a count of exactly 1 is singular: "0 visible windows", "1 visible window", "2 visible
// windows".
std::string windowsText(std::int64_t count) { return std::to_string(count) + " visible window" + (count == 1 ? "" : "s"); }

}  // namespace

std::string SourcePreviewPlaceholder::text() const {
    switch (kind) {
        case PlaceholderKind::unavailable: return unavailableText;
        case PlaceholderKind::permissionRequired: return "Screen Recording Access Required";
        case PlaceholderKind::loading: return "Loading Preview\u2026";
        case PlaceholderKind::disconnected: return "Display Disconnected";
        case PlaceholderKind::notRunning: return "Application Not Running";
        case PlaceholderKind::noVisibleWindows: return "No Visible Windows";
        case PlaceholderKind::pausedWhileRecording: return "Preview Paused While Recording";
        case PlaceholderKind::noDisplay: return "No Display Available";
    }
    // Reached only if kind holds a value outside the enumerators. A new kind needs a case here and
    // in symbolName(), or it will show as empty.
    return {};
}

std::string SourcePreviewPlaceholder::symbolName() const {
    switch (kind) {
        case PlaceholderKind::unavailable: return "photo";
        case PlaceholderKind::permissionRequired: return "lock.fill";
        case PlaceholderKind::loading: return {};
        case PlaceholderKind::disconnected: return "display.trianglebadge.exclamationmark";
        case PlaceholderKind::notRunning: return "app";
        case PlaceholderKind::noVisibleWindows: return "macwindow";
        case PlaceholderKind::pausedWhileRecording: return "pause.circle";
        case PlaceholderKind::noDisplay: return "display.slash";
    }
    return {};
}

std::string displayMetadata(const core::DisplayDescriptor& display) {
    return facts(display.pixelSize.width, display.pixelSize.height, display.scaleFactor, display.rotationDegrees, std::to_string(display.id));
}

// Converts the saved sizes to double so that they can go through facts() like those of a live
// display.
std::string displayMetadata(const core::PersistedDisplaySelection& selection) {
    return facts(static_cast<double>(selection.lastKnownPixelWidth), static_cast<double>(selection.lastKnownPixelHeight),
                 selection.lastKnownScaleFactor, selection.lastKnownRotationDegrees,
                 selection.lastKnownDisplayID ? std::to_string(*selection.lastKnownDisplayID) : std::string("unknown"));
}

// Prefers the first display flagged as main and otherwise takes the first in the list, so the
// result is empty only when the list is. The descriptor is returned as a copy, independent of the
// list.
std::optional<core::DisplayDescriptor> mainDisplay(const std::vector<core::DisplayDescriptor>& displays) {
    const auto main = std::find_if(displays.begin(), displays.end(), [](const core::DisplayDescriptor& d) { return d.isMain; });
    if (main != displays.end()) return *main;
    if (!displays.empty()) return displays.front();
    return std::nullopt;
}

// A 2560 by 1440 display named "Studio" gives "Currently Studio · 2560 × 1440". Without a display
// the text explains when one will be chosen.
std::string automaticMainDisplayMetadata(const std::optional<core::DisplayDescriptor>& main) {
    if (!main) return "Uses the system\u2019s main display when recording begins";
    return "Currently " + main->name + middleDotSeparator + std::to_string(wholeOrZero(main->pixelSize.width)) + times +
           std::to_string(wholeOrZero(main->pixelSize.height));
}

CardPreview automaticMainDisplayPreview(const std::optional<core::DisplayDescriptor>& main,
                                        const std::vector<core::PersistedDisplaySelection>& displaySelections,
                                        const CardPreviewConditions& conditions) {
    CardPreview preview;
    // An image is keyed only if the main display also has a saved selection entry. With no main
    // display the lookup is skipped, which leaves the key empty.
    const auto* selection = main ? selectionFor(displaySelections, main->persistentIdentifier) : nullptr;
    if (previewsMayShow(conditions) && selection != nullptr) preview.imageKey = selection->persistentIdentifier;
    if (!conditions.permissionGranted) {
        preview.placeholder = SourcePreviewPlaceholder::of(PlaceholderKind::permissionRequired);
    } else if (conditions.sessionActive) {
        preview.placeholder = SourcePreviewPlaceholder::of(PlaceholderKind::pausedWhileRecording);
    } else if (!main) {
        // Ranks below permission and session: with no display the card still says "Preview Paused
        // While Recording" during a session, and "No Display Available" only after it ends.
        preview.placeholder = SourcePreviewPlaceholder::of(PlaceholderKind::noDisplay);
    } else {
        // Permission and session are already dealt with, so only the loading or unavailable
        // placeholder can come out of this call.
        preview.placeholder = generalPlaceholder(conditions);
    }
    return preview;
}

std::vector<StatusBadge> automaticMainDisplayBadges(const std::optional<core::DisplayDescriptor>& main,
                                                    const std::optional<core::DisplayDescriptor>& cursorDisplay,
                                                    const std::optional<core::DisplayDescriptor>& activeDisplay) {
    // This badge is present even when no main display is known. The other two need one, and main
    // is tested before it is dereferenced.
    std::vector<StatusBadge> badges{{"Resolved at Start", BadgeColor::accent}};
    if (main && sameDisplay(cursorDisplay, main->persistentIdentifier)) badges.push_back({"Pointer", BadgeColor::accent});
    if (main && sameDisplay(activeDisplay, main->persistentIdentifier)) badges.push_back({"Captured", BadgeColor::accent});
    return badges;
}

CardPreview fixedDisplayPreview(const core::DisplayDescriptor& display, const std::vector<core::PersistedDisplaySelection>& displaySelections,
                                const CardPreviewConditions& conditions) {
    CardPreview preview;
    // A connected display without a saved entry gets no image key and shows only its placeholder.
    const auto* selection = selectionFor(displaySelections, display.persistentIdentifier);
    if (previewsMayShow(conditions) && selection != nullptr) preview.imageKey = selection->persistentIdentifier;
    preview.placeholder = generalPlaceholder(conditions);
    return preview;
}

// The badges are independent, so one display can carry all three or none. The order of the pushes
// is the order in the list.
std::vector<StatusBadge> fixedDisplayBadges(const core::DisplayDescriptor& display, const std::optional<core::DisplayDescriptor>& cursorDisplay,
                                            const std::optional<core::DisplayDescriptor>& activeDisplay) {
    std::vector<StatusBadge> badges;
    if (display.isMain) badges.push_back({"Main", BadgeColor::accent});
    if (sameDisplay(cursorDisplay, display.persistentIdentifier)) badges.push_back({"Pointer", BadgeColor::accent});
    if (sameDisplay(activeDisplay, display.persistentIdentifier)) badges.push_back({"Captured", BadgeColor::accent});
    return badges;
}

std::vector<StatusBadge> disconnectedFixedDisplayBadges() { return {{"Disconnected", BadgeColor::orange}}; }

// Combines a possibly older entry with the current saved list. The current list decides whether
// the display is allowed, and the entry's own flag counts only if its identifier is no longer
// listed.
DisplaySelectionCardState displaySelectionCardState(const core::PersistedDisplaySelection& entry,
                                                    const std::vector<core::PersistedDisplaySelection>& displaySelections,
                                                    const std::optional<core::DisplayDescriptor>& connectedDisplay,
                                                    const std::optional<core::DisplayDescriptor>& cursorDisplay,
                                                    const std::optional<core::DisplayDescriptor>& activeDisplay) {
    const auto* current = selectionFor(displaySelections, entry.persistentIdentifier);
    // The values are matched to the fields of DisplaySelectionCardState by position. All of them
    // are bools, so a changed field order would still compile and silently swap meanings.
    // Connection comes from the entry, while main status comes from the connected display.
    return {current != nullptr ? current->isAllowed : entry.isAllowed, entry.isConnected, connectedDisplay && connectedDisplay->isMain,
            sameDisplay(cursorDisplay, entry.persistentIdentifier), sameDisplay(activeDisplay, entry.persistentIdentifier)};
}

CardPreview displaySelectionPreview(const core::PersistedDisplaySelection& entry, const CardPreviewConditions& conditions) {
    CardPreview preview;
    if (previewsMayShow(conditions) && entry.isConnected) preview.imageKey = entry.persistentIdentifier;
    // A disconnected entry says so even when permission is missing or a session is running, since
    // generalPlaceholder() is not consulted for it.
    preview.placeholder = entry.isConnected ? generalPlaceholder(conditions) : SourcePreviewPlaceholder::of(PlaceholderKind::disconnected);
    return preview;
}

std::vector<StatusBadge> displaySelectionBadges(const DisplaySelectionCardState& state) {
    std::vector<StatusBadge> badges;
    if (state.isMain) badges.push_back({"Main", BadgeColor::accent});
    if (state.isPointer) badges.push_back({"Pointer", BadgeColor::accent});
    if (state.isCaptured) badges.push_back({"Captured", BadgeColor::accent});
    if (!state.isConnected) badges.push_back({"Disconnected", BadgeColor::orange});
    return badges;
}

// The allowed and connected parts are present in either state, the rest only when they apply, for
// example "Allowed, Connected, Main display".
std::string displaySelectionAccessibilityValue(const DisplaySelectionCardState& state) {
    std::vector<std::string> parts{state.isAllowed ? "Allowed" : "Excluded", state.isConnected ? "Connected" : "Disconnected"};
    if (state.isMain) parts.emplace_back("Main display");
    if (state.isPointer) parts.emplace_back("Pointer display");
    if (state.isCaptured) parts.emplace_back("Captured display");
    return joined(parts, ", ");
}

// Merges three sources for one application: the preview state, when present, decides running and
// window count, the current list decides selection, and the passed entry fills in whatever those
// lack. Applications are matched by identity id.
ApplicationCardState applicationCardState(const core::PersistedApplicationSelection& selection,
                                          const std::optional<core::SourcePreviewApplicationState>& previewState,
                                          const std::vector<core::PersistedApplicationSelection>& applicationSelections,
                                          const std::optional<core::TrackedApplication>& frontmostApplication,
                                          const std::optional<core::TrackedApplication>& capturedApplication) {
    const std::string id = selection.identity.id();
    ApplicationCardState state;
    state.isRunning = previewState ? previewState->isRunning : selection.isRunning;
    // Only the saved count is raised to at least 0. A preview count of 3 wins over a saved 5, and
    // a saved -1 without a preview state becomes 0.
    state.windowCount = previewState ? previewState->visibleWindowCount : std::max<std::int64_t>(selection.visibleWindowCount, 0);
    const auto current = std::find_if(applicationSelections.begin(), applicationSelections.end(),
                                      [&id](const core::PersistedApplicationSelection& s) { return s.identity.id() == id; });
    // The passed entry may be older than the list, so its own flag is used only when the list has
    // no such application.
    state.isSelected = current != applicationSelections.end() ? current->isSelected : selection.isSelected;
    state.isFrontmost = frontmostApplication && frontmostApplication->identity.id() == id;
    state.isCaptured = capturedApplication && capturedApplication->identity.id() == id;
    return state;
}

std::string applicationMetadata(const core::PersistedApplicationSelection& selection, const ApplicationCardState& state) {
    std::string process = "Not running";
    if (state.isRunning) {
        // The process number is a last known value, so it is shown only while the application
        // runs. A stopped one reads "Not running" even if a number is still saved.
        process = selection.lastKnownProcessIdentifier ? "PID " + std::to_string(*selection.lastKnownProcessIdentifier) : "Running";
    }
    return joined({selection.identity.bundleIdentifier.value_or("No bundle identifier"), process, windowsText(state.windowCount)}, middleDotSeparator);
}

CardPreview applicationPreview(const core::PersistedApplicationSelection& selection, const ApplicationCardState& state,
                               const CardPreviewConditions& conditions) {
    CardPreview preview;
    // The key is set only when the branches below end in generalPlaceholder(), so an image is
    // never paired with the "not running" or "no visible windows" placeholder.
    if (previewsMayShow(conditions) && state.isRunning && state.windowCount >= 1) preview.imageKey = selection.identity.id();
    if (!state.isRunning) {
        // Comes before the permission check, so a stopped application is reported as such even
        // without screen recording access.
        preview.placeholder = SourcePreviewPlaceholder::of(PlaceholderKind::notRunning);
    } else if (state.windowCount <= 0) {
        preview.placeholder = SourcePreviewPlaceholder::of(PlaceholderKind::noVisibleWindows);
    } else {
        preview.placeholder = generalPlaceholder(conditions);
    }
    return preview;
}

std::vector<StatusBadge> applicationBadges(const ApplicationCardState& state) {
    std::vector<StatusBadge> badges;
    if (state.isFrontmost) badges.push_back({"Frontmost", BadgeColor::accent});
    if (state.isCaptured) badges.push_back({"Captured", BadgeColor::accent});
    if (!state.isRunning) badges.push_back({"Not Running", BadgeColor::secondary});
    // Limited to running applications, so this badge and "Not Running" never appear together.
    if (state.isRunning && state.windowCount == 0) badges.push_back({"No Windows", BadgeColor::secondary});
    // Only the frontmost application is marked as excluded. An unselected one in the background
    // gets no badge for it.
    if (state.isFrontmost && !state.isSelected) badges.push_back({"Excluded", BadgeColor::orange});
    return badges;
}

// Selection, running state and window count are spoken in each case, as in "Selected, Running, 1
// visible window, Frontmost application".
std::string applicationAccessibilityValue(const ApplicationCardState& state) {
    std::vector<std::string> parts{state.isSelected ? "Selected" : "Not selected", state.isRunning ? "Running" : "Not running",
                                   windowsText(state.windowCount)};
    if (state.isFrontmost) parts.emplace_back("Frontmost application");
    if (state.isCaptured) parts.emplace_back("Captured application");
    return joined(parts, ", ");
}

WindowCardState windowCardState(const WindowPickerItem& item, const std::optional<core::SelectedWindowReference>& selectedWindow,
                                const std::vector<core::DisplayDescriptor>& displays) {
    const auto& descriptor = item.descriptor;
    WindowCardState state;
    // With no window selected this is false for each card.
    state.isSelected = selectedWindow && *selectedWindow == descriptor.reference;
    // Rounds to the nearest whole number and keeps the size from going negative: 799.6 becomes 800
    // and -5 becomes 0.
    state.width = std::max<std::int64_t>(rounded(descriptor.frame.width()), 0);
    state.height = std::max<std::int64_t>(rounded(descriptor.frame.height()), 0);
    // Names the display that shows the largest part of the window. If 300 of a 1000 by 800
    // window's columns lie on one display and 700 on the next, the areas are 240000 and 560000 and
    // the second is named. The frame must use the same top-left origin coordinates as the display
    // bounds.
    double largest = 0;
    for (const auto& display : displays) {
        const core::Rect overlap = display.topLeftOriginBounds.intersection(descriptor.frame);
        if (overlap.isNull()) continue;
        const double area = overlap.width() * overlap.height();
        // Strictly greater, so on a tie the earlier display keeps the name, and a zero-area
        // overlap names none.
        if (area > largest) {
            largest = area;
            state.displayName = display.name;
        }
    }
    return state;
}

std::string windowMetadata(const WindowPickerItem& item, const WindowCardState& state) {
    std::string text = item.descriptor.applicationName + middleDotSeparator + std::to_string(state.width) + times + std::to_string(state.height);
    // A window that overlaps no display drops the separator together with the name, leaving for
    // example "Notes · 800 × 600".
    if (state.displayName) text += middleDotSeparator + *state.displayName;
    return text;
}

CardPreview windowPreview(const WindowPickerItem& item, const CardPreviewConditions& conditions) {
    CardPreview preview;
    if (previewsMayShow(conditions) && item.isAvailable && item.descriptor.isOnScreen) preview.imageKey = item.id();
    // An unavailable window is reported as such even if it is also off screen. Both cases use the
    // unavailable kind with their own text, so they share its symbol.
    if (!item.isAvailable) {
        preview.placeholder = SourcePreviewPlaceholder::unavailable("Window Unavailable");
    } else if (!item.descriptor.isOnScreen) {
        preview.placeholder = SourcePreviewPlaceholder::unavailable("Window Not Visible");
    } else {
        preview.placeholder = generalPlaceholder(conditions);
    }
    return preview;
}

// "Not Visible" and "Unavailable" are tested separately and can appear together, unlike in the
// preview and the accessibility value, which pick one.
std::vector<StatusBadge> windowBadges(const WindowPickerItem& item, const WindowCardState& state) {
    std::vector<StatusBadge> badges;
    if (state.isSelected) badges.push_back({"Selected", BadgeColor::accent});
    if (item.descriptor.isActive) badges.push_back({"Active", BadgeColor::accent});
    if (!item.descriptor.isOnScreen) badges.push_back({"Not Visible", BadgeColor::orange});
    if (!item.isAvailable) badges.push_back({"Unavailable", BadgeColor::orange});
    return badges;
}

std::string windowAccessibilityLabel(const WindowPickerItem& item) {
    return windowTitle(item.descriptor) + ", " + item.descriptor.applicationName;
}

std::string windowAccessibilityValue(const WindowPickerItem& item, const WindowCardState& state) {
    std::vector<std::string> parts{state.isSelected ? "Selected" : "Not selected", item.descriptor.isActive ? "Active" : "Inactive",
                                   !item.isAvailable ? "Unavailable" : (item.descriptor.isOnScreen ? "Available" : "Not visible"),
                                   std::to_string(state.width) + " by " + std::to_string(state.height)};
    if (state.displayName) parts.push_back(*state.displayName);
    return joined(parts, ", ");
}

// Combines process and window number: process 412 with window 77 gives "window-card-412-77".
std::string windowAccessibilityIdentifier(const WindowPickerItem& item) {
    return "window-card-" + std::to_string(item.descriptor.reference.processIdentifier) + "-" +
           std::to_string(item.descriptor.reference.windowID);
}

// Works in two passes, first measuring the rows and then placing the children. Widths 50, 40 and
// 30, each 10 high, with 100 available and gaps of 6 and 4, give a first row of 50 + 6 + 40 = 96.
// Adding the third would need 132, so it wraps, and the result is 96 wide and 10 + 4 + 10 = 24
// high. No children give zero size and no placements.
WrappingLayout wrappingLayout(const std::vector<LayoutSize>& children, std::optional<double> availableWidth, double horizontalSpacing,
                              double verticalSpacing) {
    WrappingLayout layout;
    if (children.empty()) return layout;
    // Without a given width the limit is the largest double, which in practice keeps everything on
    // one row.
    const double available = availableWidth.value_or(std::numeric_limits<double>::max());
    double rowWidth = 0;
    double widestRow = 0;
    double finishedHeight = 0;
    double rowHeight = 0;
    for (const auto& child : children) {
        // A row width of 0 marks a row not yet begun, so its first child gets no gap before it.
        const double candidate = rowWidth == 0 ? child.width : rowWidth + horizontalSpacing + child.width;
        // The first test keeps a child that is too wide from leaving an empty row above it.
        if (rowWidth > 0 && available < candidate) {
            widestRow = std::max(widestRow, rowWidth);
            finishedHeight += verticalSpacing + rowHeight;
            rowWidth = child.width;
            rowHeight = child.height;
        } else {
            rowWidth = candidate;
            rowHeight = std::max(rowHeight, child.height);
        }
    }
    // The last row never passes through the wrap branch, so it is compared here and its height is
    // added below. The cap matters for an oversized child: 150 wide with 100 available reports a
    // width of 100, and the child extends past it.
    layout.width = std::min(available, std::max(widestRow, rowWidth));
    layout.height = finishedHeight + rowHeight;

    // Placed within the measured bounds, from their top-leading corner.
    double x = 0;
    double y = 0;
    rowHeight = 0;
    for (const auto& child : children) {
        // x already includes the gap after the previous child. In the example 56 + 40 = 96 fits
        // the measured 96, while 102 + 30 = 132 does not, so the third child moves to x 0, y 14.
        if (x > 0 && x + child.width > layout.width) {
            x = 0;
            y += verticalSpacing + rowHeight;
            rowHeight = 0;
        }
        // One placement per child in input order, so both lists share their indexes.
        layout.placements.push_back({x, y});
        rowHeight = std::max(rowHeight, child.height);
        x += child.width + horizontalSpacing;
    }
    return layout;
}

}  // namespace zentavo::app
