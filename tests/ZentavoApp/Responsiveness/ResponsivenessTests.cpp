#include "rigs/RigRequirement.h"
#include "Foundation/Concurrency/BlockingCall.h"
#include "Foundation/Files/AtomicFile.h"
#include "ZentavoApp/Relay/ExperimentalDiscordAudioRelayController.h"
#include "ZentavoApp/Relay/PulseRelayAudioTransport.h"
#include "ZentavoApp/Settings/AudioSettings.h"
#include "ZentavoApp/Settings/SettingsPanel.h"
#include "ZentavoApp/Support/ModelFixture.h"
#include "ZentavoApp/Updates/SoftwareUpdateController.h"

#include <QElapsedTimer>
#include <QImage>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zentavo::test {
namespace {

using namespace std::chrono_literals;

// The longest wait between two turns of the GUI event loop: a zero-interval timer fires once per
// turn, so a gap between its firings is time the loop spent inside one piece of work. Millions
// of turns pass in a few seconds; the meter keeps a histogram of fixed size, so its own work
// stays the same small step on every turn.
class LoopGapMeter {
public:
    LoopGapMeter() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) record(static_cast<double>(now - last_) / 1e6, static_cast<double>(now) / 1e6);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    [[nodiscard]] double longestMs() const { return longest_; }
    [[nodiscard]] std::size_t turns() const { return turns_; }
    // When the longest gap ended, in milliseconds since the meter started.
    [[nodiscard]] double longestEndedAtMs() const { return longestEndedAt_; }
    [[nodiscard]] double nowMs() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }
    // The gap that `share` of all turns stay within, to the histogram's 0.1 ms.
    [[nodiscard]] double percentileMs(double share) const {
        const auto wanted = static_cast<std::size_t>(share * static_cast<double>(turns_));
        std::size_t seen = 0;
        for (std::size_t bucket = 0; bucket < histogram_.size(); ++bucket) {
            seen += histogram_[bucket];
            if (seen > wanted) return static_cast<double>(bucket + 1) * bucketMs;
        }
        return longest_;
    }

private:
    static constexpr double bucketMs = 0.1;

    void record(double gap, double at) {
        ++turns_;
        ++histogram_[std::min(histogram_.size() - 1, static_cast<std::size_t>(gap / bucketMs))];
        if (gap > longest_) {
            longest_ = gap;
            longestEndedAt_ = at;
        }
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    std::size_t turns_ = 0;
    double longest_ = 0;
    double longestEndedAt_ = 0;
    std::array<std::size_t, 2000> histogram_ {};
};

// Discord runs, so the relay has its meeting application; an application launched since the
// last look, whose icon has not been read yet, runs beside it.
class DiscordRuns final : public core::ApplicationDiscovering {
public:
    asio::awaitable<std::vector<core::TrackedApplication>> discoverApplications(bool) override {
        const int launched = ++looks_;
        co_return std::vector<core::TrackedApplication>{discord(), launchedApplication(launched)};
    }
    static core::TrackedApplication launchedApplication(int look) {
        const std::string id = "org.example.Launched" + std::to_string(look);
        return core::TrackedApplication(core::ApplicationIdentity(std::string_view(id), "Launched"), "Launched", 100 + look, true,
                                        1, false, false);
    }
    [[nodiscard]] int looks() const { return looks_; }
    asio::awaitable<std::optional<core::ApplicationCaptureSnapshot>> captureSnapshot(
        core::ApplicationIdentity, std::optional<std::int32_t>, std::optional<std::uint32_t>,
        std::optional<std::uint32_t>) override {
        co_return std::nullopt;
    }
    static core::TrackedApplication discord() {
        return core::TrackedApplication(core::ApplicationIdentity(std::string_view("com.discordapp.discord"), "Discord"),
                                        "Discord", 42, true, 1, false, false);
    }

private:
    std::atomic<int> looks_ = 0;
};

// Holds every call that reaches it (a write of the settings file, an icon read, the relay's start)
// until the test lets go, as a disk or a sound server that stalls for as long as the test wants.
// A GUI thread that waits on a held call stops turning, so the test cannot let go; the hold then
// ends by its safety net instead, and says so. Nothing here is timed: a correct build never
// needs the safety net, however slow the machine.
class Hold {
public:
    // From now on, calls wait until release().
    void arm() {
        const std::lock_guard guard(lock_);
        released_ = false;
    }
    void wait() {
        std::unique_lock guard(lock_);
        ++entered_;
        if (!released_ && !changed_.wait_for(guard, std::chrono::seconds(90), [this] { return released_; })) {
            outlasted_ = true;
            released_ = true;
        }
    }
    void release() {
        {
            const std::lock_guard guard(lock_);
            released_ = true;
        }
        changed_.notify_all();
    }
    [[nodiscard]] int entered() const {
        const std::lock_guard guard(lock_);
        return entered_;
    }
    [[nodiscard]] bool outlasted() const {
        const std::lock_guard guard(lock_);
        return outlasted_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool released_ = true;
    bool outlasted_ = false;
};

// The relay's transport, whose start waits on a hold before it starts the real one.
class HeldTransport final : public app::DiscordAudioTransport {
public:
    HeldTransport(std::unique_ptr<app::DiscordAudioTransport> real, std::shared_ptr<Hold> hold)
        : real_(std::move(real)), hold_(std::move(hold)) {}
    void start() override {
        hold_->wait();
        real_->start();
    }
    void stop() override { real_->stop(); }

private:
    std::unique_ptr<app::DiscordAudioTransport> real_;
    std::shared_ptr<Hold> hold_;
};

// A sound server of the test's own, from the rig's script.
class PrivateSoundServer {
public:
    bool start() {
        const char* script = std::getenv("ZENTAVO_PULSE_RIG_SCRIPT");
        if (script == nullptr || *script == '\0') return false;
        script_ = script;
        folder_ = std::filesystem::path(::testing::TempDir()) / ("zentavo-responsiveness-pulse-" + std::to_string(::getpid()));
        if (std::system((script_ + " start " + folder_.string()).c_str()) != 0) return false;
        std::ifstream(folder_ / "pid") >> pid_;
        ::setenv("PULSE_SERVER", ("unix:" + (folder_ / "native").string()).c_str(), 1);
        return pid_ > 0;
    }
    void stopAnswering() { ::kill(pid_, SIGSTOP); }
    void resume() { ::kill(pid_, SIGCONT); }
    ~PrivateSoundServer() {
        if (pid_ <= 0) return;
        resume();
        (void)std::system((script_ + " stop " + folder_.string()).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string script_;
    std::filesystem::path folder_;
    pid_t pid_ = 0;
};

class ResponsivenessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.start()) {
            ZENTAVO_MISSING_RIG() << "the sound server's rig script is not available";
        }
        app::AppModelCollaborators extra;
        extra.applicationDiscovery = discovery;
        // Icons come from a disk that stalls like the settings' one.
        extra.platform.applicationIcon = [hold = iconReads](const std::string&) -> std::optional<QImage> {
            hold->wait();
            QImage icon(8, 8, QImage::Format_ARGB32);
            icon.fill(Qt::green);
            return icon;
        };
        extra.discordAudioRelayController = std::make_shared<app::ExperimentalDiscordAudioRelayController>(
            [hold = relayStart](std::shared_ptr<app::DiscordAudioRingBuffer> ring) -> std::unique_ptr<app::DiscordAudioTransport> {
                return std::make_unique<HeldTransport>(app::PulseRelayAudioTransport::factory()(std::move(ring)), hold);
            });
        model = &fixture.build(std::move(extra));
        fixture.refreshEnvironment();
        fixture.editSettings([](core::RecordingSettings& s) {
            const auto discord = DiscordRuns::discord();
            s.applicationSelections.push_back(core::PersistedApplicationSelection(discord.identity, "Discord", 42, false, true, 1));
            s.liveAudioRelayEnabled = true;
            s.liveAudioMeetingApplicationID = discord.identity.id();
        });
        model->setSelectedSessionMode(core::RecordingSessionMode::liveShare);
        panel = std::make_unique<app::SettingsPanel>(*model, model->parts(), updates, fixture.defaults.get());
        panel->resize(900, 760);
        panel->selectTab(app::SettingsPanel::Tab::audio);
        panel->show();
        processPendingEvents();
        ASSERT_EQ(model->readiness().startDisabledReason(), std::nullopt);
    }
    void TearDown() override {
        setAtomicWriteHookForTesting({});
        for (const auto& hold : {settingsWrites, iconReads, relayStart}) hold->release();
        server.resume();
        panel.reset();
        processPendingEvents();
    }

    // Drags the system audio slider across its range and back, a step every 16 ms as a drag
    // delivers them, looks at the applications again a sixth of the way in (an application was
    // launched) and starts Live Share a third of the way in. The event loop turns only between
    // the steps, as under a real drag. The drag lasts 120 steps, and on until every one of
    // `stalled` holds a call and forty more steps were taken while they all held: the window
    // answered throughout the stall, counted in steps, not in time. Then the holds let go and
    // the start is waited for, however it ends.
    void dragAndStartLiveShare(LoopGapMeter& meter, const std::vector<std::shared_ptr<Hold>>& stalled) {
        auto* gain = panel->audioTab().findChild<app::settings::GainControl*>(QStringLiteral("systemAudioGain"));
        ASSERT_NE(gain, nullptr);
        QSlider& slider = gain->slider();
        slider.setSliderDown(true);
        const auto allHeld = [&] {
            return std::all_of(stalled.begin(), stalled.end(), [](const auto& hold) { return hold->entered() > 0; });
        };
        int stepsWhileHeld = 0;
        for (int step = 0; step < 120 || stepsWhileHeld < 40; ++step) {
            const int along = step % 80;
            slider.setValue(along <= 40 ? along : 80 - along);
            if (step == 20) {
                app::AppModel* target = model;
                Task<>::spawn([target] { return target->refreshApplications(); }, MainActor::shared().executor());
            }
            if (step == 40) {
                startedAt = meter.nowMs();
                model->startSession();
            }
            processEventsUntil([] { return false; }, 16);
            if (allHeld()) ++stepsWhileHeld;
        }
        slider.setSliderDown(false);
        for (const auto& hold : stalled) {
            hold->release();
            EXPECT_FALSE(hold->outlasted()) << "the event loop waited on a stalled call until its safety net let go";
        }
        EXPECT_TRUE(processEventsUntil([&] { return !model->session().isStartingSession(); }, 60'000));
        const double endedAt = meter.nowMs();
        processEventsUntil([] { return false; }, 300);
        std::printf("event loop: %zu turns, longest gap %.1f ms (ended %.0f ms in; the start began at %.0f ms and "
                    "ended at %.0f ms), 99.9th percentile %.2f ms\n",
                    meter.turns(), meter.longestMs(), meter.longestEndedAtMs(), startedAt, endedAt, meter.percentileMs(0.999));
    }

    double startedAt = 0;
    std::shared_ptr<DiscordRuns> discovery = std::make_shared<DiscordRuns>();
    // What stalls in each test; the fixture's holds let everything through until a test says.
    std::shared_ptr<Hold> settingsWrites = std::make_shared<Hold>();
    std::shared_ptr<Hold> iconReads = std::make_shared<Hold>();
    std::shared_ptr<Hold> relayStart = std::make_shared<Hold>();
    PrivateSoundServer server;
    ModelFixture fixture;
    app::AppModel* model = nullptr;
    app::SoftwareUpdateController updates;
    std::unique_ptr<app::SettingsPanel> panel;
};

// A wait on the stalled disk or the stopped server from the GUI thread stops the drag until the
// stall ends. How long the loop's turns take is measured and printed, not asserted: the window
// answers in 50 ms on an ordinary machine (docs/performance.md has those figures), and a
// sanitizer build on a loaded machine starves any thread now and then for hundreds of them.

// Every write of the settings file and every icon read stalls, as on a busy disk or a network home.
TEST_F(ResponsivenessTest, TheWindowAnswersWhileTheDiskStalls) {
    const std::filesystem::path stalled = fixture.defaults->file();
    std::atomic<int> writes = 0;
    settingsWrites->arm();
    iconReads->arm();
    setAtomicWriteHookForTesting([stalled, &writes, hold = settingsWrites](const std::filesystem::path& path) {
        if (path != stalled) return;
        ++writes;
        hold->wait();
    });
    LoopGapMeter meter;
    dragAndStartLiveShare(meter, {settingsWrites, iconReads});
    EXPECT_EQ(fixture.coordinator->starts, 1) << model->session().presentedError().value_or("no error");
    // The launched application's icon lands once its read is done.
    const std::string launched = DiscordRuns::launchedApplication(discovery->looks()).id();
    EXPECT_TRUE(processEventsUntil([&] { return model->sources().applicationIcons().contains(launched); }, 60'000));
    std::printf("settings writes during the drag: %d for 120 changes\n", writes.load());
    EXPECT_LE(writes.load(), 20) << "changes share the writes";
    // The last position reaches the disk once the writes catch up.
    const float expected = model->sources().settings().systemAudioGain;
    const ScopedAllowBlocking test("the test waits for the last write and reads it back");
    EXPECT_TRUE(fixture.defaults->flush());
    setAtomicWriteHookForTesting({});
    platform::UserDefaults reread(stalled);
    core::RecordingSettingsStore store(reread);
    EXPECT_FLOAT_EQ(store.load().systemAudioGain, expected);
}

// The sound server stops answering (SIGSTOP): the relay's start waits out its time-out off the
// GUI thread and is reported as before.
TEST_F(ResponsivenessTest, TheWindowAnswersWhileTheSoundServerIsStopped) {
    server.stopAnswering();
    relayStart->arm();
    LoopGapMeter meter;
    dragAndStartLiveShare(meter, {relayStart});
    EXPECT_EQ(fixture.coordinator->starts, 0);
    ASSERT_TRUE(model->session().presentedError().has_value());
    EXPECT_NE(model->session().presentedError()->find("Disable Experimental Discord Audio Relay to continue with video only."),
              std::string::npos)
        << *model->session().presentedError();
    std::printf("the relay's start reported: %s\n", model->session().presentedError()->c_str());
}

}  // namespace
}  // namespace zentavo::test
