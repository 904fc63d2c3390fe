/*
 * End-to-end tests that export small plans to real files and then inspect those files with
 * independent tools. Source clips are made once for the suite, each test writes into its own
 * folder, and one showcase plan has known colours and sound levels at chosen times. The successful
 * exports are probed for their streams or decoded and compared with those values. The others
 * cancel the export, race it with another writer, give it a bad plan or reuse its operation, then
 * check the error and what remains on disk. An operation serves one export, so each new attempt
 * builds its own.
 */
#include "ZentavoEditorRender/Export/RenderExportOperation.h"
#include "ZentavoEditorRender/Export/RenderExportError.h"
#include "ZentavoEditorRender/Media/RenderMediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace zentavo::render {
namespace {

using namespace testing;
using zentavo::testing::probeMediaFile;

// The source folder is static and shared because encoding the clips is slow, so tests must only
// read from it. The output folder is new for each test, which lets a test assert that it is empty
// or holds no staging file.
class StudioExportTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sources = makeTemporaryFolder("studio-sources");
        // The sound is at 44.1 kHz while exports are expected at 48 kHz, so using this clip also
        // exercises the rate conversion.
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=red:s=320x180:r=30:d=2 -f lavfi -i "
                                   "sine=frequency=440:sample_rate=44100:duration=2 -c:v libx264 -pix_fmt yuv420p "
                                   "-c:a aac -shortest",
                                   sources / "red.mp4"));
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=blue:s=320x180:r=30:d=2 -c:v libx264 -pix_fmt yuv420p",
                                   sources / "blue.mp4"));
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=yellow:s=64x64 -frames:v 1", sources / "yellow.png"));
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i sine=frequency=880:sample_rate=48000:duration=1 -ac 2",
                                   sources / "tone.wav"));
        // A minute of moving picture, 1,800 frames, gives the cancellation test an export long
        // enough to be interrupted. The ultrafast preset keeps the making of it short.
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i testsrc=s=320x180:r=30:d=60 -f lavfi -i "
                                   "sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 -preset ultrafast "
                                   "-pix_fmt yuv420p -c:a aac -shortest",
                                   sources / "long.mp4"));
    }
    static void TearDownTestSuite() {
        // The overload taking an error code reports failure there instead of throwing out of the
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(sources, ignored);
    }

    void SetUp() override { output = makeTemporaryFolder("studio-export"); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(output, ignored);
    }

    // Maps the asset names used in the plans to the clips, so it is valid only once SetUpTestSuite
    // has filled the source folder.
    static DictionaryRenderAssetResolver resolver() {
        return DictionaryRenderAssetResolver({{"red", sources / "red.mp4"},
                                              {"blue", sources / "blue.mp4"},
                                              {"logo", sources / "yellow.png"},
                                              {"tone", sources / "tone.wav"},
                                              {"long", sources / "long.mp4"}});
    }

    // Two video layers (the upper one sliding left and fading out), a still image, a caption
    // and two audio layers with fades, on a 320 × 180 canvas at 30 frames per second.
    static EditorRenderPlan showcase() {
        RenderVisualLayer base{"base", 0, {seconds(0), seconds(2)}, visual_content::Video{"red", {seconds(0), seconds(2)}},
                               {std::nullopt, RenderContentMode::fit, 0}, still(), constant(1)};
        // Starts in the upper right quarter, x from 160 to 320 and y from 0 to 90, above the base
        // by its higher layer number.
        RenderVisualLayer pip{"pip", 1, {seconds(0), seconds(2)}, visual_content::Video{"blue", {seconds(0), seconds(2)}},
                              {RenderRect{160, 0, 160, 90}, RenderContentMode::fit, 0}, still(), constant(1)};
        // The slide covers 160 pixels in 2 s. At 1 s the picture spans x 80 to 240, and at 1.5 s x
        // 40 to 200; the sampled points in expectShowcaseFrames depend on these spans.
        pip.transform.translationX = RenderScalarAnimation(0, {{seconds(0), 0, RenderInterpolation::linear},
                                                               {seconds(2), -160, RenderInterpolation::linear}});
        // The repeated value of 1 at 1 s holds the layer opaque until then. The fall to 0 takes
        // the second that follows, so opacity is 0.5 at 1.5 s.
        pip.opacity = RenderScalarAnimation(1, {{seconds(0), 1, RenderInterpolation::linear},
                                                {seconds(1), 1, RenderInterpolation::linear},
                                                {seconds(2), 0, RenderInterpolation::linear}});
        // A square image in a square frame fills it completely, so fitting leaves no bars at the
        // sampled point (20, 20).
        RenderVisualLayer logo{"logo", 2, {seconds(0), seconds(2)}, visual_content::Image{"logo"},
                               {RenderRect{0, 0, 40, 40}, RenderContentMode::fit, 0}, still(), constant(1)};
        // A time range is a start and a length, so the caption runs from 0.5 s to 1.5 s. Its
        // opaque green background fills the strip from y 140 to the bottom edge.
        RenderVisualLayer caption{"caption", 2, {seconds(0.5), seconds(1)},
                                  visual_content::Text{{"Hello", std::nullopt, 20, RenderColor::white(),
                                                        RenderColor{0, 1, 0, 1}, RenderTextAlignment::center}},
                                  {RenderRect{0, 140, 320, 40}, RenderContentMode::fit, 6}, still(), constant(1)};
        // Takes the sound of the red clip, at full gain, fading in over the first half second and
        // with no fade at its end.
        RenderAudioLayer music{"music", "red", {seconds(0), seconds(2)}, seconds(0), constant(1),
                               RenderAudioFade{seconds(0.5), RenderInterpolation::linear}, std::nullopt, false};
        // The clip's one second is placed at 1 s on the timeline at half gain. Its fade takes the
        // last half second, so the level is steady only from 1 s to 1.5 s.
        RenderAudioLayer tone{"tone", "tone", {seconds(0), seconds(1)}, seconds(1), constant(0.5), std::nullopt,
                              RenderAudioFade{seconds(0.5), RenderInterpolation::linear}, false};
        return {{320, 180}, 30, RenderColor::black(), {base, pip, logo, caption}, {music, tone}};
    }

    // The base settings leave the bit rate and the selected range unset, export picture and sound,
    // and refuse to replace an existing output. Tests change single fields of the returned copy.
    static RenderExportSettings settings(RenderOutputContainer container, RenderVideoCodec codec) {
        return {container, codec, std::nullopt, false, std::nullopt, false, false,
                RenderFailureArtifactPolicy::deleteStaging};
    }

    // Staging files are looked for beside the output and recognised by a part of their name.
    // Subfolders are not searched.
    [[nodiscard]] std::vector<std::filesystem::path> stagingFiles() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(output)) {
            if (entry.path().filename().string().find(".zentavo-stage-") != std::string::npos) found.push_back(entry.path());
        }
        return found;
    }

    // Filled by SetUpTestSuite before the first test runs; resolver() reads it on each call.
    static inline std::filesystem::path sources;
    std::filesystem::path output;
};

const Rgb red{255, 0, 0};
const Rgb blue{0, 0, 255};
const Rgb yellow{255, 255, 0};
const Rgb green{0, 255, 0};

// Samples three moments of the 30 frames per second showcase, at points chosen well inside flat
// areas so that blurred edges from the codec do not matter. It fits only an export of the whole
// plan at 320 by 180.
void expectShowcaseFrames(const std::filesystem::path& file) {
    const DecodedFrame first(file, 0, 320, 180);
    ASSERT_TRUE(first.complete());
    EXPECT_PRED2(looksLike, first.at(300, 45), blue) << first.at(300, 45);
    EXPECT_PRED2(looksLike, first.at(80, 120), red) << first.at(80, 120);
    EXPECT_PRED2(looksLike, first.at(20, 20), yellow) << first.at(20, 20);
    EXPECT_PRED2(looksLike, first.at(10, 165), red) << "no caption before 0.5 s: " << first.at(10, 165);

    // At 1 s the picture-in-picture has slid 80 pixels left and the caption shows.
    const DecodedFrame middle(file, 30, 320, 180);
    ASSERT_TRUE(middle.complete());
    // The picture now ends at x 240, so this point, blue in the first frame, shows the red base
    // again. The next point, at x 120, has become covered.
    EXPECT_PRED2(looksLike, middle.at(300, 45), red) << middle.at(300, 45);
    EXPECT_PRED2(looksLike, middle.at(120, 45), blue) << middle.at(120, 45);
    // At x 10 the sample lies in the caption's background, away from the centred word, so the text
    // itself cannot change the colour.
    EXPECT_PRED2(looksLike, middle.at(10, 165), green) << middle.at(10, 165);

    // At 1.5 s it is half transparent over the red base, and the caption has ended.
    const DecodedFrame late(file, 45, 320, 180);
    ASSERT_TRUE(late.complete());
    // Half of blue over half of red gives about 128 in both channels. The extra parentheses keep
    // the commas within the braces from splitting the macro's arguments.
    EXPECT_PRED2(looksLike, late.at(120, 45), (Rgb{128, 0, 128})) << late.at(120, 45);
    // Frame 45 falls exactly on the caption's end, 0.5 s + 1 s, so this also checks that a range
    // excludes its end.
    EXPECT_PRED2(looksLike, late.at(10, 165), red) << late.at(10, 165);
}

// Each window stays clear of the fades beside it. The first lies at the very start of the music's
// fade, the second after that fade ends at 0.5 s, and the last stops before the tone begins to
// fade at 1.5 s. The two sines have different frequencies, so their powers add and the mix must be
// louder than the music alone.
void expectShowcaseAudio(const std::filesystem::path& file) {
    const std::vector<float> audio = decodedAudio(file);
    // Two seconds at 48 kHz are 96,000 samples. The lower bound leaves some room at the end and
    // still covers the last window measured below.
    ASSERT_GT(audio.size(), 90'000u);
    // The music fades in over half a second from silence; a sine of amplitude 1/8 has an RMS of 0.088.
    EXPECT_LT(rms(audio, 0.0, 0.05), 0.02);
    // A sine's RMS is its amplitude divided by the square root of 2: 0.125 / 1.414 = 0.088.
    EXPECT_NEAR(rms(audio, 0.6, 0.9), 0.088, 0.015);
    // From 1 s the tone joins at half gain.
    EXPECT_GT(rms(audio, 1.1, 1.4), 0.092);
}

// Checks the result the operation reports and then the file itself through a separate probe, so a
// wrong report cannot hide a wrong file.
TEST_F(StudioExportTest, Mp4WithH264AtTheFixedPresetHoldsEveryLayerAndTheMix) {
    RenderExportOperation operation;
    const auto file = output / "Demo cut.mp4";
    const RenderExportResult result =
        operation.exportPlan(showcase(), resolver(), file, settings(RenderOutputContainer::mp4, RenderVideoCodec::h264));

    EXPECT_EQ(result.outputURL, file);
    // AAC is coded in blocks of 1,024 samples, about 21 ms at 48 kHz, so the length need not land
    // exactly on 2 s.
    EXPECT_NEAR(result.duration.seconds(), 2.0, 0.075);
    EXPECT_EQ(result.dimensions, (RenderSize{320, 180}));
    // The rate is optional, so its presence is asserted before it is dereferenced on the next
    // line.
    ASSERT_TRUE(result.nominalFrameRate);
    EXPECT_NEAR(*result.nominalFrameRate, 30, 0.01);
    EXPECT_TRUE(result.hasAudio);
    EXPECT_EQ(result.videoCodec, RenderVideoCodec::h264);
    // Success must leave only the finished file, with the staging file no longer in the folder.
    EXPECT_TRUE(stagingFiles().empty());

    const auto probe = probeMediaFile(file);
    ASSERT_TRUE(probe.contains("streams"));
    // The count is asserted because the checks below index the streams directly, with video first
    // and sound second.
    ASSERT_EQ(probe["streams"].size(), 2u);
    const auto& video = probe["streams"][0];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["codec_tag_string"], "avc1");
    EXPECT_EQ(video["width"], 320);
    EXPECT_EQ(video["height"], 180);
    EXPECT_EQ(video["avg_frame_rate"], "30/1");
    // The probe gives this count as text, hence the quoted number: 2 s at 30 frames per second is
    // 60 frames.
    EXPECT_EQ(video["nb_frames"], "60");
    const auto& audio = probe["streams"][1];
    EXPECT_EQ(audio["codec_name"], "aac");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], 2);
    // The duration is text in the probe's JSON too, so it is converted before the comparison.
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), 2.0, 0.05);

    expectShowcaseFrames(file);
    expectShowcaseAudio(file);
}

TEST_F(StudioExportTest, MovWithHevcAtARequestedBitRateIsTaggedHvc1WithAKeyFrameEverySecond) {
    RenderExportOperation operation;
    auto chosen = settings(RenderOutputContainer::mov, RenderVideoCodec::hevc);
    // Setting a bit rate leaves the fixed preset used by the previous test and takes the export
    // through its other way of encoding.
    chosen.averageVideoBitRate = 800'000;
    const auto file = output / "clip.mov";
    const RenderExportResult result = operation.exportPlan(showcase(), resolver(), file, chosen);
    EXPECT_EQ(result.videoCodec, RenderVideoCodec::hevc);
    EXPECT_EQ(result.dimensions, (RenderSize{320, 180}));

    const auto probe = probeMediaFile(file);
    ASSERT_TRUE(probe.contains("streams"));
    // The probe gives this same list of names for MP4 files, so only the major brand on the next
    // line shows that a QuickTime file was written. Brands are four characters, padded with
    // spaces.
    EXPECT_EQ(probe["format"]["format_name"], "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(probe["format"]["tags"]["major_brand"], "qt  ");
    const auto& video = probe["streams"][0];
    EXPECT_EQ(video["codec_name"], "hevc");
    EXPECT_EQ(video["codec_tag_string"], "hvc1");
    EXPECT_EQ(video["avg_frame_rate"], "30/1");
    EXPECT_EQ(probe["streams"][1]["sample_rate"], "48000");
    // Comparing the number of digits accepts any rate from 100,000 to 999,999 bits per second, as
    // the encoder does not hit its target exactly.
    EXPECT_EQ(probe["streams"][1]["bit_rate"].get<std::string>().size(), 6u);  // about 192 kbit/s
    std::vector<int> keyFrames;
    int index = 0;
    // Sound packets are interleaved with the video ones, so the index advances for video alone. It
    // then counts frames, and key frames one second apart fall at 0 and 30 of the 60.
    for (const auto& packet : probe["packets"]) {
        if (packet["codec_type"] != "video") continue;
        if (packet["flags"].get<std::string>().find('K') != std::string::npos) keyFrames.push_back(index);
        ++index;
    }
    EXPECT_EQ(keyFrames, (std::vector<int>{0, 30}));

    expectShowcaseFrames(file);
}

TEST_F(StudioExportTest, M4aHoldsOnlyTheMixedAudio) {
    RenderExportOperation operation;
    auto chosen = settings(RenderOutputContainer::m4a, RenderVideoCodec::h264);
    // This flag is what makes the container acceptable: the last test passes the same container
    // and codec without it and is refused.
    chosen.audioOnly = true;
    const auto file = output / "mix.m4a";
    const RenderExportResult result = operation.exportPlan(showcase(), resolver(), file, chosen);
    // With no video stream there is no size or codec to report, so both must be absent even though
    // the settings still name a codec.
    EXPECT_EQ(result.dimensions, std::nullopt);
    EXPECT_EQ(result.videoCodec, std::nullopt);
    EXPECT_TRUE(result.hasAudio);
    EXPECT_NEAR(result.duration.seconds(), 2.0, 0.075);

    const auto probe = probeMediaFile(file);
    ASSERT_TRUE(probe.contains("streams"));
    ASSERT_EQ(probe["streams"].size(), 1u);
    EXPECT_EQ(probe["streams"][0]["codec_name"], "aac");
    EXPECT_EQ(probe["streams"][0]["channels"], 2);
    EXPECT_EQ(probe["format"]["tags"]["major_brand"], "M4A ");
    expectShowcaseAudio(file);
}

TEST_F(StudioExportTest, ASelectedRangeExportsThatStretchOnly) {
    RenderExportOperation operation;
    auto chosen = settings(RenderOutputContainer::mp4, RenderVideoCodec::h264);
    // Start and length, so the export covers the plan from 1 s to 1.5 s.
    chosen.selectedRange = RenderTimeRange{seconds(1), seconds(0.5)};
    const auto file = output / "part.mp4";
    const RenderExportResult result = operation.exportPlan(showcase(), resolver(), file, chosen);
    EXPECT_NEAR(result.duration.seconds(), 0.5, 0.075);
    // Its first frame is the plan's frame at 1 s.
    const DecodedFrame first(file, 0, 320, 180);
    ASSERT_TRUE(first.complete());
    // Both points are red in the plan's own first frame, before the picture slides over and the
    // caption appears. Blue and green here show that the export did not begin at 0 s.
    EXPECT_PRED2(looksLike, first.at(120, 45), blue) << first.at(120, 45);
    EXPECT_PRED2(looksLike, first.at(10, 165), green) << first.at(10, 165);
}

// Waits until the export's staging file exists, then cancels in the way `cancel` says.
template <typename Cancel>
void cancelOnceStaging(const std::filesystem::path& folder, Cancel cancel) {
    // The limit keeps the polling thread from running forever if no staging file is ever seen.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().find(".zentavo-stage-") != std::string::npos) {
                cancel();
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Past the limit the cancellation is still made, so a waiting export can end and the caller
    // can join the thread.
    cancel();
}

// One video layer and one sound layer read the same clip over the same stretch. The length must
// not exceed the clip's 60 s, since a range running past its source makes the export fail.
EditorRenderPlan longPlan(double length = 60) {
    RenderVisualLayer base{"base", 0, {seconds(0), seconds(length)},
                           visual_content::Video{"long", {seconds(0), seconds(length)}},
                           {std::nullopt, RenderContentMode::fit, 0}, still(), constant(1)};
    RenderAudioLayer sound{"sound", "long", {seconds(0), seconds(length)}, seconds(0), constant(1), std::nullopt,
                           std::nullopt, false};
    return {{320, 180}, 30, RenderColor::black(), {base}, {sound}};
}

// Every picture and sound an export reads is charged to its decode budgets, which read the clock
// as each read starts and ends: counting those reads measures how far an export got, in work
// rather than in time, so a loaded machine counts the same.
struct ReadCounter {
    // Held by shared pointer because the clock function keeps its own reference, and atomic
    // because the cancelling thread loads it while the export is counting.
    std::shared_ptr<std::atomic<std::int64_t>> reads = std::make_shared<std::atomic<std::int64_t>>(0);
    [[nodiscard]] RenderDecodeBudget budget() const {
        RenderDecodeBudget decoding;
        // Captures a copy of the pointer rather than the counter object, so the budget stays valid
        // however it is copied or stored.
        decoding.clock = [reads = reads] {
            reads->fetch_add(1);
            return std::chrono::steady_clock::now();
        };
        return decoding;
    }
};

// First measures a complete two-second export as a yardstick, then cancels the long one in four
// ways: by method or by stop token, with the preset or with a bit rate.
TEST_F(StudioExportTest, CancellingFromAnotherThreadEndsTheExportAndLeavesNoFile) {
    // What two seconds of the long plan take to read, whole.
    std::int64_t twoSecondsOfReads = 0;
    {
        const ReadCounter counter;
        RenderExportOperation operation({}, counter.budget());
        static_cast<void>(operation.exportPlan(longPlan(2), resolver(), output / "short.mp4",
                                               settings(RenderOutputContainer::mp4, RenderVideoCodec::h264)));
        twoSecondsOfReads = counter.reads->load();
        ASSERT_GT(twoSecondsOfReads, 0);
        std::filesystem::remove(output / "short.mp4");
    }
    for (const bool throughStopToken : {false, true}) {
        for (const bool reencodes : {false, true}) {
            SCOPED_TRACE(std::string(throughStopToken ? "stop token" : "cancel()") + (reencodes ? ", bit rate" : ", preset"));
            // Counter, operation and stop source are all new in each round: the reads must start
            // at zero, and neither a used operation nor a requested stop can be reset.
            const ReadCounter counter;
            RenderExportOperation operation({}, counter.budget());
            std::stop_source stop;
            auto chosen = settings(RenderOutputContainer::mp4, RenderVideoCodec::h264);
            // Asking to keep the staging file makes the check at the end of the round stricter,
            // since the file must be gone even so.
            chosen.failureArtifactPolicy = RenderFailureArtifactPolicy::preserveStaging;  // cancellation ignores it
            if (reencodes) chosen.averageVideoBitRate = 2'000'000;
            const auto file = output / "long.mp4";
            // A plain integer is enough: the other thread writes it, and it is read here only
            // after join(), which orders the two.
            std::int64_t readsAtCancel = 0;
            std::thread canceller([&] {
                cancelOnceStaging(output, [&] {
                    if (throughStopToken) {
                        stop.request_stop();
                    } else {
                        operation.cancel();
                    }
                    // Counted once the cancellation is made, so that this thread's being held
                    // up before it cannot count against the export.
                    readsAtCancel = counter.reads->load();
                });
            });
            // The macro catches other exceptions as well and lets the test go on, so the join
            // below is still reached. Destroying a thread that was not joined would end the whole
            // program.
            EXPECT_THROW(static_cast<void>(operation.exportPlan(longPlan(), resolver(), file, chosen, stop.get_token())),
                         CancellationError);
            canceller.join();
            // Past the cancellation the export read no more than the pictures and sound already
            // under way: far less than six of its sixty seconds, where it used to read to the end.
            const std::int64_t readsAfterCancel = counter.reads->load() - readsAtCancel;
            // Three times the two-second count stands for about six seconds of the plan. Reading
            // to the end would cost about thirty times that count, so the bound separates the two
            // cases clearly.
            EXPECT_LT(readsAfterCancel, twoSecondsOfReads * 3)
                << readsAfterCancel << " reads after the cancellation; two seconds take " << twoSecondsOfReads;
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_TRUE(stagingFiles().empty());
        }
    }
}

TEST_F(StudioExportTest, CancelBeforeExportFailsEveryCallWithTheCancellationError) {
    RenderExportOperation operation;
    // The cancellation comes before there is anything to stop, so the operation has to remember
    // it.
    operation.cancel();
    // The second call must give the cancellation error too, not the one for an operation already
    // started.
    for (int call = 0; call < 2; ++call) {
        EXPECT_THROW(static_cast<void>(operation.exportPlan(showcase(), resolver(), output / "x.mp4",
                                                            settings(RenderOutputContainer::mp4, RenderVideoCodec::h264))),
                     CancellationError);
    }
    EXPECT_TRUE(std::filesystem::is_empty(output));
}

// A resolver during whose work the export is cancelled, as a user cancels while the sources open.
struct CancellingResolver final : RenderAssetResolving {
    // Holds the operation by reference, so the operation must outlive the resolver. The reference
    // also lets the const openSession below call cancel(), because constness does not extend to
    // the object referred to.
    CancellingResolver(DictionaryRenderAssetResolver sources, RenderExportOperation& cancelled)
        : inner(std::move(sources)), operation(cancelled) {}
    DictionaryRenderAssetResolver inner;
    RenderExportOperation& operation;
    std::shared_ptr<RenderAssetSession> openSession(const std::set<std::string>& ids) const override {
        // Cancels before handing over to the real resolver, so whatever that opens comes after the
        // cancellation.
        operation.cancel();
        return inner.openSession(ids);
    }
};

// A cancel reaches the reading of the sources, not only the writing after it: the export ends
// at the first file it opens instead of reading every source first.
TEST_F(StudioExportTest, ACancelWhileTheSourcesOpenStopsTheirReading) {
    RenderExportOperation operation;
    const CancellingResolver cancelling(resolver(), operation);
    // The counter is static and not tied to this export, so only the difference from this starting
    // value says anything.
    const std::uint64_t before = platform::MediaFileReader::filesOpened();
    EXPECT_THROW(static_cast<void>(operation.exportPlan(showcase(), cancelling, output / "x.mp4",
                                                        settings(RenderOutputContainer::mp4, RenderVideoCodec::h264))),
                 CancellationError);
    // The showcase uses four separate source files. One may be opened before the cancellation is
    // noticed, but not the rest.
    EXPECT_LE(platform::MediaFileReader::filesOpened() - before, 1u);
    EXPECT_TRUE(std::filesystem::is_empty(output));
}

// A resolver that lets another program write the output file while the export runs.
struct RacingResolver final : RenderAssetResolving {
    RacingResolver(DictionaryRenderAssetResolver sources, std::filesystem::path file)
        : inner(std::move(sources)), output(std::move(file)) {}
    DictionaryRenderAssetResolver inner;
    std::filesystem::path output;
    std::shared_ptr<RenderAssetSession> openSession(const std::set<std::string>& ids) const override {
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before the sources open.
        std::ofstream(output) << "someone else's file";
        return inner.openSession(ids);
    }
};

// Returns the first line only, which is enough for the one-line markers these tests write. A file
// that cannot be opened gives an empty string.
std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string text;
    std::getline(stream, text);
    return text;
}

TEST_F(StudioExportTest, AFileThatAppearsAtTheOutputDuringTheExportIsNeverReplaced) {
    RenderExportOperation operation;
    const auto file = output / "race.mp4";
    // The file does not exist when exportPlan is called and appears once the sources are asked
    // for. A check made only at the start would therefore miss it.
    const RacingResolver withSources(resolver(), file);
    try {
        static_cast<void>(operation.exportPlan(showcase(), withSources, file,
                                               settings(RenderOutputContainer::mp4, RenderVideoCodec::h264)));
        FAIL() << "the export replaced a file it was not allowed to replace";
    } catch (const RenderExportError& error) {
        // The error must name the path in conflict, as the comparison includes it.
        EXPECT_EQ(error, RenderExportError::outputAlreadyExists(file));
    }
    // The other program's text has to survive whole, and the export must also clear away its own
    // staging file.
    EXPECT_EQ(contentsOf(file), "someone else's file");
    EXPECT_TRUE(stagingFiles().empty());
}

// Three attempts on one path, in order: replacing not allowed, allowed with a broken plan, and
// allowed with a good plan. The old text must survive the first two.
TEST_F(StudioExportTest, ReplacingAnExistingOutputHappensOnlyAfterValidation) {
    const auto file = output / "again.mp4";
    std::ofstream(file) << "old export";
    auto chosen = settings(RenderOutputContainer::mp4, RenderVideoCodec::h264);

    RenderExportOperation refused;
    EXPECT_THROW(static_cast<void>(refused.exportPlan(showcase(), resolver(), file, chosen)), RenderExportError);
    EXPECT_EQ(contentsOf(file), "old export");

    // A plan whose clip runs past its source fails before anything is written.
    chosen.replaceExistingOutput = true;
    EditorRenderPlan broken = showcase();
    // Changes the base layer of this copy only, asking for 5 s of the red clip, which lasts 2 s.
    std::get<visual_content::Video>(broken.visualLayers[0].content).sourceRange.duration = seconds(5);
    RenderExportOperation failing;
    EXPECT_THROW(static_cast<void>(failing.exportPlan(broken, resolver(), file, chosen)), Error);
    EXPECT_EQ(contentsOf(file), "old export");

    RenderExportOperation replacing;
    const RenderExportResult result = replacing.exportPlan(showcase(), resolver(), file, chosen);
    EXPECT_EQ(result.videoCodec, RenderVideoCodec::h264);
    // The old content was plain text, so finding two streams proves that the new export took its
    // place.
    EXPECT_EQ(probeMediaFile(file)["streams"].size(), 2u);
    EXPECT_TRUE(stagingFiles().empty());
}

TEST_F(StudioExportTest, ASecondExportOnOneOperationIsRefused) {
    RenderExportOperation operation;
    // The settings are refused, yet the attempt still uses up the operation, and that is what the
    // second call relies on.
    auto chosen = settings(RenderOutputContainer::m4a, RenderVideoCodec::h264);  // video into m4a: refused
    EXPECT_THROW(static_cast<void>(operation.exportPlan(showcase(), resolver(), output / "a.mp4", chosen)),
                 RenderExportError);
    try {
        // Here the settings are valid and the output path is new, so the earlier start is the only
        // reason left to refuse.
        static_cast<void>(operation.exportPlan(showcase(), resolver(), output / "b.mp4",
                                               settings(RenderOutputContainer::mp4, RenderVideoCodec::h264)));
        FAIL();
    } catch (const RenderExportError& error) {
        // Comparing the message tells this refusal apart from the other errors of the same type,
        // such as the one from the first call.
        EXPECT_EQ(error.message(),
                  "This export operation has already been started. Create a new operation for each export.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(output));
}

}  // namespace
}  // namespace zentavo::render
