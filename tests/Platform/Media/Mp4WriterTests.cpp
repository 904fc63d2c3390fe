#include "Platform/Graphics/PixelBufferPool.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaFileReader.h"
#include "Platform/Media/Mp4Writer.h"
#include "Platform/Media/MediaProbe.h"
#include "Support/StalledFile.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo::platform;
using zentavo::testing::decodableVideoFrames;
using zentavo::testing::probeMediaFile;
using zentavo::testing::StalledFile;

namespace {

constexpr int width = 320;
constexpr int height = 240;

std::filesystem::path scratchFolder() {
    return std::filesystem::temp_directory_path() / ("zentavo-mp4-" + std::to_string(getpid()));
}

std::filesystem::path scratchFile(const std::string& name) {
    std::filesystem::create_directories(scratchFolder());
    return scratchFolder() / name;
}

// Files of a failed check stay for inspection until the whole run ends.
class ScratchCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolder(), ignored);
    }
};
[[maybe_unused]] const auto* const cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

// A diagonal gradient that moves every frame, so the encoder sees real motion.
void drawFrame(PixelBuffer& buffer, int index) {
    for (int y = 0; y < buffer.height(); ++y) {
        auto* row = buffer.mutableRow(y);
        for (int x = 0; x < buffer.width(); ++x) {
            row[x * 4 + 0] = static_cast<std::uint8_t>(x + index * 3);
            row[x * 4 + 1] = static_cast<std::uint8_t>(y + index * 2);
            row[x * 4 + 2] = static_cast<std::uint8_t>((x + y) / 2 + index);
            row[x * 4 + 3] = 255;
        }
    }
}

std::vector<float> toneBlock(std::int64_t startSample, int frames) {
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(0.4 * std::sin(2 * M_PI * 440.0 * static_cast<double>(startSample + i) / 48000));
        samples[static_cast<std::size_t>(i) * 2] = value;
        samples[static_cast<std::size_t>(i) * 2 + 1] = value;
    }
    return samples;
}

// The queue is bounded on purpose; a test that must not lose frames waits for room.
void appendVideoWaiting(Mp4Writer& writer, const PixelBuffer& frame, std::int64_t index) {
    while (!writer.appendVideo(frame, index)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
void appendAudioWaiting(Mp4Writer& writer, std::vector<float> samples, std::int64_t start) {
    while (!writer.appendAudio(samples, start)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Mp4WriterConfiguration configuration(const std::filesystem::path& path, VideoCodec codec, int fps) {
    Mp4WriterConfiguration config;
    config.path = path;
    config.width = width;
    config.height = height;
    config.codec = codec;
    config.framesPerSecond = fps;
    config.videoBitRate = 1'000'000;
    config.keyFrameInterval = fps * 2;
    config.includesAudio = true;
    return config;
}

// Writes `seconds` of video with audio in 10 ms blocks interleaved in capture order.
void writeRecording(Mp4Writer& writer, int fps, double seconds, int firstFrames = -1) {
    PixelBufferPool pool(width, height, 16);
    const int frames = static_cast<int>(std::lround(seconds * fps));
    std::int64_t audioPosition = 0;
    for (int i = 0; i < (firstFrames < 0 ? frames : firstFrames); ++i) {
        auto frame = pool.acquire();
        drawFrame(frame, i);
        appendVideoWaiting(writer, frame, i);
        const auto audioUntil = static_cast<std::int64_t>(48000.0 * (i + 1) / fps);
        while (writer.configuration().includesAudio && audioPosition < audioUntil) {
            const int count = static_cast<int>(std::min<std::int64_t>(480, audioUntil - audioPosition));
            appendAudioWaiting(writer, toneBlock(audioPosition, count), audioPosition);
            audioPosition += count;
        }
    }
}

// ffprobe writes most numbers as strings and leaves out what it does not know.
double number(const nlohmann::json& object, const char* key) {
    if (!object.contains(key)) {
        return 0.0;
    }
    const auto& value = object.at(key);
    if (value.is_string()) {
        const auto text = value.get<std::string>();
        return text == "N/A" ? 0.0 : std::stod(text);
    }
    return value.get<double>();
}

}  // namespace

struct WriterCase {
    VideoCodec codec;
    int fps;
    const char* codecName;
    const char* tag;
    const char* profile;
};

class Mp4WriterFileTest : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Mp4WriterFileTest, WritesConstantRateVideoWithAlignedAac) {
    const auto& c = GetParam();
    const auto path = scratchFile(std::string(c.codecName) + std::to_string(c.fps) + ".mp4");
    {
        Mp4Writer writer(configuration(path, c.codec, c.fps));
        ASSERT_TRUE(writer.start());
        writeRecording(writer, c.fps, 3.0);
        ASSERT_EQ(writer.finish(), Mp4WriterStatus::completed) << writer.errorDescription().value_or("");
    }
    const auto probe = probeMediaFile(path);
    ASSERT_TRUE(probe.contains("streams")) << "ffprobe cannot read " << path;
    ASSERT_EQ(probe["streams"].size(), 2U);
    const auto& video = probe["streams"][0];
    const auto& audio = probe["streams"][1];
    EXPECT_EQ(video.value("codec_name", ""), c.codecName);
    EXPECT_EQ(video.value("codec_tag_string", ""), c.tag);
    EXPECT_EQ(video.value("profile", ""), c.profile);
    EXPECT_EQ(video.value("width", 0), width);
    EXPECT_EQ(video.value("height", 0), height);
    EXPECT_EQ(video.value("r_frame_rate", ""), std::to_string(c.fps) + "/1");
    EXPECT_EQ(video.value("has_b_frames", -1), 0);
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
    EXPECT_EQ(audio.value("sample_rate", ""), "48000");
    EXPECT_EQ(audio.value("channels", 0), 2);
    EXPECT_NEAR(number(probe["format"], "duration"), 3.0, 0.05);

    // Packets: frame count, key-frame spacing, every frame on its constant-rate slot.
    int videoPackets = 0;
    int lastKey = -1;
    int longestKeyGap = 0;
    double audioStart = 1e9, audioEnd = 0, audioBytes = 0;
    for (const auto& packet : probe["packets"]) {
        const double pts = number(packet, "pts_time");
        if (packet.value("codec_type", "") == "video") {
            EXPECT_NEAR(pts, static_cast<double>(videoPackets) / c.fps, 1e-3);
            if (packet["flags"].get<std::string>().find('K') != std::string::npos) {
                if (lastKey < 0) {
                    EXPECT_EQ(videoPackets, 0) << "the first frame must be a key frame";
                }
                longestKeyGap = std::max(longestKeyGap, videoPackets - std::max(lastKey, 0));
                lastKey = videoPackets;
            }
            ++videoPackets;
        } else {
            audioStart = std::min(audioStart, pts);
            audioEnd = std::max(audioEnd, pts + number(packet, "duration_time"));
            audioBytes += number(packet, "size");
        }
    }
    longestKeyGap = std::max(longestKeyGap, videoPackets - lastKey);
    EXPECT_EQ(videoPackets, 3 * c.fps);
    EXPECT_LE(longestKeyGap, 2 * c.fps);
    // Audio covers the same three seconds as the video, within one AAC frame.
    EXPECT_NEAR(audioStart, 0.0, 0.022);
    EXPECT_NEAR(audioEnd, 3.0, 0.03);
    EXPECT_NEAR(audioBytes * 8 / 3.0, 192'000, 192'000 * 0.15);
    int bFrames = 0;
    for (const auto& frame : probe["frames"]) {
        bFrames += frame.value("pict_type", "") == "B" ? 1 : 0;
    }
    EXPECT_EQ(probe["frames"].size(), static_cast<std::size_t>(3 * c.fps));
    EXPECT_EQ(bFrames, 0);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(CodecsAndRates, Mp4WriterFileTest,
                         ::testing::Values(WriterCase{VideoCodec::h264, 30, "h264", "avc1", "High"},
                                           WriterCase{VideoCodec::h264, 60, "h264", "avc1", "High"},
                                           WriterCase{VideoCodec::hevc, 30, "hevc", "hvc1", "Main"},
                                           WriterCase{VideoCodec::hevc, 60, "hevc", "hvc1", "Main"}),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param.codecName) + std::to_string(testInfo.param.fps);
                         });

// A caller that offers every slot once, faster than the encoder keeps up, gets refusals. A refused
// slot costs the encoder nothing: the picture before it is held over it in one sample, so a
// writer that fell behind spends itself on new pictures and catches up, where writing each
// refused slot as a repeat kept it behind for good. The file still covers every slot: its frames
// are the slots that were taken and the last one, each lasting up to the next. The encoder is
// held up by a disk that stops taking its first fragment (a few dozen slots in) until every
// slot has been offered.
TEST(Mp4Writer, RefusedSlotsAreHeldByThePictureBefore) {
    const auto path = scratchFile("refused.mp4");
    constexpr int fps = 30;
    constexpr int slots = 120;
    std::vector<std::int64_t> expected;
    std::int64_t written = 0;
    {
        StalledFile disk(scratchFile("refused-stalled.mp4"), path);
        auto config = configuration(scratchFile("refused-stalled.mp4"), VideoCodec::h264, fps);
        config.includesAudio = false;
        config.videoQueueCapacity = 1;
        Mp4Writer writer(config);
        ASSERT_TRUE(writer.start());
        PixelBufferPool pool(width, height, 16);
        for (int i = 0; i < slots; ++i) {
            auto frame = pool.acquire();
            drawFrame(frame, i);
            if (writer.appendVideo(frame, i) || i == slots - 1) expected.push_back(i);
        }
        disk.release();
        ASSERT_EQ(writer.finish(), Mp4WriterStatus::completed) << writer.errorDescription().value_or("");
        written = writer.writtenVideoFrames();
    }
    ASSERT_LT(expected.size(), static_cast<std::size_t>(slots)) << "the encoder kept up with every slot; the case was not exercised";
    const auto probe = probeMediaFile(path);
    std::vector<std::int64_t> frames;
    for (const auto& packet : probe["packets"]) frames.push_back(std::llround(number(packet, "pts_time") * fps));
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(written, static_cast<std::int64_t>(expected.size()));
    EXPECT_NEAR(number(probe["format"], "duration"), static_cast<double>(slots) / fps, 0.05);
    std::filesystem::remove(path);
}

// The caller's buffer is its own again as soon as appendVideo returns, however far behind the
// encoder is: a capture that lends its few buffers must not run out of them behind a slow
// encoder (it would drop every new picture, and the recording would show one picture for good).
TEST(Mp4Writer, AQueuedPictureNoLongerHoldsTheCallersBuffer) {
    const auto path = scratchFile("lent.mp4");
    {
        auto config = configuration(path, VideoCodec::h264, 30);
        config.includesAudio = false;
        Mp4Writer writer(config);
        ASSERT_TRUE(writer.start());
        PixelBufferPool capture(width, height, 4);
        for (std::int64_t index = 0; index < 4; ++index) {
            auto frame = capture.acquire();
            drawFrame(frame, static_cast<int>(index) * 40);
            frame.freeze();
            ASSERT_TRUE(writer.appendVideo(frame, index));
            // Checked at once: the encoder thread has had no time to take the picture yet.
            EXPECT_EQ(frame.useCount(), 1) << "the queue holds picture " << index;
        }
        EXPECT_EQ(capture.inFlightCount(), 0U);
        ASSERT_EQ(writer.finish(), Mp4WriterStatus::completed) << writer.errorDescription().value_or("");
    }
    EXPECT_EQ(decodableVideoFrames(path), 4);
    std::filesystem::remove(path);
}

// A repeated slot shows the picture queued last without converting it again; the file keeps
// its constant rate and its pictures their order.
TEST(Mp4Writer, RepeatedSlotsShowTheLastPicture) {
    const auto path = scratchFile("repeats.mp4");
    constexpr int fps = 30;
    {
        auto config = configuration(path, VideoCodec::h264, fps);
        config.includesAudio = false;
        Mp4Writer writer(config);
        ASSERT_TRUE(writer.start());
        EXPECT_THROW((void)writer.appendRepeatedVideo(0), MediaError);  // nothing to repeat yet
        PixelBufferPool pool(width, height, 4);
        // Pictures at slots 0, 10 and 20; every other slot up to 29 repeats the one before.
        for (std::int64_t index = 0; index < 30; ++index) {
            if (index % 10 == 0) {
                auto frame = pool.acquire();
                frame.fill(index == 10 ? 0xFFFFFFFFU : 0xFF000000U);
                frame.freeze();
                appendVideoWaiting(writer, frame, index);
            } else {
                while (!writer.appendRepeatedVideo(index)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        try {
            (void)writer.appendRepeatedVideo(29);
            ADD_FAILURE() << "a slot that does not follow the last one was taken";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.category(), MediaError::Category::invalidInput);
        }
        ASSERT_EQ(writer.finish(), Mp4WriterStatus::completed) << writer.errorDescription().value_or("");
    }
    const auto probe = probeMediaFile(path);
    EXPECT_EQ(probe["packets"].size(), 30U);
    EXPECT_NEAR(number(probe["format"], "duration"), 1.0, 0.05);
    VideoFrameSource decoded(path);
    for (const auto& [time, bright] : std::vector<std::pair<double, bool>>{{0.02, false}, {0.3, false}, {0.35, true}, {0.65, true}, {0.7, false}, {0.98, false}}) {
        const auto picture = decoded.frameAt(time);
        EXPECT_EQ(picture.row(height / 2)[width * 2] > 128, bright) << time;
    }
    std::filesystem::remove(path);
}

namespace {

// A picture the encoder cannot code in a few bytes: its first fragment is far larger than a pipe.
PixelBuffer noisePicture(std::uint32_t seed) {
    auto picture = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = picture.mutableRow(y);
        for (int x = 0; x < width * 4; ++x) {
            seed = seed * 1664525U + 1013904223U;
            row[x] = (x % 4 == 3) ? 255 : static_cast<std::uint8_t>(seed >> 24);
        }
    }
    picture.freeze();
    return picture;
}

// A hundred hours of slots: encoded one by one, far more than any test run could wait for.
constexpr std::int64_t stallHours = 100;

// Whatever fails in a test, the disk lets the encoder go before the writer, declared before
// this, waits for it.
struct ReleaseOnExit {
    StalledFile& disk;
    ~ReleaseOnExit() { disk.release(); }
};

}  // namespace

// A stall of hours (a suspended machine) is not encoded slot by slot: its picture is held in
// samples of an hour up to its last ten seconds, whose slots are frames again. The file is
// complete, plays the held picture throughout and costs ten seconds of repeats and one an hour.
TEST(Mp4Writer, ALongStallIsHeldAsOneSampleAndCostsOnlyItsLastSlots) {
    struct Case {
        VideoCodec codec;
        int fps;
    };
    for (const auto& c : {Case{VideoCodec::h264, 60}, Case{VideoCodec::hevc, 30}}) {
        SCOPED_TRACE(c.fps);
        const auto path = scratchFile("stall" + std::to_string(c.fps) + ".mp4");
        const std::int64_t stallEnd = stallHours * 3600 * c.fps;
        const std::int64_t lastSlots = 10LL * c.fps;
        std::int64_t written = 0;
        {
            auto config = configuration(path, c.codec, c.fps);
            config.includesAudio = false;
            Mp4Writer writer(config);
            ASSERT_TRUE(writer.start());
            auto dark = PixelBuffer::allocate(width, height);
            dark.fill(0xFF000000U);
            auto bright = PixelBuffer::allocate(width, height);
            bright.fill(0xFFFFFFFFU);
            appendVideoWaiting(writer, dark, 0);
            appendVideoWaiting(writer, bright, 1);
            ASSERT_TRUE(writer.appendRepeatedVideo(stallEnd));
            appendVideoWaiting(writer, dark, stallEnd + 1);
            ASSERT_EQ(writer.finish(), Mp4WriterStatus::completed) << writer.errorDescription().value_or("");
            written = writer.writtenVideoFrames();
        }
        // Slots 0 and 1, one an hour through the stall, its last ten seconds and the slot after it.
        EXPECT_EQ(written, 2 + stallHours + lastSlots + 1);
        const auto probe = probeMediaFile(path);
        ASSERT_TRUE(probe.contains("packets")) << "ffprobe cannot read " << path;
        ASSERT_EQ(probe["packets"].size(), static_cast<std::size_t>(written));
        const auto& packets = probe["packets"];
        const auto slotOf = [&](std::size_t packet) { return std::llround(number(packets[packet], "pts_time") * c.fps); };
        // No sample lasts more than an hour; the last ten seconds and the slot after are frames.
        const std::size_t tail = packets.size() - static_cast<std::size_t>(lastSlots) - 1;
        EXPECT_EQ(slotOf(1), 1);
        for (std::size_t i = 1; i < packets.size(); ++i) {
            EXPECT_GT(slotOf(i), slotOf(i - 1)) << "packet " << i;
            EXPECT_LE(slotOf(i) - slotOf(i - 1), 3600LL * c.fps) << "packet " << i;
            if (i >= tail) EXPECT_EQ(slotOf(i) - slotOf(i - 1), 1) << "packet " << i;
        }
        EXPECT_EQ(slotOf(packets.size() - 1), stallEnd + 1);
        EXPECT_NEAR(number(probe["format"], "duration"), static_cast<double>(stallEnd + 2) / c.fps, 0.05);
        EXPECT_EQ(probe["streams"][0].value("r_frame_rate", ""), std::to_string(c.fps) + "/1");
        VideoFrameSource decoded(path);
        const double stallSeconds = static_cast<double>(stallEnd) / c.fps;
        for (const auto& [time, bright] : std::vector<std::pair<double, bool>>{
                 {0.0, false}, {1.5 / c.fps, true}, {stallSeconds / 2, true}, {stallSeconds - 5, true},
                 {stallSeconds, true}, {stallSeconds + 1.5 / c.fps, false}}) {
            const auto picture = decoded.frameAt(time);
            ASSERT_FALSE(picture.isEmpty()) << time;
            EXPECT_EQ(picture.row(height / 2)[width * 2] > 128, bright) << time;
        }
        std::filesystem::remove(path);
    }
}

// A cancel in the middle of a run of repeats stops it after the picture being encoded, however
// long the run. The disk holds the encoder in the write of the run's first fragment (written
// once the run is a key-frame interval in, its noise far larger than the pipe), so the cancel
// comes while the run is under way; the disk lets it go once the cancel has been asked for.
TEST(Mp4Writer, ACancelEndsARunOfRepeatsAtOnce) {
    const auto path = scratchFile("cancel-stall.mp4");
    auto config = configuration(path, VideoCodec::h264, 30);
    config.includesAudio = false;
    const std::int64_t lastSlots = 10LL * config.framesPerSecond;
    StalledFile disk(path);
    Mp4Writer writer(config);
    const ReleaseOnExit releaseOnExit{disk};
    ASSERT_TRUE(writer.start());
    appendVideoWaiting(writer, noisePicture(1), 0);
    ASSERT_TRUE(writer.appendRepeatedVideo(stallHours * 3600 * config.framesPerSecond));
    ASSERT_TRUE(disk.waitForData()) << "the encoder never wrote its first fragment";
    // The queue behind the stalled run fills; the cancel empties it, which shows it was asked for.
    for (std::int64_t slot = stallHours * 3600 * config.framesPerSecond + 1; writer.appendRepeatedVideo(slot); ++slot) {
    }
    ASSERT_FALSE(writer.isReadyForVideo());
    std::thread canceller([&] { writer.cancel(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);  // safety net only
    while (!writer.isReadyForVideo() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    disk.release();
    canceller.join();
    EXPECT_EQ(writer.status(), Mp4WriterStatus::cancelled);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The first fragment's frames and the one whose write the disk held, not the run's rest.
    EXPECT_LT(writer.writtenVideoFrames(), lastSlots / 2);
}

namespace {

// Sound comes first, this far ahead of the pictures, as it does when they fall behind: a
// picture's packet then goes to the file as soon as it is encoded rather than waiting in the
// muxer for sound of its time, and the file has its first fragment once both tracks have some.
constexpr std::int64_t soundAheadFrames = 4 * 48000;

// Every picture a key frame, and so the end of a fragment, and noise coded at the highest
// quality short of lossless: each fragment some 90 kB, more than a pipe holds even where a page
// is 64 kB, so that the disk holds the encoder in any of them.
Mp4WriterConfiguration fragmentPerPictureConfiguration(const std::filesystem::path& path) {
    auto config = configuration(path, VideoCodec::h264, 30);
    config.keyFrameInterval = 1;
    config.constantRateFactor = 1;
    return config;
}

// Leaves the encoder of a started writer held by `disk` in the write of a picture's fragment,
// its queue of pictures full behind it: an encoder busy with a slow picture for as long as the
// test wants. How many pictures the encoder takes in before its first fragment depends on its
// thread count, so they are offered until the disk holds it.
::testing::AssertionResult holdAmongPictures(Mp4Writer& writer, StalledFile& disk) {
    for (std::int64_t start = 0; start < soundAheadFrames; start += 48000) {
        appendAudioWaiting(writer, toneBlock(start, 48000), start);
    }
    const auto picture = noisePicture(7);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);  // safety net only
    std::int64_t slot = 0;
    while (!disk.holdsFragment()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return ::testing::AssertionFailure() << "the disk never held a fragment";
        }
        if (writer.appendVideo(picture, slot)) {
            ++slot;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    while (writer.appendVideo(picture, slot)) ++slot;
    // Pictures past the sound ahead of them would wait in the muxer for sound of their time, and
    // their writes would come with the sound taken later.
    if (slot * 48000 / writer.configuration().framesPerSecond >= soundAheadFrames) {
        return ::testing::AssertionFailure() << "the pictures reached the sound ahead of them";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Pictures that a busy machine encodes slowly must not hold up the sound behind them: its queue
// would fill and the recording end, where a late picture only repeats the one before. The disk
// holds the encoder in the write of a picture while more pictures and then a full queue of
// sound wait behind it. Let go, the encoder takes all that sound before the next picture, whose
// fragment the disk holds in turn.
TEST(Mp4Writer, SoundIsNotHeldUpBehindPicturesWaitingToBeEncoded) {
    const auto path = scratchFile("sound-first.mp4");
    auto config = fragmentPerPictureConfiguration(path);
    config.audioQueueSeconds = 1;
    StalledFile disk(path);
    Mp4Writer writer(config);
    const ReleaseOnExit releaseOnExit{disk};
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(holdAmongPictures(writer, disk));
    ASSERT_FALSE(writer.isReadyForVideo());
    constexpr int blockFrames = 12'000;
    std::int64_t start = soundAheadFrames;
    while (writer.appendAudio(toneBlock(start, blockFrames), start)) start += blockFrames;
    ASSERT_FALSE(writer.isReadyForAudio());
    ASSERT_TRUE(disk.passFragment());
    // Held again, in the next picture's write: the sound it has taken by now, it took first.
    ASSERT_TRUE(disk.waitToHoldFragment()) << "the encoder wrote no further picture";
    EXPECT_TRUE(writer.isReadyForAudio()) << "the sound waited behind the pictures queued before it";
}

// A source that delivers two seconds at once hands them over as two hundred 10 ms blocks; with
// the encoder inside a slow picture (held by the disk), none of them may be refused.
TEST(Mp4Writer, ABurstOfShortSoundBlocksFitsWhileThePicturesAreSlow) {
    const auto path = scratchFile("sound-burst.mp4");
    constexpr int blockFrames = 480;
    constexpr int blocks = 600;  // six seconds
    StalledFile disk(path);
    Mp4Writer writer(fragmentPerPictureConfiguration(path));
    const ReleaseOnExit releaseOnExit{disk};
    ASSERT_TRUE(writer.start());
    ASSERT_TRUE(holdAmongPictures(writer, disk));
    for (int block = 0; block < blocks; ++block) {
        const std::int64_t start = soundAheadFrames + std::int64_t{block} * blockFrames;
        ASSERT_TRUE(writer.appendAudio(toneBlock(start, blockFrames), start))
            << "block " << block << " of a six-second burst was refused";
    }
}

TEST(Mp4Writer, KillingTheProcessKeepsWhatWasWritten) {
    const auto path = scratchFile("interrupted.mp4");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Three key-frame intervals in, the process dies without any chance to clean up.
        Mp4Writer writer(configuration(path, VideoCodec::h264, 30));
        writer.start();
        writeRecording(writer, 30, 10.0, 185);
        // The encoder holds back a few frames for its look-ahead; 150 are past the third key frame.
        for (int wait = 0; wait < 12'000 && writer.writtenVideoFrames() < 150; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_GE(decodableVideoFrames(path), 120);
    std::filesystem::remove(path);
}

// A writer that need not keep up with real time may hold its encoder to fewer threads, each of
// which keeps pictures of its own; without a bound the encoder runs as many as the writer
// chooses for the machine (one and a half per core, two at least).
TEST(Mp4Writer, TheEncoderRunsNoMoreThreadsThanItIsAllowed) {
    const auto codecThreads = [](int most) {
        auto config = configuration(scratchFile("threads.mp4"), VideoCodec::h264, 30);
        config.includesAudio = false;
        config.mostEncoderThreads = most;
        Mp4Writer writer(config);
        EXPECT_TRUE(writer.start());
        int count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            count += name == "zentavo-codec" ? 1 : 0;
        }
        writer.cancel();
        return count;
    };
    const int one = codecThreads(1);
    const int two = codecThreads(2);
    const int unbounded = codecThreads(0);
    EXPECT_LT(one, two);
    EXPECT_LE(two, unbounded);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 1) EXPECT_LT(two, unbounded);
}

TEST(Mp4Writer, CancelRemovesThePartialFile) {
    const auto path = scratchFile("cancelled.mp4");
    Mp4Writer writer(configuration(path, VideoCodec::h264, 30));
    ASSERT_TRUE(writer.start());
    writeRecording(writer, 30, 1.0);
    EXPECT_TRUE(std::filesystem::exists(path));
    writer.cancel();
    EXPECT_EQ(writer.status(), Mp4WriterStatus::cancelled);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_THROW(writer.appendVideo(PixelBuffer::allocate(width, height), 100), MediaError);
}

// A colon is as good as any other character in a file's name: the name is never taken for an
// address with a protocol in front, which would fail, or reach out of the file system.
TEST(Mp4Writer, ANameWithAColonIsAFileName) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::create_directories(scratchFolder());
    std::filesystem::current_path(scratchFolder());
    for (const std::string name : {"take:2.mp4", "http:clip.mp4"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove(name);
        auto config = configuration(name, VideoCodec::h264, 30);
        config.includesAudio = false;
        Mp4Writer writer(config);
        ASSERT_TRUE(writer.start());
        writeRecording(writer, 30, 0.5);
        EXPECT_EQ(writer.finish(), Mp4WriterStatus::completed) << writer.errorDescription().value_or("");
        EXPECT_GT(std::filesystem::file_size(scratchFolder() / name), 0U);
        std::filesystem::remove(name);
    }
    std::filesystem::current_path(previous);
}

TEST(Mp4Writer, AWriterThatNeverStartedLeavesNoFile) {
    const auto path = scratchFile("never-started.mp4");
    {
        Mp4Writer writer(configuration(path, VideoCodec::h264, 30));
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Mp4Writer, AnUnwritablePathFailsAtConstruction) {
    auto config = configuration("/nonexistent-folder/recording.mp4", VideoCodec::h264, 30);
    try {
        Mp4Writer writer(config);
        FAIL() << "the writer was created";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.category(), MediaError::Category::io);
        EXPECT_EQ(error.message(), "Cannot create /nonexistent-folder/recording.mp4: No such file or directory");
    }
}

TEST(Mp4Writer, RefusesBadInputWithoutWritingIt) {
    const auto path = scratchFile("refusals.mp4");
    auto config = configuration(path, VideoCodec::h264, 30);
    config.includesAudio = false;
    Mp4Writer writer(config);
    ASSERT_TRUE(writer.start());
    auto rightSize = PixelBuffer::allocate(width, height);
    rightSize.fill(0xFF808080U);
    struct Refusal {
        PixelBuffer frame;
        std::int64_t index;
        std::string message;
    };
    appendVideoWaiting(writer, rightSize, 5);
    const std::vector<Refusal> refusals{
        {PixelBuffer::allocate(width + 2, height), 6, "The pixel buffer is 322x240, the video track is 320x240."},
        {PixelBuffer{}, 6, "The pixel buffer is 0x0, the video track is 320x240."},
        {rightSize, 5, "Video frame 5 does not follow frame 5."},
    };
    for (const auto& refusal : refusals) {
        try {
            writer.appendVideo(refusal.frame, refusal.index);
            ADD_FAILURE() << "accepted: " << refusal.message;
        } catch (const MediaError& error) {
            EXPECT_EQ(error.message(), refusal.message);
        }
    }
    try {
        writer.appendAudio(std::vector<float>(960), 0);
        ADD_FAILURE() << "audio accepted without an audio track";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), "The MP4 writer has no audio track.");
    }
    ASSERT_EQ(writer.finish(), Mp4WriterStatus::completed);
    EXPECT_EQ(decodableVideoFrames(path), 1);
    std::filesystem::remove(path);
}

TEST(Mp4Writer, RejectsSizesTheEncoderCannotTake) {
    auto config = configuration(scratchFile("odd.mp4"), VideoCodec::h264, 30);
    config.width = 321;
    EXPECT_THROW(Mp4Writer{config}, MediaError);
    EXPECT_FALSE(std::filesystem::exists(config.path));
}
