#include "Platform/Media/DecodeBudget.h"
#include "Platform/Media/IsolatedMediaProbe.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MediaFileReader.h"
#include "Platform/Media/MediaHeaderCheck.h"
#include "Platform/Media/PictureDecodeBounds.h"

#include <gtest/gtest.h>
#include <zlib.h>

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/frame.h>
}

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace zentavo::platform;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Pictures and files whose cost to a decoder, or whose bytes after their check, would differ
// from what their probe saw: each must either be read within bounds or be refused clearly.
class DecodeBoundsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "zentavo-decode-bounds-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=red:s=64x64:r=25:d=1 -c:v libx264 -pix_fmt yuv420p", "clip.mp4"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=blue:s=16x16 -frames:v 1", "plain.png"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i color=c=green:s=16x16 -frames:v 1 -c:v mjpeg", "plain.jpg"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i sine=duration=2 -ac 2 -ar 48000 -c:a pcm_s16le", "tone.wav"));
        // Pictures a few kilobytes long, room for a rewrite as a movie; a movie of several blocks
        // whose index comes last, as ffmpeg writes it.
        ASSERT_TRUE(ffmpeg("-f lavfi -i 'nullsrc=s=128x128,geq=random(1)*255:128:128' -frames:v 1", "noise.png"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i 'nullsrc=s=128x128,geq=random(1)*255:128:128' -frames:v 1 -q:v 2", "noise.jpg"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=320x240:r=25:d=2 -c:v libx264 -qp 0 -pix_fmt yuv420p", "long.mp4"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=32x32 -frames:v 1 -q:v 2", "pattern.jpg"));
        ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=32x32 -frames:v 1 -c:v libwebp -lossless 1", "pattern.webp"));
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void TearDown() override { ::unsetenv("ZENTAVO_MEDIA_PROBE"); }

    static bool ffmpeg(const std::string& arguments, const std::string& output) {
        const std::string command =
            "ffmpeg -nostdin -hide_banner -v error -y " + arguments + " '" + (folder / output).string() + "'";
        return std::system(command.c_str()) == 0;
    }
    static Bytes bytesOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& file, const Bytes& bytes) {
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static void putBigEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    static std::size_t offsetOf(const Bytes& bytes, const std::string& text) {
        const Bytes wanted(text.begin(), text.end());
        const auto found = std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end());
        EXPECT_NE(found, bytes.end()) << text;
        return static_cast<std::size_t>(found - bytes.begin());
    }
    static Bytes pngChunk(const std::string& type, const Bytes& payload) {
        Bytes chunk(4);
        putBigEndian(chunk, 0, static_cast<std::uint32_t>(payload.size()));
        chunk.insert(chunk.end(), type.begin(), type.end());
        chunk.insert(chunk.end(), payload.begin(), payload.end());
        const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4), payload.data(),
                                static_cast<uInt>(payload.size()));
        chunk.resize(chunk.size() + 4);
        putBigEndian(chunk, chunk.size() - 4, static_cast<std::uint32_t>(crc));
        return chunk;
    }
    // `bytes` zero bytes, deflated: a kilobyte or so per megabyte.
    static Bytes deflatedZeros(std::size_t bytes) {
        z_stream stream{};
        EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
        const Bytes zeros(1 << 20);
        Bytes out;
        Bytes buffer(1 << 16);
        std::size_t left = bytes;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            const std::size_t now = std::min(left, zeros.size());
            stream.next_in = const_cast<Bytef*>(zeros.data());
            stream.avail_in = static_cast<uInt>(now);
            left -= now;
            do {
                stream.next_out = buffer.data();
                stream.avail_out = static_cast<uInt>(buffer.size());
                status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
                out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
        return out;
    }
    // `png` with `chunks` put right after its header chunk.
    static Bytes withChunks(const Bytes& png, const Bytes& chunks) {
        Bytes out = png;
        const std::size_t afterHeader = 8 + 12 + 13;
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(afterHeader), chunks.begin(), chunks.end());
        return out;
    }
    // `movie` with its one track declaring `samples` one-byte samples, all in its first chunk:
    // an index of that many entries the moment it is opened. Padded with a free box to `length`.
    static Bytes indexBomb(const Bytes& movie, std::uint32_t samples, std::size_t length) {
        Bytes bytes = movie;
        const std::size_t stts = offsetOf(bytes, "stts") - 4;
        putBigEndian(bytes, stts + 12, 1);
        putBigEndian(bytes, stts + 16, samples);
        putBigEndian(bytes, stts + 20, 1);
        const std::size_t stsz = offsetOf(bytes, "stsz") - 4;
        putBigEndian(bytes, stsz + 12, 1);
        putBigEndian(bytes, stsz + 16, samples);
        const std::size_t stsc = offsetOf(bytes, "stsc") - 4;
        putBigEndian(bytes, stsc + 12, 1);
        putBigEndian(bytes, stsc + 16, 1);
        putBigEndian(bytes, stsc + 20, samples);
        putBigEndian(bytes, stsc + 24, 1);
        if (length > bytes.size()) {
            EXPECT_GE(length, bytes.size() + 8);
            Bytes free(length - bytes.size());
            putBigEndian(free, 0, static_cast<std::uint32_t>(free.size()));
            std::copy_n("free", 4, free.begin() + 4);
            bytes.insert(bytes.end(), free.begin(), free.end());
        }
        return bytes;
    }
    // A stand-in for the probe executable: runs `script` after the real one, with its status.
    static void probeThen(const std::string& script) {
        const fs::path path = folder / "stand-in-probe";
        // The report channel is closed first: the script runs after the probe has reported, as a
        // writer that waits for the probe to end would (one acting while the probe runs is
        // refused as soon as the file's state moves).
        std::ofstream(path) << "#!/bin/sh\n'" << mediaProbeExecutable().string() << "' \"$@\"\nstatus=$?\nexec 4>&-\n"
                            << script << "\nexit $status\n";
        fs::permissions(path, fs::perms::owner_all);
        ::setenv("ZENTAVO_MEDIA_PROBE", path.c_str(), 1);
    }
    static void putLittleEndian(Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    static void append(Bytes& bytes, std::initializer_list<std::uint32_t> littleEndian16) {
        for (const std::uint32_t value : littleEndian16) {
            bytes.push_back(static_cast<std::uint8_t>(value));
            bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        }
    }
    // Little-endian TIFF data holding one IFD at offset 8 of `entries` entries, each an Exif IFD
    // pointer back to the same IFD: the decoder walks it entries³ times, a thousand in minutes.
    // With another `tag`, the same bytes cost nothing.
    static Bytes selfReferencingIfd(std::uint32_t entries, std::uint32_t tag = 0x8769) {
        Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
        append(tiff, {entries});
        for (std::uint32_t i = 0; i < entries; ++i) append(tiff, {tag, 4, 1, 0, 8, 0});
        append(tiff, {0, 0});
        return tiff;
    }
    // An IFD of `count` distinct tags from `first` on, each one SHORT.
    static Bytes distinctTags(std::uint32_t first, std::uint32_t count) {
        Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
        append(tiff, {count});
        for (std::uint32_t i = 0; i < count; ++i) append(tiff, {first + i, 3, 1, 0, i, 0});
        append(tiff, {0, 0});
        return tiff;
    }
    static Bytes jpegSegment(std::uint8_t marker, const Bytes& payload) {
        Bytes segment = {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                         static_cast<std::uint8_t>(payload.size() + 2)};
        segment.insert(segment.end(), payload.begin(), payload.end());
        return segment;
    }
    static Bytes exifSegment(const Bytes& tiff) {
        Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
        payload.insert(payload.end(), tiff.begin(), tiff.end());
        return jpegSegment(0xE1, payload);
    }
    // `jpeg` with `segments` right after its start of image.
    static Bytes jpegWith(const Bytes& jpeg, const Bytes& segments) {
        Bytes out = jpeg;
        out.insert(out.begin() + 2, segments.begin(), segments.end());
        return out;
    }
    // `webp` with `chunks` after its first (image) chunk, behind a `VP8X` header when `extended`.
    static Bytes webpWith(const Bytes& webp, const Bytes& chunks, bool extended) {
        Bytes out(webp.begin(), webp.begin() + 12);
        if (extended) {
            const Bytes header = {'V', 'P', '8', 'X', 10, 0, 0, 0, 0x08, 0, 0, 0, 31, 0, 0, 31, 0, 0};
            out.insert(out.end(), header.begin(), header.end());
        }
        out.insert(out.end(), webp.begin() + 12, webp.end());
        out.insert(out.end(), chunks.begin(), chunks.end());
        putLittleEndian(out, 4, static_cast<std::uint32_t>(out.size() - 8));
        return out;
    }
    static Bytes riffChunk(const std::string& type, const Bytes& payload) {
        Bytes chunk(type.begin(), type.end());
        chunk.resize(8);
        putLittleEndian(chunk, 4, static_cast<std::uint32_t>(payload.size()));
        chunk.insert(chunk.end(), payload.begin(), payload.end());
        if (payload.size() % 2 != 0) chunk.push_back(0);
        return chunk;
    }
    static void expectSamePicture(const PixelBuffer& picture, const PixelBuffer& expected, const std::string& name) {
        ASSERT_FALSE(picture.isEmpty()) << name;
        ASSERT_EQ(picture.width(), expected.width()) << name;
        ASSERT_EQ(picture.height(), expected.height()) << name;
        for (int y = 0; y < picture.height(); ++y) {
            EXPECT_TRUE(std::equal(picture.row(y), picture.row(y) + picture.width() * 4, expected.row(y))) << name << " row " << y;
        }
    }
    static std::string refusal(const fs::path& file, const MediaReadPolicy& policy = {}) {
        try {
            static_cast<void>(MediaFileReader::describe(file, policy));
        } catch (const MediaError& error) {
            return error.message();
        }
        return "opened";
    }

    static inline fs::path folder;
};

TEST_F(DecodeBoundsTest, TextAndProfileChunksAreDroppedAndEverythingElseKept) {
    const Bytes png = bytesOf(folder / "plain.png");
    const Bytes text = pngChunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'});
    const Bytes compressed = pngChunk("zTXt", {'C', 0, 0, 1, 2, 3});
    const Bytes international = pngChunk("iTXt", {'D', 0, 0, 0, 0, 0, 'y'});
    const Bytes profile = pngChunk("iCCP", {'P', 0, 0, 9, 9});
    const Bytes gamma = pngChunk("gAMA", {0, 0, 0xB1, 0x8F});
    struct Case {
        std::string name;
        Bytes input;
        Bytes expected;
    };
    Bytes all = text;
    for (const Bytes* chunk : {&compressed, &gamma, &international, &profile}) all.insert(all.end(), chunk->begin(), chunk->end());
    // Without the signature, as an animated PNG's packets carry chunks; a torn chunk at the end
    // is kept as it is, since the decoder stops there too.
    Bytes bare(all);
    bare.insert(bare.end(), {0, 0, 0, 99, 'z', 'T'});
    const std::vector<Case> cases = {
        {"a plain picture", png, png},
        {"each kind at once", withChunks(png, all), withChunks(png, gamma)},
        {"chunks alone, torn at the end", bare, [&] {
             Bytes kept = gamma;
             kept.insert(kept.end(), {0, 0, 0, 99, 'z', 'T'});
             return kept;
         }()},
        {"too short for a chunk", {1, 2, 3}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Bytes data = c.input;
        data.resize(withoutPngTextChunks(data.data(), data.size()));
        EXPECT_EQ(data, c.expected) << c.name;
    }
}

// A megabyte of text chunk inflating to 768 MiB, more than the probe may hold: decoded, it
// would kill the probe (and before it, cost the application as much for each picture); the
// chunk is dropped, and the picture reads as the plain one.
TEST_F(DecodeBoundsTest, APictureWithATextChunkThatInflatesToGigabytesReadsAsThePlainPicture) {
    Bytes payload = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes bomb = deflatedZeros(768ULL << 20);
    payload.insert(payload.end(), bomb.begin(), bomb.end());
    const Bytes plain = bytesOf(folder / "plain.png");
    write(folder / "text-bomb.png", withChunks(plain, pngChunk("zTXt", payload)));
    Bytes profile = {'P', 0, 0};
    profile.insert(profile.end(), bomb.begin(), bomb.end());
    write(folder / "profile-bomb.png", withChunks(plain, pngChunk("iCCP", profile)));

    VideoFrameSource reference(folder / "plain.png");
    const PixelBuffer expected = reference.frameAt(0);
    ASSERT_FALSE(expected.isEmpty());
    for (const char* name : {"text-bomb.png", "profile-bomb.png"}) {
        VideoFrameSource source(folder / name);
        const PixelBuffer picture = source.frameAt(0);
        ASSERT_EQ(picture.width(), expected.width()) << name;
        for (int y = 0; y < picture.height(); ++y) {
            EXPECT_TRUE(std::equal(picture.row(y), picture.row(y) + picture.width() * 4, expected.row(y))) << name;
        }
    }
}

TEST_F(DecodeBoundsTest, JpegScansAreCountedByTheirMarkersAlone) {
    const Bytes jpeg = bytesOf(folder / "plain.jpg");
    EXPECT_EQ(jpegScanCount(jpeg.data(), jpeg.size(), 1000), 1);
    // A comment segment holding scan markers, and coded data holding stuffed and restart bytes.
    const Bytes crafted = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x06, 0xFF, 0xDA, 0xFF, 0xDA,
                           0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3,
                           0x56, 0xFF, 0xDA, 0x00, 0x02, 0x78, 0xFF, 0xD9};
    EXPECT_EQ(jpegScanCount(crafted.data(), crafted.size(), 1000), 2);
    EXPECT_EQ(jpegScanCount(crafted.data(), crafted.size(), 1), 1);
}

// Each scan of a progressive JPEG is a pass over the whole picture: a small file of thousands of
// scans costs seconds per picture, so one of more scans than any encoder writes is refused,
// by the probe for a first picture and by the reader for any later one.
TEST_F(DecodeBoundsTest, APictureOfMoreScansThanAnEncoderWritesIsRefused) {
    const Bytes jpeg = bytesOf(folder / "plain.jpg");
    const std::size_t scan = offsetOf(jpeg, std::string("\xFF\xDA", 2));
    const std::size_t end = jpeg.size() - 2;  // the end of image marker
    for (const std::int64_t scans : {maximumJpegScans, maximumJpegScans + 1}) {
        Bytes many(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan));
        for (std::int64_t i = 0; i < scans; ++i) {
            many.insert(many.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
        }
        many.insert(many.end(), {0xFF, 0xD9});
        const std::string name = "scans-" + std::to_string(scans) + ".jpg";
        write(folder / name, many);
        if (scans <= maximumJpegScans) {
            EXPECT_EQ(refusal(folder / name), "opened");
        } else {
            EXPECT_EQ(refusal(folder / name),
                      name + " has a picture of more than 100 scans and is too complex to read.");
        }
    }
}

// No decoder can be stopped inside a picture; a picture that took its whole time limit ends the
// reading with an error naming the file, rather than the export going on to the next.
TEST_F(DecodeBoundsTest, APictureThatTakesItsWholeTimeLimitEndsTheReading) {
    MediaReadPolicy policy;
    policy.pictureTimeLimit = std::chrono::steady_clock::duration::zero();
    VideoFrameSource source(folder / "clip.mp4", policy);
    try {
        static_cast<void>(source.frameAt(0));
        FAIL() << "decoded";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.category(), MediaError::Category::invalidInput);
        EXPECT_EQ(error.message(), "clip.mp4 takes too long to decode.");
    }
}

// The displayed size is the coded size through the track's matrix; a matrix that blows a small
// picture up past any display, or shrinks it to nothing, marks a damaged file.
TEST_F(DecodeBoundsTest, ADisplayedSizeOutsideOneTo16384IsRefused) {
    struct Case {
        std::string name;
        std::uint32_t a, b, c, d;  // 16.16
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"turned.mp4", 0, 0x10000, 0xFFFF0000, 0, "opened"},
        {"doubled.mp4", 0x20000, 0, 0, 0x20000, "opened"},
        {"vast.mp4", 0x7FFF0000, 0, 0, 0x10000,
         "vast.mp4 is shown at 2097088×64 pixels, outside 1 to 16384 a side, and cannot be read."},
        {"flat.mp4", 0x10000, 0, 0, 0, "flat.mp4 is shown at 64×0 pixels, outside 1 to 16384 a side, and cannot be read."},
    };
    const Bytes clip = bytesOf(folder / "clip.mp4");
    for (const Case& c : cases) {
        Bytes bytes = clip;
        // Version 0 track header: the matrix follows 40 bytes of times, identifiers and levels.
        const std::size_t matrix = offsetOf(bytes, "tkhd") + 4 + 40;
        putBigEndian(bytes, matrix, c.a);
        putBigEndian(bytes, matrix + 4, c.b);
        putBigEndian(bytes, matrix + 12, c.c);
        putBigEndian(bytes, matrix + 16, c.d);
        write(folder / c.name, bytes);
        EXPECT_EQ(refusal(folder / c.name), c.expected) << c.name;
    }
}

// What the application reads is what the probe checked: a file that grows between its probe
// and its open (here the probe itself appends to it) is refused, and one that grows while it
// is read ends the reading, rather than reading bytes nobody checked.
TEST_F(DecodeBoundsTest, AFileThatChangesAfterItsProbeIsRefused) {
    fs::copy_file(folder / "tone.wav", folder / "growing.wav", fs::copy_options::overwrite_existing);
    const fs::path probe = mediaProbeExecutable();
    const fs::path script = folder / "appending-probe";
    std::ofstream(script) << "#!/bin/sh\nprintf 'LIST' >> '" << (folder / "growing.wav").string() << "'\nexec '"
                          << probe.string() << "' \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("ZENTAVO_MEDIA_PROBE", script.c_str(), 1);
    try {
        static_cast<void>(MediaFileReader::describe(folder / "growing.wav"));
        FAIL() << "read";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), "growing.wav changed while it was being read.");
    }
    ::unsetenv("ZENTAVO_MEDIA_PROBE");

    fs::copy_file(folder / "tone.wav", folder / "growing.wav", fs::copy_options::overwrite_existing);
    AudioSampleSource sound(folder / "growing.wav", 0);
    EXPECT_EQ(sound.read(4800).size(), 9600U);
    std::ofstream(folder / "growing.wav", std::ios::binary | std::ios::app) << "more";
    try {
        static_cast<void>(sound.read(96'000));
        FAIL() << "read";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), "growing.wav changed while it was being read.");
    }
}

// A file rewritten in place after its probe to the same length, its modification time put back
// (as `touch -r` does), keeps the size and time it was checked with; the change time and the
// bytes tell. A picture or a movie turned this way into a movie whose index would take gigabytes
// is refused as changed, before that index is built.
TEST_F(DecodeBoundsTest, AFileRewrittenInPlaceAfterItsProbeIsRefusedThoughItsSizeAndTimeAreKept) {
    const Bytes clip = bytesOf(folder / "clip.mp4");
    for (const std::string name : {"clip.mp4", "noise.png", "noise.jpg"}) {
        const Bytes original = bytesOf(folder / name);
        const fs::path target = folder / ("rewritten-" + name);
        write(target, original);
        write(folder / "bomb", indexBomb(clip, 6'000'000, original.size()));
        ASSERT_EQ(fs::file_size(folder / "bomb"), original.size());
        probeThen("touch -r '" + target.string() + "' '" + (folder / "time").string() + "'\ncat '" +
                  (folder / "bomb").string() + "' 1<> '" + target.string() + "'\ntouch -r '" +
                  (folder / "time").string() + "' '" + target.string() + "'");
        const auto modified = fs::last_write_time(target);
        try {
            static_cast<void>(MediaFileReader::describe(MediaSourceFile::open(target)));
            ADD_FAILURE() << name << " read";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.message(), "rewritten-" + name + " changed while it was being read.");
        }
        EXPECT_EQ(fs::last_write_time(target), modified) << name;
        EXPECT_EQ(bytesOf(target), indexBomb(clip, 6'000'000, original.size())) << name;
        ::unsetenv("ZENTAVO_MEDIA_PROBE");
    }

    // While it is read: the same bytes written over themselves, the time put back.
    fs::copy_file(folder / "tone.wav", folder / "rewritten.wav", fs::copy_options::overwrite_existing);
    AudioSampleSource sound(folder / "rewritten.wav", 0);
    EXPECT_EQ(sound.read(4800).size(), 9600U);
    const auto modified = fs::last_write_time(folder / "rewritten.wav");
    const Bytes same = bytesOf(folder / "rewritten.wav");
    std::fstream(folder / "rewritten.wav", std::ios::binary | std::ios::in | std::ios::out)
        .write(reinterpret_cast<const char*>(same.data()), static_cast<std::streamsize>(same.size()));
    fs::last_write_time(folder / "rewritten.wav", modified);
    try {
        static_cast<void>(sound.read(96'000));
        ADD_FAILURE() << "read";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), "rewritten.wav changed while it was being read.");
    }
}

// The open here parses exactly the bytes its probe parsed, so it builds what the probe built
// within its bounds, even where the file's state shows no change (a rewrite within one tick of
// the clock the change time is taken from). Here the probe is handed another file of the same
// length, the movie as it was, while the file opened holds an index bomb in its last block: the
// open is refused when it reaches that block, before FFmpeg builds the index. Handed the same
// bytes, the open goes through.
TEST_F(DecodeBoundsTest, AnOpenReadsNoBlockOtherThanItsProbeRead) {
    const Bytes movie = bytesOf(folder / "long.mp4");
    ASSERT_GT(movie.size(), 2 * 65536U);
    ASSERT_GT(offsetOf(movie, "moov"), 65536U);
    write(folder / "as-probed.mp4", movie);
    write(folder / "bomb.mp4", indexBomb(movie, 6'000'000, movie.size()));
    const fs::path script = folder / "misled-probe";
    std::ofstream(script) << "#!/bin/sh\nexec '" << mediaProbeExecutable().string() << "' \"$@\" 3< '"
                          << (folder / "as-probed.mp4").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("ZENTAVO_MEDIA_PROBE", script.c_str(), 1);
    try {
        static_cast<void>(MediaFileReader::describe(folder / "bomb.mp4"));
        ADD_FAILURE() << "read";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.message(), "bomb.mp4 changed while it was being read.");
    }
    const MediaFileDescription description = MediaFileReader::describe(folder / "as-probed.mp4");
    EXPECT_EQ(description.naturalWidth, 320);
    ::unsetenv("ZENTAVO_MEDIA_PROBE");
}

// Reading more than one picture is held to budgets (a layer's, an export's): every open and every
// picture is charged to each budget of the policy, and once one is spent the next is refused,
// naming the file, so a layer of thousands of pictures each within its own bounds still ends.
// A clock that moves a second each time it is read stands in for time.
TEST_F(DecodeBoundsTest, ReadingEndsOnceADecodeBudgetIsSpent) {
    auto ticks = std::make_shared<std::atomic<int>>(0);
    const DecodeBudget::Clock clock = [ticks] {
        return std::chrono::steady_clock::time_point(std::chrono::seconds(ticks->fetch_add(1)));
    };
    const auto layer = std::make_shared<DecodeBudget>(std::chrono::seconds(6), "its layer", clock);
    const auto whole = std::make_shared<DecodeBudget>(std::chrono::hours(1), "this export", clock);
    MediaReadPolicy policy;
    policy.decodeBudgets = {layer, whole};
    VideoFrameSource source(folder / "clip.mp4", policy);
    try {
        for (int frame = 0; frame < 25; ++frame) static_cast<void>(source.frameAt(frame / 25.0));
        ADD_FAILURE() << "decoded";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.category(), MediaError::Category::invalidInput);
        EXPECT_EQ(error.message(), "clip.mp4 takes too long to decode for its layer.");
    }
    EXPECT_TRUE(layer->exhausted());
    EXPECT_FALSE(whole->exhausted());
    EXPECT_EQ(whole->spent(), layer->spent());

    // A spent budget refuses the next file before its probe starts.
    const std::uint64_t opened = MediaFileReader::filesOpened();
    EXPECT_EQ(refusal(folder / "plain.png", policy), "plain.png takes too long to decode for its layer.");
    EXPECT_EQ(MediaFileReader::filesOpened(), opened);
}

// Exif wherever a decoder would parse it (the JPEG decoder searches for markers where a segment it
// could not read ends, so an APP1 inside a segment running past the picture counts; the WebP
// decoder reads ten bytes of a `VP8X` chunk whatever size it declares) reaches no decoder: the
// tags it parsed would show in the picture's metadata. The picture decodes as it did.
TEST_F(DecodeBoundsTest, ExifReachesNoDecoderAndThePictureDecodesAsBefore) {
    const Bytes jpeg = bytesOf(folder / "pattern.jpg");
    const Bytes webp = bytesOf(folder / "pattern.webp");
    const Bytes exif = exifSegment(distinctTags(0x1000, 3));
    Bytes torn = {0xFF, 0xFE, 0xFF, 0xF0};  // a comment declaring more than the picture holds
    torn.insert(torn.end(), exif.begin(), exif.end());
    Bytes tiffChunk = distinctTags(0x1000, 3);
    Bytes shortHeader = {'V', 'P', '8', 'X', 0, 0, 0, 0, 0x08, 0, 0, 0, 31, 0, 0, 31, 0, 0};
    Bytes hidden(webp.begin(), webp.begin() + 12);
    hidden.insert(hidden.end(), shortHeader.begin(), shortHeader.end());
    const Bytes exifChunk = riffChunk("EXIF", tiffChunk);
    hidden.insert(hidden.end(), exifChunk.begin(), exifChunk.end());
    hidden.insert(hidden.end(), webp.begin() + 12, webp.end());
    putLittleEndian(hidden, 4, static_cast<std::uint32_t>(hidden.size() - 8));
    struct Case {
        std::string name;
        AVCodecID codec;
        Bytes picture;
        Bytes plain;
    };
    const std::vector<Case> cases = {
        {"JPEG, an APP1 of three tags", AV_CODEC_ID_MJPEG, jpegWith(jpeg, exif), jpeg},
        {"JPEG, thirteen APP1 segments", AV_CODEC_ID_MJPEG, jpegWith(jpeg, [&] {
             Bytes all;
             for (std::uint32_t i = 0; i < 13; ++i) {
                 const Bytes segment = exifSegment(distinctTags(i * 100, 100));
                 all.insert(all.end(), segment.begin(), segment.end());
             }
             return all;
         }()), jpeg},
        {"JPEG, an APP1 inside a torn comment", AV_CODEC_ID_MJPEG, jpegWith(jpeg, torn), jpeg},
        {"WebP, an EXIF chunk after the picture", AV_CODEC_ID_WEBP, webpWith(webp, exifChunk, true), webp},
        {"WebP, an EXIF chunk inside a VP8X of size 0", AV_CODEC_ID_WEBP, hidden, webp},
    };
    const auto decode = [](AVCodecID codec, const Bytes& bytes, bool bounded, int& tags) {
        const AVCodec* decoder = avcodec_find_decoder(codec);
        CodecContextPtr context(avcodec_alloc_context3(decoder));
        EXPECT_EQ(avcodec_open2(context.get(), decoder, nullptr), 0);
        PacketPtr packet(av_packet_alloc());
        EXPECT_EQ(av_new_packet(packet.get(), static_cast<int>(bytes.size())), 0);
        std::copy(bytes.begin(), bytes.end(), packet->data);
        if (bounded) boundPicturePacket(codec, *packet, "picture");
        FramePtr frame(av_frame_alloc());
        EXPECT_EQ(avcodec_send_packet(context.get(), packet.get()), 0);
        EXPECT_EQ(avcodec_send_packet(context.get(), nullptr), 0);
        EXPECT_EQ(avcodec_receive_frame(context.get(), frame.get()), 0);
        tags = av_dict_count(frame->metadata);
        return std::vector<std::uint8_t>(frame->data[0], frame->data[0] + frame->linesize[0] * frame->height);
    };
    for (const Case& c : cases) {
        int tags = 0;
        const std::vector<std::uint8_t> expected = decode(c.codec, c.plain, false, tags);
        EXPECT_EQ(tags, 0) << c.name;
        static_cast<void>(decode(c.codec, c.picture, false, tags));
        EXPECT_GT(tags, 0) << c.name << ": the decoder parses it unbounded";
        EXPECT_EQ(decode(c.codec, c.picture, true, tags), expected) << c.name;
        EXPECT_EQ(tags, 0) << c.name;
    }
}

// The shapes above made to cost minutes each (an IFD of a thousand entries pointing back at
// itself; 65,000 distinct tags), as still pictures and as every frame of a Motion-JPEG movie:
// the probe, the open (where FFmpeg would decode a first picture to find its format) and every
// frame read take no Exif to a decoder, and each reads as the picture without it.
TEST_F(DecodeBoundsTest, PicturesWithCostlyExifReadAsThePicturesWithout) {
    const Bytes jpeg = bytesOf(folder / "pattern.jpg");
    const Bytes webp = bytesOf(folder / "pattern.webp");
    const Bytes selfReferencing = exifSegment(selfReferencingIfd(1000));
    Bytes manyTags;
    for (std::uint32_t i = 0; i < 13; ++i) {
        const Bytes segment = exifSegment(distinctTags(i * 5000, 5000));
        manyTags.insert(manyTags.end(), segment.begin(), segment.end());
    }
    write(folder / "exif-loop.jpg", jpegWith(jpeg, selfReferencing));
    write(folder / "exif-tags.jpg", jpegWith(jpeg, manyTags));
    write(folder / "exif-loop.webp", webpWith(webp, riffChunk("EXIF", selfReferencingIfd(1000)), true));
    // The decoder takes chunks in any order: a size is still found behind the Exif.
    Bytes exifFirst(webp.begin(), webp.begin() + 12);
    const Bytes loopChunk = riffChunk("EXIF", selfReferencingIfd(1000));
    exifFirst.insert(exifFirst.end(), loopChunk.begin(), loopChunk.end());
    exifFirst.insert(exifFirst.end(), webp.begin() + 12, webp.end());
    putLittleEndian(exifFirst, 4, static_cast<std::uint32_t>(exifFirst.size() - 8));
    write(folder / "exif-first.webp", exifFirst);
    // The movie is made of frames whose entries name a plain tag (ffmpeg decodes a first frame
    // too), then each entry of its samples is turned into the pointer back at its IFD.
    const fs::path frames = folder / "exif-frames";
    fs::create_directories(frames);
    for (int i = 0; i < 5; ++i) write(frames / ("plain" + std::to_string(i) + ".jpg"), jpeg);
    for (int i = 0; i < 5; ++i) {
        write(frames / ("loop" + std::to_string(i) + ".jpg"), jpegWith(jpeg, exifSegment(selfReferencingIfd(1000, 0x0001))));
    }
    ASSERT_TRUE(ffmpeg("-framerate 25 -i '" + (frames / "plain%d.jpg").string() + "' -c:v copy", "plain-frames.mov"));
    ASSERT_TRUE(ffmpeg("-framerate 25 -i '" + (frames / "loop%d.jpg").string() + "' -c:v copy", "exif-frames.mov"));
    Bytes movie = bytesOf(folder / "exif-frames.mov");
    const Bytes plainEntry = {0x01, 0x00, 0x04, 0x00, 0x01, 0, 0, 0, 0x08, 0, 0, 0};
    int pointers = 0;
    for (auto at = movie.begin(); (at = std::search(at, movie.end(), plainEntry.begin(), plainEntry.end())) != movie.end(); ++pointers) {
        *at++ = 0x69;
        *at++ = 0x87;
    }
    ASSERT_EQ(pointers, 5000);
    write(folder / "exif-frames.mov", movie);
    struct Case {
        std::string name;
        std::string plain;
        int frames;
    };
    const std::vector<Case> cases = {
        {"exif-loop.jpg", "pattern.jpg", 1},
        {"exif-tags.jpg", "pattern.jpg", 1},
        {"exif-loop.webp", "pattern.webp", 1},
        {"exif-first.webp", "pattern.webp", 1},
        {"exif-frames.mov", "plain-frames.mov", 5},
    };
    for (const Case& c : cases) {
        const MediaFileDescription description = MediaFileReader::describe(folder / c.name);
        EXPECT_EQ(description.naturalWidth, 32) << c.name;
        EXPECT_EQ(description.naturalHeight, 32) << c.name;
        VideoFrameSource plain(folder / c.plain);
        VideoFrameSource source(folder / c.name);
        for (int frame = 0; frame < c.frames; ++frame) {
            expectSamePicture(source.frameAt(frame / 25.0), plain.frameAt(frame / 25.0), c.name);
        }
    }

    // A stop between two frames ends the reading at the next, whatever the frames carry.
    MediaReadPolicy policy;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    policy.stop = stop;
    VideoFrameSource source(folder / "exif-frames.mov", policy);
    ASSERT_FALSE(source.frameAt(0).isEmpty());
    stop->store(true);
    try {
        static_cast<void>(source.frameAt(1 / 25.0));
        ADD_FAILURE() << "read on after the stop";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.category(), MediaError::Category::state);
    }
}


// A frame header of a coding the JPEG decoder does not take (arithmetic coded here) is passed
// over by it, whatever size it states: the size a picture declares is that of the header the
// decoder does take, as it decodes.
TEST_F(DecodeBoundsTest, APictureDeclaresTheSizeOfTheFrameHeaderItsDecoderTakes) {
    const Bytes jpeg = bytesOf(folder / "pattern.jpg");
    const auto frameHeader = [](std::uint8_t marker, std::uint32_t width, std::uint32_t height) {
        return jpegSegment(marker, {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                                    static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 1, 1, 0x11, 0});
    };
    struct Case {
        std::string name;
        Bytes picture;
    };
    const std::vector<Case> cases = {
        {"plain", jpeg},
        {"a zero-sized arithmetic frame header first", jpegWith(jpeg, frameHeader(0xC9, 0, 0))},
        {"a huge progressive arithmetic frame header first", jpegWith(jpeg, frameHeader(0xCA, 20000, 20000))},
    };
    for (const Case& c : cases) {
        const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        CodecContextPtr context(avcodec_alloc_context3(decoder));
        ASSERT_EQ(avcodec_open2(context.get(), decoder, nullptr), 0);
        PacketPtr packet(av_packet_alloc());
        ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(c.picture.size())), 0);
        std::copy(c.picture.begin(), c.picture.end(), packet->data);
        FramePtr frame(av_frame_alloc());
        ASSERT_EQ(avcodec_send_packet(context.get(), packet.get()), 0) << c.name;
        ASSERT_EQ(avcodec_receive_frame(context.get(), frame.get()), 0) << c.name;
        ASSERT_EQ(frame->width, 32) << c.name;
        const std::optional<DeclaredPictureSize> declared = declaredPictureSize(c.picture.data(), c.picture.size());
        ASSERT_TRUE(declared) << c.name;
        EXPECT_EQ(declared->width, frame->width) << c.name;
        EXPECT_EQ(declared->height, frame->height) << c.name;
        // From a file too, where the header check refuses nothing for a header the decoder skips.
        write(folder / "frame-header.jpg", c.picture);
        const MediaFileDescription description = MediaFileReader::describe(folder / "frame-header.jpg");
        EXPECT_EQ(description.naturalWidth, 32) << c.name;
        EXPECT_EQ(description.naturalHeight, 32) << c.name;
    }
}

// Pictures whose container or header states no size the decoder takes, each carrying an IFD of
// 450 entries pointing back at itself (seconds of processor time a parse): a movie's attached
// cover picture, a still picture whose first frame header is one its decoder skips, and a
// Motion-JPEG movie whose headers state 0×0. FFmpeg's open would decode their first pictures to
// size them, Exif and all; no decoder sees it, so the probe and the open here take a small part
// of the processor time a parse would (held to a quarter of the probe's usual bound, and the
// open to a few seconds), and each reads as the picture without it.
TEST_F(DecodeBoundsTest, PicturesThatStateNoSizeTakeNoExifToADecoder) {
    const Bytes jpeg = bytesOf(folder / "pattern.jpg");
    // Made with plain tags, which ffmpeg's own reading of them parses at no cost; each entry of
    // the finished file is then turned into the pointer back at its IFD.
    const Bytes plainEntry = {0x01, 0x00, 0x04, 0x00, 0x01, 0, 0, 0, 0x08, 0, 0, 0};
    const auto withLoops = [&](Bytes bytes, int expected) {
        int pointers = 0;
        for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), plainEntry.begin(), plainEntry.end())) != bytes.end();
             ++pointers) {
            *at++ = 0x69;
            *at++ = 0x87;
        }
        EXPECT_EQ(pointers, expected);
        return bytes;
    };
    const Bytes plainLoop = exifSegment(selfReferencingIfd(450, 0x0001));

    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=64x48 -frames:v 1 -q:v 2", "cover-plain.jpg"));
    write(folder / "cover.jpg", jpegWith(bytesOf(folder / "cover-plain.jpg"), plainLoop));
    ASSERT_TRUE(ffmpeg("-i '" + (folder / "clip.mp4").string() + "' -i '" + (folder / "cover.jpg").string() +
                           "' -map 0 -map 1 -c copy -disposition:v:1 attached_pic",
                       "cover.mp4"));
    write(folder / "cover.mp4", withLoops(bytesOf(folder / "cover.mp4"), 450));

    const Bytes skippedHeader = jpegSegment(0xC9, {8, 0, 0, 0, 0, 1, 1, 0x11, 0});
    Bytes segments = exifSegment(selfReferencingIfd(450));
    segments.insert(segments.end(), skippedHeader.begin(), skippedHeader.end());
    write(folder / "skipped-header.jpg", jpegWith(jpeg, segments));

    const fs::path frames = folder / "unsized-frames";
    fs::create_directories(frames);
    for (int i = 0; i < 5; ++i) write(frames / ("loop" + std::to_string(i) + ".jpg"), jpegWith(jpeg, plainLoop));
    ASSERT_TRUE(ffmpeg("-framerate 25 -i '" + (frames / "loop%d.jpg").string() + "' -c:v copy", "unsized.avi"));
    Bytes avi = withLoops(bytesOf(folder / "unsized.avi"), 5 * 450);
    // The main header's frame size, and the video stream format's.
    const std::size_t header = offsetOf(avi, "avih") + 8;
    putLittleEndian(avi, header + 32, 0);
    putLittleEndian(avi, header + 36, 0);
    const std::size_t format = offsetOf(avi, "strf") + 8;
    putLittleEndian(avi, format + 4, 0);
    putLittleEndian(avi, format + 8, 0);
    write(folder / "unsized.avi", avi);

    MediaReadPolicy policy;
    policy.probeProcessorLimit = std::chrono::seconds(5);
    policy.openTimeLimit = std::chrono::seconds(5);
    const PixelBuffer pattern = VideoFrameSource(folder / "pattern.jpg").frameAt(0);
    struct Case {
        std::string name;
        int width;
        int height;
        std::string plain;
        int frames;
    };
    const std::vector<Case> cases = {
        {"cover.mp4", 64, 64, "clip.mp4", 3},
        {"skipped-header.jpg", 32, 32, "pattern.jpg", 1},
        {"unsized.avi", 32, 32, "pattern.jpg", 5},
    };
    for (const Case& c : cases) {
        try {
            const MediaFileDescription description = MediaFileReader::describe(folder / c.name, policy);
            EXPECT_EQ(description.naturalWidth, c.width) << c.name;
            EXPECT_EQ(description.naturalHeight, c.height) << c.name;
            VideoFrameSource plain(folder / c.plain, policy);
            VideoFrameSource source(folder / c.name, policy);
            for (int frame = 0; frame < c.frames; ++frame) {
                const double at = frame / 25.0;
                expectSamePicture(source.frameAt(at), c.plain == "pattern.jpg" ? pattern : plain.frameAt(at), c.name);
            }
        } catch (const MediaError& error) {
            ADD_FAILURE() << c.name << ": " << error.message();
        }
    }
}

}  // namespace
