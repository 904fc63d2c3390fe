/*
 * Drives the preview store on a loop the test runs itself, against a provider that answers from a
 * script. A call to configure() starts or stops the store's passes, each pass calls capture() on
 * the provider, and the batch it returns shows up in the store's images, windows, states and
 * status line. Some effects are checked right after configure(), others after the loop has run
 * until a condition holds. With hang set, passes stay open, which shows how restarts, suspensions
 * and removals behave while a capture is under way. Held passes have to be released before the
 * fixture goes, which TearDown does.
 */
#include "Foundation/Concurrency/Completion.h"
#include "Foundation/Concurrency/DrivenLoop.h"
#include "ZentavoApp/Previews/SourcePreviewStore.h"

#include <gtest/gtest.h>

#include <deque>

namespace zentavo::app {
namespace {

using namespace std::chrono_literals;
using core::SourcePreviewBatch;
using core::SourcePreviewRequest;

// Answers each pass with the next scripted batch, or holds it until the test releases it, like a
// screenshot that hangs.
class ScriptedProvider final : public core::SourcePreviewProviding {
public:
    // Grows at the start of a pass, before any hold, so its size counts the passes begun and not
    // those answered.
    std::vector<SourcePreviewRequest> requests;
    // Each entry shares its state with the one the held coroutine awaits, so resolving it here
    // lets that pass go on.
    std::deque<Completion<SourcePreviewBatch>> pending;
    // Read once as a pass begins. Switching it off lets later passes through but does not release
    // those already held.
    bool hang = false;
    // Read when a pass is answered, not when it is requested: a held pass returns whatever stands
    // here at releaseAll().
    SourcePreviewBatch answer;

    asio::awaitable<SourcePreviewBatch> capture(SourcePreviewRequest request) override {
        requests.push_back(request);
        if (!hang) co_return answer;
        Completion<SourcePreviewBatch> held;
        pending.push_back(held);
        co_return co_await held.value();
    }
    void releaseAll() {
        while (!pending.empty()) {
            pending.front().resolve(answer);
            pending.pop_front();
        }
    }
};

// All displays share the last known ID 1, so the tests tell them apart by the persistent
// identifier alone.
core::PersistedDisplaySelection display(const std::string& identifier) {
    core::PersistedDisplaySelection selection;
    selection.persistentIdentifier = identifier;
    selection.lastKnownDisplayID = 1;
    selection.isConnected = true;
    return selection;
}

const core::PersistedApplicationSelection editor(core::ApplicationIdentity("com.example.editor", "Editor"), "Editor", 10, true, true, 1);

core::SourcePreviewImage image(int width = 48, int height = 27) {
    auto buffer = platform::PixelBuffer::allocate(width, height);
    buffer.fill(0xffff0000);
    return buffer;
}

// The reference carries the same 10 for every application, so windows differ by the application's
// identity and by id.
core::SourcePreviewWindowDescriptor window(const core::PersistedApplicationSelection& application, std::uint32_t id) {
    return core::SourcePreviewWindowDescriptor(core::SelectedWindowReference{application.identity, 10, id}, "Window", "Editor",
                                               std::nullopt, core::Rect(0, 0, 400, 300), false, true);
}

SourcePreviewRequest displaysOnly(std::vector<std::string> identifiers) {
    std::vector<core::PersistedDisplaySelection> displays;
    for (const auto& id : identifiers) displays.push_back(display(id));
    return SourcePreviewRequest(displays, {}, std::nullopt, {}, 480, 270);
}

class SourcePreviewStoreTest : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the store below works on this loop's executor.
    DrivenLoop loop;
    std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
    // The one second is the drain time-out that the suspension test measures.
    std::unique_ptr<SourcePreviewStore> store =
        std::make_unique<SourcePreviewStore>(provider, std::chrono::milliseconds(20), std::chrono::seconds(1), loop.executor());

    // The limit is a safety net only.
    bool runUntil(const std::function<bool()>& condition) { return loop.runUntil(condition, 60s); }

    void TearDown() override {
        // The order matters: with hang still set, a pass that begins during the clean-up would be
        // held anew. The last run of the loop lets the released coroutines finish while the
        // members they use still exist.
        provider->hang = false;
        provider->releaseAll();
        store->stop();
        loop.runUntilIdle();
    }
};

TEST_F(SourcePreviewStoreTest, RefreshesWhileVisibleAndStopsWhenHidden) {
    provider->answer.displayImages = {{"screen-a", image()}};
    provider->answer.windowCatalogWasRefreshed = true;
    const auto request = displaysOnly({"screen-a"});
    // The three flags are, in order: previews visible, access granted, session running. The later
    // calls switch them one by one.
    store->configure(request, true, true, false);
    // Nothing has run on the loop yet, so configure() itself sets the loading state.
    EXPECT_TRUE(store->isLoading());
    EXPECT_FALSE(store->statusMessage());
    // A single configure() leads to three passes, so the store repeats them by itself.
    ASSERT_TRUE(runUntil([&] { return provider->requests.size() >= 3; }));
    ASSERT_TRUE(store->displayImages().contains("screen-a"));
    EXPECT_EQ(store->displayImages().at("screen-a").width(), 48);
    EXPECT_EQ(store->displayImages().at("screen-a").pixel(0, 0), 0xffff0000U);

    // The same request and flags leave the loop alone.
    const auto generation = store->refreshGeneration();
    store->configure(request, true, true, false);
    EXPECT_EQ(store->refreshGeneration(), generation);

    // Hidden: the last images stay, no further pass runs.
    store->configure(request, false, true, false);
    EXPECT_FALSE(store->statusMessage());
    EXPECT_TRUE(store->displayImages().contains("screen-a"));
    // Lets a pass that was under way when the store was hidden come to its end, so that the count
    // taken next is final.
    loop.runUntilIdle();
    const auto passes = provider->requests.size();
    // Nothing is left to hold the loop, no refresh timer either, however long one would take.
    EXPECT_TRUE(loop.runUntilReleased(60s)) << "the hidden store still schedules passes";
    EXPECT_EQ(provider->requests.size(), passes);
    EXPECT_FALSE(store->isLoading());
}

TEST_F(SourcePreviewStoreTest, ARestartWaitsForThePreviousPass) {
    provider->hang = true;
    store->configure(displaysOnly({"screen-a"}), true, true, false);
    ASSERT_TRUE(runUntil([&] { return provider->pending.size() == 1; }));
    store->configure(displaysOnly({"screen-b"}), true, true, false);
    loop.runUntilIdle();
    EXPECT_EQ(provider->requests.size(), 1U) << "the new loop shot while the old pass was still running";
    // Switched off before the release, or the pass for screen-b would be held as well and its
    // images would never arrive.
    provider->hang = false;
    provider->answer.displayImages = {{"screen-a", image()}, {"screen-b", image()}};
    provider->answer.windowCatalogWasRefreshed = true;
    provider->releaseAll();
    ASSERT_TRUE(runUntil([&] { return provider->requests.size() >= 2; }));
    EXPECT_EQ(provider->requests[1].displays.at(0).persistentIdentifier, "screen-b");
    ASSERT_TRUE(runUntil([&] { return store->displayImages().contains("screen-b"); }));
    // The stale pass's batch was dropped, and the new one is applied as a whole.
    EXPECT_EQ(store->displayImages().size(), 2U);
}

TEST_F(SourcePreviewStoreTest, ConfigurationTableDecidesWhatIsKept) {
    provider->answer.displayImages = {{"screen-a", image()}};
    provider->answer.applicationImages = {{editor.id(), image()}};
    provider->answer.applicationStates = {{editor.id(), core::SourcePreviewApplicationState(true, 1)}};
    provider->answer.windows = {window(editor, 5)};
    provider->answer.windowImages = {{window(editor, 5).id(), image()}};
    provider->answer.windowCatalogWasRefreshed = true;
    const SourcePreviewRequest request({display("screen-a")}, {editor}, std::nullopt, {window(editor, 5).id()}, 480, 270);
    store->configure(request, true, true, false);
    ASSERT_TRUE(runUntil([&] { return !store->windowImages().empty(); }));
    EXPECT_EQ(store->windowCatalogGeneration(), 1U);

    // A session keeps the catalog and the states, not the images.
    store->configure(request, true, true, true);
    // The loop has not run since configure(), so the images are cleared inside the call and not by
    // a later pass.
    EXPECT_TRUE(store->displayImages().empty() && store->applicationImages().empty() && store->windowImages().empty());
    EXPECT_EQ(store->windows().size(), 1U);
    EXPECT_EQ(store->applicationStates().size(), 1U);
    EXPECT_EQ(store->statusMessage(), SourcePreviewStore::pausedMessage);
    EXPECT_FALSE(store->isLoading());

    // Losing access during a session shows the grant line and empties the catalog too, without
    // touching its generation.
    store->configure(request, true, false, true);
    EXPECT_EQ(store->statusMessage(), SourcePreviewStore::grantMessage);
    EXPECT_TRUE(store->windows().empty());
    EXPECT_TRUE(store->applicationStates().empty());
    EXPECT_EQ(store->windowCatalogGeneration(), 1U);

    // Nothing to preview: everything cleared, no capture.
    const auto passes = provider->requests.size();
    // The flags would allow a capture here. It is the empty request that keeps the provider idle.
    store->configure(SourcePreviewRequest({}, {}, std::nullopt, {}, 480, 270), true, true, false);
    loop.runUntilIdle();
    EXPECT_EQ(provider->requests.size(), passes);
    EXPECT_FALSE(store->statusMessage());
}

TEST_F(SourcePreviewStoreTest, RemovingAnApplicationDropsItsPreviewsAtOnce) {
    const auto other = core::PersistedApplicationSelection(core::ApplicationIdentity("com.example.other", "Other"), "Other", 11, true, true, 1);
    provider->answer.applicationImages = {{editor.id(), image()}, {other.id(), image()}};
    provider->answer.applicationStates = {{editor.id(), core::SourcePreviewApplicationState(true, 1)},
                                          {other.id(), core::SourcePreviewApplicationState(true, 1)}};
    provider->answer.windows = {window(editor, 5), window(other, 6)};
    provider->answer.windowImages = {{window(editor, 5).id(), image()}, {window(other, 6).id(), image()}};
    provider->answer.windowCatalogWasRefreshed = true;
    store->configure(SourcePreviewRequest({}, {editor, other}, std::nullopt, {window(editor, 5).id(), window(other, 6).id()}, 480, 270),
                     true, true, false);
    ASSERT_TRUE(runUntil([&] { return store->windowImages().size() == 2; }));
    // From here no pass can deliver, so what the store holds after the next configure() is the
    // result of its own pruning.
    provider->hang = true;
    // The request still names the other application's window. Its window and image go because the
    // application is gone, not because the window is no longer asked for.
    store->configure(SourcePreviewRequest({}, {editor}, std::nullopt, {window(editor, 5).id(), window(other, 6).id()}, 480, 270), true,
                     true, false);
    EXPECT_EQ(store->applicationImages().size(), 1U);
    EXPECT_EQ(store->applicationStates().size(), 1U);
    ASSERT_EQ(store->windows().size(), 1U);
    EXPECT_EQ(store->windows()[0].id(), window(editor, 5).id());
    EXPECT_EQ(store->windowImages().size(), 1U);
}

TEST_F(SourcePreviewStoreTest, StatusLineCountsMissingImages) {
    struct Case {
        SourcePreviewRequest request;
        std::map<std::string, core::SourcePreviewImage> displayImages;
        std::optional<std::string> status;
    };
    // With a and b requested, one image gives the partly unavailable line, none gives the
    // unavailable line and two give no line. In the last case an application has no image either,
    // yet with an empty set as the third argument nothing counts as missing.
    const Case cases[] = {
        {displaysOnly({"a", "b"}), {{"a", image()}}, SourcePreviewStore::partlyUnavailableMessage},
        {displaysOnly({"a", "b"}), {}, SourcePreviewStore::unavailableMessage},
        {displaysOnly({"a", "b"}), {{"a", image()}, {"b", image()}}, std::nullopt},
        {SourcePreviewRequest({}, {editor}, std::set<std::string>{}, {}, 480, 270), {}, std::nullopt},
    };
    for (const auto& c : cases) {
        provider->answer = {};
        provider->answer.displayImages = c.displayImages;
        provider->answer.windowCatalogWasRefreshed = true;
        const auto before = provider->requests.size();
        store->configure(c.request, true, true, false);
        // Both conditions are needed: the count shows that a pass has begun since this case was
        // configured, and the end of loading that its result is in.
        ASSERT_TRUE(runUntil([&] { return provider->requests.size() > before && !store->isLoading(); }));
        EXPECT_EQ(store->statusMessage(), c.status);
    }
}

TEST_F(SourcePreviewStoreTest, AnUnrefreshedCatalogIsKept) {
    provider->answer.windows = {window(editor, 5)};
    provider->answer.applicationStates = {{editor.id(), core::SourcePreviewApplicationState(true, 1)}};
    provider->answer.windowCatalogWasRefreshed = true;
    std::vector<quint64> generations;
    QObject::connect(store.get(), &SourcePreviewStore::windowCatalogGenerationChanged, [&](quint64 g) { generations.push_back(g); });
    store->configure(SourcePreviewRequest({}, {editor}, std::nullopt, {}, 480, 270), true, true, false);
    ASSERT_TRUE(runUntil([&] { return store->windowCatalogGeneration() == 1; }));
    provider->answer = {};  // the listing failed
    const auto before = provider->requests.size();
    // Two more passes, not one: the second begins after the first has ended, so by then an empty
    // batch has certainly been applied.
    ASSERT_TRUE(runUntil([&] { return provider->requests.size() > before + 1; }));
    EXPECT_EQ(store->windows().size(), 1U);
    EXPECT_EQ(store->windowCatalogGeneration(), 1U);
    // Unlike the windows, the states follow the batch even when the catalog was not refreshed.
    EXPECT_TRUE(store->applicationStates().empty());
    EXPECT_EQ(generations, (std::vector<quint64>{1}));
}

TEST_F(SourcePreviewStoreTest, SuspendingWaitsForAHungPassNoLongerThanTheDrainTimeOut) {
    // Without a loop it returns at once, never waiting out the time-out (here an hour).
    {
        SourcePreviewStore patient(provider, std::chrono::milliseconds(20), std::chrono::hours(1), loop.executor());
        // The limit of 60 seconds is far below the hour, so a suspension that waited out its
        // time-out would fail here.
        EXPECT_NO_THROW(loop.runToCompletion(patient.suspendForSession(), 60s));
        patient.stop();
        loop.runUntilIdle();
    }

    provider->hang = true;
    store->configure(displaysOnly({"screen-a"}), true, true, false);
    ASSERT_TRUE(runUntil([&] { return provider->pending.size() == 1; }));
    const auto started = std::chrono::steady_clock::now();
    loop.runToCompletion(store->suspendForSession(), 60s);
    // The lower bound shows that the suspension did give the pass its time. It sits a little under
    // the full second to leave room for timer inaccuracy.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
    EXPECT_EQ(provider->pending.size(), 1U) << "the suspension waited for the hung pass to end";
    EXPECT_EQ(store->statusMessage(), SourcePreviewStore::pausedMessage);
    EXPECT_FALSE(store->isLoading());

    // The hung pass is forgotten: after the session previews come back without waiting for it.
    provider->hang = false;
    provider->answer.displayImages = {{"screen-a", image()}};
    provider->answer.windowCatalogWasRefreshed = true;
    // No new configure() is needed: the store takes up the request it was given before the
    // suspension.
    store->resumeAfterSession();
    ASSERT_TRUE(runUntil([&] { return store->displayImages().contains("screen-a"); }));
    EXPECT_EQ(provider->pending.size(), 1U);  // still hung
}

TEST_F(SourcePreviewStoreTest, ResumeWithoutPauseChangesNothingAndStopPausesUntilResumed) {
    const auto generation = store->refreshGeneration();
    store->resumeAfterSession();
    EXPECT_EQ(store->refreshGeneration(), generation);
    EXPECT_FALSE(store->statusMessage());

    store->stop();
    // A stopped store still accepts a configuration. It captures nothing for now, and the resume
    // below starts passes for this request.
    store->configure(displaysOnly({"screen-a"}), true, true, false);
    EXPECT_EQ(store->statusMessage(), SourcePreviewStore::pausedMessage);
    loop.runUntilIdle();
    EXPECT_TRUE(provider->requests.empty());
    provider->answer.displayImages = {{"screen-a", image()}};
    store->resumeAfterSession();
    ASSERT_TRUE(runUntil([&] { return store->displayImages().contains("screen-a"); }));
}

}  // namespace
}  // namespace zentavo::app
