// Protected-application monitoring against doubles: the masking warning is sent once until the
// mask is confirmed again, a launch rebinds the display filter, and a filter that excludes more
// than the shown protected processes lifts the privacy screen.
#include "CoordinatorFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace zentavo::core::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view geometryWarning =
    "Protected application geometry was unavailable; the display was masked for privacy.";

class CoordinatorProtectionTest : public CoordinatorFixture {
public:
    std::vector<DisplayDescriptor> connectedDisplays() const override {
        return {DisplayDescriptor(1, "Main", Rect(0, 0, 1920, 1080), std::nullopt, Size{1920, 1080}, 1, "edid:main", 0, true)};
    }
    RecordingSettings settings() const {
        RecordingSettings value = videoOnlySettings(RecordingSettings::SourceMode::followMouse);
        const ApplicationIdentity secret("com.example.secret", "Secret");
        value.applicationSelections = {PersistedApplicationSelection(secret, "Secret", 4242, false, true, 1)};
        value.protectedApplicationIDs = {secret.id()};
        return value;
    }
    std::size_t geometryWarnings() const {
        std::size_t count = 0;
        for (const auto& warning : log->warnings()) count += warning == geometryWarning ? 1 : 0;
        return count;
    }
    void setMaskFailure(bool failing) {
        const std::lock_guard lock(discovery->mutex_);
        discovery->maskFailure = failing;
    }
    int maskReads() {
        const std::lock_guard lock(discovery->mutex_);
        return discovery->maskReads;
    }
};

TEST_F(CoordinatorProtectionTest, UnreadableGeometryWarnsOnceUntilTheMaskIsConfirmedAgain) {
    setMaskFailure(true);
    await(coordinator->start(settings()));
    const int before = maskReads();
    ASSERT_TRUE(eventually([&] { return maskReads() > before + 5; }));  // several monitor ticks
    EXPECT_EQ(geometryWarnings(), 1U);
    setMaskFailure(false);
    const int confirmed = maskReads();
    ASSERT_TRUE(eventually([&] { return maskReads() > confirmed + 3; }));
    setMaskFailure(true);
    EXPECT_TRUE(eventually([&] { return geometryWarnings() == 2; }));
}

TEST_F(CoordinatorProtectionTest, AProtectedProcessSetTheFilterDoesNotExcludeRebindsTheDisplayFilter) {
    {
        const std::lock_guard lock(discovery->mutex_);
        discovery->protectedProcesses = {4242};
    }
    await(coordinator->start(settings()));
    ASSERT_TRUE(eventually([&] {
        const std::lock_guard lock(engine->mutex_);
        return !engine->recipes.empty();
    }));
    const std::lock_guard lock(engine->mutex_);
    const auto& recipe = engine->recipes.front();
    EXPECT_EQ(recipe.target, CaptureFilterTarget(capture_target::Display{1}));
    ASSERT_EQ(recipe.protectedApplications.size(), 1U);
    EXPECT_EQ(recipe.protectedApplications[0].id(), "bundle:com.example.secret");
}

// A protected process reported launched whose windows went before the filter read them shows no
// window to the mask, yet the filter excludes it: excluding more than the shown protected
// processes is enough to lift the privacy screen, and needs no further filter.
TEST_F(CoordinatorProtectionTest, AFilterExcludingMoreThanTheShownProtectedProcessesIsAccepted) {
    const auto recipes = [&] {
        const std::lock_guard lock(engine->mutex_);
        return engine->recipes.size();
    };
    const auto refreshWarnings = [&] {
        std::size_t count = 0;
        for (const auto& warning : log->warnings()) {
            count += warning == "Protected application changed during filter refresh; display privacy remains active." ? 1 : 0;
        }
        return count;
    };
    {
        const std::lock_guard lock(discovery->mutex_);
        discovery->protectedProcesses = {4242};
    }
    {
        const std::lock_guard lock(engine->mutex_);
        engine->bound = std::nullopt;  // a launch invalidated the binding
        engine->appliedProtected = {4242, 4343};
    }
    await(coordinator->start(settings()));
    ASSERT_TRUE(eventually([&] { return recipes() == 1; }));
    const int after = maskReads();
    ASSERT_TRUE(eventually([&] { return maskReads() > after + 5; }));
    EXPECT_EQ(recipes(), 1U);
    EXPECT_EQ(refreshWarnings(), 0U);
}

}  // namespace
}  // namespace zentavo::core::testing
