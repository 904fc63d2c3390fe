/*
 * Runs ScreenCaptureSourcePreviewProvider against a fake capture platform and checks which
 * pictures, application states and window entries come back. screen() builds one fixed desktop, a
 * test adjusts it, and pass() carries a single request to its end on a loop of its own. Tests then
 * compare the returned batch with the calls the fake recorded. The test shares ownership of the
 * platform, so these records outlive the provider and add up when one test makes several passes.
 */
#include "Foundation/Concurrency/Cancellation.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Foundation/Concurrency/Task.h"
#include "Foundation/Overloaded.h"
#include "ZentavoCore/Previews/ScreenCaptureSourcePreviewProvider.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zentavo::core {

namespace screen_capture_source_preview_provider_tests {
namespace {

// A screen with known displays, applications and windows; every screenshot succeeds unless
// its window is listed as failing, and each call is recorded.
class FakePlatform final : public SourcePreviewCapturePlatform {
public:
    // The answer to the access check. When it is false the provider is expected to stop before it
    // reads any content.
    bool access = true;
    bool listingFails = false;
    ShareableContent content;
    // Hardware identifiers by display number. Removing an entry makes that display answer with a
    // "cgdisplay:" name instead, which the tests do not accept as a stable identity.
    std::map<std::uint32_t, std::string> identifiers;
    // Applies to single-window captures only; a display capture succeeds even if the display shows
    // one of these windows.
    std::set<std::uint32_t> failingWindows;
    std::size_t cancelAtShot = 0;  // 1-based; 0: never
    // shots and admissions grow together, so the same index in both belongs to the same capture
    // call.
    std::vector<platform::CaptureContentFilter> shots;
    std::vector<platform::CaptureApplicationAdmission> admissions;
    // Counted before a listing can fail, so failed attempts are included.
    int listings = 0;

    bool preflightScreenCaptureAccess() override { return access; }
    asio::awaitable<ShareableContent> shareableContent() override {
        ++listings;
        // The function is a coroutine, so this reaches the provider where it awaits the listing,
        // not where it calls the function.
        if (listingFails) throw std::runtime_error("no content");
        co_return content;
    }
    // Keeps the order of content.windows, so a test sets the stacking order by the order in which
    // it lists windows. For the desktop from screen() the result is 11, 31, 41; window 12 is off
    // screen and left out.
    std::vector<std::uint32_t> frontToBackOnScreenWindowIDs(const ShareableContent& c) override {
        std::vector<std::uint32_t> ids;
        for (const auto& w : c.windows) {
            if (w.isOnScreen) ids.push_back(w.windowID);
        }
        return ids;
    }
    std::string systemPersistentIdentifier(std::uint32_t displayID) override {
        const auto it = identifiers.find(displayID);
        // With the entry for display 2 erased, for example, the answer is "cgdisplay:2".
        return it == identifiers.end() ? "cgdisplay:" + std::to_string(displayID) : it->second;
    }
    // A window filter is measured by the window's own frame and the other filters by their
    // display's frame, so the size the provider asks for depends on what is captured. An unknown
    // number yields an empty default geometry.
    SourcePreviewFilterGeometry filterGeometry(const platform::CaptureContentFilter& filter, const ShareableContent& c) override {
        if (const auto* w = std::get_if<platform::DesktopIndependentWindow>(&filter)) {
            for (const auto& window : c.windows) {
                if (window.windowID == w->windowID) return {window.frame, 1.0F};
            }
            return {};
        }
        // Window filters have already returned above, but std::visit needs a result of one type
        // for each alternative. 0U satisfies that and matches the type of displayID.
        const auto id = std::visit(Overloaded{[](const platform::DesktopIndependentWindow&) { return 0U; },
                                              [](const auto& f) { return f.displayID; }},
                                   filter);
        for (const auto& display : c.displays) {
            if (display.displayID == id) return {display.frame, 1.0F};
        }
        return {};
    }
    asio::awaitable<platform::PixelBuffer> captureImage(platform::CaptureContentFilter filter,
                                                        platform::CaptureStreamConfiguration configuration,
                                                        platform::CaptureApplicationAdmission admission) override {
        // Recorded before the cancellation and failure steps, so shots counts attempts and not
        // successes.
        shots.push_back(filter);
        admissions.push_back(admission);
        // The new entry is already in the list, so 1 means the first shot. Cancelling does not end
        // this call; it still goes on to return an image, and the provider has to notice the
        // cancellation itself.
        if (shots.size() == cancelAtShot) {
            if (auto context = co_await currentTaskContext()) context->cancel();
        }
        if (const auto* w = std::get_if<platform::DesktopIndependentWindow>(&filter); w && failingWindows.contains(w->windowID)) {
            throw std::runtime_error("window shows nothing");
        }
        // The buffer takes the configured size, so an image's width and height in a test reveal
        // the size the provider worked out.
        co_return platform::PixelBuffer::allocate(static_cast<int>(configuration.width), static_cast<int>(configuration.height));
    }
};

const ShareableApplication editor{"Editor", "com.example.editor", 100};
const ShareableApplication secret{"Secret", "com.example.secret", 300};
const ShareableApplication recorder{"Zentavo", "com.zentavo.recorder", 4242};
// Bundle identifier and process number equal those of `recorder`, which lets the provider
// recognize its own application on the fake screen.
const ApplicationProcessIdentity currentProcess{std::string("com.zentavo.recorder"), 4242};

PersistedDisplaySelection displaySelection(std::string identifier, std::uint32_t displayID, bool connected = true) {
    PersistedDisplaySelection selection;
    selection.persistentIdentifier = std::move(identifier);
    selection.lastKnownDisplayID = displayID;
    selection.lastKnownPixelWidth = 1920;
    selection.lastKnownPixelHeight = 1080;
    selection.isConnected = connected;
    return selection;
}

PersistedApplicationSelection applicationSelection(const std::string& bundle, const std::string& name) {
    return PersistedApplicationSelection(ApplicationIdentity(bundle, name), name, std::nullopt, true, true, 0);
}

std::shared_ptr<FakePlatform> screen() {
    auto platform = std::make_shared<FakePlatform>();
    platform->content.applications = {editor, secret, recorder};
    platform->content.displays = {{1, Rect(0, 0, 1920, 1080)}, {2, Rect(1920, 0, 1280, 1024)}};
    // Listed front to back. Editor owns two windows, but 12 is off screen, so only one of them
    // counts as visible.
    platform->content.windows = {
        {11, Rect(0, 0, 800, 600), 0, true, true, editor, "Draft"},
        {12, Rect(0, 0, 800, 600), 0, false, false, editor, "Minimized"},
        {31, Rect(0, 0, 640, 480), 0, true, false, secret, "Passwords"},
        {41, Rect(0, 0, 400, 300), 0, true, false, recorder, "Zentavo"},
    };
    platform->identifiers = {{1, "aaaa-1111"}, {2, "bbbb-2222"}};
    return platform;
}

// Returns once the batch is complete, so the platform's records can be read straight away. Each
// pass gets a new provider, which means nothing carries over except the platform. The loop is
// declared first and so destroyed last, after the task that uses its executor.
SourcePreviewBatch pass(const std::shared_ptr<FakePlatform>& platform, const SourcePreviewRequest& request) {
    DrivenLoop loop;
    auto provider = std::make_shared<ScreenCaptureSourcePreviewProvider>(platform, currentProcess);
    auto task = Task<SourcePreviewBatch>::spawn(provider->capture(request), loop.executor());
    return loop.runToCompletion(task.value());
}

// A std::map iterates in key order, so the result is sorted and expected lists must be written in
// that order.
std::vector<std::string> keys(const std::map<std::string, SourcePreviewImage>& images) {
    std::vector<std::string> result;
    for (const auto& [key, image] : images) result.push_back(key);
    return result;
}

TEST(ScreenCaptureSourcePreviewProviderTest, WithoutAccessOrContentTheBatchIsEmptyAndNotRefreshed) {
    auto platform = screen();
    platform->access = false;
    const SourcePreviewRequest request({displaySelection("aaaa-1111", 1)}, {applicationSelection("com.example.editor", "Editor")},
                                       std::nullopt, {}, 480, 270);
    auto batch = pass(platform, request);
    EXPECT_FALSE(batch.windowCatalogWasRefreshed);
    // Zero listings shows that the access check comes before the content is read, not merely that
    // its result is dropped.
    EXPECT_EQ(platform->listings, 0);
    EXPECT_TRUE(batch.displayImages.empty() && batch.applicationStates.empty() && batch.windows.empty());

    platform->access = true;
    platform->listingFails = true;
    batch = pass(platform, request);
    EXPECT_FALSE(batch.windowCatalogWasRefreshed);
    // Shots accumulate over both passes, so this covers the denied one as well as the failed
    // listing.
    EXPECT_TRUE(platform->shots.empty());

    platform->listingFails = false;
    // An empty request after a good listing still counts as refreshed. That flag is how a caller
    // tells "no windows" from "the windows could not be read".
    batch = pass(platform, SourcePreviewRequest({}, {}, std::nullopt, {}, 480, 270));
    EXPECT_TRUE(batch.windowCatalogWasRefreshed);
    EXPECT_TRUE(batch.windows.empty());
}

TEST(ScreenCaptureSourcePreviewProviderTest, DisplaysAreShotOnlyUnderTheirStableIdentifier) {
    auto platform = screen();
    platform->identifiers.erase(2);  // display 2 has no hardware identity now
    // Only the first entry qualifies: trimmed and lowercased it equals display 1's "aaaa-1111".
    // The others are blank, carry a "cgdisplay:", "fallback:" or "disconnected:" name, contradict
    // the display's current identifier, are saved as disconnected, or name display 9, which does
    // not exist. "cgdisplay:2" is refused even though the platform gives exactly that name for
    // display 2.
    const SourcePreviewRequest request(
        {displaySelection("  AAAA-1111 ", 1), displaySelection("", 1), displaySelection("cgdisplay:1", 1),
         displaySelection("fallback:1:dell", 1), displaySelection("disconnected:x", 1), displaySelection("cgdisplay:2", 2),
         displaySelection("bbbb-2222", 2), displaySelection("aaaa-1111", 2), displaySelection("aaaa-1111", 1, false),
         displaySelection("aaaa-1111", 9)},
        {}, std::nullopt, {}, 480, 270);
    const auto batch = pass(platform, request);
    // The key is the identifier as the request wrote it, with blanks and capitals, so the caller
    // can look up its own selection.
    EXPECT_EQ(keys(batch.displayImages), (std::vector<std::string>{"  AAAA-1111 "}));
    ASSERT_EQ(platform->shots.size(), 1U);
    const auto& filter = std::get<platform::DisplayExcludingApplications>(platform->shots[0]);
    EXPECT_EQ(filter.displayID, 1U);
    EXPECT_EQ(filter.excludedProcessIDs, (std::vector<std::int32_t>{4242}));  // the recorder only
    const auto& image = batch.displayImages.at("  AAAA-1111 ");
    // The 1920x1080 display is reduced to a quarter, which fills the 480x270 limit exactly.
    EXPECT_EQ(image.width(), 480);
    EXPECT_EQ(image.height(), 270);
}

TEST(ScreenCaptureSourcePreviewProviderTest, ProtectedApplicationsStayOutOfEveryPicture) {
    auto platform = screen();
    const auto secretSelection = applicationSelection("com.example.secret", "Secret");
    const std::string secretWindow = "bundle:com.example.secret|pid:300|window:31";
    // The nullopt set asks for pictures of all listed applications, and the window is requested by
    // ID as well. Protection therefore has to override two explicit requests.
    const SourcePreviewRequest request({displaySelection("aaaa-1111", 1)}, {secretSelection}, std::nullopt, {secretWindow}, 480, 270,
                                       {secretSelection.identity});
    const auto batch = pass(platform, request);
    // The single shot is the display's. Pictures of the protected application are refused before
    // capture, not taken and then thrown away.
    ASSERT_EQ(platform->shots.size(), 1U);
    // The recorder's own windows are out whole; the protected application's each by its verdict.
    const auto& filter = std::get<platform::DisplayExcludingApplications>(platform->shots[0]);
    EXPECT_EQ(filter.excludedProcessIDs, (std::vector<std::int32_t>{4242}));
    EXPECT_EQ(filter.protectedProcessIDs, (std::vector<std::int32_t>{300}));
    // An application launched after the content was read is checked before the picture shows it.
    const auto& admission = platform->admissions.at(0);
    ASSERT_TRUE(admission);
    // Process 301 is not in the content, where the application runs as 300, so the refusal rests
    // on the application's identity and not on a known process number.
    EXPECT_FALSE(admission({301, "com.example.secret", "Secret"}));
    EXPECT_TRUE(admission({302, "com.example.editor", "Editor"}));
    EXPECT_TRUE(batch.applicationImages.empty());
    EXPECT_TRUE(batch.windowImages.empty());
    // The catalog still lists it: only its pixels are withheld.
    EXPECT_EQ(batch.applicationStates.at(secretSelection.id()), SourcePreviewApplicationState(true, 1));
    // The one entry belongs to the protected application, the only one this request lists.
    ASSERT_EQ(batch.windows.size(), 1U);
}

// A browser shows an ordinary window and one of its installed web applications, which is
// protected: pictures are withheld for what each window is named as, not for the process.
TEST(ScreenCaptureSourcePreviewProviderTest, AnOrdinaryApplicationKeepsItsPicturesBesideAProtectedOneOfItsProcess) {
    auto platform = screen();
    // Browser and Mail share process 500, so a rule based on process numbers would withhold both
    // or neither.
    const ShareableApplication browser{"Browser", "com.example.browser", 500};
    const ShareableApplication mail{"Mail", "com.example.mail", 500};
    platform->content.applications.insert(platform->content.applications.end(), {browser, mail});
    platform->content.windows.push_back({51, Rect(0, 0, 800, 600), 0, true, false, browser, "News"});
    platform->content.windows.push_back({52, Rect(0, 0, 800, 600), 0, true, false, mail, "Inbox"});
    const auto browserSelection = applicationSelection("com.example.browser", "Browser");
    const auto mailSelection = applicationSelection("com.example.mail", "Mail");
    const std::string news = "bundle:com.example.browser|pid:500|window:51";
    const std::string inbox = "bundle:com.example.mail|pid:500|window:52";
    // Both applications and both windows are requested and only Mail is protected, so any
    // difference in the results comes from that protection.
    const SourcePreviewRequest request({}, {browserSelection, mailSelection}, std::set<std::string>{browserSelection.id(), mailSelection.id()},
                                       {news, inbox}, 480, 270, {mailSelection.identity});
    const auto batch = pass(platform, request);
    EXPECT_EQ(keys(batch.applicationImages), (std::vector<std::string>{browserSelection.id()}));
    EXPECT_EQ(keys(batch.windowImages), (std::vector<std::string>{news}));
    EXPECT_EQ(batch.windows.size(), 2U);
}

TEST(ScreenCaptureSourcePreviewProviderTest, ApplicationsGiveStatesCatalogAndRequestedImages) {
    auto platform = screen();
    platform->failingWindows = {12};
    const auto editorSelection = applicationSelection("com.example.editor", "Editor");
    const auto missing = applicationSelection("com.example.missing", "Missing");
    const auto self = applicationSelection("com.zentavo.recorder", "Zentavo");
    const std::string minimized = "bundle:com.example.editor|pid:100|window:12";
    const std::string draft = "bundle:com.example.editor|pid:100|window:11";
    // The last window ID belongs to no listed application and leads to no capture.
    const SourcePreviewRequest request({}, {editorSelection, missing, self}, std::set<std::string>{editorSelection.id()},
                                       {minimized, draft, "bundle:com.example.other|pid:1|window:1"}, 480, 270);
    const auto batch = pass(platform, request);
    // The count is 1 although Editor has two windows, because 12 is not on screen.
    EXPECT_EQ(batch.applicationStates.at(editorSelection.id()), SourcePreviewApplicationState(true, 1));
    EXPECT_EQ(batch.applicationStates.at(missing.id()), SourcePreviewApplicationState(false, 0));
    // The recorder is reported as not running with no windows, although it is listed and its
    // window 41 is on screen.
    EXPECT_EQ(batch.applicationStates.at(self.id()), SourcePreviewApplicationState(false, 0));
    EXPECT_EQ(keys(batch.applicationImages), (std::vector<std::string>{editorSelection.id()}));
    // The window is 800x600 and the limit 480x270, so height decides: 270 / 600 = 0.45, and 800 *
    // 0.45 = 360.
    EXPECT_EQ(batch.applicationImages.at(editorSelection.id()).width(), 360);
    // The minimized window was asked for and failed; only the draft has an image.
    EXPECT_EQ(keys(batch.windowImages), (std::vector<std::string>{draft}));
    ASSERT_EQ(batch.windows.size(), 2U);
    EXPECT_EQ(batch.windows[0].id(), draft);  // active first
    EXPECT_EQ(batch.windows[1].id(), minimized);
    // Window 11 is shot twice, once for the application card and once for the window request. The
    // failed attempt on 12 makes the third.
    EXPECT_EQ(platform->shots.size(), 3U);  // representative, then the two windows in id order
}

// The lists name a window by its own evidence alone; a recording also keeps out what its ancestors
// or its executable point at. An application's or a window's picture is screened as a recording
// is, so a window the recording would refuse never shows in a card or the window picker.
TEST(ScreenCaptureSourcePreviewProviderTest, ApplicationAndWindowPicturesAreScreenedAsRecordings) {
    auto platform = screen();
    const auto editorSelection = applicationSelection("com.example.editor", "Editor");
    const auto secretSelection = applicationSelection("com.example.secret", "Secret");
    const std::string draft = "bundle:com.example.editor|pid:100|window:11";
    // Secret is protected but not requested, so the checks below concern what may appear inside
    // Editor's pictures.
    const SourcePreviewRequest request({}, {editorSelection}, std::set<std::string>{editorSelection.id()}, {draft}, 480, 270,
                                       {secretSelection.identity});
    const auto batch = pass(platform, request);
    ASSERT_EQ(platform->shots.size(), 2U);  // the representative window, then the requested one
    ASSERT_EQ(platform->admissions.size(), 2U);
    // Both capture paths must hand over a working check; leaving it out of one would let a
    // protected application into that kind of picture.
    for (const auto& admission : platform->admissions) {
        ASSERT_TRUE(admission);
        EXPECT_FALSE(admission({301, "com.example.secret", "Secret"}));
        EXPECT_TRUE(admission({100, "com.example.editor", "Editor"}));
    }
}

TEST(ScreenCaptureSourcePreviewProviderTest, CancellationDuringADisplayKeepsWhatWasShot) {
    auto platform = screen();
    // The second shot is the one for display 2, so the cancellation arrives while that display is
    // being captured.
    platform->cancelAtShot = 2;
    const SourcePreviewRequest request({displaySelection("aaaa-1111", 1), displaySelection("bbbb-2222", 2), displaySelection("aaaa-1111", 1)},
                                       {applicationSelection("com.example.editor", "Editor")}, std::nullopt, {}, 480, 270);
    const auto batch = pass(platform, request);
    // Display 1 was finished and stays. The image of display 2 is dropped although the fake
    // returned one.
    EXPECT_EQ(keys(batch.displayImages), (std::vector<std::string>{"aaaa-1111"}));
    // The third selection is not started after the cancellation; a third shot would mean the loop
    // had gone on.
    EXPECT_EQ(platform->shots.size(), 2U);
    // Displays are handled before applications, so the states and the window list were never
    // filled.
    EXPECT_TRUE(batch.applicationStates.empty());
    EXPECT_TRUE(batch.windows.empty());
    // The flag stays true because the content had been read before the first shot, so an empty
    // window list can also come from a cancelled pass.
    EXPECT_TRUE(batch.windowCatalogWasRefreshed);
}

}  // namespace
}  // namespace screen_capture_source_preview_provider_tests

}  // namespace zentavo::core
