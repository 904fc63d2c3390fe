#include "Platform/Media/AudioResampler.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaFileReader.h"
#include "Support/ReleaseAfter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace zentavo::platform;

namespace {

namespace fs = std::filesystem;

class MediaFileReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "zentavo-reader-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i color=c=red:s=64x64:r=25:d=1 "
                                    "-c:v libx264 -pix_fmt yuv420p '" + (folder / "clip.mp4").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static std::vector<char> bytesOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& file, const std::vector<char>& bytes) {
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static void putBigEndian(std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    }
    // Where the payload of the first box of `type` begins (after its size and type).
    static std::size_t payloadOf(const std::vector<char>& bytes, const std::string& type) {
        const auto found = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
        EXPECT_NE(found, bytes.end()) << type;
        return static_cast<std::size_t>(found - bytes.begin()) + 4;
    }

    static inline fs::path folder;
};

TEST_F(MediaFileReaderTest, AFifoIsRefusedWithoutWaitingForAWriter) {
    const fs::path fifo = folder / "stream.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    MediaError::Category category = MediaError::Category::state;
    bool refused = false;
    zentavo::testing::runWithRelease(
        [&] {
            try {
                static_cast<void>(MediaFileReader::describe(fifo));
            } catch (const MediaError& error) {
                refused = true;
                category = error.category();
            }
        },
        // Opening the FIFO for both directions lets a reader blocked in open() go on to EOF.
        [&] { ::close(::open(fifo.c_str(), O_RDWR | O_NONBLOCK)); });
    EXPECT_TRUE(refused);
    EXPECT_EQ(category, MediaError::Category::io);
    fs::remove(fifo);
}

TEST_F(MediaFileReaderTest, APathIsNeverTakenForAnAddress) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/clip.mp4";

    // Any connection is answered by closing it, so a reader that did connect fails at once.
    std::atomic<bool> connected{false};
    std::atomic<bool> done{false};
    std::thread server([&] {
        while (!done.load()) {
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 50) > 0) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    connected = true;
                    ::close(client);
                }
            }
        }
    });
    for (const std::string& path : {url, "file:" + (folder / "clip.mp4").string()}) {
        try {
            static_cast<void>(MediaFileReader::describe(path));
            ADD_FAILURE() << path << " was read as an address";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.category(), MediaError::Category::io) << path << ": " << error.message();
        }
    }
    done = true;
    server.join();
    ::close(listener);
    EXPECT_FALSE(connected.load());
}

TEST_F(MediaFileReaderTest, ListsAndPlaylistsOpenNoFurtherFile) {
    const std::string clip = (folder / "clip.mp4").string();
    const std::pair<std::string, std::string> lists[] = {
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + clip + "\n#EXT-X-ENDLIST\n"},
        {"list.ffconcat", "ffconcat version 1.0\nfile '" + clip + "'\n"},
    };
    for (const auto& [name, text] : lists) {
        std::ofstream(folder / name) << text;
        EXPECT_THROW(static_cast<void>(MediaFileReader::describe(folder / name)), MediaError) << name;
    }
    EXPECT_TRUE(MediaFileReader::describe(clip).hasVideo);
}

TEST_F(MediaFileReaderTest, SampleTablesDeclaringMoreThanTheFileHoldsAreRefused) {
    // A one-second clip whose tables claim 80,000,000 frames: of one byte each (far more than
    // the file's bytes), or listed one by one in a table far too short to hold them.
    struct Case {
        const char* name;
        std::uint32_t sampleSize;
    };
    for (const Case& c : {Case{"constant size", 1}, Case{"size table", 0}}) {
        std::vector<char> bytes = bytesOf(folder / "clip.mp4");
        const std::size_t sizes = payloadOf(bytes, "stsz");
        putBigEndian(bytes, sizes + 4, c.sampleSize);
        putBigEndian(bytes, sizes + 8, 80'000'000);
        const std::size_t times = payloadOf(bytes, "stts");
        putBigEndian(bytes, times + 4, 1);
        putBigEndian(bytes, times + 8, 80'000'000);
        const fs::path bomb = folder / "bomb.mp4";
        write(bomb, bytes);
        try {
            static_cast<void>(MediaFileReader::describe(bomb));
            ADD_FAILURE() << c.name << ": read";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.category(), MediaError::Category::invalidInput) << c.name << ": " << error.message();
            EXPECT_NE(error.message().find("bomb.mp4 declares more"), std::string::npos) << error.message();
        }
    }
}

// Lengths no recording has (136 years in a 32-bit field at one tick a second, 2^62 ticks in a
// 64-bit one) are refused as damage; FFmpeg would read them as a length of zero.
TEST_F(MediaFileReaderTest, ImpossibleDurationsAreRefused) {
    const std::vector<char> clip = bytesOf(folder / "clip.mp4");
    constexpr std::uint32_t huge = 0xFFFFFFF0;
    struct Patch {
        const char* box;
        std::size_t offset;  // from the box's version byte
        std::uint32_t value;
    };
    // Time scales (at 12) of one tick a second make the 32-bit durations (at 16, 20 and 8) years.
    const std::vector<std::pair<const char*, std::vector<Patch>>> patched{
        {"movie header", {{"mvhd", 12, 1}, {"mvhd", 16, huge}}},
        {"media header", {{"mdhd", 12, 1}, {"mdhd", 16, huge}}},
        {"track header", {{"mvhd", 12, 1}, {"mvhd", 16, 1}, {"tkhd", 20, huge}}},
        {"edit list", {{"mvhd", 12, 1}, {"mvhd", 16, 1}, {"elst", 8, huge}}},
    };
    struct Case {
        const char* name;
        std::function<std::vector<char>()> make;
    };
    std::vector<Case> cases;
    for (const auto& [name, patches] : patched) {
        cases.push_back({name, [&clip, &patches = patches] {
                             std::vector<char> bytes = clip;
                             for (const Patch& patch : patches) putBigEndian(bytes, payloadOf(bytes, patch.box) + patch.offset, patch.value);
                             return bytes;
                         }});
    }
    cases.push_back(
        {"64-bit movie header", [&] {
             // The movie box comes last, so it can grow without moving the samples.
             std::vector<char> bytes = clip;
             const std::size_t header = payloadOf(bytes, "mvhd");
             std::vector<char> wide(header, 0);
             std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header), wide.begin());
             wide.push_back(1);  // version
             wide.insert(wide.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header) + 1,
                         bytes.begin() + static_cast<std::ptrdiff_t>(header) + 4);  // flags
             wide.insert(wide.end(), 16, 0);                                         // creation, modification
             wide.insert(wide.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header) + 12,
                         bytes.begin() + static_cast<std::ptrdiff_t>(header) + 16);  // time scale
             const char twoToThe62[8] = {0x40, 0, 0, 0, 0, 0, 0, 0};
             wide.insert(wide.end(), twoToThe62, twoToThe62 + 8);
             wide.insert(wide.end(), bytes.begin() + static_cast<std::ptrdiff_t>(header) + 20, bytes.end());
             const auto grow = [&](std::size_t sizeAt) {
                 const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(wide[sizeAt + i])); };
                 putBigEndian(wide, sizeAt, ((byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3)) + 12);
             };
             grow(header - 8);
             grow(payloadOf(wide, "moov") - 8);
             return wide;
         }});
    for (const Case& c : cases) {
        const fs::path damaged = folder / "long.mp4";
        write(damaged, c.make());
        try {
            const auto description = MediaFileReader::describe(damaged);
            ADD_FAILURE() << c.name << ": read as " << description.durationSeconds.value_or(-1) << " s";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.category(), MediaError::Category::invalidInput) << c.name;
            EXPECT_EQ(error.message(), "long.mp4 declares an impossible duration and cannot be read.") << c.name;
        }
    }
}

TEST_F(MediaFileReaderTest, VideoSamplesOfOneSizeCountAgainstTheIndexBound) {
    // 25 frames, declared as 25 frames of one byte each: within the file's bytes, but past an
    // index bound of 10 entries, which the same file listing its sizes one by one also exceeds.
    MediaReadPolicy policy;
    policy.maximumIndexEntries = 10;
    // Without composition offsets, the sizes are the only table of 25 entries.
    std::vector<char> bytes = bytesOf(folder / "clip.mp4");
    putBigEndian(bytes, payloadOf(bytes, "ctts") + 4, 0);
    write(folder / "listed.mp4", bytes);
    EXPECT_THROW(static_cast<void>(MediaFileReader::describe(folder / "listed.mp4", policy)), MediaError);
    putBigEndian(bytes, payloadOf(bytes, "stsz") + 4, 1);
    write(folder / "ones.mp4", bytes);
    EXPECT_THROW(static_cast<void>(MediaFileReader::describe(folder / "ones.mp4", policy)), MediaError);
    policy.maximumIndexEntries = 25;
    EXPECT_TRUE(MediaFileReader::describe(folder / "listed.mp4", policy).hasVideo);
    EXPECT_TRUE(MediaFileReader::describe(folder / "ones.mp4", policy).hasVideo);
}

TEST_F(MediaFileReaderTest, APictureLargerThanAllowedIsRefusedBeforeDecoding) {
    // A PNG header declaring 20000 × 20000 pixels; nothing past it needs to be real.
    std::vector<char> bytes = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    bytes.resize(bytes.size() + 8);
    putBigEndian(bytes, 16, 20'000);
    putBigEndian(bytes, 20, 20'000);
    for (char c : {'\x08', '\x00', '\x00', '\x00', '\x00', '\0', '\0', '\0', '\0'}) bytes.push_back(c);
    write(folder / "huge.png", bytes);
    try {
        static_cast<void>(MediaFileReader::describe(folder / "huge.png"));
        FAIL() << "read";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.category(), MediaError::Category::invalidInput);
        EXPECT_EQ(error.message(),
                  "huge.png has a picture of 20000×20000 pixels, more than the 40000000 pixels it may have here.");
    }
}

// Every still-picture format the reader takes is refused by its header's declared size, before a
// decoder sees it, with the same bound and text as a PNG. Each file is a real small picture
// whose header was changed to declare a huge one.
TEST_F(MediaFileReaderTest, AStillPictureOfAnyFormatDeclaringAHugeSizeIsRefusedByItsHeader) {
    struct Case {
        std::string file;
        std::string encoder;
        std::function<void(std::vector<char>&)> declareHuge;  // to 60000 × 50000, or as near as the format goes
        std::string size;
    };
    const auto le16 = [](std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
    };
    const auto be16 = [](std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
        bytes[at] = static_cast<char>(value >> 8);
        bytes[at + 1] = static_cast<char>(value & 0xFF);
    };
    const auto find = [](const std::vector<char>& bytes, const std::string& text, std::size_t from = 0) {
        const auto found = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), text.begin(), text.end());
        EXPECT_NE(found, bytes.end()) << text;
        return static_cast<std::size_t>(found - bytes.begin());
    };
    const std::vector<Case> cases = {
        {"huge.jpg", "mjpeg", [&](std::vector<char>& b) {
             const std::size_t frame = find(b, "\xFF\xC0");
             be16(b, frame + 5, 50000);
             be16(b, frame + 7, 60000);
         }, "60000×50000"},
        {"huge.webp", "libwebp", [&](std::vector<char>& b) {
             const std::size_t start = find(b, "\x9D\x01\x2A");
             le16(b, start + 3, 16000);
             le16(b, start + 5, 16000);
         }, "16000×16000"},
        // The decoder takes chunks in any order: the size is found behind one it does not know.
        {"huge-behind.webp", "libwebp", [&](std::vector<char>& b) {
             const std::size_t start = find(b, "\x9D\x01\x2A");
             le16(b, start + 3, 16000);
             le16(b, start + 5, 16000);
             const std::string note("XMP \x02\x00\x00\x00<>", 10);
             b.insert(b.begin() + 12, note.begin(), note.end());
             const auto riff = static_cast<std::uint32_t>(b.size() - 8);
             le16(b, 4, riff & 0xFFFF);
             le16(b, 6, riff >> 16);
         }, "16000×16000"},
        {"huge.gif", "gif", [&](std::vector<char>& b) {
             le16(b, 6, 60000);
             le16(b, 8, 50000);
         }, "60000×50000"},
        {"huge.bmp", "bmp", [&](std::vector<char>& b) {
             le16(b, 18, 60000);
             le16(b, 22, 50000);
         }, "60000×50000"},
        {"huge.qoi", "qoi", [&](std::vector<char>& b) {
             putBigEndian(b, 4, 60000);
             putBigEndian(b, 8, 50000);
         }, "60000×50000"},
        {"huge.tiff", "tiff", [&](std::vector<char>& b) {
             ASSERT_EQ(b[0], 'I');
             const std::size_t directory = static_cast<unsigned char>(b[4]) | static_cast<std::size_t>(static_cast<unsigned char>(b[5])) << 8;
             const std::size_t count = static_cast<unsigned char>(b[directory]);
             for (std::size_t i = 0; i < count; ++i) {
                 const std::size_t entry = directory + 2 + i * 12;
                 const int tag = static_cast<unsigned char>(b[entry]) | static_cast<unsigned char>(b[entry + 1]) << 8;
                 const int type = static_cast<unsigned char>(b[entry + 2]);
                 if (tag != 256 && tag != 257) continue;
                 for (std::size_t k = 0; k < 4; ++k) b[entry + 8 + k] = 0;
                 le16(b, entry + 8, tag == 256 ? 60000 : 50000);
                 ASSERT_TRUE(type == 3 || type == 4);
             }
         }, "60000×50000"},
    };
    for (const Case& c : cases) {
        const fs::path file = folder / c.file;
        const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i color=c=yellow:s=32x32 -frames:v 1 "
                                    "-c:v " + c.encoder + " '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.file;
        EXPECT_TRUE(MediaFileReader::describe(file).hasVideo) << c.file;
        std::vector<char> bytes = bytesOf(file);
        c.declareHuge(bytes);
        write(file, bytes);
        try {
            static_cast<void>(MediaFileReader::describe(file));
            ADD_FAILURE() << c.file << ": read";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.category(), MediaError::Category::invalidInput) << c.file;
            EXPECT_EQ(error.message(),
                      c.file + " has a picture of " + c.size + " pixels, more than the 40000000 pixels it may have here.");
        }
    }
}

// Matroska cue points and a Core Audio packet table become index entries as the sample tables of
// an MP4 do, and count against the same bound: each file here is a real one whose index was
// replaced by a longer one (150 cue points, each one entry and one per track position; 150
// packets of varying size), refused under a bound of 100 that the unaltered file passes.
TEST_F(MediaFileReaderTest, MatroskaCuesAndCoreAudioPacketTablesCountAgainstTheIndexBound) {
    struct Case {
        std::string file;
        std::string arguments;
        std::function<std::vector<char>(const std::vector<char>&)> lengthenIndex;
    };
    const auto element = [](std::string id, const std::string& payload) {
        std::string size(1, '\x01');  // eight-byte size
        for (int shift = 48; shift >= 0; shift -= 8) size += static_cast<char>((payload.size() >> shift) & 0xFF);
        return id + size + payload;
    };
    const std::vector<Case> cases = {
        {"indexed.mkv", "-f lavfi -i color=c=red:s=64x64:r=25:d=1 -c:v libx264",
         [&](const std::vector<char>& bytes) {
             // The Cues are the segment's last element; the segment's size becomes unknown.
             const std::string cuesID = "\x1C\x53\xBB\x6B";
             const auto at = std::find_end(bytes.begin(), bytes.end(), cuesID.begin(), cuesID.end());
             EXPECT_NE(at, bytes.end());
             std::string points;
             for (int i = 0; i < 150; ++i) {
                 const std::string time = element("\xB3", std::string("\0\0", 2) + static_cast<char>(i));
                 const std::string position = element("\xB7", element("\xF7", "\x01") + element("\xF1", std::string(3, '\0') + "d"));
                 points += element("\xBB", time + position);
             }
             std::vector<char> longer(bytes.begin(), at);
             const std::string cues = element(cuesID, points);
             longer.insert(longer.end(), cues.begin(), cues.end());
             const std::string segmentID = "\x18\x53\x80\x67";
             const auto segment = std::search(longer.begin(), longer.end(), segmentID.begin(), segmentID.end()) - longer.begin();
             for (int i = 0; i < 8; ++i) longer[static_cast<std::size_t>(segment + 4 + i)] = static_cast<char>(i == 0 ? 0x01 : 0xFF);
             return longer;
         }},
        {"packets.caf", "-f lavfi -i sine=duration=1 -c:a alac",
         [&](const std::vector<char>& bytes) {
             const std::string table = "pakt";
             const auto at = std::search(bytes.begin(), bytes.end(), table.begin(), table.end());
             EXPECT_NE(at, bytes.end());
             std::uint64_t size = 0;
             for (int i = 4; i < 12; ++i) size = (size << 8) | static_cast<unsigned char>(at[i]);
             std::vector<char> longer(bytes.begin(), at);
             std::string body = "pakt";
             body.append(7, '\0');
             body += static_cast<char>(24 + 150);
             body.append(7, '\0');
             body += static_cast<char>(150);  // packets
             body.append(16, '\0');           // frames, priming and remainder
             body.append(150, '\x01');         // each packet's size
             longer.insert(longer.end(), body.begin(), body.end());
             longer.insert(longer.end(), at + 12 + static_cast<std::ptrdiff_t>(size), bytes.end());
             return longer;
         }},
    };
    MediaReadPolicy policy;
    policy.maximumIndexEntries = 100;
    for (const Case& c : cases) {
        const fs::path file = folder / c.file;
        const std::string command = "ffmpeg -nostdin -hide_banner -v error -y " + c.arguments + " '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << c.file;
        EXPECT_NO_THROW(static_cast<void>(MediaFileReader::describe(file, policy))) << c.file;
        write(file, c.lengthenIndex(bytesOf(file)));
        EXPECT_NO_THROW(static_cast<void>(MediaFileReader::describe(file))) << c.file << ": under the default bound";
        try {
            static_cast<void>(MediaFileReader::describe(file, policy));
            ADD_FAILURE() << c.file << ": read";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.category(), MediaError::Category::invalidInput) << c.file;
            EXPECT_EQ(error.message(), c.file + " declares more index entries than can be indexed and cannot be read.");
        }
    }
}

// A track of one sample a second in frames of 65,536 samples (70 KB for 19 hours) is read a
// piece of a frame at a time: whole, one frame would become 3 × 10^9 samples at 48 kHz, more
// than one conversion can hold. What is read follows the track's wave, from its start and from
// far into its first frame.
TEST_F(MediaFileReaderTest, ATrackOfFewSamplesASecondIsReadAPieceOfAFrameAtATime) {
    const fs::path file = folder / "slow.mka";
    const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i 'aevalsrc=0.5*sin(t/3):s=1:n=65536' "
                                "-t 70000 -c:a pcm_u8 '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    constexpr int rate = AudioResampler::outputSampleRate;
    for (const double start : {0.0, 1000.0, 65'530.0}) {
        AudioSampleSource source(file, start);
        const std::vector<float> samples = source.read(3 * rate);
        ASSERT_EQ(samples.size(), static_cast<std::size_t>(6 * rate)) << start;
        for (int second = 1; second < 3; ++second) {
            const double expected = 0.5 * std::sin((start + second) / 3);
            const auto at = static_cast<std::size_t>(second * rate) * 2;
            EXPECT_NEAR(samples[at], expected, 0.02) << start << " + " << second << " s";
            EXPECT_EQ(samples[at], samples[at + 1]);
        }
    }
}

TEST_F(MediaFileReaderTest, AStoppedPolicyEndsOpeningAndDecoding) {
    MediaReadPolicy policy;
    auto stop = std::make_shared<std::atomic<bool>>(true);
    policy.stop = stop;
    try {
        static_cast<void>(MediaFileReader::describe(folder / "clip.mp4", policy));
        FAIL() << "read";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.category(), MediaError::Category::state) << error.message();
    }

    stop->store(false);
    VideoFrameSource source(folder / "clip.mp4", policy);
    EXPECT_FALSE(source.frameAt(0).isEmpty());
    stop->store(true);
    EXPECT_THROW(static_cast<void>(source.frameAt(0.9)), MediaError);
}

// Opening a file has a time limit of its own, so a file that keeps the demuxer busy cannot hold
// a probe for ever; an exhausted limit is the file's fault, not a stop.
TEST_F(MediaFileReaderTest, OpeningPastItsTimeLimitIsRefused) {
    MediaReadPolicy policy;
    policy.openTimeLimit = std::chrono::steady_clock::duration::zero();
    try {
        static_cast<void>(MediaFileReader::describe(folder / "clip.mp4", policy));
        FAIL() << "read";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.category(), MediaError::Category::invalidInput) << error.message();
        EXPECT_EQ(error.message(), "clip.mp4 takes too long to read.");
    }
}

// Every reader of an opened file reads through its one parse, keeping its own place and its
// own stop: readers far apart, interleaved, jumping back and forth, see exactly the pictures and
// sound a reader with a file of its own sees.
TEST_F(MediaFileReaderTest, ReadersOfAnOpenedFileShareItsParseAndKeepTheirOwnPlaces) {
    const fs::path moving = folder / "moving.mp4";
    const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -f lavfi -i testsrc2=s=64x48:r=25:d=4 -f lavfi "
                                "-i sine=frequency=300:sample_rate=44100:duration=4 -c:v libx264 -g 40 -bf 2 "
                                "-pix_fmt yuv420p -c:a aac '" + moving.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto same = [](const PixelBuffer& a, const PixelBuffer& b) {
        if (a.isEmpty() || a.width() != b.width() || a.height() != b.height()) return false;
        for (int y = 0; y < a.height(); ++y) {
            if (std::memcmp(a.row(y), b.row(y), static_cast<std::size_t>(a.width()) * 4) != 0) return false;
        }
        return true;
    };

    const std::uint64_t before = MediaFileReader::filesOpened();
    const std::shared_ptr<OpenedMediaFile> opened = OpenedMediaFile::open(moving);
    EXPECT_TRUE(opened->description().hasVideo);
    EXPECT_EQ(opened->description().naturalWidth, 64);
    MediaReadPolicy stoppable;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    stoppable.stop = stop;
    VideoFrameSource first(*opened, stoppable);
    VideoFrameSource second(*opened, MediaReadPolicy{});
    AudioSampleSource sound(*opened, 1.0, MediaReadPolicy{});
    EXPECT_EQ(MediaFileReader::filesOpened() - before, 1u);

    VideoFrameSource firstAlone(moving);
    VideoFrameSource secondAlone(moving);
    AudioSampleSource soundAlone(moving, 1.0);
    // The second reader far ahead of the first, then behind it, then back again: each read
    // moves the shared parse away from the other reader's place.
    const std::vector<std::pair<double, double>> times = {{0, 3}, {0.04, 3.04}, {0.5, 0.1}, {0.52, 0.12}, {0.6, 2.2},
                                                          {3.5, 2.24}, {3.52, 0.3}, {1.0, 0.34}, {1.04, 3.9}};
    for (const auto& [a, b] : times) {
        EXPECT_TRUE(same(first.frameAt(a), firstAlone.frameAt(a))) << a;
        EXPECT_TRUE(same(second.frameAt(b), secondAlone.frameAt(b))) << b;
        EXPECT_EQ(sound.read(2000), soundAlone.read(2000)) << a;
    }
    EXPECT_EQ(MediaFileReader::filesOpened() - before, 4u);  // and the three alone

    stop->store(true);
    EXPECT_THROW(static_cast<void>(first.frameAt(3.9)), MediaError);
    EXPECT_TRUE(same(second.frameAt(0.8), secondAlone.frameAt(0.8)));
    EXPECT_THROW(AudioSampleSource(*OpenedMediaFile::open(folder / "clip.mp4"), 0, MediaReadPolicy{}), MediaError);  // no sound in it
}

}  // namespace
