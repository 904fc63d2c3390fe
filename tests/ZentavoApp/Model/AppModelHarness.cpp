/*
 * Assembles an AppModel from the fixture's doubles and takes it apart again. The constructor
 * prepares the folder, defaults, main actor and relay; makeModel then passes in the collaborators
 * and drives the loop until start-up has settled. Hooks that capture the fixture read its fields
 * when called, so a test can still change saveTarget or clockAhead afterwards.
 */
#include "AppModelHarness.h"

#include "ZentavoApp/Relay/DiscordAudioRelayError.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zentavo::app::testing {

void FakeTransport::start() {
    if (fails) throw DiscordAudioRelayError(DiscordAudioRelayError::Case::cannotStartPlayback, "no device");
}

DisplayDescriptor display(std::uint32_t id, std::string name, bool main) {
    DisplayDescriptor d(id, std::move(name), Rect{{0, 0}, {1920, 1080}}, std::nullopt, Size{1920, 1080}, 1.0,
                        "display-" + std::to_string(id), 0, main);
    return d;
}

ModelFixture::ModelFixture() {
    // The process id and the fixture's address keep the folders of parallel test runs and of
    // coexisting fixtures apart.
    folder = std::filesystem::temp_directory_path() / ("zentavo-app-model-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder);
    defaults = std::make_unique<platform::UserDefaults>(folder / "defaults.json");
    MainActor::install(loop.executor());
    displays->list = {display(1, "Built-in", true)};
    relay = std::make_shared<ExperimentalDiscordAudioRelayController>(
        [this](std::shared_ptr<DiscordAudioRingBuffer>) -> std::unique_ptr<DiscordAudioTransport> {
            // relayFails is read each time a transport is made, so a test may set it after
            // building the fixture.
            return std::make_unique<FakeTransport>(relayFails, &transportStops);
        });
}

ModelFixture::~ModelFixture() {
    // The model goes first, while the loop and main actor still exist to finish the work it leaves
    // behind; the actor is uninstalled only after that.
    modelHolder.reset();
    loop.runUntilIdle();
    relay.reset();
    MainActor::uninstall();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

AppModel& ModelFixture::makeModel() {
    AppModelCollaborators c;
    c.coordinator = coordinator;
    c.sessionClock = [this] { return std::chrono::steady_clock::now() + clockAhead; };
    PermissionManager::Probes probes;
    // The probes share ownership of the machine instead of capturing the fixture, so they stay
    // valid for as long as they are held.
    probes.displayOpens = [m = machine] { return m->displayOpens; };
    probes.soundServerAnswers = [m = machine] { return m->sources.has_value(); };
    probes.soundSources = [m = machine] { return m->sources; };
    c.permissionManager = std::make_shared<PermissionManager>(probes);
    c.settingsStore = std::make_shared<RecordingSettingsStore>(*defaults);
    c.displayProvider = displays;
    c.cursorPositionProvider = cursor;
    c.applicationDiscovery = discovery;
    c.applicationFocusProvider = focus;
    c.sourcePreviews = previews;
    // A plain pointer: the fixture keeps ownership, and its destructor drops the model first.
    c.defaults = defaults.get();
    c.shortcutManager = shortcuts;
    c.liveOutputController = liveWindow;
    c.overlayControllerFactory = [o = overlay] { return o; };
    c.discordAudioRelayController = relay;
    c.platform.openFolder = [this](const std::filesystem::path& p) {
        opened.push_back(p);
        return true;
    };
    c.permissionResetLauncher = resetLauncher;
    c.platform.bundleIdentifier = [this] { return bundleIdentifier; };
    c.platform.terminateApplication = [this] { ++terminations; };
    c.platform.chooseSaveFile = [this](const std::string&) { return saveTarget; };
    c.platform.chooseFolder = [this](const std::string&, const std::filesystem::path&) { return chosenFolder; };
    c.platform.moveToTrash = [this](const std::filesystem::path& file) {
        // A file with this name stands for one that cannot be trashed, and it is not recorded.
        if (file.filename() == "locked.mp4") throw std::runtime_error("Permission denied");
        trashed.push_back(file);
    };
    c.platform.applicationIcon = [hook = iconRead](const std::string& bundle) -> std::optional<QImage> {
        if (*hook) (*hook)();
        if (bundle.find("editor") == std::string::npos) return std::nullopt;
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    };
    modelHolder = std::make_unique<AppModel>(std::move(c));
    // Waits for the grant to arrive; when the display cannot open, no grant is expected and the
    // wait ends at once.
    loop.runUntil([this] {
        return core::isGranted(modelHolder->environment().permissions().screenRecording) || !machine->displayOpens;
    });
    loop.runUntilIdle();
    return *modelHolder;
}

void ModelFixture::runUntil(const std::function<bool()>& done) {
    // A timeout fails the test but returns only from this helper, so the caller carries on.
    ASSERT_TRUE(loop.runUntil(done, std::chrono::seconds(60)));  // a safety net
}

}  // namespace zentavo::app::testing
