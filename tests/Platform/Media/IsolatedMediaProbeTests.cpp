#include "Platform/Media/IsolatedMediaProbe.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaFileReader.h"
#include "Platform/Media/MediaProbeCache.h"
#include "Platform/Media/Mp4FileProbe.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo::platform;

namespace {

namespace fs = std::filesystem;

class IsolatedMediaProbeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "zentavo-isolated-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i color=c=red:s=64x64:r=25:d=1 "
                                    "-c:v libx264 -pix_fmt yuv420p '" + (folder / "clip.mp4").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void TearDown() override { ::unsetenv("ZENTAVO_MEDIA_PROBE"); }

    static std::vector<char> bytesOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void putBigEndian(std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    }
    static std::size_t offsetOf(const std::vector<char>& bytes, const std::string& type) {
        const auto found = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
        EXPECT_NE(found, bytes.end()) << type;
        return static_cast<std::size_t>(found - bytes.begin());
    }

    // A probe that stands in for the real one where a test needs one that never finishes or
    // crashes: it writes its process id where the test can see it, then does `action`.
    static fs::path standInProbe(const std::string& action) {
        const fs::path script = folder / "stand-in-probe";
        std::ofstream(script) << "#!/bin/sh\necho $$ > '" << (folder / "probe.pid").string() << "'\n" << action << "\n";
        fs::permissions(script, fs::perms::owner_all);
        fs::remove(folder / "probe.pid");
        return script;
    }
    static pid_t standInPid() {
        pid_t pid = 0;
        std::ifstream(folder / "probe.pid") >> pid;
        return pid;
    }

    static inline fs::path folder;
};

// Small files that make FFmpeg allocate gigabytes inside its open, where no deadline or stop of
// ours reaches, and that the header check lets through:
// - a one-second clip whose movie box declares more bytes than the file has (FFmpeg clamps it
//   and reads on, while the header check stops its walk there) and whose sample tables declare
//   80,000,000 one-byte frames: gigabytes of index from 2 KB;
// - a WAV file of 280 bytes whose LIST/INFO chunk declares a 2 GB title, which FFmpeg allocates.
// The child probe runs out of its memory and the file is refused; this process builds none of it.
TEST_F(IsolatedMediaProbeTest, FilesThatMakeFFmpegAllocateGigabytesAreRefusedByTheChildProbe) {
    std::vector<char> bytes = bytesOf(folder / "clip.mp4");
    const std::size_t sizes = offsetOf(bytes, "stsz") + 4;
    putBigEndian(bytes, sizes + 4, 1);
    putBigEndian(bytes, sizes + 8, 80'000'000);
    const std::size_t times = offsetOf(bytes, "stts") + 4;
    putBigEndian(bytes, times + 4, 1);
    putBigEndian(bytes, times + 8, 80'000'000);
    const std::size_t movie = offsetOf(bytes, "moov") - 4;
    ASSERT_GT(movie, 0U);
    putBigEndian(bytes, movie, static_cast<std::uint32_t>(bytes.size() - movie + 100'000'000));
    std::ofstream(folder / "bomb.mp4", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    std::string wav;
    const auto little = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) wav.push_back(static_cast<char>(value >> (8 * i)));
    };
    wav += "WAVEfmt ";
    little(16, 4);
    little(1, 2), little(1, 2), little(8000, 4), little(16000, 4), little(2, 2), little(16, 2);
    wav += "LIST";
    little(0x7FFF'FFF8, 4);
    wav += "INFOINAM";
    little(0x7FFF'FFF0, 4);
    wav += std::string(200, 'x') + "data";
    little(16, 4);
    wav += std::string(16, '\0');
    std::ofstream(folder / "title.wav", std::ios::binary) << "RIFF" << std::string(4, '\0') << wav;

    for (const std::string name : {"bomb.mp4", "title.wav"}) {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        try {
            static_cast<void>(MediaFileReader::describe(folder / name));
            ADD_FAILURE() << name << ": read";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.category(), MediaError::Category::invalidInput) << name;
            EXPECT_EQ(error.message(), name + " is too large or too complex to read.");
        }
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        // Peak resident size of this process (kilobytes): nothing was built here.
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << name;
    }
    // The same clip without the bombs opens, through the same probe.
    EXPECT_TRUE(MediaFileReader::describe(folder / "clip.mp4").hasVideo);
}

// A probe that is stopped, outlives its time or crashes is killed and reaped, and the file is
// refused with a clear error; the caller never waits for the probe to end by itself.
TEST_F(IsolatedMediaProbeTest, AProbeIsKilledOnStopDeadlineOrCrashWithAClearError) {
    struct Case {
        const char* name;
        std::string action;
        bool stops;
        MediaError::Category category;
        std::string message;
    };
    const Case cases[] = {
        {"stopped", "exec sleep 600", true, MediaError::Category::state, "Cannot open clip.mp4: reading was stopped."},
        {"past its time", "exec sleep 600", false, MediaError::Category::invalidInput,
         "clip.mp4 is too large or too complex to read."},
        {"crashing", "kill -SEGV $$", false, MediaError::Category::invalidInput,
         "clip.mp4 is too large or too complex to read."},
    };
    for (const Case& c : cases) {
        ::setenv("ZENTAVO_MEDIA_PROBE", standInProbe(c.action).c_str(), 1);
        MediaReadPolicy policy;
        auto stop = std::make_shared<std::atomic<bool>>(false);
        policy.stop = stop;
        // Only the probe that sleeps is to meet its deadline, and not before its first line ran
        // (starting a shell on a loaded machine under a sanitizer can take a good part of a second).
        policy.probeTimeLimit = c.action == "exec sleep 600" && !c.stops ? std::chrono::seconds(3) : std::chrono::hours(1);
        std::thread stopper;
        if (c.stops) {
            // Stops once the probe is known to run.
            stopper = std::thread([&] {
                while (standInPid() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                stop->store(true);
            });
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            static_cast<void>(MediaFileReader::describe(folder / "clip.mp4", policy));
            ADD_FAILURE() << c.name << ": read";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.category(), c.category) << c.name;
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
        if (stopper.joinable()) stopper.join();
        // Far below the stand-in's 600 s: it was killed, not waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << c.name;
        const pid_t pid = standInPid();
        ASSERT_GT(pid, 0) << c.name;
        EXPECT_EQ(::kill(pid, 0), -1) << c.name << ": the probe is still there";
        EXPECT_EQ(errno, ESRCH) << c.name;
    }
}

// A file still being written (64 KiB every 10 ms, by a stand-in for the probe here) is refused
// as changed as soon as its state moves, not when the probe's deadline passes, and the probe is
// killed.
TEST_F(IsolatedMediaProbeTest, AFileThatChangesWhileProbedIsRefusedAtOnce) {
    const fs::path growing = folder / "growing.mp4";
    fs::copy_file(folder / "clip.mp4", growing, fs::copy_options::overwrite_existing);
    ::setenv("ZENTAVO_MEDIA_PROBE",
             standInProbe("while :; do head -c 65536 /dev/zero >> '" + growing.string() + "'; sleep 0.01; done").c_str(), 1);
    MediaReadPolicy policy;
    policy.probeTimeLimit = std::chrono::hours(1);
    const auto start = std::chrono::steady_clock::now();
    try {
        static_cast<void>(MediaFileReader::describe(growing, policy));
        ADD_FAILURE() << "read";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.category(), MediaError::Category::io);
        EXPECT_EQ(error.message(), "growing.mp4 changed while it was being read.");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    const pid_t pid = standInPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), -1) << "the probe is still there";
}

// A file is probed once for all its names: opening a probed file again, under its own name or
// another (a hard link), needs no probe, while a copy, or the file itself once rewritten (even
// with its size and modification time put back), is probed afresh. With the probe executable
// gone, an open that needs a probe fails to start it.
TEST_F(IsolatedMediaProbeTest, AFileIsProbedOnceForAllItsNamesUntilItChanges) {
    const fs::path names = folder / "names";
    fs::create_directories(names);
    const fs::path original = names / "original.mp4";
    fs::copy_file(folder / "clip.mp4", original, fs::copy_options::overwrite_existing);
    fs::create_hard_link(original, names / "link.mp4");
    fs::copy_file(original, names / "copy.mp4", fs::copy_options::overwrite_existing);
    MediaReadPolicy policy;
    policy.probes = std::make_shared<MediaProbeCache>();
    ASSERT_TRUE(MediaFileReader::describe(original, policy).hasVideo);
    ::setenv("ZENTAVO_MEDIA_PROBE", (folder / "no-such-probe").c_str(), 1);
    const auto probed = [&](const fs::path& file, const MediaReadPolicy& reading) {
        try {
            EXPECT_TRUE(MediaFileReader::describe(file, reading).hasVideo) << file;
            return false;
        } catch (const MediaError& error) {
            EXPECT_NE(error.message().find("cannot start"), std::string::npos) << error.message();
            return true;
        }
    };
    EXPECT_FALSE(probed(original, policy));
    EXPECT_FALSE(probed(names / "link.mp4", policy));
    EXPECT_FALSE(probed(names / "link.mp4", policy));
    EXPECT_TRUE(probed(names / "copy.mp4", policy));
    EXPECT_TRUE(probed(names / "link.mp4", MediaReadPolicy{}));  // measurements not shared
    EXPECT_EQ(policy.probes->size(), 1U);

    std::vector<char> bytes = bytesOf(original);
    bytes.back() = static_cast<char>(bytes.back() ^ 0x55);
    const auto modified = fs::last_write_time(original);
    std::ofstream(names / "link.mp4", std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fs::last_write_time(original, modified);
    EXPECT_TRUE(probed(original, policy));
}

// The probe is handed the descriptor of the file this process opened and finds what this
// process would: it never looks the file up by name.
TEST_F(IsolatedMediaProbeTest, TheProbeReadsTheDescriptorItIsHanded) {
    const fs::path moved = folder / "moved.mp4";
    fs::copy_file(folder / "clip.mp4", moved, fs::copy_options::overwrite_existing);
    const MediaSourceFile file = MediaSourceFile::open(moved);
    fs::remove(moved);  // nothing is left at the path
    const ProbedMedia measured = probeInChildProcess(file, {});
    ASSERT_EQ(measured.streams.size(), 1U);
    EXPECT_EQ(measured.streams.front().width, 64);
    EXPECT_EQ(measured.streams.front().indexEntries, 25);
    EXPECT_EQ(measured, measureInThisProcess(file, {}));
    EXPECT_TRUE(MediaFileReader::describe(file).hasVideo);
}

// A finished file's name is a name: relative outputs whose first component holds a colon are
// read as the files they are, never as addresses ("http://…") or unknown protocols.
TEST_F(IsolatedMediaProbeTest, FinishedFilesWithAColonInTheirRelativeNameAreReadAsFiles) {
    const fs::path relativeRoot = folder / "relative";
    const std::string names[] = {"out:put.mp4", "file:x.mp4", "http://127.0.0.1:9/w.mp4"};
    for (const std::string& name : names) {
        fs::create_directories((relativeRoot / name).parent_path());
        fs::copy_file(folder / "clip.mp4", relativeRoot / name, fs::copy_options::overwrite_existing);
    }
    const fs::path previous = fs::current_path();
    fs::current_path(relativeRoot);
    for (const std::string& name : names) {
        try {
            const InspectedAsset asset = Mp4FileProbe::inspect(name);
            EXPECT_TRUE(asset.isPlayable) << name;
            ASSERT_EQ(asset.videoTracks.size(), 1U) << name;
            EXPECT_EQ(asset.videoTracks.front().naturalWidth, 64) << name;
        } catch (const MediaError& error) {
            ADD_FAILURE() << name << ": " << error.message();
        }
    }
    fs::current_path(previous);
}

}  // namespace
