/*
 * Writes real MP4 files into a temporary folder and checks them by reading them back. Pictures and
 * audio blocks go to the writer with their own time stamps; audio is queued until the first
 * picture starts the file, and finishing or cancelling closes the writer to further input. The
 * tests cover that path for both codecs, the limit of the audio queue, the wording of refusals and
 * the removal of a cancelled file. Finishing is a coroutine, so it runs on a loop the fixture
 * drives.
 */
#include "Foundation/Concurrency/DrivenLoop.h"
#include "Platform/Media/MediaProbe.h"
#include "ZentavoCore/Media/MediaWriter.h"
#include "ZentavoCore/Media/MediaWriterError.h"
#include "ZentavoCore/Recording/FFmpegRecordingAssetValidator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace zentavo;
using namespace zentavo::core;

namespace {

constexpr Size canvas{320, 240};

class MediaWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep parallel test runs out of each other's folders.
        folder_ = std::filesystem::temp_directory_path() /
                  ("zentavo-writer-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        // The overload with an error code does not throw for file system errors, so a failed
        // clean-up cannot turn into a test failure.
        std::filesystem::remove_all(folder_, ignored);
    }

    [[nodiscard]] std::filesystem::path file(const std::string& name) const { return folder_ / name; }

    static RecordingSettings settings(bool audio) {
        RecordingSettings value("/tmp");
        value.capturesSystemAudio = audio;
        value.capturesMicrophone = audio;
        return value;
    }

    // Catches the common Error type and returns its message; "no error" stands for a call that
    // went through, so a missing refusal appears as a text mismatch.
    static std::string failureOf(const std::function<void()>& work) {
        try {
            work();
        } catch (const Error& error) {
            return error.message();
        }
        return "no error";
    }

    void finish(MediaWriter& writer) { loop_.runToCompletion(writer.finish()); }

    DrivenLoop loop_;

private:
    std::filesystem::path folder_;
};

platform::PixelBuffer frame(int index) {
    auto buffer = platform::PixelBuffer::allocate(static_cast<int>(canvas.width), static_cast<int>(canvas.height));
    // The index goes into the lowest byte, so successive pictures differ. Doubled, it stays inside
    // that byte up to index 127; the tests go no further than 61.
    buffer.fill(0xFF000000U | static_cast<std::uint32_t>(index * 2));
    return buffer;
}

// Makes 480 stereo frames, 10 ms, of a 440 Hz tone. The phase follows from the absolute frame
// number, so blocks with consecutive start frames join without a jump.
MixedAudioChunk tone(std::int64_t startFrame) {
    MixedAudioChunk chunk{RationalTime::make(startFrame, 48000), std::vector<float>(960), {}, {}};
    for (std::size_t i = 0; i < 480; ++i) {
        const auto value = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * static_cast<double>(startFrame + static_cast<std::int64_t>(i)) / 48000));
        chunk.interleavedStereo[2 * i] = value;
        chunk.interleavedStereo[2 * i + 1] = value;
    }
    return chunk;
}

}  // namespace

TEST_F(MediaWriterTest, WritesFilesThatPassFinishedRecordingValidation) {
    for (const auto codec : {Codec::h264, Codec::hevc}) {
        SCOPED_TRACE(std::string(title(codec)));
        // The codec's title in the name gives the two rounds separate files.
        const auto url = file(std::string(title(codec)) + ".mp4");
        auto recording = settings(true);
        recording.codec = codec;
        MediaWriter writer(url, canvas, recording);
        // Audio that arrives before the first picture waits for it.
        for (std::int64_t block = 0; block < 3; ++block) {
            EXPECT_TRUE(writer.appendAudio(tone(block * 480), RationalTime::make(block * 480, 48000)));
        }
        EXPECT_EQ(writer.pendingAudioCount(), 3U);
        for (int index = 0; index < 60; ++index) {
            // The writer can fall behind the loop, so each picture waits until there is room for
            // it; the short sleep leaves the processor to the encoder.
            while (!writer.isReadyForMoreVideo()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_TRUE(writer.appendVideo(frame(index), RationalTime::make(index, 30)));
            // Integer division spreads five blocks over three pictures: picture 0 adds block 3,
            // picture 1 blocks 4 and 5, picture 2 blocks 6 and 7. Each range begins where the one
            // before it ended, so no block is skipped or sent twice.
            for (std::int64_t block = 3 + index * 5 / 3; block < 3 + (index + 1) * 5 / 3; ++block) {
                writer.appendAudio(tone(block * 480), RationalTime::make(block * 480, 48000));
            }
        }
        EXPECT_TRUE(writer.started());
        EXPECT_EQ(writer.videoFrameCount(), 60);
        finish(writer);
        EXPECT_TRUE(writer.finished());
        EXPECT_EQ(writer.pendingAudioCount(), 0U);
        // Once finished, the writer turns a picture away by returning false instead of throwing.
        EXPECT_FALSE(writer.appendVideo(frame(61), RationalTime::make(61, 30)));
        loop_.runToCompletion(writer.finish());  // a second finish returns at once

        // Has to come after finish, which completes the file. The count of decoded pictures then
        // shows that none of the 60 was lost on the way to the disk.
        EXPECT_NO_THROW(FFmpegRecordingAssetValidator::inspectAndCheck({url, canvas, true}));
        EXPECT_EQ(zentavo::testing::decodableVideoFrames(url), 60);
    }
}

TEST_F(MediaWriterTest, WithoutAudioCaptureTakesNoAudio) {
    MediaWriter writer(file("silent.mp4"), canvas, settings(false));
    EXPECT_FALSE(writer.hasAudioInput());
    // Audio is declined with false, not with an error, so a caller need not check the settings
    // before each block.
    EXPECT_FALSE(writer.appendAudio(tone(0), RationalTime::zero()));
    EXPECT_EQ(writer.pendingAudioCount(), 0U);
}

TEST_F(MediaWriterTest, AudioQueueIsBoundedBeforeTheFirstFrame) {
    MediaWriter writer(file("queue.mp4"), canvas, settings(true));
    // No picture ever arrives, so nothing leaves the queue and it fills up to its limit of 256
    // blocks, or 2.56 seconds.
    for (std::int64_t block = 0; block < 256; ++block) {
        ASSERT_TRUE(writer.appendAudio(tone(block * 480), RationalTime::make(block * 480, 48000)));
    }
    // The message counts the refused block as well, hence 257, while the queue keeps the 256 it
    // had and the block is recorded as one drop.
    EXPECT_EQ(failureOf([&] { writer.appendAudio(tone(256 * 480), RationalTime::make(256 * 480, 48000)); }),
              "The audio writer could not preserve continuity under backpressure (257 pending buffers).");
    EXPECT_EQ(writer.pendingAudioCount(), 256U);
    EXPECT_EQ(writer.audioBackpressureDrops(), 1);
}

TEST_F(MediaWriterTest, RefusalsCarryTheirMessages) {
    MediaWriter writer(file("refusals.mp4"), canvas, settings(true));
    // Finishing without a picture fails but does not close the writer: the next call gets as far
    // as the size check instead of returning false.
    EXPECT_EQ(failureOf([&] { finish(writer); }),
              "No complete video frames were received, so there is no recording to finalize.");
    EXPECT_EQ(failureOf([&] { writer.appendVideo(platform::PixelBuffer::allocate(100, 100), RationalTime::zero()); }),
              "Could not append video frame: The pixel buffer is 100x100, the video track is 320x240.");
    EXPECT_EQ(failureOf([&] { writer.appendAudio({RationalTime::zero(), {}, {}, {}}, RationalTime::zero()); }),
              "The converted audio buffer has no floating-point channel data.");
    // The refused picture was not counted.
    EXPECT_EQ(writer.videoFrameCount(), 0);

    // The file is created in the constructor, so a bad path shows up there, with the system's
    // reason in the text.
    EXPECT_EQ(failureOf([] { MediaWriter(std::filesystem::path("/nonexistent-folder/x.mp4"), canvas, settings(true)); }),
              "The MP4 writer could not start: Cannot create /nonexistent-folder/x.mp4: No such file or directory");
}

TEST_F(MediaWriterTest, CancelDeletesThePartialFile) {
    const auto url = file("cancelled.mp4");
    MediaWriter writer(url, canvas, settings(true));
    ASSERT_TRUE(writer.appendVideo(frame(0), RationalTime::zero()));
    // The first picture is enough to have a file on disk, which gives cancel something to remove.
    EXPECT_TRUE(std::filesystem::exists(url));
    writer.cancel();
    EXPECT_FALSE(std::filesystem::exists(url));
    EXPECT_TRUE(writer.finished());
    EXPECT_FALSE(writer.appendVideo(frame(1), RationalTime::make(1, 30)));
    EXPECT_FALSE(writer.appendAudio(tone(0), RationalTime::zero()));
    // After a cancel, finish returns quietly and the deleted file is not reported as a failure.
    EXPECT_NO_THROW(finish(writer));
}

TEST(MediaWriterError, Messages) {
    using E = MediaWriterError;
    // The finalization error names both the place of the remaining data and the cause, since the
    // caller needs the path to recover the recording.
    const std::vector<std::pair<E, std::string>> cases{
        {E(E::CannotStart{"unknown error"}), "The MP4 writer could not start: unknown error"},
        {E(E::AppendFailed{"mixed audio", "writer status 3"}), "Could not append mixed audio: writer status 3"},
        {E(E::FinalizationFailed{"/tmp/Incomplete/A.mp4", "Cannot complete the MP4 file: I/O error"}),
         "Could not finalize the recording. Recoverable data remains at /tmp/Incomplete/A.mp4. Cannot complete the MP4 "
         "file: I/O error"},
        {E(E::CannotAddVideoInput{}), "The MP4 writer rejected the video track configuration."},
        {E(E::CannotAddAudioInput{}), "The MP4 writer rejected the mixed audio track configuration."},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.message(), message);
    }
}
