/*
 * Pins down how RecordingSettings is written to and read from JSON, and the values it derives from
 * its fields: clamped copies, bitrates, canvas sizes and application lookups. Small builders at
 * the top make persisted entries and one heavily edited settings object, which both the round trip
 * and the clamping table start from. Many of the tests are tables whose rows pair an input with
 * the expected result, and a loop runs each row on its own settings, so no state passes between
 * tests. Settings are mostly built with the folder "/out", which keeps the comparisons independent
 * of the machine's default folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/Json/Json.h"
#include "ZentavoCore/Settings/RecordingSettings.h"

namespace zentavo::core {
namespace {

// Passing std::nullopt as the bundle leaves the name as the identity's key, so the entry is
// matched by an id such as "name:secret notes" instead of "bundle:com.example.mail". The remaining
// arguments are fixed filler, so entries built here differ just by bundle, name and selection.
PersistedApplicationSelection application(std::optional<std::string_view> bundle, std::string_view name,
                                          bool selected = false) {
    return PersistedApplicationSelection(ApplicationIdentity(bundle, name), std::string(name), 42, selected, true, 1);
}

PersistedDisplaySelection display(std::string_view identifier, std::uint32_t number) {
    return PersistedDisplaySelection(identifier, number, "Studio Display", 5120, 2880, 2, 0, true, true);
}

TEST(RecordingSettingsJson, FreshSettingsWriteEveryDefaultInFieldOrder) {
    // The comparison is exact text, so renaming or reordering a field, or adding one that is
    // written by default, fails here. Optional fields without a value, such as fixedDisplayID and
    // customVideoBitrate, are left out instead of written as null. Slashes are escaped as \/ and a
    // gain of 1.0 is written as 1.
    EXPECT_EQ(json::encode(RecordingSettings("/Users/me/Movies")),
              R"({"sourceMode":"followMouse","displaySelections":[],"displaySelectionInitialized":false,)"
              R"("applicationSelections":[],"protectedApplicationIDs":[],)"
              R"("excludedDisplayBehavior":"keepLastAllowedDisplay",)"
              R"("applicationCaptureScope":"allVisibleWindowsOnActiveDisplay",)"
              R"("excludedApplicationBehavior":"privacyScreen",)"
              R"("multiApplicationBehavior":"followFrontmostSelectedApplication",)"
              R"("systemAudioScope":"allSystemAudio","excludedContentAudioBehavior":"continueAudio",)"
              R"("resolution":"hd1080","frameRate":30,"codec":"h264","showsCursor":true,)"
              R"("transitionStyle":"instant","includeRecorderWindows":false,"capturesSystemAudio":true,)"
              R"("capturesMicrophone":true,"systemAudioGain":1,"microphoneGain":1,"microphoneMuted":false,)"
              R"("liveAudioRelayEnabled":false,"stabilizationDelayMilliseconds":200,)"
              R"("outputFolderPath":"\/Users\/me\/Movies"})");
}

// Gives the optional fields a value and moves nearly all the others off their defaults, so that a
// field lost in encoding or decoding shows up as a difference. multiApplicationBehavior is not
// assigned and keeps its initial value. A new settings field needs a line here to be covered by
// the round trip.
RecordingSettings fullySet() {
    RecordingSettings settings("/out");
    settings.sourceMode = SourceMode::fixedDisplay;
    // This is the largest 32-bit unsigned value, 2^32 - 1. The decoding table further down refuses
    // the next one, 4294967296, so the two together fix the upper bound.
    settings.fixedDisplayID = 4'294'967'295U;
    settings.fixedDisplaySelection = display("37D8832A-2D66-02CA-B9F7-8F30A301B230", 1);
    settings.displaySelections = {display("aaa", 1), display("bbb", 2)};
    settings.displaySelectionInitialized = true;
    settings.applicationSelections = {application("com.example.mail", "Mail", true), application(std::nullopt, "Tool")};
    settings.protectedApplicationIDs = {"bundle:com.example.mail", "name:tool"};
    settings.selectedWindow = SelectedWindowReference{ApplicationIdentity("com.example.mail", "Mail"), 42, 7};
    settings.excludedDisplayBehavior = ExcludedDisplayBehavior::pauseVideo;
    settings.applicationCaptureScope = ApplicationCaptureScope::allVisibleApplicationWindows;
    settings.excludedApplicationBehavior = ExcludedApplicationBehavior::pauseVideo;
    settings.systemAudioScope = SystemAudioScope::selectedApplicationsOnly;
    settings.excludedContentAudioBehavior = ExcludedContentAudioBehavior::muteAllAudio;
    settings.resolution = Resolution::matchInitialDisplay;
    settings.frameRate = FrameRate::fps60;
    settings.codec = Codec::hevc;
    settings.showsCursor = false;
    settings.transitionStyle = TransitionStyle::shortCrossfade;
    settings.includeRecorderWindows = true;
    settings.capturesSystemAudio = false;
    settings.capturesMicrophone = false;
    settings.microphoneDeviceID = "BuiltInMicrophoneDevice";
    settings.systemAudioGain = 0.1F;
    settings.microphoneGain = 1.75F;
    settings.microphoneMuted = true;
    settings.liveAudioRelayEnabled = true;
    settings.liveAudioMeetingApplicationID = "bundle:com.example.meet";
    settings.stabilizationDelayMilliseconds = 1234.5;
    // Too large for 32 bits, so the round trip also proves that the bitrate keeps its 64-bit
    // width. It lies above the range that validated() allows, which shows that encoding and
    // decoding do not clamp.
    settings.customVideoBitrate = 9'000'000'000LL;
    return settings;
}

TEST(RecordingSettingsJson, EveryFieldButTheSelectedWindowRoundTrips) {
    const RecordingSettings settings = fullySet();
    const std::string text = json::encode(settings);
    // The list has no selectedWindow although fullySet() assigns one, because that field is never
    // written. The check also relies on json::parse keeping keys in document order; a container
    // sorted by key would put applicationCaptureScope first and fail.
    const std::vector<std::string> expectedKeys = {
        "sourceMode", "fixedDisplayID", "fixedDisplaySelection", "displaySelections", "displaySelectionInitialized",
        "applicationSelections", "protectedApplicationIDs", "excludedDisplayBehavior", "applicationCaptureScope",
        "excludedApplicationBehavior", "multiApplicationBehavior", "systemAudioScope",
        "excludedContentAudioBehavior", "resolution", "frameRate", "codec", "showsCursor", "transitionStyle",
        "includeRecorderWindows", "capturesSystemAudio", "capturesMicrophone", "microphoneDeviceID",
        "systemAudioGain", "microphoneGain", "microphoneMuted", "liveAudioRelayEnabled",
        "liveAudioMeetingApplicationID", "stabilizationDelayMilliseconds", "outputFolderPath", "customVideoBitrate"};
    std::vector<std::string> keys;
    const json::Value document = json::parse(text);
    for (const auto& item : document.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, expectedKeys);
    // The float nearest to 0.1 is about 0.10000000149, so widening it to double before printing
    // would give a long tail of digits. The comma in the search text makes sure that the number
    // ends right after 0.1.
    EXPECT_NE(text.find(R"("systemAudioGain":0.1,)"), std::string::npos) << text;

    RecordingSettings expected = settings;
    // The window takes part in equality but is not stored, so it has to be cleared on the expected
    // side before the comparison.
    expected.selectedWindow.reset();
    EXPECT_EQ(json::decode<RecordingSettings>(text), expected);
}

TEST(RecordingSettingsJson, MissingAndNullKeysKeepTheDefaults) {
    // A decoded document without outputFolderPath falls back to the default folder, so the object
    // to compare with must be built from that same folder and not from "/out".
    RecordingSettings fresh(RecordingSettings::defaultOutputFolder().string());
    EXPECT_EQ(json::decode<RecordingSettings>("{}"), fresh);
    // A null is treated like a missing key, and an unknown key is skipped whatever its value
    // holds, here a nested array. Settings that carry extra keys therefore still load.
    EXPECT_EQ(json::decode<RecordingSettings>(
                  R"({"fixedDisplayID":null,"showsCursor":null,"outputFolderPath":null,"unknownKey":[1,{}]})"),
              fresh);

    // Keys that are present replace their defaults one by one, and the rest stay as in the fresh
    // object.
    RecordingSettings partial = fresh;
    partial.sourceMode = SourceMode::fixedDisplay;
    partial.fixedDisplayID = 5;
    EXPECT_EQ(json::decode<RecordingSettings>(R"({"sourceMode":"fixedDisplay","fixedDisplayID":5})"), partial);
}

// Decoding is all or nothing: one bad value throws, even when the keys before it were fine, as
// with the valid sourceMode ahead of the frame rate 24 in the first row.
TEST(RecordingSettingsJson, AValueThatDoesNotFitFailsTheWholeDocument) {
    using Kind = json::DecodingError::Kind;
    struct Case {
        std::string document;
        Kind kind;
    };
    // The kind depends on how a value fails. The wrong JSON type, such as "30" for a number or 1
    // for a boolean, is a typeMismatch. The right type with an unusable value is dataCorrupted: 24
    // is no stored frame rate, 4294967296 is 2^32, 9223372036854775808 is 2^63, and 1e39 exceeds
    // the float maximum of about 3.4e38. Entries inside lists and nested objects get no defaults
    // for the keys missing here, hence keyNotFound. A null as the whole document is valueNotFound,
    // although a null field is accepted.
    const std::vector<Case> cases = {
        {R"({"sourceMode":"fixedDisplay","frameRate":24})", Kind::dataCorrupted},
        {R"({"frameRate":30.5})", Kind::dataCorrupted},
        {R"({"frameRate":"30"})", Kind::typeMismatch},
        {R"({"resolution":"HD1080"})", Kind::dataCorrupted},
        {R"({"excludedApplicationBehavior":"keepLastAllowedDisplay"})", Kind::dataCorrupted},
        {R"({"showsCursor":"true"})", Kind::typeMismatch},
        {R"({"showsCursor":1})", Kind::typeMismatch},
        {R"({"fixedDisplayID":4294967296})", Kind::dataCorrupted},
        {R"({"fixedDisplayID":-1})", Kind::dataCorrupted},
        {R"({"fixedDisplayID":true})", Kind::typeMismatch},
        {R"({"customVideoBitrate":9223372036854775808})", Kind::dataCorrupted},
        {R"({"microphoneGain":1e39})", Kind::dataCorrupted},
        {R"({"protectedApplicationIDs":"bundle:a"})", Kind::typeMismatch},
        {R"({"protectedApplicationIDs":["bundle:a",3]})", Kind::typeMismatch},
        {R"({"applicationSelections":[{"identity":{"nameFallback":"Mail"},"lastKnownName":"Mail"}]})",
         Kind::keyNotFound},
        {R"({"fixedDisplaySelection":{"persistentIdentifier":"a"}})", Kind::keyNotFound},
        {R"({"displaySelections":{}})", Kind::typeMismatch},
        {R"({"sourceMode":"followMouse","showsCur)", Kind::dataCorrupted},
        {R"(["sourceMode"])", Kind::typeMismatch},
        {"", Kind::dataCorrupted},
        {"null", Kind::valueNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        try {
            (void)json::decode<RecordingSettings>(c.document);
            // Reached when decode returns without throwing. ADD_FAILURE records the miss and lets
            // the loop go on, so a single run reports each failing row.
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.details();
        }
    }
}

TEST(RecordingSettingsJson, NonFiniteNumbersAreRefused) {
    // Each entry spoils one field of otherwise valid settings, so the exception can be put down to
    // that field. JSON has no notation for NaN or infinity, which is why the encoder must refuse
    // them instead of writing text that no parser could read back.
    const std::vector<std::function<void(RecordingSettings&)>> breakers = {
        [](RecordingSettings& s) { s.systemAudioGain = std::numeric_limits<float>::quiet_NaN(); },
        [](RecordingSettings& s) { s.microphoneGain = std::numeric_limits<float>::infinity(); },
        [](RecordingSettings& s) { s.stabilizationDelayMilliseconds = -std::numeric_limits<double>::infinity(); },
        [](RecordingSettings& s) { s.stabilizationDelayMilliseconds = std::numeric_limits<double>::quiet_NaN(); },
    };
    for (const auto& breakSettings : breakers) {
        RecordingSettings settings("/out");
        breakSettings(settings);
        EXPECT_THROW((void)json::encode(settings), json::EncodingError);
    }
    // Clamping turns infinities into the nearest bound but leaves NaN for the encoder to refuse.
    RecordingSettings settings("/out");
    // These two infinities stay in the object for the rest of the test. validated() brings them to
    // the upper gain bound of 2 and the lower delay bound of 50.
    settings.microphoneGain = std::numeric_limits<float>::infinity();
    settings.stabilizationDelayMilliseconds = -std::numeric_limits<double>::infinity();
    EXPECT_EQ(settings.validated().microphoneGain, 2);
    EXPECT_EQ(settings.validated().stabilizationDelayMilliseconds, 50);
    settings.systemAudioGain = std::numeric_limits<float>::quiet_NaN();
    // Once validated() has clamped both infinities, the NaN gain is the one non-finite value left,
    // so the exception must come from it.
    EXPECT_THROW((void)json::encode(settings.validated()), json::EncodingError);
}

// The ranges pinned here are 0 to 2 for both gains, 50 to 2000 for the delay and 1,000,000 to
// 120,000,000 for the custom bitrate, and an empty output folder is replaced by the default one.
// Both functions of a row start from the same fresh settings, so comparing whole objects also
// catches a change to a field that the row does not mention.
TEST(RecordingSettings, ValidatedClampsOnlyItsFourRules) {
    struct Case {
        std::string name;
        std::function<void(RecordingSettings&)> edit;
        std::function<void(RecordingSettings&)> expect;
    };
    // A folder of one space is kept, because the folder rule replaces just the empty string. The
    // negative zero row cannot tell the signs apart, since -0.0 equals 0 in a floating-point
    // comparison. The last row swaps the bitrate of fullySet() for 5,000,000, because its
    // 9,000,000,000 would be clamped to 120,000,000; the other values there are already in range
    // and must come back unchanged.
    const std::vector<Case> cases = {
        {"empty folder", [](auto& s) { s.outputFolderPath = ""; },
         [](auto& s) { s.outputFolderPath = RecordingSettings::defaultOutputFolder().string(); }},
        {"blank folder", [](auto& s) { s.outputFolderPath = " "; }, [](auto& s) { s.outputFolderPath = " "; }},
        {"gains below", [](auto& s) { s.systemAudioGain = s.microphoneGain = -0.5F; },
         [](auto& s) { s.systemAudioGain = s.microphoneGain = 0; }},
        {"gains above", [](auto& s) { s.systemAudioGain = s.microphoneGain = 3; },
         [](auto& s) { s.systemAudioGain = s.microphoneGain = 2; }},
        {"negative zero gain", [](auto& s) { s.microphoneGain = -0.0F; }, [](auto& s) { s.microphoneGain = 0; }},
        {"gain at the edge", [](auto& s) { s.microphoneGain = 2; }, [](auto& s) { s.microphoneGain = 2; }},
        {"short delay", [](auto& s) { s.stabilizationDelayMilliseconds = 10; },
         [](auto& s) { s.stabilizationDelayMilliseconds = 50; }},
        {"long delay", [](auto& s) { s.stabilizationDelayMilliseconds = 5000; },
         [](auto& s) { s.stabilizationDelayMilliseconds = 2000; }},
        {"low bitrate", [](auto& s) { s.customVideoBitrate = 500'000; },
         [](auto& s) { s.customVideoBitrate = 1'000'000; }},
        {"high bitrate", [](auto& s) { s.customVideoBitrate = 200'000'000; },
         [](auto& s) { s.customVideoBitrate = 120'000'000; }},
        {"negative bitrate", [](auto& s) { s.customVideoBitrate = -5; },
         [](auto& s) { s.customVideoBitrate = 1'000'000; }},
        {"untouched fields", [](auto& s) { s = fullySet(); s.customVideoBitrate = 5'000'000; },
         [](auto& s) { s = fullySet(); s.customVideoBitrate = 5'000'000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSettings edited("/out");
        c.edit(edited);
        RecordingSettings expected("/out");
        c.expect(expected);
        EXPECT_EQ(edited.validated(), expected);
    }
    // The defaults must satisfy the rules themselves, otherwise fresh settings would change on
    // their first validation.
    EXPECT_EQ(RecordingSettings("/out").validated(), RecordingSettings("/out"));
    // NaN is not equal to itself, so this case cannot be a row of the table, where whole objects
    // are compared with EXPECT_EQ. It is tested with std::isnan instead.
    RecordingSettings nan("/out");
    nan.systemAudioGain = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(nan.validated().systemAudioGain));
}

TEST(RecordingSettings, DefaultOutputFolderIsTheProductFolderInVideos) {
    // The last path component and absoluteness are checked, not the parent directory, which
    // depends on the user and the platform.
    const auto folder = RecordingSettings::defaultOutputFolder();
    EXPECT_EQ(folder.filename(), "Zentavo");
    EXPECT_TRUE(folder.is_absolute());
}

TEST(RecordingSettings, AutomaticBitrateFollowsPixelCountAndFrameRate) {
    struct Case {
        Size canvas;
        std::int64_t at30;
        std::int64_t at60;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The sizes sit on both sides of each step. 2560 x 1440 is 3,686,400 pixels and gives
    // 14,000,000 at 30 FPS, while 2559.9 x 1440 is 3,686,256 and stays at 8,000,000, so the size
    // must not be rounded before it is compared. A zero size or a NaN side falls to the lowest
    // step, and an infinite one reaches the highest.
    for (const Case& c : {Case{{1920, 1080}, 8'000'000, 12'000'000}, Case{{2560, 1440}, 14'000'000, 22'000'000},
                          Case{{3840, 2160}, 35'000'000, 55'000'000}, Case{{2559.9, 1440}, 8'000'000, 12'000'000},
                          Case{{3840, 2159.9999}, 14'000'000, 22'000'000}, Case{{0, 0}, 8'000'000, 12'000'000},
                          Case{{nan, 1080}, 8'000'000, 12'000'000}, Case{{inf, 1e300}, 35'000'000, 55'000'000}}) {
        SCOPED_TRACE(std::to_string(c.canvas.width) + "x" + std::to_string(c.canvas.height));
        RecordingSettings settings("/out");
        EXPECT_EQ(settings.videoBitrate(c.canvas), c.at30);
        settings.frameRate = FrameRate::fps60;
        EXPECT_EQ(settings.videoBitrate(c.canvas), c.at60);
        // 777 is far below the minimum that validated() enforces, yet it comes back as it is: a
        // custom bitrate overrides size and frame rate, and videoBitrate() does no clamping of its
        // own.
        settings.customVideoBitrate = 777;
        EXPECT_EQ(settings.videoBitrate(c.canvas), 777);
    }
}

TEST(RecordingSettings, CanvasSidesAreWholeEvenAndAtLeastTwo) {
    struct Case {
        Size pixels;
        Size canvas;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each side loses its fraction and then goes down to an even number, so 801.6 becomes 801 and
    // then 800. Results below 2, negative sides, NaN and negative infinity end at 2. Huge or
    // infinite sides stop at evenSideLimit, which avoids converting a double that no integer type
    // could hold.
    for (const Case& c : {Case{{801.6, 601.9}, {800, 600}}, Case{{1, 1}, {2, 2}}, Case{{1921, 1081}, {1920, 1080}},
                          Case{{3, 2.99}, {2, 2}}, Case{{-7, 0}, {2, 2}}, Case{{nan, -inf}, {2, 2}},
                          Case{{inf, 1e300}, {evenSideLimit, evenSideLimit}}}) {
        EXPECT_EQ(canvasSize(Resolution::matchInitialDisplay, c.pixels), c.canvas);
    }
    // The named resolutions ignore the display's pixels; the odd 801 x 601 would show up in the
    // result if they did not.
    EXPECT_EQ(canvasSize(Resolution::hd1080, {801, 601}), (Size{1920, 1080}));
    EXPECT_EQ(canvasSize(Resolution::qhd1440, {801, 601}), (Size{2560, 1440}));
    EXPECT_EQ(canvasSize(Resolution::uhd4K, {801, 601}), (Size{3840, 2160}));
}

TEST(RecordingSettings, ProtectedApplicationsApplyOnlyWhileFollowingDisplays) {
    RecordingSettings settings("/out");
    settings.applicationSelections = {application("com.example.mail", "Mail"),
                                      application(std::nullopt, "  Secret Notes \n"),
                                      application("com.example.chat", "Chat"),
                                      application("com.example.mail", "Mail again")};
    // Ids are listed in another order than the applications, and the last one belongs to no
    // remembered application. The name id is trimmed and lowercase, so "  Secret Notes \n" has to
    // be normalized the same way to match it.
    settings.protectedApplicationIDs = {"name:secret notes", "bundle:com.example.mail", "bundle:com.example.gone"};
    // The result follows the order of applicationSelections, not that of the ids. Entries 0 and 3
    // share a bundle id and both appear, so duplicates are not merged; entry 2 is not protected
    // and the unmatched id adds nothing.
    const std::vector<ApplicationIdentity> expected = {settings.applicationSelections[0].identity,
                                                       settings.applicationSelections[1].identity,
                                                       settings.applicationSelections[3].identity};
    for (SourceMode mode : zentavo::allCases<SourceMode>()) {
        settings.sourceMode = mode;
        // In the other modes the result must be empty even though the protected ids are still
        // stored in the settings.
        const bool followsDisplays = mode == SourceMode::followMouse || mode == SourceMode::fixedDisplay;
        EXPECT_EQ(settings.protectedApplicationIdentities(), followsDisplays ? expected : std::vector<ApplicationIdentity>{})
            << zentavo::storedValue(mode);
    }
}

TEST(RecordingSettings, MeetingApplicationMustBeRemembered) {
    RecordingSettings settings("/out");
    // Both entries are called "Meet", so a lookup that went by name would return the first one.
    // The bundle id has to pick the second.
    settings.applicationSelections = {application(std::nullopt, "Meet"), application("com.example.meet", "Meet")};
    EXPECT_EQ(settings.liveAudioMeetingApplicationIdentity(), std::nullopt);
    settings.liveAudioMeetingApplicationID = "bundle:com.example.meet";
    EXPECT_EQ(settings.liveAudioMeetingApplicationIdentity(), settings.applicationSelections[1].identity);
    // An id that matches no remembered application gives no identity, the same result as an id
    // that was never set.
    settings.liveAudioMeetingApplicationID = "bundle:com.example.other";
    EXPECT_EQ(settings.liveAudioMeetingApplicationIdentity(), std::nullopt);
}

// JSON drops the selected window but equality does not, so settings that hold one differ from
// their own decoded copy.
TEST(RecordingSettings, SelectedWindowTakesPartInEquality) {
    RecordingSettings a("/out");
    RecordingSettings b = a;
    b.selectedWindow = SelectedWindowReference{ApplicationIdentity("com.example.mail", "Mail"), 1, 2};
    EXPECT_NE(a, b);
}

TEST(RecordingSettings, SourceModePredicates) {
    // Columns: followsMouse, fixed, allowed, display, application, window, dynamic, captureLock.
    const std::vector<std::pair<SourceMode, std::string>> rows = {
        {SourceMode::followMouse, "10110001"},
        {SourceMode::fixedDisplay, "01010000"},
        {SourceMode::selectedApplications, "00001011"},
        {SourceMode::selectedApplicationsAndDisplays, "00111011"},
        {SourceMode::selectedWindow, "00000110"},
    };
    for (const auto& [mode, expected] : rows) {
        std::string actual;
        // The calls must stay in the order of the columns above, since each one adds a digit at
        // its position. A new predicate needs a further digit in each row.
        for (bool flag : {followsMouse(mode), usesFixedDisplaySelection(mode), usesAllowedDisplaySelection(mode),
                          usesDisplaySelection(mode), usesApplicationSelection(mode), usesWindowSelection(mode),
                          usesDynamicVisualSelection(mode), supportsCaptureLock(mode)}) {
            actual += flag ? '1' : '0';
        }
        EXPECT_EQ(actual, expected) << zentavo::storedValue(mode);
    }
}

TEST(RecordingSettings, EnumerationsStoreTheirCaseNames) {
    EXPECT_EQ(title(SourceMode::selectedApplicationsAndDisplays), "Selected Applications + Displays");
    EXPECT_EQ(title(Resolution::qhd1440), "2560 \u00d7 1440");
    EXPECT_EQ(title(FrameRate::fps60), "60 FPS");
    EXPECT_EQ(zentavo::storedValue(FrameRate::fps60), 60);
    // Frame rates are stored as numbers and the other enumerations checked here as names. A number
    // or a spelling that is not stored gives std::nullopt instead of a nearest match, and letter
    // case counts: "uhd4K" is read, "UHD4K" is not.
    EXPECT_EQ(zentavo::fromStoredValue<FrameRate>(std::int64_t{24}), std::nullopt);
    EXPECT_EQ(zentavo::fromStoredValue<Resolution>("uhd4K"), Resolution::uhd4K);
    EXPECT_EQ(zentavo::fromStoredValue<Resolution>("UHD4K"), std::nullopt);
    EXPECT_EQ(title(Codec::hevc), "HEVC");
    EXPECT_EQ(title(TransitionStyle::shortCrossfade), "Short Crossfade");
    // The predicate table above is written by hand and would not notice a sixth mode; this count
    // fails when one is added.
    EXPECT_EQ(zentavo::allCases<SourceMode>().size(), 5u);
}

}  // namespace
}  // namespace zentavo::core
