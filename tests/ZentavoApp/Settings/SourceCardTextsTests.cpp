/*
 * Checks the texts, badges, image keys and placeholders that source cards show for displays,
 * applications and windows. Mostly a saved or live description is combined with the current
 * settings into a card state, and that state then gives the metadata, badges and accessibility
 * text. Previews combine card data with a shared set of conditions and answer with an image key, a
 * placeholder or both. The last test covers the layout that wraps badges into rows. Strings are
 * compared whole, so separators, order and capital letters count as much as the numbers.
 */
#include "ZentavoApp/Settings/SourceCardTexts.h"

#include <gtest/gtest.h>

namespace zentavo::app {
namespace {

using Kind = SourcePreviewPlaceholder::Kind;

// The same rectangle is passed twice and the pixel size comes separately, so a test on texts can
// leave the bounds alone. Only the window card test sets them, because there the display name
// depends on where the window lies.
core::DisplayDescriptor display(std::uint32_t id, const std::string& name, double width, double height, double scale, double rotation,
                                bool main, const std::string& identifier, core::Rect bounds = core::Rect(0, 0, 1920, 1080)) {
    return core::DisplayDescriptor(id, name, bounds, bounds, core::Size{width, height}, scale, identifier, rotation, main);
}

// Name, pixel size and scale are fixed, so results differ only through the identifier, the two
// flags and the number. Pass std::nullopt for a display whose last ID is unknown; leaving the
// argument out gives 3.
core::PersistedDisplaySelection entry(const std::string& identifier, bool allowed, bool connected,
                                      std::optional<std::uint32_t> number = 3) {
    core::PersistedDisplaySelection selection;
    selection.persistentIdentifier = identifier;
    selection.lastKnownDisplayID = number;
    selection.lastKnownName = "Desk";
    selection.lastKnownPixelWidth = 2560;
    selection.lastKnownPixelHeight = 1440;
    selection.lastKnownScaleFactor = 2;
    selection.isAllowed = allowed;
    selection.isConnected = connected;
    return selection;
}

TEST(SourceCardTextsTest, DisplayFactsLines) {
    struct Case {
        core::DisplayDescriptor display;
        std::string facts;
    };
    // Pixel sizes lose their fraction (1000.9 becomes 1000), while the rotation is rounded (89.5
    // becomes 90). The square case counts as landscape, and orientation follows the size rather
    // than the rotation.
    const Case cases[] = {
        {display(3, "Desk", 2560, 1440, 2, 0, true, "a"), "2560 \u00D7 1440 \u00B7 2.0\u00D7 \u00B7 Landscape \u00B7 0\u00B0 \u00B7 ID 3"},
        {display(4, "Square", 1000.9, 1000, 1.5, 89.5, false, "b"), "1000 \u00D7 1000 \u00B7 1.5\u00D7 \u00B7 Landscape \u00B7 90\u00B0 \u00B7 ID 4"},
        {display(5, "Tall", 1080, 1920, 1, 270, false, "c"), "1080 \u00D7 1920 \u00B7 1.0\u00D7 \u00B7 Portrait \u00B7 270\u00B0 \u00B7 ID 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(displayMetadata(c.display), c.facts);
    // The helper sets no rotation, which prints as 0°. A missing number keeps its place in the
    // line as "ID unknown".
    EXPECT_EQ(displayMetadata(entry("x", true, false, std::nullopt)),
              "2560 \u00D7 1440 \u00B7 2.0\u00D7 \u00B7 Landscape \u00B7 0\u00B0 \u00B7 ID unknown");
}

TEST(SourceCardTextsTest, AutomaticMainDisplayCard) {
    const auto desk = display(3, "Desk Monitor", 2560, 1440, 2, 0, true, "uuid-desk");
    const auto side = display(4, "Side", 1920, 1080, 1, 0, false, "uuid-side");
    // The display flagged as main wins although it comes second. A list without such a flag still
    // yields a display, and only the empty list yields none.
    EXPECT_EQ(mainDisplay({side, desk}), desk);
    EXPECT_EQ(mainDisplay({side}), side);
    EXPECT_EQ(mainDisplay({}), std::nullopt);
    EXPECT_EQ(automaticMainDisplayMetadata(desk), "Currently Desk Monitor \u00B7 2560 \u00D7 1440");
    EXPECT_EQ(automaticMainDisplayMetadata(std::nullopt), "Uses the system\u2019s main display when recording begins");

    // The values stand for permission granted, recording, loading and the fallback message, in
    // that order. Idle means permitted with neither of the other two flags set.
    const CardPreviewConditions idle{true, false, false, "Preview Unavailable"};
    EXPECT_EQ(automaticMainDisplayPreview(std::nullopt, {}, idle), (CardPreview{std::nullopt, SourcePreviewPlaceholder::of(Kind::noDisplay)}));
    // The image key is the persistent identifier, which the live display and the saved entry
    // share, not the numeric display ID.
    EXPECT_EQ(automaticMainDisplayPreview(desk, {entry("uuid-desk", true, true)}, idle).imageKey, "uuid-desk");
    // The first badge needs no display at all. Pointer and Captured are added when the displays
    // passed for them are the card's own.
    EXPECT_EQ(automaticMainDisplayBadges(std::nullopt, std::nullopt, std::nullopt), (std::vector<StatusBadge>{{"Resolved at Start", BadgeColor::accent}}));
    EXPECT_EQ(automaticMainDisplayBadges(desk, desk, desk),
              (std::vector<StatusBadge>{{"Resolved at Start", BadgeColor::accent}, {"Pointer", BadgeColor::accent}, {"Captured", BadgeColor::accent}}));
}

// The order matters when several reasons hold at once, because a card has room for one
// placeholder. The condition sets each raise one reason, and the card data adds a second where
// precedence is tested.
TEST(SourceCardTextsTest, PlaceholdersFollowTheirOrder) {
    const CardPreviewConditions denied{false, false, false, "Preview Unavailable"};
    const CardPreviewConditions recording{true, true, false, "Preview Unavailable"};
    const CardPreviewConditions loading{true, false, true, "Preview Unavailable"};
    // This message differs from the other sets, which shows that the idle placeholder repeats the
    // text it is given instead of a fixed one.
    const CardPreviewConditions idle{true, false, false, "Some live previews are unavailable."};

    // Displays.
    EXPECT_EQ(displaySelectionPreview(entry("a", true, false), recording).placeholder.text(), "Display Disconnected");
    // A disconnected display is reported before missing permission, since granting access would
    // not bring its picture back. The symbol belongs to the same placeholder kind as the text
    // above.
    EXPECT_EQ(displaySelectionPreview(entry("a", true, false), denied).placeholder.symbolName(), "display.trianglebadge.exclamationmark");
    EXPECT_EQ(displaySelectionPreview(entry("a", true, true), denied).placeholder.text(), "Screen Recording Access Required");
    EXPECT_EQ(displaySelectionPreview(entry("a", true, true), recording).placeholder.text(), "Preview Paused While Recording");
    EXPECT_EQ(displaySelectionPreview(entry("a", true, true), loading).placeholder.text(), "Loading Preview\u2026");
    EXPECT_EQ(displaySelectionPreview(entry("a", true, true), idle).placeholder.text(), "Some live previews are unavailable.");
    // While recording there is no image key, so the card shows the placeholder and not an old
    // picture.
    EXPECT_EQ(displaySelectionPreview(entry("a", true, true), recording).imageKey, std::nullopt);

    // Applications: not running and no windows win over permission and session.
    const core::PersistedApplicationSelection app(core::ApplicationIdentity("com.example.a", "A"), "A", 1, true, true, 1);
    // The first two values are the running flag and the window count. The saved row above says
    // running with one window, so these cases also show that the preview follows the card state,
    // not the row.
    const ApplicationCardState stopped{false, 0, true, false, false};
    const ApplicationCardState empty{true, 0, true, false, false};
    const ApplicationCardState showing{true, 2, true, false, false};
    // This state has no windows either, so "Not Running" also wins over "No Visible Windows".
    EXPECT_EQ(applicationPreview(app, stopped, denied).placeholder.text(), "Application Not Running");
    EXPECT_EQ(applicationPreview(app, empty, recording).placeholder.text(), "No Visible Windows");
    EXPECT_EQ(applicationPreview(app, showing, recording).placeholder.text(), "Preview Paused While Recording");
    EXPECT_EQ(applicationPreview(app, showing, idle).imageKey, "bundle:com.example.a");
    // Even with nothing else in the way, an application without windows gets no image key.
    EXPECT_EQ(applicationPreview(app, empty, idle).imageKey, std::nullopt);

    // Windows.
    const core::SourcePreviewWindowDescriptor onScreen(core::SelectedWindowReference{app.identity, 812, 4711}, "Doc", "Editor",
                                                       std::nullopt, core::Rect(0, 0, 1440, 900), true, true);
    // A copy that differs only in visibility, so availability and visibility can be tested apart.
    auto offScreen = onScreen;
    offScreen.isOnScreen = false;
    // The flag beside the descriptor says whether the window is available. If not, the card says
    // so even though the descriptor still claims to be on screen.
    EXPECT_EQ(windowPreview({onScreen, false}, idle).placeholder, SourcePreviewPlaceholder::unavailable("Window Unavailable"));
    EXPECT_EQ(windowPreview({onScreen, false}, idle).placeholder.symbolName(), "photo");
    // An available window that is off screen is reported as not visible before the recording state
    // is looked at.
    EXPECT_EQ(windowPreview({offScreen, true}, recording).placeholder, SourcePreviewPlaceholder::unavailable("Window Not Visible"));
    EXPECT_EQ(windowPreview({onScreen, true}, denied).placeholder.text(), "Screen Recording Access Required");
    // The key joins application identity, process ID and window ID, so two windows of one
    // application never share an image.
    EXPECT_EQ(windowPreview({onScreen, true}, idle).imageKey, "bundle:com.example.a|pid:812|window:4711");
}

TEST(SourceCardTextsTest, DisplaySelectionCardFollowsTheCurrentSettings) {
    const auto desk = display(3, "Desk", 2560, 1440, 2, 0, true, "uuid-desk");
    // The card's own copy says excluded while the settings passed below say allowed.
    const auto card = entry("uuid-desk", false, true);
    // The settings entry with the same identifier overrides the card's copy, so a card built
    // earlier still shows the current choice.
    const auto state = displaySelectionCardState(card, {entry("uuid-desk", true, true)}, desk, desk, std::nullopt);
    EXPECT_TRUE(state.isAllowed);
    EXPECT_EQ(displaySelectionBadges(state), (std::vector<StatusBadge>{{"Main", BadgeColor::accent}, {"Pointer", BadgeColor::accent}}));
    EXPECT_EQ(displaySelectionAccessibilityValue(state), "Allowed, Connected, Main display, Pointer display");

    // No settings entry matches here, so the card's own flag stands. The pointer and captured
    // displays are another display and add no badge.
    const auto gone = displaySelectionCardState(entry("uuid-old", false, false), {}, std::nullopt, desk, desk);
    EXPECT_FALSE(gone.isAllowed);
    // Exclusion has no badge on a display card; only the accessibility value below speaks of it.
    EXPECT_EQ(displaySelectionBadges(gone), (std::vector<StatusBadge>{{"Disconnected", BadgeColor::orange}}));
    EXPECT_EQ(displaySelectionAccessibilityValue(gone), "Excluded, Disconnected");
    EXPECT_EQ(disconnectedFixedDisplayBadges(), (std::vector<StatusBadge>{{"Disconnected", BadgeColor::orange}}));
    // Main comes from the display itself, Captured from the last argument. Without a pointer
    // display the badge between them is left out.
    EXPECT_EQ(fixedDisplayBadges(desk, std::nullopt, desk), (std::vector<StatusBadge>{{"Main", BadgeColor::accent}, {"Captured", BadgeColor::accent}}));
}

TEST(SourceCardTextsTest, ApplicationCardTexts) {
    // Without a bundle identifier the application is matched by its name.
    const core::ApplicationIdentity noBundle(std::nullopt, "Notes");
    const core::PersistedApplicationSelection notes(noBundle, "Notes", std::nullopt, false, true, -2);
    // The process ID 40 is not in the saved row, so the frontmost match rests on identity and not
    // on the process.
    const core::TrackedApplication frontmost(noBundle, "Notes", 40, true, 1, false, false);

    // The store's count of 1 replaces the row's -2. The settings list is empty, so the row's own
    // unselected state applies and gives the Excluded badge.
    const auto fromStore = applicationCardState(notes, core::SourcePreviewApplicationState(true, 1), {}, frontmost, std::nullopt);
    // A running application without a saved process ID reads "Running"; with one, the ID takes
    // that place, as in the last check of this test.
    EXPECT_EQ(applicationMetadata(notes, fromStore), "No bundle identifier \u00B7 Running \u00B7 1 visible window");
    EXPECT_EQ(applicationBadges(fromStore),
              (std::vector<StatusBadge>{{"Frontmost", BadgeColor::accent}, {"Excluded", BadgeColor::orange}}));
    EXPECT_EQ(applicationAccessibilityValue(fromStore), "Not selected, Running, 1 visible window, Frontmost application");

    // Without a store entry the saved row decides, a negative count read as 0; the current
    // settings decide the selection.
    auto selected = notes;
    selected.isSelected = true;
    const auto fromRow = applicationCardState(notes, std::nullopt, {selected}, frontmost, frontmost);
    EXPECT_EQ(fromRow.windowCount, 0);
    EXPECT_TRUE(fromRow.isSelected);
    // Being selected removes Excluded, and the count of 0 brings in No Windows.
    EXPECT_EQ(applicationBadges(fromRow), (std::vector<StatusBadge>{{"Frontmost", BadgeColor::accent},
                                                                    {"Captured", BadgeColor::accent},
                                                                    {"No Windows", BadgeColor::secondary}}));

    const core::PersistedApplicationSelection editor(core::ApplicationIdentity("com.example.editor", "Editor"), "Editor", 812, true, false, 0);
    // The saved ID 812 is not shown for a stopped application, and "Not Running" stands alone
    // although the count is 0 as well.
    const auto stopped = applicationCardState(editor, std::nullopt, {}, std::nullopt, std::nullopt);
    EXPECT_EQ(applicationMetadata(editor, stopped), "com.example.editor \u00B7 Not running \u00B7 0 visible windows");
    EXPECT_EQ(applicationBadges(stopped), (std::vector<StatusBadge>{{"Not Running", BadgeColor::secondary}}));
    // The store can turn a row saved as stopped into a running one. Its state and count are
    // combined with the process ID from the row.
    const auto running = applicationCardState(editor, core::SourcePreviewApplicationState(true, 3), {}, std::nullopt, std::nullopt);
    EXPECT_EQ(applicationMetadata(editor, running), "com.example.editor \u00B7 PID 812 \u00B7 3 visible windows");
}

TEST(SourceCardTextsTest, WindowCardTexts) {
    const core::ApplicationIdentity identity("com.example.editor", "Editor");
    // The frame runs from x 1800 to 3239.5, so 120 points lie on the left display and 1319.5 on
    // the right one. The empty title forces the fallback title.
    const core::SourcePreviewWindowDescriptor descriptor(core::SelectedWindowReference{identity, 812, 4711}, "", "Editor", std::nullopt,
                                                         core::Rect(1800, 100, 1439.5, 900.4), true, true);
    const auto left = display(1, "Desk Monitor", 1920, 1080, 1, 0, true, "a", core::Rect(0, 0, 1920, 1080));
    const auto right = display(2, "Side", 1920, 1080, 1, 0, false, "b", core::Rect(1920, 0, 1920, 1080));
    const WindowPickerItem item{descriptor, true};

    const auto state = windowCardState(item, descriptor.reference, {left, right});
    EXPECT_TRUE(state.isSelected);
    EXPECT_EQ(state.displayName, "Side");  // most of the window lies there
    // Window sizes are rounded (1439.5 to 1440, 900.4 to 900), unlike the pixel sizes of displays,
    // which are cut off.
    EXPECT_EQ(windowMetadata(item, state), "Editor \u00B7 1440 \u00D7 900 \u00B7 Side");
    EXPECT_EQ(windowBadges(item, state), (std::vector<StatusBadge>{{"Selected", BadgeColor::accent}, {"Active", BadgeColor::accent}}));
    EXPECT_EQ(windowAccessibilityLabel(item), "Untitled Editor Window, Editor");
    EXPECT_EQ(windowAccessibilityValue(item, state), "Selected, Active, Available, 1440 by 900, Side");
    EXPECT_EQ(windowAccessibilityIdentifier(item), "window-card-812-4711");

    auto hidden = descriptor;
    hidden.isOnScreen = false;
    hidden.isActive = false;
    // The two displays end at x 3840, so this frame touches neither. The display name is then
    // missing and its part is dropped from the texts without a trailing separator.
    hidden.frame = core::Rect(5000, 5000, 10, 10);
    const WindowPickerItem unavailable{hidden, false};
    // Process and window ID are equal to those of the card, but the application differs, so the
    // window does not count as selected.
    const auto lost = windowCardState(unavailable, core::SelectedWindowReference{core::ApplicationIdentity("com.example.other", "O"), 812, 4711},
                                      {left, right});
    EXPECT_FALSE(lost.isSelected);
    EXPECT_EQ(lost.displayName, std::nullopt);
    EXPECT_EQ(windowMetadata(unavailable, lost), "Editor \u00B7 10 \u00D7 10");
    // Both problems get a badge of their own, while the accessibility value names just one, with
    // unavailable before not visible.
    EXPECT_EQ(windowBadges(unavailable, lost),
              (std::vector<StatusBadge>{{"Not Visible", BadgeColor::orange}, {"Unavailable", BadgeColor::orange}}));
    EXPECT_EQ(windowAccessibilityValue(unavailable, lost), "Not selected, Inactive, Unavailable, 10 by 10");
    EXPECT_EQ(windowAccessibilityValue({hidden, true}, lost), "Not selected, Inactive, Not visible, 10 by 10");
}

TEST(SourceCardTextsTest, BadgesWrapIntoRows) {
    using Placement = WrappingLayout::Placement;
    // Three 40-point badges in 100 points: two fit (40 + 6 + 40), the third wraps 4 points
    // below the taller of the first row.
    auto layout = wrappingLayout({{40, 16}, {40, 20}, {40, 16}}, 100.0);
    // The third badge would need 86 + 6 + 40 = 132 points. It starts at 20 + 4 = 24, which makes
    // the height 24 + 16 = 40.
    EXPECT_EQ(layout.placements, (std::vector<Placement>{{0, 0}, {46, 0}, {0, 24}}));
    EXPECT_EQ(layout.width, 86);
    EXPECT_EQ(layout.height, 40);
    // A badge wider than the card stays alone on its row; the first of a row never wraps.
    layout = wrappingLayout({{30, 10}, {150, 10}, {30, 10}}, 100.0);
    EXPECT_EQ(layout.placements, (std::vector<Placement>{{0, 0}, {0, 14}, {0, 28}}));
    // The reported width stops at the proposed 100 although the middle badge is 150 wide.
    EXPECT_EQ(layout.width, 100);
    // No width proposed: one row.
    layout = wrappingLayout({{30, 10}, {30, 12}}, std::nullopt);
    // The row is 30 + 6 + 30 wide and as high as its tallest badge.
    EXPECT_EQ(layout.width, 66);
    EXPECT_EQ(layout.height, 12);
    EXPECT_EQ(wrappingLayout({}, 100.0).height, 0);
}

}  // namespace
}  // namespace zentavo::app
