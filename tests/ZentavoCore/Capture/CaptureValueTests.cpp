/*
 * Checks the value types around screen capture without running a capture: error texts, sample
 * authorization, the JSON form and equality of filter recipes, stream configurations made from
 * settings, and the default methods of the capture interface. Each test builds its own values and
 * shares no state with the others. Several run a table of cases through one check, so a new case
 * usually needs only a new row. The JSON texts and messages are compared exactly, so a change in
 * wording or key order fails here.
 */
#include "CaptureTestSupport.h"

#include "Foundation/Json/DecodingError.h"
#include "Foundation/Json/Json.h"
#include "ZentavoCore/Capture/CaptureEngineError.h"
#include "ZentavoCore/Capture/CaptureFilterRecipe.h"
#include "ZentavoCore/Capture/CaptureStreamConfigurations.h"
#include "ZentavoCore/Capture/ScreenCaptureControlling.h"

#include <gtest/gtest.h>

namespace capture_value_tests {

using namespace zentavo;
using namespace zentavo::core;
using namespace zentavo::core::testing;
namespace target = zentavo::core::capture_target;

TEST(CaptureEngineError, MessagesAreFixedTexts) {
    // The edge rows are the largest 32-bit display number, which must print as unsigned, and an
    // empty detail, which leaves the text ending in a colon and a space.
    const std::pair<CaptureEngineError, std::string> cases[] = {
        {CaptureEngineError::displayUnavailable(3), "Display 3 is no longer available to the screen capture."},
        {CaptureEngineError::windowUnavailable(42), "Window 42 is no longer available to the screen capture."},
        {CaptureEngineError::displayIdentityChanged(4294967295U),
         "Display 4294967295 now identifies different hardware; capture was blocked to preserve the display allowlist."},
        {CaptureEngineError::filterUpdateFailed(""), "Could not update the capture filter: "},
        {CaptureEngineError::transitionDiscarded(), "A newer capture transition superseded this filter update."},
        {CaptureEngineError::protectedApplicationBindingIncomplete(),
         "A protected application changed before the exclusion filter was fully bound."},
    };
    for (const auto& [error, message] : cases) EXPECT_EQ(error.message(), message);
}

TEST(ProtectedSampleAuthorization, DefaultPerformerChecksEveryEpochInOrderBeforeRunning) {
    std::vector<std::uint64_t> asked;
    // Refuses epoch 5 only and records each question, so the test sees both the answer and how
    // many epochs were checked.
    const auto validator = [&](std::uint64_t epoch) {
        asked.push_back(epoch);
        return epoch != 5;
    };
    const Uuid group = Uuid::random();
    const ProtectedSampleAuthorization five(5, group, validator);
    const ProtectedSampleAuthorization six(6, group, validator);
    int ran = 0;
    // The list decides the order, not the object called: 5 is asked first and refused, so 6 is not
    // asked although it would pass.
    EXPECT_FALSE(six.performIfAllValid({five, six}, [&] { ++ran; }));
    EXPECT_EQ(asked, std::vector<std::uint64_t>{5});  // stops at the first refusal
    // With an empty list there is nothing to refuse, so the operation runs even though epoch 5
    // itself would be refused.
    EXPECT_TRUE(five.performIfAllValid({}, [&] { ++ran; }));
    EXPECT_TRUE(five.performIfAllValid({six}, [&] { ++ran; }));  // its own epoch only counts when listed
    EXPECT_EQ(ran, 2);

    // Authorizations of another issuer never combine, and nobody is asked.
    asked.clear();
    // Epoch 6 passes the validator, so only the differing group can cause the refusal. That check
    // comes before any epoch is asked, even for the listed authorization of the same group.
    const ProtectedSampleAuthorization stranger(6, Uuid::random(), validator);
    EXPECT_FALSE(six.performIfAllValid({six, stranger}, [&] { ++ran; }));
    EXPECT_TRUE(asked.empty());
}

TEST(CaptureFilterRecipe, JsonRoundTripsEveryTargetAndKeepsItsShape) {
    const CaptureApplicationReference reference{std::string("org.editor"), 400};
    // The rows include the optional parts both present and absent: a window target with and
    // without a display, and an application reference with no fields set.
    const CaptureFilterTarget targets[] = {
        target::Display{1},
        target::Applications{2, {reference, CaptureApplicationReference{}}},
        target::Windows{std::nullopt, {7}},
        target::Windows{3, {7, 8}},
        target::OwnedWindow{reference, 9},
        target::ApplicationWindows{4, reference, {10}},
    };
    for (const auto& t : targets) {
        // Each target is encoded twice, once with the other fields at their defaults and once with
        // them filled, which makes twelve round trips.
        for (const bool withIdentity : {false, true}) {
            CaptureFilterRecipe recipe;
            recipe.target = t;
            recipe.includeRecorderWindows = withIdentity;
            if (withIdentity) {
                recipe.expectedDisplayIdentity = DisplayIdentity("uuid-one", 1);
                recipe.protectedApplications = {ApplicationIdentity(std::nullopt, "Notes")};
            }
            const auto text = json::encode(recipe);
            EXPECT_EQ(json::decode<CaptureFilterRecipe>(text), recipe) << text;
        }
    }
    CaptureFilterRecipe windows;
    windows.target = target::Windows{std::nullopt, {7}};
    // Absent optionals are left out of the text, here the display of the target and the expected
    // identity, while false and the empty list are written.
    EXPECT_EQ(json::encode(windows),
              R"({"target":{"windows":{"windowIDs":[7]}},"includeRecorderWindows":false,"protectedApplications":[]})");
    EXPECT_EQ(json::encode(CaptureApplicationReference{}), "{}");

    // Decoding accepts less than encoding writes: missing fields take their defaults, and an
    // unknown key beside a known target is ignored.
    const auto minimal = json::decode<CaptureFilterRecipe>(R"({"target":{"display":{"displayID":5},"extra":1}})");
    EXPECT_EQ(minimal.target, CaptureFilterTarget(target::Display{5}));
    EXPECT_FALSE(minimal.includeRecorderWindows);
    EXPECT_EQ(minimal.expectedDisplayIdentity, std::nullopt);
    EXPECT_TRUE(minimal.protectedApplications.empty());
}

TEST(CaptureFilterRecipe, MalformedTargetsFailToDecode) {
    const std::string keys = "Invalid number of keys found, expected one.";
    // An empty message means that only the error type is checked. Just the known target keys are
    // counted, so an unknown key alone fails like an empty target, with none found, and two known
    // keys fail as too many. The number 4294967296 is one more than 32 bits can hold.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"target":{"display":{"displayID":1},"windows":{"windowIDs":[]}}})", keys},
        {R"({"target":{"unknown":{}}})", keys},
        {R"({"target":{}})", keys},
        {R"({"target":{"display":{"displayID":-1}}})", ""},
        {R"({"target":{"display":{"displayID":4294967296}}})", ""},
        {R"({"target":{"display":{"displayID":1}},"includeRecorderWindows":"yes"})", ""},
    };
    for (const auto& [text, message] : cases) {
        try {
            (void)json::decode<CaptureFilterRecipe>(text);
            // Reached only if the malformed text decoded. An exception of another type is not
            // caught below and fails the test too.
            ADD_FAILURE() << text;
        } catch (const json::DecodingError& error) {
            if (!message.empty()) {
                EXPECT_EQ(error.debugDescription(), message);
            }
        }
    }
}

TEST(CaptureFilterRecipe, EqualityFollowsOrderButAppliedFiltersCompareProcessSets) {
    CaptureFilterRecipe a;
    a.target = target::Display{1};
    a.protectedApplications = {ApplicationIdentity(std::nullopt, "A"), ApplicationIdentity(std::nullopt, "B")};
    CaptureFilterRecipe b = a;
    // The same two applications in another order make a different recipe, so callers comparing
    // recipes must keep the order stable.
    std::swap(b.protectedApplications[0], b.protectedApplications[1]);
    EXPECT_NE(a, b);
    // Only the needed half of the hash rule is checked: equal values hash alike. Unequal recipes
    // are allowed to collide.
    EXPECT_EQ(std::hash<CaptureFilterRecipe>{}(a), std::hash<CaptureFilterRecipe>{}(CaptureFilterRecipe(a)));

    AppliedCaptureFilter first{1, 2, {}, {}, {}};
    AppliedCaptureFilter second = first;
    // Both sets end up holding 3, 5 and 9. The differing insertion order must not affect equality.
    for (const int pid : {5, 3, 9}) first.protectedProcessIdentifiers.insert(pid);
    for (const int pid : {9, 5, 3}) second.protectedProcessIdentifiers.insert(pid);
    EXPECT_EQ(first, second);
}

TEST(CaptureStreamConfigurations, StreamsFollowTheSessionSettings) {
    RecordingSettings settings("/tmp");
    settings.frameRate = RecordingSettings::FrameRate::fps60;
    settings.microphoneDeviceID = "";
    // With the last argument false, this one stream carries picture, system audio and microphone
    // together.
    const auto visual = CaptureStreamConfigurations::makeVisualConfiguration({1920, 1080}, settings, false);
    EXPECT_EQ(std::tie(visual.width, visual.height, visual.queueDepth), std::make_tuple(1920, 1080, 5));
    EXPECT_EQ(visual.minimumFrameInterval, RationalTime::make(1, 60));
    EXPECT_TRUE(visual.capturesAudio && visual.captureMicrophone);
    EXPECT_EQ(visual.microphoneCaptureDeviceID, std::optional<std::string>(""));  // an empty text is passed on
    EXPECT_EQ(visual.includeChildWindows, true);
    EXPECT_EQ(visual.streamName, "Zentavo");

    settings.frameRate = RecordingSettings::FrameRate::fps30;
    settings.microphoneDeviceID = "usb-mic";
    settings.sourceMode = RecordingSettings::SourceMode::selectedWindow;
    // With the last argument true, the visual stream carries no audio, and the chosen microphone
    // is left out as well. The fractional width 1280.5 is cut to 1280.
    const auto separated = CaptureStreamConfigurations::makeVisualConfiguration({1280.5, 720}, settings, true);
    EXPECT_EQ(separated.width, 1280);
    EXPECT_EQ(separated.minimumFrameInterval, RationalTime::make(1, 30));
    EXPECT_FALSE(separated.capturesAudio || separated.captureMicrophone);
    EXPECT_EQ(separated.microphoneCaptureDeviceID, std::nullopt);
    EXPECT_EQ(separated.includeChildWindows, false);

    const auto stable = CaptureStreamConfigurations::makeAudioConfiguration(settings);
    EXPECT_EQ(std::tie(stable.width, stable.height, stable.queueDepth), std::make_tuple(2, 2, 2));
    // The microphone missing from the separated visual stream is requested by this audio stream
    // instead.
    EXPECT_EQ(stable.microphoneCaptureDeviceID, std::optional<std::string>("usb-mic"));
    EXPECT_EQ(stable.streamName, "Zentavo Stable Audio");
    // Takes no settings, so the microphone chosen above cannot reach it: it captures system audio
    // only.
    const auto relay = CaptureStreamConfigurations::makeLiveAudioConfiguration();
    EXPECT_TRUE(relay.capturesAudio);
    EXPECT_FALSE(relay.captureMicrophone);
    EXPECT_EQ(relay.streamName, "Zentavo Discord Audio Relay");
}

namespace {

// An implementation that provides only what has no default.
class MinimalCapture final : public ScreenCaptureControlling {
public:
    // Records each display the default update passes on to switchDisplay, so a refusal can be told
    // from a switch.
    std::vector<DisplayIdentity> switched;
    asio::awaitable<void> start(DisplayIdentity, Size, RecordingSettings, CapturedSampleHandler, CaptureSignalHandler,
                                CaptureMessageHandler, CaptureMessageHandler) override {
        co_return;
    }
    asio::awaitable<void> switchDisplay(DisplayIdentity identity, bool) override {
        switched.push_back(identity);
        co_return;
    }
    asio::awaitable<void> stop() override { co_return; }
};

}  // namespace

TEST(ScreenCaptureControlling, DefaultsHonourOnlyAWholeDisplayOfTheExpectedNumber) {
    MinimalCapture capture;
    // The target stays display 7 while the last known number of the expected identity varies, so
    // only their agreement decides the outcome.
    const auto update = [&](std::optional<std::uint32_t> lastKnown) {
        CaptureFilterRecipe recipe;
        recipe.target = target::Display{7};
        recipe.expectedDisplayIdentity = DisplayIdentity("uuid-seven", lastKnown);
        return await(capture.updateCaptureFilter(recipe));
    };
    // Generation 0 appears in both outcomes here, as this implementation has no transition
    // controller to number its requests.
    const CaptureFilterTransitionResult unsupported =
        TransitionFailed{0, "The screen capture returned an unsupported media output.", std::nullopt, {}};
    EXPECT_EQ(update(8), unsupported);
    // An identity without a known number is refused like a wrong one, since it cannot confirm
    // display 7. Neither case reaches switchDisplay.
    EXPECT_EQ(update(std::nullopt), unsupported);
    EXPECT_TRUE(capture.switched.empty());
    EXPECT_EQ(update(7), CaptureFilterTransitionResult(TransitionApplied<AppliedCaptureFilter>{0, {0, 7, {}, {}, {}}, {}}));
    EXPECT_EQ(capture.switched.size(), 1U);
    // These defaults answer with no value, which a caller can tell apart from an empty snapshot or
    // an empty set of processes.
    EXPECT_EQ(await(capture.captureTransitionSnapshot()), std::nullopt);
    EXPECT_EQ(await(capture.currentProtectedProcessIdentifiers()), std::nullopt);
}

}  // namespace capture_value_tests
