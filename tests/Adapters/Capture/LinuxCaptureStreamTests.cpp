#include "rigs/RigRequirement.h"
#include "Adapters/Capture/LinuxCaptureStream.h"

#include "Foundation/Concurrency/DrivenLoop.h"
#include "Platform/Capture/CaptureStreamError.h"
#include "Platform/X11/Capture/X11LeftBehindWatch.h"
#include "Platform/X11/X11Connection.h"
#include "Platform/X11/X11Monitor.h"

#include "Support/Await.h"
#include "Support/PixelColours.h"
#include "rigs/X11Rig.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <thread>
#include <atomic>

namespace zentavo::platform {

namespace linux_capture_stream_tests {
namespace {

using test::TestWindowProcess;
using zentavo::testing::await;
using zentavo::testing::countColour;

constexpr std::uint32_t opaqueRed = 0xffff0000;
constexpr std::uint32_t opaqueGreen = 0xff00ff00;
constexpr std::uint32_t opaqueBlack = 0xff000000;
constexpr std::uint32_t opaqueBlue = 0xff0000ff;

// What a test needs of one frame. The buffer itself is let go at once, as a consumer does, so
// the stream's queue depth is not used up by the test.
struct FrameRecord {
    RationalTime presentationTime;
    int width = 0;
    int height = 0;
    std::size_t red = 0;
    std::size_t green = 0;
    std::size_t black = 0;
    std::size_t blue = 0;
    std::optional<CaptureFrameInfo> info;
};

// Records what a stream delivers and the stop notice.
class Receiver final : public CaptureStreamOutput {
public:
    void receiveSample(const CaptureSampleBufferRef& sample, CaptureOutputType type) override {
        std::optional<FrameRecord> frame;
        if (const PixelBuffer* buffer = sample->pixelBuffer()) {
            frame = FrameRecord{sample->presentationTime, buffer->width(), buffer->height(), countColour(*buffer, opaqueRed),
                                countColour(*buffer, opaqueGreen), countColour(*buffer, opaqueBlack),
                                countColour(*buffer, opaqueBlue), sample->frameInfo};
        }
        const std::lock_guard lock(mutex_);
        if (frame) {
            frames_.push_back(*frame);
        } else {
            samples_[type].push_back(sample);
        }
        changed_.notify_all();
    }
    void didStopWithError(const std::string& message) override {
        const std::lock_guard lock(mutex_);
        stops_.push_back(message);
        changed_.notify_all();
    }
    // Screens applications from now on, refusing those with one of these bundle identifiers.
    void screen(std::set<std::string> refused) {
        const std::lock_guard lock(mutex_);
        refused_ = std::move(refused);
        screening_ = true;
    }
    bool screensApplications() const override {
        const std::lock_guard lock(mutex_);
        return screening_;
    }
    bool admitsApplication(const CaptureShownApplication& application) override {
        const std::lock_guard lock(mutex_);
        asked_.push_back(application);
        return !refused_.contains(application.bundleIdentifier);
    }
    // Every application asked about, with the process whose window it was asked for.
    std::set<std::pair<std::int32_t, std::string>> askedAbout() const {
        const std::lock_guard lock(mutex_);
        std::set<std::pair<std::int32_t, std::string>> asked;
        for (const auto& application : asked_) asked.emplace(application.processID, application.bundleIdentifier);
        return asked;
    }
    // A generous safety net for a loaded machine: frames come 30 times a second.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), condition);
    }
    std::vector<FrameRecord> frames() const {
        const std::lock_guard lock(mutex_);
        return frames_;
    }
    std::vector<CaptureSampleBufferRef> samples(CaptureOutputType type) const {
        const std::lock_guard lock(mutex_);
        auto it = samples_.find(type);
        return it == samples_.end() ? std::vector<CaptureSampleBufferRef>{} : it->second;
    }
    std::size_t count(CaptureOutputType type) const {
        return type == CaptureOutputType::screen ? frames().size() : samples(type).size();
    }
    std::vector<std::string> stops() const {
        const std::lock_guard lock(mutex_);
        return stops_;
    }

private:
    // Recursive: waitFor's condition reads through the same accessors.
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<FrameRecord> frames_;
    std::map<CaptureOutputType, std::vector<CaptureSampleBufferRef>> samples_;
    std::vector<std::string> stops_;
    bool screening_ = false;
    std::set<std::string> refused_;
    std::vector<CaptureShownApplication> asked_;
};

CaptureStreamConfiguration videoConfiguration(int width, int height) {
    CaptureStreamConfiguration configuration;
    configuration.width = width;
    configuration.height = height;
    configuration.minimumFrameInterval = RationalTime::make(1, 30);
    configuration.queueDepth = 5;
    configuration.scalesToFit = true;
    configuration.preservesAspectRatio = true;
    configuration.streamName = "Zentavo";
    return configuration;
}

class LinuxCaptureStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto display = test::x11RigDisplay("xvfb");
        if (!display) ZENTAVO_MISSING_RIG() << "the xvfb rig is not running; run through ctest";
        display_ = *display;
        auto connection = X11Connection::open(display_);
        monitor_ = readMonitors(*connection).at(0);
        // As the application hands every stream its watch: the watch keeps the display's
        // refusals, so a later stream knows what an earlier one refused.
        watch_ = std::make_shared<X11LeftBehindWatch>(display_);
    }

    std::shared_ptr<LinuxCaptureStream> stream(CaptureContentFilter filter, CaptureStreamConfiguration configuration) {
        auto made = std::make_shared<LinuxCaptureStream>(std::move(filter), std::move(configuration), receiver_,
                                                         LinuxCaptureEnvironment{display_, std::nullopt, watch_});
        made->addStreamOutput(receiver_, CaptureOutputType::screen, videoQueue_);
        return made;
    }

    // Waits for `count` more frames than have arrived so far.
    void framesAfter(std::size_t count) {
        const std::size_t from = receiver_->count(CaptureOutputType::screen);
        ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->count(CaptureOutputType::screen) >= from + count; }));
    }

    std::string display_;
    X11Monitor monitor_;
    std::shared_ptr<X11LeftBehindWatch> watch_;
    std::shared_ptr<Receiver> receiver_ = std::make_shared<Receiver>();
    std::shared_ptr<SerialQueue> videoQueue_ = std::make_shared<SerialQueue>("com.zentavo.capture.video");
};

TEST_F(LinuxCaptureStreamTest, FramesFollowTheFilterAndAnUpdateTakesEffectBetweenFrames) {
    TestWindowProcess permitted(display_, {"--color", "ff0000", "--geometry", "480x270+100+100"});
    TestWindowProcess protectedApp(display_, {"--color", "00ff00", "--geometry", "480x270+300+200"});
    auto capture = stream(DisplayExcludingApplications{monitor_.id, {protectedApp.pid()}, {}}, videoConfiguration(640, 360));
    await(capture->startCapture());

    // A third of the display's size, the same shape: the red window becomes 160 by 90.
    ASSERT_TRUE(receiver_->waitFor([&] {
        const auto frames = receiver_->frames();
        return !frames.empty() && frames.back().red >= 150 * 80;
    }));
    protectedApp.command("raise 0");
    protectedApp.command("move 0 120 120");

    // Now the red application is excluded too. Frames handed over before the update returned
    // may still be on their way; every frame after them is composed under the new filter.
    await(capture->updateContentFilter(DisplayExcludingApplications{monitor_.id, {protectedApp.pid(), permitted.pid()}, {}}));
    await(videoQueue_->run([] {}));
    const std::size_t before = receiver_->count(CaptureOutputType::screen);
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->count(CaptureOutputType::screen) >= before + 5; }));
    await(capture->stopCapture());
    const std::size_t after = receiver_->count(CaptureOutputType::screen);

    const auto frames = receiver_->frames();
    RationalTime previous = RationalTime::invalid();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(frames[i].width, 640);
        ASSERT_EQ(frames[i].height, 360);
        EXPECT_EQ(frames[i].green, 0U) << "frame " << i << " shows the protected window";
        if (i >= before) {
            EXPECT_EQ(frames[i].red, 0U) << "frame " << i << " was composed under the old filter";
        }
        if (previous.isValid()) {
            EXPECT_GT(frames[i].presentationTime, previous);
        }
        previous = frames[i].presentationTime;
    }
    EXPECT_EQ(receiver_->count(CaptureOutputType::screen), after) << "a frame arrived after stopCapture() returned";
    EXPECT_TRUE(receiver_->stops().empty());
}

// A filter names the processes it leaves out, so an application launched after it was made is one
// it never looked at. Such an application is asked about before any frame shows it: a refused one
// is in no frame, not even the first after its window maps; an admitted one appears.
TEST_F(LinuxCaptureStreamTest, AnApplicationTheFilterDoesNotNameIsShownOnlyOnceAdmitted) {
    receiver_->screen({"com.example.vault"});
    TestWindowProcess early(display_, {"--color", "ff0000", "--geometry", "300x200+100+100", "--gtk-app-id", "com.example.early"});
    auto capture = stream(DisplayExcludingApplications{monitor_.id, {}, {}}, videoConfiguration(640, 360));
    await(capture->startCapture());
    ASSERT_TRUE(receiver_->waitFor([&] {
        const auto frames = receiver_->frames();
        return !frames.empty() && frames.back().red > 0;
    }));
    TestWindowProcess vault(display_, {"--color", "00ff00", "--geometry", "300x200+500+300", "--gtk-app-id", "com.example.vault"});
    TestWindowProcess later(display_, {"--color", "0000ff", "--geometry", "200x150+150+500", "--gtk-app-id", "com.example.later"});
    vault.command("raise 0");
    ASSERT_TRUE(receiver_->waitFor([&] {
        const auto frames = receiver_->frames();
        return !frames.empty() && frames.back().blue > 0;
    }));
    const std::size_t shown = receiver_->count(CaptureOutputType::screen);
    vault.command("move 0 120 120");
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->count(CaptureOutputType::screen) >= shown + 5; }));
    await(capture->stopCapture());

    for (const auto& frame : receiver_->frames()) EXPECT_EQ(frame.green, 0U) << "a frame shows the refused application";
    const auto asked = receiver_->askedAbout();
    EXPECT_TRUE(asked.contains({early.pid(), "com.example.early"}));
    EXPECT_TRUE(asked.contains({vault.pid(), "com.example.vault"}));
    EXPECT_TRUE(asked.contains({later.pid(), "com.example.later"}));
}

// Windows that carry nothing naming their application say nothing about whose they are: while
// applications are screened, such a window is kept out until something names it, whatever shape
// the program gives its first windows. A protected program is never in a frame; an ordinary one
// appears once named. What started a program never names it: a terminal or a launcher starts
// programs that are not its own, so a helper stays out until its own windows name it, and the
// helper of a protected application stays out for good.
TEST_F(LinuxCaptureStreamTest, AWindowNothingNamesIsKeptOutUntilItsApplicationIsNamed) {
    receiver_->screen({"com.example.vault"});
    auto capture = stream(DisplayExcludingApplications{monitor_.id, {}, {}}, videoConfiguration(640, 360));
    await(capture->startCapture());
    framesAfter(3);

    // A splash first, without class or process hint, then the classed main window.
    TestWindowProcess splash(display_, {"--no-class", "--no-pid", "--override-redirect", "--color", "00ff00", "--geometry", "240x160+60+60"});
    framesAfter(10);
    splash.command("open --gtk-app-id com.example.vault --color 00ff00 --geometry 300x200+400+300");
    // The main window mapped without a class, which comes a moment later.
    TestWindowProcess classLater(display_, {"--no-class", "--color", "00ff00", "--geometry", "300x200+800+100"});
    framesAfter(10);
    classLater.command("class 0 com.example.vault,com.example.vault");
    // A helper of the protected application opening a window of its own without any name.
    TestWindowProcess parent(display_, {"--gtk-app-id", "com.example.vault", "--state", "minimized", "--color", "00ff00"});
    parent.command("spawn --no-class --no-pid --color 00ff00 --geometry 300x200+100+500");
    // The same shapes from an ordinary program appear once named.
    TestWindowProcess ordinary(display_, {"--no-class", "--color", "0000ff", "--geometry", "200x150+1000+500"});
    framesAfter(10);
    for (const auto& frame : receiver_->frames()) EXPECT_EQ(frame.blue, 0U) << "a window was shown before anything named it";
    ordinary.command("class 0 ordinary,Ordinary");
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->frames().back().blue > 0; })) << "a named application stays out";
    // A program started from a terminal that never names its window.
    TestWindowProcess terminal(display_, {"--class", "xterm,XTerm", "--state", "minimized"});
    terminal.command("spawn --no-class --color ff0000 --geometry 200x150+1000+100");
    framesAfter(15);
    await(capture->stopCapture());

    const auto frames = receiver_->frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].green, 0U) << "frame " << i << " shows the protected application";
        EXPECT_EQ(frames[i].red, 0U) << "frame " << i << " shows a window its terminal named";
    }
    const auto asked = receiver_->askedAbout();
    EXPECT_TRUE(asked.contains({parent.spawned().at(0).first, "com.example.vault"})) << "the helper is refused by what started it";
    EXPECT_TRUE(asked.contains({terminal.spawned().at(0).first, "xterm"}));
}

// Recording chosen applications draws only windows named as one of them, whatever process shows
// them, and whether or not anything is protected: a program typed into a chosen terminal, a window
// of another application in the chosen one's process, and one that names itself a moment late.
TEST_F(LinuxCaptureStreamTest, ChosenApplicationsDrawOnlyWindowsNamedAsThem) {
    // A class no installed entry claims, so the test does not depend on what the machine has.
    TestWindowProcess terminal(display_, {"--class", "zterm,ZTerm", "--color", "0000ff", "--geometry", "300x200+60+60"});
    terminal.command("spawn --no-class --color ff0000 --geometry 300x200+400+60");
    terminal.command("open --class vaultwin,VaultWin --color 00ff00 --geometry 300x200+800+60");
    TestWindowProcess late(display_, {"--no-class", "--color", "00ff00", "--geometry", "300x200+60+400"});
    // Every process is listed, as a list that named a process after its parent would have.
    auto capture = stream(DisplayIncludingApplications{monitor_.id, {terminal.pid(), terminal.spawned().at(0).first, late.pid()}, {}, {"zterm"}},
                          videoConfiguration(640, 360));
    await(capture->startCapture());
    ASSERT_TRUE(receiver_->waitFor([&] {
        const auto frames = receiver_->frames();
        return !frames.empty() && frames.back().blue > 0;
    })) << "the chosen terminal's own window stays out";
    framesAfter(5);
    late.command("class 0 vaultwin,VaultWin");
    framesAfter(10);
    await(capture->stopCapture());

    const auto frames = receiver_->frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].red, 0U) << "frame " << i << " shows the program typed into the terminal";
        EXPECT_EQ(frames[i].green, 0U) << "frame " << i << " shows another application's window";
    }
    EXPECT_GT(frames.back().blue, 0U);
}

// A chosen window is recorded with its own pixels; another client's window put inside it costs
// its own rectangle unless it is named as the same application.
TEST_F(LinuxCaptureStreamTest, SingleWindowShowsOnlyWhatIsNamedAsTheChosenApplication) {
    TestWindowProcess chosen(display_, {"--class", "zterm,ZTerm", "--color", "0000ff", "--geometry", "400x300+60+60"});
    auto capture = stream(DesktopIndependentWindow{chosen.window(), "zterm"}, videoConfiguration(400, 300));
    await(capture->startCapture());
    const auto latest = [&] {
        const auto frames = receiver_->frames();
        return frames.empty() ? FrameRecord{} : frames.back();
    };
    ASSERT_TRUE(receiver_->waitFor([&] { return latest().blue > 0; }));
    framesAfter(3);
    const std::size_t whole = latest().blue;
    TestWindowProcess intruder(display_, {"--class", "vaultwin,VaultWin", "--override-redirect", "--state", "withdrawn", "--color",
                                          "00ff00", "--geometry", "100x80+900+900"});
    intruder.command("embed 0 " + std::to_string(chosen.window()) + " 20 20");
    TestWindowProcess sameApplication(display_, {"--class", "zterm,ZTerm", "--override-redirect", "--state", "withdrawn", "--color",
                                                 "ff0000", "--geometry", "100x80+900+900"});
    sameApplication.command("embed 0 " + std::to_string(chosen.window()) + " 250 150");
    ASSERT_TRUE(receiver_->waitFor([&] { return latest().red > 0; })) << "a window of the chosen application inside it stays out";
    framesAfter(5);
    await(capture->stopCapture());

    const auto frames = receiver_->frames();
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].green, 0U) << "frame " << i << " shows the window put inside";
    EXPECT_GT(frames.back().blue, whole / 2) << "the chosen window is kept out beyond the rectangle of the one inside";
    EXPECT_LT(frames.back().blue, whole);
}

// The wallpaper is its maker's picture: named by that program's windows, shown when it is let in.
TEST_F(LinuxCaptureStreamTest, TheWallpaperShowsOnlyWhenTheProgramThatSetItIsLetIn) {
    receiver_->screen({"vaultwin"});
    auto capture = stream(DisplayExcludingApplications{monitor_.id, {}, {}}, videoConfiguration(640, 360));
    await(capture->startCapture());
    framesAfter(3);
    std::optional<TestWindowProcess> drawer(std::in_place, display_,
                                            std::vector<std::string>{"--class", "vaultwin,VaultWin", "--state", "minimized"});
    drawer->command("wallpaper 00ff00");
    framesAfter(15);
    for (const auto& frame : receiver_->frames()) ASSERT_EQ(frame.green, 0U) << "the protected program's wallpaper reached a frame";
    drawer.reset();
    TestWindowProcess ordinary(display_, {"--class", "drawer,Drawer", "--state", "minimized"});
    ordinary.command("wallpaper 0000ff");
    ASSERT_TRUE(receiver_->waitFor([&] { return receiver_->frames().back().blue > 0; })) << "an ordinary program's wallpaper stays out";
    await(capture->stopCapture());
}

// The shapes a protected application takes that name it only in part: it shares its process with
// an ordinary application, renames itself, is embedded in another application's window, or runs
// with a class nobody knows in the protected application's launcher scope.
TEST_F(LinuxCaptureStreamTest, EveryWindowAProtectedApplicationShowsStaysOut) {
    receiver_->screen({"com.example.vault", "vaultwin"});
    auto capture = stream(DisplayExcludingApplications{monitor_.id, {}, {}}, videoConfiguration(640, 360));
    await(capture->startCapture());
    const auto latest = [&] {
        const auto frames = receiver_->frames();
        return frames.empty() ? FrameRecord{} : frames.back();
    };

    // One process: its own ordinary window, and a moment later a protected application's.
    TestWindowProcess browser(display_, {"--gtk-app-id", "com.example.browser", "--color", "0000ff", "--geometry", "300x200+60+60"});
    ASSERT_TRUE(receiver_->waitFor([&] { return latest().blue > 0; })) << "the ordinary window stays out";
    browser.command("open --class vaultwin,VaultWin --color 00ff00 --geometry 300x200+400+60");
    framesAfter(5);
    EXPECT_GT(latest().blue, 0U) << "the ordinary window went with its process's other window";

    // Named protected, then renamed to an ordinary application's class.
    TestWindowProcess renamed(display_, {"--class", "vaultwin,VaultWin", "--color", "00ff00", "--geometry", "300x200+800+60"});
    framesAfter(5);
    renamed.command("class 0 ordinary,Ordinary");
    framesAfter(10);
    // A new filter may start a new stream: what refused the window goes with it.
    await(capture->stopCapture());
    capture = stream(DisplayExcludingApplications{monitor_.id, {}, {}}, videoConfiguration(640, 360));
    await(capture->startCapture());
    framesAfter(10);

    // Embedded in an ordinary application's window, as XEmbed containers and trays do.
    TestWindowProcess host(display_, {"--gtk-app-id", "com.example.host", "--color", "ff0000", "--geometry", "300x200+60+400"});
    ASSERT_TRUE(receiver_->waitFor([&] { return latest().red > 0; }));
    framesAfter(5);
    const std::size_t wholeHost = latest().red;
    TestWindowProcess embedded(display_, {"--class", "vaultwin,VaultWin", "--override-redirect", "--state", "withdrawn", "--color", "00ff00",
                                          "--geometry", "100x80+900+900"});
    embedded.command("embed 0 " + std::to_string(host.window()) + " 20 20");
    // It costs its own rectangle: the rest of the window holding it stays in the frames.
    ASSERT_TRUE(receiver_->waitFor([&] { return latest().red > 0 && latest().red < wholeHost; }))
        << "the protected window's rectangle is not kept out, or the window holding it is kept out whole";
    framesAfter(5);
    EXPECT_GT(latest().red, wholeHost / 2) << "the window holding a protected one is kept out beyond its rectangle";

    // An unknown class in the protected application's launcher scope.
    std::optional<TestWindowProcess> scoped;
    const std::filesystem::path hierarchy = "/sys/fs/cgroup/systemd";
    const std::filesystem::path scope = hierarchy / "app-zentavo\\x2dtest-com.example.vault-4242.scope";
    const auto moveSelf = [](const std::filesystem::path& to) {
        std::ofstream procs(to / "cgroup.procs");
        procs << ::getpid() << std::flush;
        return procs.good();
    };
    std::error_code error;
    const bool scopes = std::filesystem::create_directory(scope, error) && moveSelf(scope);
    if (scopes) {
        // Started from inside the scope, as a launcher starts it; the test itself leaves at once.
        scoped.emplace(display_, std::vector<std::string>{"--class", "mystery,Mystery", "--color", "00ff00", "--geometry", "300x200+500+400"});
        moveSelf(hierarchy);
        framesAfter(10);
    }
    framesAfter(5);
    await(capture->stopCapture());
    if (scoped) scoped->stop();
    std::filesystem::remove(scope, error);

    const auto frames = receiver_->frames();
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].green, 0U) << "frame " << i << " shows the protected application";
    if (!scopes) GTEST_SKIP() << "no writable cgroup hierarchy named systemd here: the launcher-scope shape was not tried";
}

// A window manager's frame keeps the last picture of a protected window that quit inside it
// until the manager takes the frame down, which a loaded machine delays. A stream started then (a
// new filter, the next session) reads the frame without its client, and must know what it held.
TEST_F(LinuxCaptureStreamTest, AFrameAProtectedWindowQuitInsideStaysOutOfTheNextStream) {
    receiver_->screen({"com.example.vault"});
    auto capture = stream(DisplayExcludingApplications{monitor_.id, {}, {}}, videoConfiguration(640, 360));
    await(capture->startCapture());
    TestWindowProcess vault(display_, {"--gtk-app-id", "com.example.vault", "--color", "00ff00", "--geometry", "300x200+400+300"});
    framesAfter(10);
    const test::StoppedWindowManager manager("xvfb");
    ASSERT_TRUE(manager.stopped());
    vault.kill();
    framesAfter(5);
    await(capture->stopCapture());

    capture = stream(DisplayExcludingApplications{monitor_.id, {}, {}}, videoConfiguration(640, 360));
    await(capture->startCapture());
    framesAfter(15);
    await(capture->stopCapture());
    const auto frames = receiver_->frames();
    for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].green, 0U) << "frame " << i << " shows the protected application";
}

// Whole-window repaints, each one colour, as fast as the server takes them: every delivered
// frame shows one of them on its left and right.
class HalvesReceiver final : public CaptureStreamOutput {
public:
    void receiveSample(const CaptureSampleBufferRef& sample, CaptureOutputType) override {
        const PixelBuffer* buffer = sample->pixelBuffer();
        if (buffer == nullptr) return;
        int rowsTorn = 0;
        for (int y = buffer->height() / 8; y < buffer->height(); y += buffer->height() / 8) {
            std::uint32_t left = 0;
            std::uint32_t right = 0;
            std::memcpy(&left, buffer->data() + buffer->stride() * static_cast<std::size_t>(y) + 4 * 4, 4);
            std::memcpy(&right, buffer->data() + buffer->stride() * static_cast<std::size_t>(y) + static_cast<std::size_t>(buffer->width() - 4) * 4, 4);
            rowsTorn += left != right ? 1 : 0;
        }
        const std::lock_guard lock(mutex);
        ++frames;
        torn += rowsTorn > 0 ? 1 : 0;
        changed.notify_all();
    }
    void didStopWithError(const std::string&) override {}
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    int torn = 0;
};

TEST_F(LinuxCaptureStreamTest, EveryFrameHoldsOneRepaint) {
    auto painter = X11Connection::open(display_);
    xcb_connection_t* c = painter->raw();
    const xcb_window_t own = xcb_generate_id(c);
    const std::uint32_t attributes[] = {0x404040, 1};
    const auto w = static_cast<std::uint16_t>(monitor_.bounds.width);
    const auto h = static_cast<std::uint16_t>(monitor_.bounds.height);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, own, painter->root(), static_cast<std::int16_t>(monitor_.bounds.x),
                      static_cast<std::int16_t>(monitor_.bounds.y), w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, attributes);
    xcb_map_window(c, own);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, own, 0, nullptr);
    const std::uint8_t depth = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root_depth;
    std::vector<xcb_pixmap_t> repaints;
    for (const std::uint32_t colour : {0xff0000U, 0x0000ffU, 0xffff00U, 0x00ffffU}) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, depth, pixmap, own, w, h);
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, w, h};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        repaints.push_back(pixmap);
    }
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::atomic<bool> painting{true};
    std::thread repainting([&] {
        for (std::size_t n = 0; painting.load(); ++n) {
            xcb_copy_area(c, repaints[n % repaints.size()], own, gc, 0, 0, 0, 0, w, h);
            free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
    });
    auto receiver = std::make_shared<HalvesReceiver>();
    auto configuration = videoConfiguration(1920, 1080);
    configuration.minimumFrameInterval = RationalTime::make(1, 60);
    auto capture = std::make_shared<LinuxCaptureStream>(DisplayExcludingApplications{monitor_.id, {}, {}}, configuration, receiver,
                                                        LinuxCaptureEnvironment{display_, std::nullopt});
    capture->addStreamOutput(receiver, CaptureOutputType::screen, videoQueue_);
    await(capture->startCapture());
    {
        std::unique_lock lock(receiver->mutex);
        receiver->changed.wait_for(lock, std::chrono::seconds(120), [&] { return receiver->frames >= 120; });
    }
    await(capture->stopCapture());
    painting = false;
    repainting.join();
    EXPECT_EQ(receiver->torn, 0) << "of " << receiver->frames;
}

TEST_F(LinuxCaptureStreamTest, SingleWindowIsLetterboxedAndItsLossStopsTheStream) {
    TestWindowProcess window(display_, {"--color", "ff0000", "--geometry", "300x300+200+200"});
    auto capture = stream(DesktopIndependentWindow{window.window(0)}, videoConfiguration(640, 360));
    await(capture->startCapture());
    ASSERT_TRUE(receiver_->waitFor([&] {
        const auto frames = receiver_->frames();
        return !frames.empty() && frames.back().red == 360U * 360U;
    })) << (receiver_->frames().empty() ? std::string("no frame")
                                        : "red " + std::to_string(receiver_->frames().back().red) + ", black " +
                                              std::to_string(receiver_->frames().back().black) + ", stops " +
                                              std::to_string(receiver_->stops().size()));
    // A square in a wide frame: black bars to its left and right, nothing else.
    EXPECT_EQ(receiver_->frames().back().black, 640U * 360U - 360U * 360U);
    const auto info = receiver_->frames().back().info;
    ASSERT_TRUE(info && info->geometry);
    EXPECT_EQ(info->geometry->contentRect, (CaptureFrameRect{140, 0, 360, 360}));
    EXPECT_EQ(info->geometry->screenRect.width, 300);
    EXPECT_EQ(info->geometry->screenRect.height, 300);
    EXPECT_DOUBLE_EQ(info->geometry->contentScale, 1.2);

    window.kill();
    ASSERT_TRUE(receiver_->waitFor([&] { return !receiver_->stops().empty(); }));
    EXPECT_EQ(receiver_->stops(), std::vector<std::string>{"The captured window is no longer available."});
    await(capture->stopCapture());  // frees what is left, without another error
}

TEST_F(LinuxCaptureStreamTest, FramesReportTheirStatusAndWhereTheDisplayLandsInTheBuffer) {
    ASSERT_GT(monitor_.bounds.width, monitor_.bounds.height) << "the rig's display is expected to be wide";
    // A wide display in a square frame: bars above and below the picture.
    auto capture = stream(DisplayIncludingWindows{monitor_.id, {}}, videoConfiguration(640, 640));
    await(capture->startCapture());
    // Only the desktop is shown and nothing moves on it, so repeats follow the first frame, and
    // now and then one of them comes as new content: a consumer that refused the last new frame
    // is not left without a picture.
    ASSERT_TRUE(receiver_->waitFor([&] {
        const auto frames = receiver_->frames();
        const auto idle = std::find_if(frames.begin(), frames.end(), [](const FrameRecord& f) {
            return f.info && f.info->status == CaptureFrameStatus::idle;
        });
        return std::any_of(idle, frames.end(), [](const FrameRecord& f) {
            return f.info && f.info->status == CaptureFrameStatus::complete;
        });
    }));
    await(capture->stopCapture());

    const double scale = 640.0 / monitor_.bounds.width;
    const double pictureHeight = std::round(monitor_.bounds.height * scale);
    const CaptureFrameGeometry expected{
        {0, (640 - pictureHeight) / 2, 640, pictureHeight},
        {static_cast<double>(monitor_.bounds.x), static_cast<double>(monitor_.bounds.y),
         static_cast<double>(monitor_.bounds.width), static_cast<double>(monitor_.bounds.height)},
        scale,
        1};
    const auto frames = receiver_->frames();
    ASSERT_TRUE(frames.front().info);
    EXPECT_EQ(frames.front().info->status, CaptureFrameStatus::complete);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].info) << "frame " << i;
        EXPECT_NE(frames[i].info->status, CaptureFrameStatus::blank) << "frame " << i;
        ASSERT_TRUE(frames[i].info->geometry) << "frame " << i;
        EXPECT_EQ(*frames[i].info->geometry, expected) << "frame " << i;
    }
}

TEST_F(LinuxCaptureStreamTest, MisuseIsRefused) {
    auto capture = stream(DisplayIncludingWindows{monitor_.id, {}}, videoConfiguration(64, 36));
    EXPECT_THROW(capture->addStreamOutput(receiver_, CaptureOutputType::screen, videoQueue_), CaptureStreamError);
    EXPECT_THROW(await(capture->stopCapture()), CaptureStreamError);
    await(capture->startCapture());
    EXPECT_THROW(await(capture->startCapture()), CaptureStreamError);
    EXPECT_THROW(capture->addStreamOutput(receiver_, CaptureOutputType::audio, videoQueue_), CaptureStreamError);
    await(capture->stopCapture());

    auto unreachable = std::make_shared<LinuxCaptureStream>(DisplayIncludingWindows{1, {}}, videoConfiguration(64, 36), receiver_,
                                                            LinuxCaptureEnvironment{":987", std::nullopt});
    unreachable->addStreamOutput(receiver_, CaptureOutputType::screen, videoQueue_);
    EXPECT_THROW(await(unreachable->startCapture()), CaptureStreamError);
}

TEST(LinuxCaptureStreamAudioTest, SystemAudioAndMicrophoneArriveAsFloatStereoAt48kHz) {
    if (std::getenv("PULSE_SERVER") == nullptr) ZENTAVO_MISSING_RIG() << "the pulseaudio rig is not running; run through ctest";
    auto receiver = std::make_shared<Receiver>();
    CaptureStreamConfiguration configuration;
    configuration.width = 2;
    configuration.height = 2;
    configuration.capturesAudio = true;
    configuration.captureMicrophone = true;
    configuration.microphoneCaptureDeviceID = "zentavo_test_mic_9";
    configuration.sampleRate = 48000;
    configuration.channelCount = 2;
    configuration.streamName = "Zentavo Stable Audio";
    // An audio-only stream needs no X server: no screen output is added.
    LinuxCaptureStream capture(DisplayIncludingWindows{0, {}}, configuration, receiver, {":987", std::nullopt});
    capture.addStreamOutput(receiver, CaptureOutputType::audio, std::make_shared<SerialQueue>("com.zentavo.capture.stable-system-audio"));
    capture.addStreamOutput(receiver, CaptureOutputType::microphone,
                            std::make_shared<SerialQueue>("com.zentavo.capture.stable-microphone"));
    await(capture.startCapture());
    ASSERT_TRUE(receiver->waitFor([&] {
        return receiver->count(CaptureOutputType::audio) >= 3 && receiver->count(CaptureOutputType::microphone) >= 3;
    })) << receiver->count(CaptureOutputType::audio) << " system audio and " << receiver->count(CaptureOutputType::microphone)
        << " microphone buffers, " << receiver->stops().size() << " stops "
        << (receiver->stops().empty() ? std::string() : receiver->stops().front());
    await(capture.stopCapture());
    for (const auto type : {CaptureOutputType::audio, CaptureOutputType::microphone}) {
        for (const auto& sample : receiver->samples(type)) {
            const CaptureAudioData* audio = sample->audio();
            ASSERT_NE(audio, nullptr);
            ASSERT_TRUE(audio->format.has_value());
            EXPECT_EQ(*audio->format, (PcmFormat{48000, 2, PcmSampleType::float32, true}));
            EXPECT_EQ(audio->data.size(), static_cast<std::size_t>(audio->sampleCount) * 8);
            EXPECT_EQ(sample->duration, RationalTime::make(audio->sampleCount, 48000));
            EXPECT_TRUE(sample->presentationTime.isNumeric());
        }
    }
    EXPECT_TRUE(receiver->stops().empty());
}

TEST(LinuxCaptureStreamServerLossTest, AnXServerThatGoesAwayStopsTheStreamWithAReport) {
    const char* binaryDir = std::getenv("ZENTAVO_BINARY_DIR");
    const char* sourceDir = std::getenv("ZENTAVO_SOURCE_DIR");
    if (binaryDir == nullptr || sourceDir == nullptr) ZENTAVO_MISSING_RIG() << "run through ctest";
    const std::string script = std::string(sourceDir) + "/tests/rigs/x11-rig.sh";
    const std::string state = std::string(binaryDir) + "/rigs/realcapture-lost-" + std::to_string(::getpid());
    const std::string tools = std::string(binaryDir) + "/tests/tools";
    ASSERT_EQ(std::system((script + " start xvfb " + state + " " + tools + " >/dev/null").c_str()), 0);
    std::string display;
    std::ifstream(state + "/display") >> display;

    auto receiver = std::make_shared<Receiver>();
    auto connection = X11Connection::open(display);
    const auto monitors = readMonitors(*connection);
    connection.reset();
    ASSERT_FALSE(monitors.empty());
    auto capture = std::make_shared<LinuxCaptureStream>(DisplayExcludingApplications{monitors[0].id, {}, {}}, videoConfiguration(64, 36),
                                                   receiver, LinuxCaptureEnvironment{display, std::nullopt});
    capture->addStreamOutput(receiver, CaptureOutputType::screen, std::make_shared<SerialQueue>("com.zentavo.capture.video"));
    await(capture->startCapture());
    ASSERT_TRUE(receiver->waitFor([&] { return receiver->count(CaptureOutputType::screen) > 0; }));

    ASSERT_EQ(std::system((script + " stop " + state + " >/dev/null").c_str()), 0);
    ASSERT_TRUE(receiver->waitFor([&] { return !receiver->stops().empty(); }));
    EXPECT_EQ(receiver->stops(), std::vector<std::string>{"The connection to the X server was lost."});
    await(capture->stopCapture());
    std::filesystem::remove_all(state);
}

}  // namespace
}  // namespace linux_capture_stream_tests

}  // namespace zentavo::platform
