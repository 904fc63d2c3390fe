#pragma once

// A coordinator over doubles for each test: two displays side by side (main on the left, the
// pointer on it), permissions granted, files under a temporary folder that is removed after the
// test together with anything a failed session left in it.

#include "CoordinatorTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zentavo::core::testing {

inline DisplayDescriptor display(std::uint32_t id, double x, bool main, std::string identifier) {
    return DisplayDescriptor(id, "Display " + std::to_string(id), Rect(x, 0, 1920, 1080), std::nullopt, Size{1920, 1080}, 1,
                             std::move(identifier), 0, main);
}

class CoordinatorFixture : public ::testing::Test {
public:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("zentavo-coordinator-" + Uuid::random().lowercaseString());
        std::filesystem::create_directories(root);
        displays->set(connectedDisplays(), Point{100, 100});
        coordinator = RecordingCoordinator::make({
            .captureEngine = engine,
            .displayProvider = displays,
            .cursorProvider = displays,
            .permissionChecker = permissions,
            .outputManager = std::make_shared<OutputFileManager>(root / "Incomplete"),
            .stateMachine = stateMachine,
            .diagnostics = std::make_shared<RecordingDiagnostics>(),
            .applicationDiscovery = discovery,
            .protectedApplicationMaskDiscovery = discovery,
            .applicationFocusProvider = focusProvider(),
            .topDonorWatermarkProvider = std::make_shared<FakeWatermark>(gates),
            .executor = std::nullopt,
        });
        log.emplace(*coordinator);
    }
    void TearDown() override {
        await(coordinator->stop());
        log.reset();
        coordinator.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The displays connected when the test starts.
    [[nodiscard]] virtual std::vector<DisplayDescriptor> connectedDisplays() const { return {main, side}; }
    // None by default: the coordinator then follows no application focus.
    [[nodiscard]] virtual std::shared_ptr<ApplicationFocusProviding> focusProvider() { return nullptr; }

    // Video only, into the test's folder.
    [[nodiscard]] RecordingSettings videoOnlySettings(RecordingSettings::SourceMode mode) const {
        RecordingSettings value((root / "Out").string());
        value.sourceMode = mode;
        value.capturesSystemAudio = false;
        value.capturesMicrophone = false;
        return value;
    }

    MainActorThread mainActor;
    std::filesystem::path root;
    DisplayDescriptor main = display(1, 0, true, "edid:main");
    DisplayDescriptor side = display(2, 1920, false, "edid:side");
    std::shared_ptr<Gates> gates = std::make_shared<Gates>();
    std::shared_ptr<FakeCaptureEngine> engine = std::make_shared<FakeCaptureEngine>(gates);
    std::shared_ptr<FakeDisplays> displays = std::make_shared<FakeDisplays>(gates);
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>(gates);
    std::shared_ptr<FakeDiscovery> discovery = std::make_shared<FakeDiscovery>();
    std::shared_ptr<RecordingStateMachine> stateMachine = std::make_shared<RecordingStateMachine>();
    std::shared_ptr<RecordingCoordinator> coordinator;
    std::optional<EventLog> log;
};

}  // namespace zentavo::core::testing
