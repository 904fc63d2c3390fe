/*
 * Checks how preview state becomes a text key and how recording settings become a preview request.
 * The key joins visibility, permission, session, displays, applications and the requested images,
 * so a change in one of these parts gives a different key. The request keeps just the sources and
 * images that the current source mode needs. Both tests build on the same two saved applications,
 * one complete and running, the other with no bundle identifier, no process and a negative window
 * count.
 */
#include "ZentavoApp/Settings/SourcePreviewConfiguration.h"

#include <gtest/gtest.h>

namespace zentavo::app {
namespace {

using SourceMode = core::RecordingSettings::SourceMode;

// Sets just the fields that these tests depend on; the rest keep their defaults.
core::PersistedDisplaySelection display(const std::string& id, std::optional<std::uint32_t> number, bool connected) {
    core::PersistedDisplaySelection selection;
    selection.persistentIdentifier = id;
    selection.lastKnownDisplayID = number;
    selection.isConnected = connected;
    return selection;
}

const core::PersistedApplicationSelection editor(core::ApplicationIdentity("com.example.editor", "Editor"), "Editor", 812, true, true, 2);
// The missing values must appear as "none" and the count of -4 as 0.
const core::PersistedApplicationSelection notes(core::ApplicationIdentity(std::nullopt, "Notes"), "Notes", std::nullopt, false, false, -4);

TEST(PreviewConfigurationIDTest, JoinsSevenPartsInOrder) {
    struct Case {
        SourcePreviewConfigurationState state;
        std::string key;
    };
    // Empty parts keep their separators, so positions stay fixed. The two ID sets are written in
    // text order, which puts w10 before w2. An identity without a bundle uses its lowercased name.
    // Protected applications form an eighth part, added only when there are some.
    const Case cases[] = {
        {{}, "hidden|denied|idle||||"},
        {{true, true, true, {}, {}, {}, {}, {}}, "visible|permitted|recording||||"},
        {{true, true, false, {display("uuid-a", 3, true), display("uuid-b", std::nullopt, true)}, {editor, notes}, {"b", "a"}, {"w2", "w10"}, {}},
         "visible|permitted|idle|uuid-a:3,uuid-b:none|bundle:com.example.editor:running:812:2,name:notes:stopped:none:0|a,b|w10,w2"},
        {{false, true, false, {}, {}, {}, {}, {core::ApplicationIdentity("com.example.secret", "Secret"), core::ApplicationIdentity(std::nullopt, "A")}},
         "hidden|permitted|idle|||||protected:bundle:com.example.secret,name:a"},
    };
    for (const auto& c : cases) EXPECT_EQ(previewConfigurationID(c.state), c.key);
}

TEST(PreviewRequestTest, FollowsTheSourceMode) {
    core::RecordingSettings settings("/tmp");
    // Only the first display is connected, so a mode that uses displays expects one, not two.
    settings.displaySelections = {display("uuid-a", 1, true), display("uuid-b", 2, false)};
    settings.applicationSelections = {editor, notes};
    settings.protectedApplicationIDs = {notes.id()};
    // The second ID belongs to no saved application and must be dropped, which leaves one
    // application image.
    const std::set<std::string> cards = {editor.id(), "not-listed"};
    const std::set<std::string> windows = {"bundle:com.example.editor|pid:812|window:5"};

    struct Case {
        SourceMode mode;
        std::size_t displays;
        std::size_t applications;
        std::size_t applicationImages;
        std::size_t windowImages;
        std::size_t protectedApplications;
    };
    // Protected applications are passed on in the two display-only modes. Application modes ask
    // for card images, and window mode asks for window images while still listing both
    // applications, selected or not.
    const Case cases[] = {
        {SourceMode::followMouse, 1, 0, 0, 0, 1},
        {SourceMode::fixedDisplay, 1, 0, 0, 0, 1},
        {SourceMode::selectedApplications, 0, 2, 1, 0, 0},
        {SourceMode::selectedApplicationsAndDisplays, 1, 2, 1, 0, 0},
        {SourceMode::selectedWindow, 0, 2, 0, 1, 0},
    };
    for (const auto& c : cases) {
        // One settings object serves all cases, so the mode alone explains a different result.
        settings.sourceMode = c.mode;
        const auto request = previewRequest(settings, cards, windows);
        EXPECT_EQ(request.displays.size(), c.displays) << static_cast<int>(c.mode);
        EXPECT_EQ(request.applications.size(), c.applications) << static_cast<int>(c.mode);
        EXPECT_EQ(request.applicationImageSelectionIDs.size(), c.applicationImages) << static_cast<int>(c.mode);
        EXPECT_EQ(request.windowImageSelectionIDs.size(), c.windowImages) << static_cast<int>(c.mode);
        EXPECT_EQ(request.protectedApplications.size(), c.protectedApplications) << static_cast<int>(c.mode);
        // The size limit is the same in each mode.
        EXPECT_EQ(request.maximumPixelWidth, 480);
        EXPECT_EQ(request.maximumPixelHeight, 270);
    }
}

}  // namespace
}  // namespace zentavo::app
