#pragma once

// A coordinator wired to the real X server of a rig: the X11 capture streams, the PulseAudio
// rig, the real pipeline and writer, the system display, pointer and application readings.
// Frames of the written MP4 are read back with the ffmpeg command line.

#include "Adapters/Capture/LinuxCaptureStream.h"
#include "Platform/X11/DesktopEntryIndex.h"
#include "Platform/X11/X11Session.h"
#include "ZentavoCore/Capture/BoundedSampleDispatcher.h"
#include "ZentavoCore/Capture/ScreenCaptureEngine.h"
#include "Adapters/X11/SystemCaptureContentProvider.h"
#include "Adapters/X11/SystemWorkspaceApplicationLifecycle.h"
#include "ZentavoCore/Coordinator/CoordinatorTestSupport.h"
#include "Support/DecodedSound.h"
#include "Support/PixelCounting.h"
#include "ZentavoCore/Media/ProtectedApplicationMaskDiscovery.h"
#include "ZentavoCore/Discovery/ScreenCaptureApplicationDiscovery.h"
#include "Adapters/X11/SystemApplicationDiscoverySource.h"
#include "Adapters/X11/SystemCursorPositionProvider.h"
#include "Adapters/X11/SystemDisplayProvider.h"
#include "Adapters/X11/WorkspaceApplicationFocusTracker.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zentavo::core::testing {

class QuietWorkspace final : public WorkspaceApplicationLifecycle {
public:
    std::vector<TrackedApplication> runningApplications() override { return {}; }
    std::unique_ptr<Observation> observe(ApplicationFocusEventKind, Observer) override { return std::make_unique<Quiet>(); }

private:
    class Quiet final : public Observation {};
};

// Wraps the X11 stream factory to note which display each delivered picture came from: the
// file's picture follows a display switch only once the first frame under the new filter
// arrives, and that moment, not a guess of how long it takes, is what a test of the switch
// waits for.
class DisplayFrameWatch final : public platform::CaptureStreamFactory {
public:
    explicit DisplayFrameWatch(std::shared_ptr<platform::CaptureStreamFactory> inner) : inner_(std::move(inner)) {}

    std::shared_ptr<platform::CaptureStream> makeStream(platform::CaptureContentFilter filter,
                                                        platform::CaptureStreamConfiguration configuration,
                                                        std::shared_ptr<platform::CaptureStreamOutput> delegate) override {
        auto stream = std::make_shared<Stream>(counts_, displayOf(filter));
        stream->inner = inner_->makeStream(std::move(filter), std::move(configuration), std::move(delegate));
        return stream;
    }
    // Pictures delivered so far by streams of the display.
    [[nodiscard]] std::int64_t framesOf(std::uint32_t displayID) const {
        std::lock_guard lock(counts_->mutex);
        const auto found = counts_->byDisplay.find(displayID);
        return found == counts_->byDisplay.end() ? 0 : found->second;
    }

private:
    struct Counts {
        mutable std::mutex mutex;
        std::map<std::uint32_t, std::int64_t> byDisplay;
    };
    static std::optional<std::uint32_t> displayOf(const platform::CaptureContentFilter& filter) {
        return std::visit(
            [](const auto& value) -> std::optional<std::uint32_t> {
                if constexpr (requires { value.displayID; }) return value.displayID;
                return std::nullopt;
            },
            filter);
    }
    class Output final : public platform::CaptureStreamOutput {
    public:
        Output(std::shared_ptr<platform::CaptureStreamOutput> inner, std::shared_ptr<Counts> counts,
               std::shared_ptr<std::atomic<std::int64_t>> display)
            : inner_(std::move(inner)), counts_(std::move(counts)), display_(std::move(display)) {}
        void receiveSample(const platform::CaptureSampleBufferRef& sample, platform::CaptureOutputType type) override {
            inner_->receiveSample(sample, type);
            const auto display = display_->load();
            if (type != platform::CaptureOutputType::screen || sample->pixelBuffer() == nullptr || display < 0) return;
            std::lock_guard lock(counts_->mutex);
            ++counts_->byDisplay[static_cast<std::uint32_t>(display)];
        }
        void didStopWithError(const std::string& message) override { inner_->didStopWithError(message); }
        [[nodiscard]] bool screensApplications() const override { return inner_->screensApplications(); }
        [[nodiscard]] bool admitsApplication(const platform::CaptureShownApplication& application) override {
            return inner_->admitsApplication(application);
        }

    private:
        std::shared_ptr<platform::CaptureStreamOutput> inner_;
        std::shared_ptr<Counts> counts_;
        std::shared_ptr<std::atomic<std::int64_t>> display_;
    };
    struct Stream final : platform::CaptureStream {
        Stream(std::shared_ptr<Counts> counts, std::optional<std::uint32_t> display)
            : counts(std::move(counts)), display(std::make_shared<std::atomic<std::int64_t>>(display ? *display : -1)) {}
        void addStreamOutput(std::shared_ptr<platform::CaptureStreamOutput> output, platform::CaptureOutputType type,
                             std::shared_ptr<const SerialQueue> queue) override {
            inner->addStreamOutput(std::make_shared<Output>(std::move(output), counts, display), type, std::move(queue));
        }
        asio::awaitable<void> startCapture() override { co_await inner->startCapture(); }
        // Pictures delivered while the update is under way are counted for no display: either
        // filter may have composed them.
        asio::awaitable<void> updateContentFilter(platform::CaptureContentFilter filter) override {
            const auto next = displayOf(filter);
            display->store(-1);
            co_await inner->updateContentFilter(std::move(filter));
            display->store(next ? *next : -1);
        }
        asio::awaitable<void> stopCapture() override { co_await inner->stopCapture(); }

        std::shared_ptr<Counts> counts;
        std::shared_ptr<std::atomic<std::int64_t>> display;
        std::shared_ptr<platform::CaptureStream> inner;
    };

    std::shared_ptr<platform::CaptureStreamFactory> inner_;
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

struct RigSession {
    // `streams` stands in for the X11 stream factory, for callers that watch the streams it makes.
    // `workspace` stands in for the system's launch and termination reports.
    explicit RigSession(const std::string& displayName, bool withFocusTracker = false,
                        std::shared_ptr<platform::CaptureStreamFactory> streams = nullptr,
                        std::shared_ptr<WorkspaceApplicationLifecycle> workspace = nullptr)
        : display(displayName),
          root(std::filesystem::temp_directory_path() / ("zentavo-rig-" + Uuid::random().lowercaseString())) {
        std::filesystem::create_directories(root);
        session = std::make_shared<platform::X11Session>(display);
        auto source = std::make_shared<platform::SystemApplicationDiscoverySource>(
            session, std::make_shared<platform::DesktopEntryIndex>(std::vector<std::filesystem::path>{}));
        ScreenCaptureEnvironment environment;
        environment.content = std::make_shared<platform::SystemCaptureContentProvider>(session);
        environment.streams = streams ? std::move(streams)
                                      : std::make_shared<platform::LinuxCaptureStreamFactory>(
                                            platform::LinuxCaptureEnvironment{display, std::nullopt});
        environment.workspace =
            workspace ? std::move(workspace) : std::make_shared<platform::SystemWorkspaceApplicationLifecycle>(display);
        engine = std::make_shared<ScreenCaptureEngine>(environment);
        auto displayProvider = std::make_shared<platform::SystemDisplayProvider>(session);
        auto pointer = std::make_shared<platform::SystemCursorPositionProvider>(session);
        auto gates = std::make_shared<Gates>();
        std::shared_ptr<ApplicationFocusProviding> focus;
        if (withFocusTracker) focus = std::make_shared<platform::WorkspaceApplicationFocusTracker>(display);
        coordinator = RecordingCoordinator::make({
            .captureEngine = engine,
            .displayProvider = displayProvider,
            .cursorProvider = pointer,
            .permissionChecker = std::make_shared<FakePermissions>(gates),
            .outputManager = std::make_shared<OutputFileManager>(root / "Incomplete"),
            .stateMachine = std::make_shared<RecordingStateMachine>(),
            .diagnostics = std::make_shared<RecordingDiagnostics>(),
            .applicationDiscovery = std::make_shared<ScreenCaptureApplicationDiscovery>(
                source, ApplicationProcessIdentity::currentProcess()),
            .protectedApplicationMaskDiscovery = std::make_shared<ProtectedApplicationMaskDiscovery>(source),
            .applicationFocusProvider = focus,
            .topDonorWatermarkProvider = std::make_shared<FakeWatermark>(gates),
            .executor = std::nullopt,
        });
        log.emplace(*coordinator);
    }
    ~RigSession() {
        await(coordinator->stop());
        log.reset();
        coordinator.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    [[nodiscard]] RecordingSettings settings() const {
        RecordingSettings value((root / "Out").string());
        value.sourceMode = RecordingSettings::SourceMode::followMouse;
        value.showsCursor = false;
        // System audio is on, as in the default settings: the monitor of the rig's idle null sink.
        // The rig's microphones are sine generators that deliver two seconds at a time; they join
        // with ZENTAVO_RIG_AUDIO set.
        value.capturesSystemAudio = true;
        value.capturesMicrophone = std::getenv("ZENTAVO_RIG_AUDIO") != nullptr;
        value.microphoneDeviceID = "zentavo_test_mic_9";
        value.stabilizationDelayMilliseconds = 50;
        return value;
    }

    // The session time of the newest video frame the writer took, or nothing before the first.
    [[nodiscard]] std::optional<double> recordedVideoSeconds() {
        const auto snapshot = await(coordinator->diagnosticsSnapshot());
        const auto video = snapshot.lastAcceptedTimestamps.find(MediaTrack::video);
        if (video == snapshot.lastAcceptedTimestamps.end()) return std::nullopt;
        return video->second.seconds();
    }
    // Waits until the file holds `seconds` more video than now: recorded time, not clock time, so
    // on a slow machine each step of a test still reaches the file before the next.
    // The limit is a safety net for a session that stopped recording, far beyond what a loaded
    // machine needs to record `seconds`.
    bool recordedFurther(double seconds) {
        const double from = recordedVideoSeconds().value_or(0.0);
        const auto limit = std::chrono::seconds(60 + static_cast<int>(std::ceil(seconds * 4)));
        if (eventually([&] { return recordedVideoSeconds().value_or(-1.0) >= from + seconds; }, limit)) {
            return true;
        }
        // What the session did instead (frames refused, the last errors) is the only clue a
        // failure on a starved machine leaves.
        std::cerr << "The session did not record " << seconds << " s further from " << from << " s:\n"
                  << await(coordinator->diagnosticsReport()) << '\n';
        return false;
    }
    // Waits until the coordinator's display poll has seen the pointer on `display`.
    bool pointerSeenOn(const DisplayDescriptor& target) {
        return eventually([&] { return await(coordinator->diagnosticsSnapshot()).cursorDisplayID == target.id; });
    }

    // Whether the product stopped the session because its sound piled up past what the capture's
    // dispatcher holds: what a machine too loaded to take the samples in time meets, not a fault
    // of what a rig test looks at.
    [[nodiscard]] bool stoppedStarved() {
        const auto starved = [](const std::optional<std::string>& message) {
            return message && message->find(BoundedSampleDispatcher::overflowMessage) != std::string::npos;
        };
        if (starved(await(coordinator->currentState()).message)) return true;
        for (const auto& change : log->all<RecordingCoordinatorEvent::StateChanged>()) {
            if (starved(change.state.message)) return true;
        }
        for (const auto& warning : log->warnings()) {
            if (starved(warning)) return true;
        }
        return false;
    }

    // The finished file of the session, once it completed.
    [[nodiscard]] std::optional<std::filesystem::path> completedFile() {
        if (!log->waitForCount<RecordingCoordinatorEvent::Completed>(1)) return std::nullopt;
        return log->all<RecordingCoordinatorEvent::Completed>().front().file;
    }

    MainActorThread mainActor;
    std::string display;
    std::filesystem::path root;
    std::shared_ptr<platform::X11Session> session;
    std::shared_ptr<ScreenCaptureEngine> engine;
    std::shared_ptr<RecordingCoordinator> coordinator;
    std::optional<EventLog> log;
};

// Runs a session, from a new RigSession made by `make`, until it is not starved (stoppedStarved),
// `attempts` times at most: `run` records what the test needs and answers whether the session got
// through, without asserting anything. A session that fell short for any other reason is not run
// again; what the test asserts of the recording it checks once, after, on `rig`.
inline bool runUnlessStarved(std::unique_ptr<RigSession>& rig, const std::function<std::unique_ptr<RigSession>()>& make,
                             const std::function<bool(RigSession&)>& run, int attempts = 3) {
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        rig.reset();
        rig = make();
        if (run(*rig)) return true;
        if (!rig->stoppedStarved()) return false;
        std::cerr << "Attempt " << attempt << " of " << attempts << ": the machine starved the session (\""
                  << BoundedSampleDispatcher::overflowMessage << "\"); starting it again.\n";
    }
    return false;
}

// RGB frames of a video file, decoded by the ffmpeg command line at `fps` frames a second.
struct DecodedFrames {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::uint8_t>> frames;

    [[nodiscard]] std::array<int, 3> pixel(std::size_t frame, int x, int y) const {
        const auto* p = frames.at(frame).data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                   static_cast<std::size_t>(x)) * 3;
        return {p[0], p[1], p[2]};
    }
    // The frames that hold at least `pixels` pixels near the colour, in order.
    [[nodiscard]] std::vector<std::size_t> framesShowing(std::array<int, 3> colour, std::size_t pixels,
                                                         int tolerance = 60) const {
        std::vector<std::size_t> showing;
        for (std::size_t index = 0; index < frames.size(); ++index) {
            if (count(index, colour, tolerance) >= pixels) showing.push_back(index);
        }
        return showing;
    }
    // How many pixels of a frame are near the colour.
    [[nodiscard]] std::size_t count(std::size_t frame, std::array<int, 3> colour, int tolerance = 40) const {
        const auto& data = frames.at(frame);
        const std::array<std::uint8_t, 3> bytes{static_cast<std::uint8_t>(colour[0]), static_cast<std::uint8_t>(colour[1]),
                                                static_cast<std::uint8_t>(colour[2])};
        return zentavo::testing::countNearColour(data.data(), data.size() / 3, 3, bytes, tolerance);
    }
};

inline DecodedFrames decodeFrames(const std::filesystem::path& file, int width, int height, int fps) {
    DecodedFrames decoded{width, height, {}};
    const std::string command = "ffmpeg -v error -i '" + file.string() + "' -vf fps=" + std::to_string(fps) +
                                " -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return decoded;
    const std::size_t frameSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    for (;;) {
        std::vector<std::uint8_t> frame(frameSize);
        if (std::fread(frame.data(), 1, frameSize, pipe.get()) != frameSize) break;
        decoded.frames.push_back(std::move(frame));
    }
    return decoded;
}

using test::decodeAudio;

}  // namespace zentavo::core::testing
