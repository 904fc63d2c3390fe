#include "Platform/Media/MediaError.h"
#include "Support/ReleaseAfter.h"
#include "ZentavoEditorRender/Assets/RenderAssetProbe.h"
#include "ZentavoEditorRender/Assets/RenderAssetResolutionError.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuildError.h"
#include "ZentavoEditorRender/Composition/RenderCompositionBuilder.h"
#include "ZentavoEditorRender/Export/RenderExportError.h"
#include "ZentavoEditorRender/Export/RenderExportOperation.h"
#include "ZentavoEditorRender/Export/RenderMemoryBudget.h"
#include "ZentavoEditorRender/Media/RenderMediaFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <tuple>

namespace zentavo::render {
namespace {

using namespace testing;

// Sources a hostile project may point an export at, and what the export must do with them:
// fail with a clear error, promptly, leaving nothing behind.
class HostileSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = makeTemporaryFolder("studio-hostile");
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=red:s=320x180:r=30:d=1 -c:v libx264 -pix_fmt yuv420p",
                                   folder / "clip.mp4"));
        // 4200 × 4200 pixels: far more than a 320 × 180 canvas can use, yet a small file; and
        // 6400 × 6400, past the 40 megapixels any picture may have.
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=yellow:s=4200x4200 -frames:v 1", folder / "huge.png"));
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=yellow:s=6400x6400 -frames:v 1", folder / "beyond.png"));
        ASSERT_TRUE(makeWithFFmpeg("-f lavfi -i color=c=blue:s=32x32 -frames:v 1", folder / "blue.png"));
        // The clip with sample tables declaring 80,000,000 one-byte frames.
        std::ifstream in(folder / "clip.mp4", std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto put = [&](const std::string& box, std::size_t offset, std::uint32_t value) {
            const auto at = std::search(bytes.begin(), bytes.end(), box.begin(), box.end()) - bytes.begin() + 4 +
                            static_cast<std::ptrdiff_t>(offset);
            for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(at + i)] = static_cast<char>(value >> (24 - 8 * i));
        };
        put("stsz", 4, 1);
        put("stsz", 8, 80'000'000);
        put("stts", 4, 1);
        put("stts", 8, 80'000'000);
        std::ofstream(folder / "frames.mp4", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_EQ(::mkfifo((folder / "stream.mp4").c_str(), 0600), 0);
        // Two seconds of sound at 8 Hz in as many channels as the mixer takes, and beyond; and
        // of 64-bit samples, which the file's probe accepts and only decoding meets.
        writePcmWav(folder / "channels-64.wav", 64, 8, 16, 16);
        writePcmWav(folder / "channels-65.wav", 65, 8, 16, 16);
        writePcmWav(folder / "channels-255.wav", 255, 8, 16, 16);
        writePcmWav(folder / "deep.wav", 2, 8000, 64, 16000);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void SetUp() override { output = makeTemporaryFolder("studio-hostile-out"); }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(output, ignored);
    }

    static EditorRenderPlan clipPlan(const std::string& asset) {
        RenderVisualLayer clip{"clip", 0, {seconds(0), seconds(1)}, visual_content::Video{asset, {seconds(0), seconds(1)}},
                               {std::nullopt, RenderContentMode::fit, 0}, still(), constant(1)};
        return {{320, 180}, 30, RenderColor::black(), {clip}, {}};
    }

    static RenderExportSettings settings() {
        return {RenderOutputContainer::mp4, RenderVideoCodec::h264, std::nullopt, false, std::nullopt, false, false,
                RenderFailureArtifactPolicy::deleteStaging};
    }

    static DictionaryRenderAssetResolver resolver() {
        return DictionaryRenderAssetResolver({{"clip", folder / "clip.mp4"},
                                              {"huge", folder / "huge.png"},
                                              {"beyond", folder / "beyond.png"},
                                              {"blue", folder / "blue.png"},
                                              {"frames", folder / "frames.mp4"},
                                              {"stream", folder / "stream.mp4"},
                                              {"channels-64", folder / "channels-64.wav"},
                                              {"channels-65", folder / "channels-65.wav"},
                                              {"channels-255", folder / "channels-255.wav"},
                                              {"deep", folder / "deep.wav"}});
    }

    // The clip with the asset as a sound layer under it, over its whole second.
    static EditorRenderPlan soundPlan(const std::string& asset) {
        EditorRenderPlan plan = clipPlan("clip");
        plan.audioLayers.push_back({asset, asset, {seconds(0), seconds(1)}, seconds(0), constant(1), std::nullopt,
                                    std::nullopt, false});
        return plan;
    }

    [[nodiscard]] bool outputFolderIsEmpty() const { return std::filesystem::is_empty(output); }

    // A FIFO is undone by opening it for both directions, which lets a blocked open go on.
    static void releaseFifo() { ::close(::open((folder / "stream.mp4").c_str(), O_RDWR | O_NONBLOCK)); }

    static inline std::filesystem::path folder;
    std::filesystem::path output;
};

TEST_F(HostileSourceTest, AFifoIsNotReadableAndFailsTheExportWithoutWaiting) {
    std::optional<std::string> probed;
    std::optional<platform::MediaError::Category> exported;
    zentavo::testing::runWithRelease(
        [&] {
            try {
                static_cast<void>(RenderAssetProbe::inspect(folder / "stream.mp4"));
            } catch (const RenderAssetResolutionError& error) {
                probed = error.message();
            } catch (const std::exception&) {
            }
        },
        releaseFifo);
    EXPECT_EQ(probed, "The source for asset stream.mp4 is not readable.");

    zentavo::testing::runWithRelease(
        [&] {
            RenderExportOperation operation;
            try {
                static_cast<void>(operation.exportPlan(clipPlan("stream"), resolver(), output / "out.mp4", settings()));
            } catch (const platform::MediaError& error) {
                exported = error.category();
            } catch (const std::exception&) {
            }
        },
        releaseFifo);
    EXPECT_EQ(exported, platform::MediaError::Category::io);
    EXPECT_TRUE(outputFolderIsEmpty());
}

TEST_F(HostileSourceTest, ADeclaredFrameCountBeyondTheFileIsRefusedBeforeIndexing) {
    try {
        static_cast<void>(RenderAssetProbe::inspect(folder / "frames.mp4"));
        ADD_FAILURE() << "probed";
    } catch (const platform::MediaError& error) {
        EXPECT_EQ(error.category(), platform::MediaError::Category::invalidInput) << error.message();
    }
    RenderExportOperation operation;
    try {
        static_cast<void>(operation.exportPlan(clipPlan("frames"), resolver(), output / "out.mp4", settings()));
        ADD_FAILURE() << "exported";
    } catch (const platform::MediaError& error) {
        EXPECT_EQ(error.message(), "frames.mp4 declares more samples than it holds and cannot be read.");
    }
    EXPECT_TRUE(outputFolderIsEmpty());
}

// One bound on a picture's size from a project's import to its export: a picture the import's
// probe takes in (4200 × 4200, far more than the 320 × 180 canvas shows) the export reads; one
// it refuses (6400 × 6400, past 40 megapixels) the export refuses too, before decoding it.
TEST_F(HostileSourceTest, APictureIsBoundAtItsExportAsAtItsImport) {
    const auto withPicture = [](const std::string& asset) {
        EditorRenderPlan plan = clipPlan("clip");
        plan.visualLayers.push_back({"logo", 1, {seconds(0), seconds(1)}, visual_content::Image{asset},
                                     {RenderRect{0, 0, 40, 40}, RenderContentMode::fit, 0}, still(), constant(1)});
        return plan;
    };
    EXPECT_EQ(RenderAssetProbe::inspect(folder / "huge.png").videoDimensions, (RenderSize{4200, 4200}));
    RenderExportOperation taking;
    EXPECT_NO_THROW(static_cast<void>(taking.exportPlan(withPicture("huge"), resolver(), output / "huge.mp4", settings())));

    try {
        static_cast<void>(RenderAssetProbe::inspect(folder / "beyond.png"));
        ADD_FAILURE() << "probed";
    } catch (const platform::MediaError& error) {
        EXPECT_EQ(error.message(), "beyond.png has a picture of 6400×6400 pixels, more than the 40000000 pixels it may have here.");
    }
    RenderExportOperation refusing;
    try {
        static_cast<void>(refusing.exportPlan(withPicture("beyond"), resolver(), output / "beyond.mp4", settings()));
        ADD_FAILURE() << "exported";
    } catch (const RenderCompositionBuildError& error) {
        EXPECT_EQ(error.message(), "Image asset beyond could not be decoded. beyond.png has a picture of 6400×6400 pixels, more "
                                   "than the 40000000 pixels it may have here.");
    }
    EXPECT_FALSE(std::filesystem::exists(output / "beyond.mp4"));
}

// An export's reading is held to its budgets of time: a video layer's pictures to the layer's,
// everything (each file's probe and open, stills, every layer's pictures) to the export's. Past
// either it ends with the media layer's error naming the file it was reading, leaving nothing.
// A clock that moves a second each time it is read stands in for time.
TEST_F(HostileSourceTest, AnExportThatReadsPastItsDecodeBudgetFailsNamingTheFile) {
    const auto budget = [](std::chrono::seconds layer, std::chrono::seconds whole) {
        RenderDecodeBudget decoding;
        decoding.layerBase = layer;
        decoding.layerPerSecond = std::chrono::seconds(0);
        decoding.exportBase = whole;
        decoding.exportPerSecond = std::chrono::seconds(0);
        auto ticks = std::make_shared<std::atomic<int>>(0);
        decoding.clock = [ticks] { return std::chrono::steady_clock::time_point(std::chrono::seconds(ticks->fetch_add(1))); };
        return decoding;
    };
    EditorRenderPlan stills = clipPlan("clip");
    for (const std::string asset : {"blue", "huge"}) {
        stills.visualLayers.push_back({asset, 1, {seconds(0), seconds(1)}, visual_content::Image{asset},
                                       {RenderRect{0, 0, 40, 40}, RenderContentMode::fit, 0}, still(), constant(1)});
    }
    struct Case {
        std::string what;
        EditorRenderPlan plan;
        RenderDecodeBudget decoding;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a layer's", clipPlan("clip"), budget(std::chrono::seconds(8), std::chrono::hours(1)),
         "Export failed: clip.mp4 takes too long to decode for its layer."},
        {"the export's, while writing", clipPlan("clip"), budget(std::chrono::hours(1), std::chrono::seconds(8)),
         "Export failed: clip.mp4 takes too long to decode for this export."},
        {"the export's, on its stills", stills, budget(std::chrono::hours(1), std::chrono::seconds(2)),
         "blue.png takes too long to decode for this export."},
    };
    for (const Case& c : cases) {
        RenderExportOperation operation({}, c.decoding);
        try {
            static_cast<void>(operation.exportPlan(c.plan, resolver(), output / "out.mp4", settings()));
            ADD_FAILURE() << c.what << ": exported";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
        EXPECT_TRUE(outputFolderIsEmpty()) << c.what;
    }
}

// Every channel of a sound goes through the mixer, which takes at most 64: a file of more
// is refused when it is imported, naming it and what is wrong, and its export is refused the
// same way before anything is written. One of 64 is taken in by both.
TEST_F(HostileSourceTest, ASoundOfMoreChannelsThanTheMixerTakesIsRefusedAtImport) {
    const struct {
        const char* asset;
        const char* refusal;  // null: taken
    } cases[] = {
        {"channels-64", nullptr},
        {"channels-65", "channels-65.wav has 65 audio channels, more than the 64 a sound can be mixed from, and cannot be read."},
        {"channels-255",
         "channels-255.wav has 255 audio channels, more than the 64 a sound can be mixed from, and cannot be read."},
    };
    for (const auto& c : cases) {
        const std::filesystem::path file = folder / (std::string(c.asset) + ".wav");
        RenderExportOperation operation;
        if (c.refusal == nullptr) {
            EXPECT_TRUE(RenderAssetProbe::inspect(file).hasAudio) << c.asset;
            EXPECT_NO_THROW(static_cast<void>(operation.exportPlan(soundPlan(c.asset), resolver(), output / "out.mp4", settings())))
                << c.asset;
            std::filesystem::remove(output / "out.mp4");
            continue;
        }
        try {
            static_cast<void>(RenderAssetProbe::inspect(file));
            ADD_FAILURE() << c.asset << ": imported";
        } catch (const platform::MediaError& error) {
            EXPECT_EQ(error.category(), platform::MediaError::Category::invalidInput) << c.asset;
            EXPECT_EQ(error.message(), c.refusal);
        }
        try {
            static_cast<void>(operation.exportPlan(soundPlan(c.asset), resolver(), output / "out.mp4", settings()));
            ADD_FAILURE() << c.asset << ": exported";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), c.refusal);
        }
        EXPECT_TRUE(outputFolderIsEmpty()) << c.asset;
    }
}

// A source that fails only as the export decodes it (here samples of 64 bits, which the mixer
// does not take) fails the export with an error that names the file, told once.
TEST_F(HostileSourceTest, AnExportErrorNamesTheFileItCameFrom) {
    EXPECT_TRUE(RenderAssetProbe::inspect(folder / "deep.wav").hasAudio);
    RenderExportOperation operation;
    try {
        static_cast<void>(operation.exportPlan(soundPlan("deep"), resolver(), output / "out.mp4", settings()));
        ADD_FAILURE() << "exported";
    } catch (const RenderExportError& error) {
        EXPECT_EQ(error.kind(), RenderExportError::Kind::exportFailed);
        EXPECT_EQ(error.message(), "Export failed: deep.wav: The audio track's sample format is not supported.");
    }
    EXPECT_TRUE(outputFolderIsEmpty());
}

// Three layers of 16384 × 16384 pixels on a 320 × 180 canvas: each is drawn only where the
// canvas shows it, so the export costs about what the canvas costs, and shows what it did.
TEST_F(HostileSourceTest, LayersFarLargerThanTheCanvasAreDrawnOnlyWhereTheCanvasShowsThem) {
    const auto solid = [](const char* id, std::int64_t z, RenderRect frame, RenderColor colour) {
        return RenderVisualLayer{id, z, {seconds(0), seconds(1)},
                                 visual_content::Shape{{RenderShapeKind::rectangle, colour, RenderColor::clear(), 0}},
                                 {frame, RenderContentMode::fit, 0}, still(), constant(1)};
    };
    EditorRenderPlan plan = clipPlan("clip");
    plan.visualLayers.push_back(solid("a", 1, {0, 0, 16384, 16384}, RenderColor{1, 1, 1, 1}));
    plan.visualLayers.push_back(solid("b", 2, {-8000, -8000, 16384, 16384}, RenderColor{0, 0, 1, 1}));
    plan.visualLayers.push_back(solid("c", 3, {160 - 16384, -100, 16384, 16384}, RenderColor{0, 1, 0, 1}));

    const auto tree = RenderCompositionBuilder::makeRasterOverlayTree(plan, *resolver().openSession({"clip"}));
    ASSERT_TRUE(tree.has_value());
    ASSERT_EQ(tree->layers.size(), 3u);
    for (const RasterOverlayLayer& layer : tree->layers) {
        EXPECT_LE(layer.pictureWidth, 320 + 8) << layer.id;
        EXPECT_LE(layer.pictureHeight, 180 + 8) << layer.id;
    }

    RenderExportOperation operation;
    const RenderExportResult result = operation.exportPlan(plan, resolver(), output / "out.mp4", settings());
    const DecodedFrame frame(result.outputURL, 15, 320, 180);
    ASSERT_TRUE(frame.complete());
    for (const auto& [x, y, colour] : std::vector<std::tuple<int, int, Rgb>>{
             {10, 10, {0, 255, 0}}, {150, 170, {0, 255, 0}}, {170, 10, {0, 0, 255}}, {310, 170, {0, 0, 255}}}) {
        EXPECT_TRUE(looksLike(frame.at(x, y), colour)) << x << ", " << y << ": " << frame.at(x, y);
    }
}

TEST_F(HostileSourceTest, AnOutputNameOfMaximalLengthIsExported) {
    const std::filesystem::path target = output / (std::string(240, 'n') + ".mp4");
    RenderExportOperation operation;
    const RenderExportResult result = operation.exportPlan(clipPlan("clip"), resolver(), target, settings());
    EXPECT_EQ(result.outputURL, target);
    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(output)) ++files;
    EXPECT_EQ(files, 1u);
}

// A source opened once (as a project's files are, beneath its folder) is read through that
// descriptor by the probe and by the export: a link put at its path afterwards, here to a
// picture outside, changes nothing that is read.
TEST_F(HostileSourceTest, AnOpenedSourceIsReadThroughItsDescriptorAfterItsPathIsSwappedForALink) {
    const std::filesystem::path project = makeTemporaryFolder("studio-hostile-project");
    const std::filesystem::path path = project / "clip.mp4";
    std::filesystem::copy_file(folder / "clip.mp4", path);
    const platform::MediaSourceFile opened = platform::MediaSourceFile::open(path);
    std::filesystem::remove(path);
    std::filesystem::create_symlink(folder / "huge.png", path);

    const RenderAssetMetadata metadata = RenderAssetProbe::inspect(opened);
    EXPECT_EQ(metadata.videoDimensions, (RenderSize{320, 180}));
    EXPECT_NEAR(metadata.duration.seconds(), 1.0, 0.05);
    RenderExportOperation operation;
    const RenderExportResult result = operation.exportPlan(
        clipPlan("clip"), DictionaryRenderAssetResolver({{"clip", path}}, {{"clip", opened}}), output / "out.mp4",
        settings());
    EXPECT_EQ(result.dimensions, (RenderSize{320, 180}));
    std::filesystem::remove_all(project);
}

// An export is held to its memory budget before it writes (what its composition needs by its
// sizes) and while it writes (how far the process grows): over budget it fails naming the
// cause, with its staging file removed and nothing at the output, whatever the policy for
// failed files says.
TEST_F(HostileSourceTest, AnExportOverItsMemoryBudgetFailsAndLeavesNothing) {
    RenderExportSettings kept = settings();
    kept.failureArtifactPolicy = RenderFailureArtifactPolicy::preserveStaging;
    const auto expectRefused = [&](RenderMemoryBudget budget, const std::string& message) {
        RenderExportOperation operation(std::move(budget));
        try {
            static_cast<void>(operation.exportPlan(clipPlan("clip"), resolver(), output / "out.mp4", kept));
            ADD_FAILURE() << "exported";
        } catch (const RenderExportError& error) {
            EXPECT_EQ(error.kind(), RenderExportError::Kind::memoryBudgetExceeded) << error.message();
            EXPECT_EQ(error.message(), message);
        }
        EXPECT_TRUE(outputFolderIsEmpty());
    };

    // A one-second 320 × 180 clip needs tens of megabytes: one is refused before anything is written.
    RenderMemoryBudget tiny;
    tiny.bytes = 1LL << 20;
    tiny.residentBytes = [] { return std::int64_t{0}; };
    const std::int64_t needed = [&] {
        const auto session = resolver().openSession({"clip"});
        return plannedExportBytes(RenderCompositionBuilder::build(clipPlan("clip"), *session), kept);
    }();
    ASSERT_GT(needed, tiny.bytes);
    expectRefused(tiny, "The export needs about " + std::to_string((needed + (1LL << 20) - 1) >> 20) +
                            " MB of memory, more than its budget of 1 MB.");

    // The process grows by 2 GiB once the staging file is being written: the write is ended there.
    RenderMemoryBudget watched;
    watched.bytes = 512LL << 20;
    watched.sampleInterval = std::chrono::milliseconds(1);
    std::shared_ptr<std::atomic<bool>> sawStaging = std::make_shared<std::atomic<bool>>(false);
    watched.residentBytes = [folder = output, sawStaging] {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            if (entry.path().filename().string().find(".zentavo-stage-") != std::string::npos) sawStaging->store(true);
        }
        return sawStaging->load() ? std::int64_t{2} << 30 : std::int64_t{0};
    };
    expectRefused(watched, "The export needs about 2048 MB of memory, more than its budget of 512 MB.");
    EXPECT_TRUE(sawStaging->load());
}

// Output names are names: a relative output whose first component holds a colon is written,
// validated and published like any other, never taken for an address or a protocol.
TEST_F(HostileSourceTest, ARelativeOutputWithAColonInItsNameIsExported) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(output);
    for (const std::string name : {"out:put.mp4", "file:x.mp4"}) {
        RenderExportOperation operation;
        try {
            const RenderExportResult result = operation.exportPlan(clipPlan("clip"), resolver(), name, settings());
            EXPECT_EQ(result.outputURL, name);
            EXPECT_TRUE(std::filesystem::is_regular_file(output / name)) << name;
        } catch (const std::exception& error) {
            ADD_FAILURE() << name << ": " << error.what();
        }
    }
    std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace zentavo::render
