#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <thread>

#include "ReportTestSupport.h"
#include "Foundation/Error.h"
#include "ZentavoMeeting/Report/ReportImage.h"

namespace zentavo::meeting {

namespace report_image_tests {
namespace {

// A JPEG of one colour, encoded by libjpeg-turbo.
std::vector<std::uint8_t> jpegBytes(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width * height * 3));
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = red;
        rgb[i + 1] = green;
        rgb[i + 2] = blue;
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0);
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

std::uint32_t argbAt(const ReportImage& image, int x, int y) {
    cairo_surface_flush(image.surface());
    const unsigned char* data = cairo_image_surface_get_data(image.surface());
    const int stride = cairo_image_surface_get_stride(image.surface());
    return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
}

std::uint32_t pixelAt(const ReportImage& image, int x, int y) { return argbAt(image, x, y) & 0xffffff; }

TEST(ReportImage, DecodesPngAndJpeg) {
    const auto png = ReportImage::decode(testing::pngBytes(40, 30, 1, 0, 0));
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->pixelWidth(), 40);
    EXPECT_EQ(png->pixelHeight(), 30);
    EXPECT_EQ(pixelAt(*png, 5, 5), 0xff0000u);

    const std::vector<std::uint8_t> jpegFile = jpegBytes(33, 17, 0, 0, 255);
    const auto jpeg = ReportImage::decode(jpegFile);
    ASSERT_TRUE(jpeg.has_value());
    // The file travels into the PDF as it is.
    const unsigned char* mime = nullptr;
    unsigned long mimeLength = 0;
    cairo_surface_get_mime_data(jpeg->surface(), CAIRO_MIME_TYPE_JPEG, &mime, &mimeLength);
    ASSERT_EQ(mimeLength, jpegFile.size());
    EXPECT_TRUE(std::equal(jpegFile.begin(), jpegFile.end(), mime));
    EXPECT_EQ(jpeg->pixelWidth(), 33);
    EXPECT_EQ(jpeg->pixelHeight(), 17);
    const std::uint32_t blue = pixelAt(*jpeg, 10, 10);
    EXPECT_LT(blue >> 16, 8u);
    EXPECT_GT(blue & 0xff, 247u);
}

// A picture larger than the box a page shows it in is decoded to fit in it, its aspect kept,
// in every form a PNG or JPEG stores pixels: each pixel of the result is the average of the
// stored ones it covers (premultiplied, as cairo holds them). Its stored size still gives its
// shape on the page.
TEST(ReportImage, ALargePictureIsDecodedToFitWhatThePageShows) {
    constexpr int width = 403;
    constexpr int height = 101;
    const auto halves = [](int left, int right) { return [=](int x, int, int) { return x < width / 2 ? left : right; }; };
    const auto perChannel = [](std::vector<int> left, std::vector<int> right) {
        return [=](int x, int, int c) { return (x < width / 2 ? left : right)[static_cast<std::size_t>(c)]; };
    };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t left, right;  // A, R, G, B of the result's left and right quarter
        int tolerance;              // per channel
    };
    const std::vector<Row> rows{
        {"RGB", testing::pngOfForm(width, height, PNG_COLOR_TYPE_RGB, 8, false, perChannel({255, 0, 0}, {0, 0, 255})), 0xffff0000,
         0xff0000ff, 0},
        {"RGBA, the right half transparent",
         testing::pngOfForm(width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, perChannel({255, 0, 0, 255}, {0, 0, 255, 0})),
         0xffff0000, 0x00000000, 0},
        {"grey", testing::pngOfForm(width, height, PNG_COLOR_TYPE_GRAY, 8, false, halves(200, 40)), 0xffc8c8c8, 0xff282828, 0},
        {"grey and half alpha", testing::pngOfForm(width, height, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, perChannel({200, 255}, {40, 128})),
         0xffc8c8c8, 0x80141414, 0},
        {"grey of 16 bits", testing::pngOfForm(width, height, PNG_COLOR_TYPE_GRAY, 16, false, halves(200, 40)), 0xffc8c8c8, 0xff282828,
         0},
        {"palette", testing::pngOfForm(width, height, PNG_COLOR_TYPE_PALETTE, 8, false, halves(0, 1), {{255, 0, 0}, {0, 0, 255}}),
         0xffff0000, 0xff0000ff, 0},
        {"interlaced RGB", testing::pngOfForm(width, height, PNG_COLOR_TYPE_RGB, 8, true, perChannel({255, 0, 0}, {0, 0, 255})),
         0xffff0000, 0xff0000ff, 2},
    };
    const auto near = [](std::uint32_t actual, std::uint32_t expected, int tolerance) {
        for (int shift = 0; shift < 32; shift += 8) {
            if (std::abs(static_cast<int>((actual >> shift) & 0xff) - static_cast<int>((expected >> shift) & 0xff)) > tolerance) return false;
        }
        return true;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.empty());
        const auto image = ReportImage::decode(row.bytes, PixelSize{100, 80});
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->pixelWidth(), width);
        EXPECT_EQ(image->pixelHeight(), height);
        ASSERT_EQ(cairo_image_surface_get_width(image->surface()), 100);
        ASSERT_EQ(cairo_image_surface_get_height(image->surface()), 25);
        const bool opaque = cairo_image_surface_get_format(image->surface()) == CAIRO_FORMAT_RGB24;
        const std::uint32_t seenAlpha = opaque ? 0xff000000 : 0;
        EXPECT_PRED3(near, argbAt(*image, 20, 12) | seenAlpha, row.left, row.tolerance) << std::hex << argbAt(*image, 20, 12);
        EXPECT_PRED3(near, argbAt(*image, 80, 12) | seenAlpha, row.right, row.tolerance) << std::hex << argbAt(*image, 80, 12);
    }

    // A JPEG is decoded at a fraction of its size by the decoder itself, then averaged down;
    // its pixels no longer match the file, which is not embedded as it is.
    const auto jpeg = ReportImage::decode(jpegBytes(width, height, 0, 0, 255), PixelSize{100, 80});
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->pixelWidth(), width);
    EXPECT_EQ(cairo_image_surface_get_width(jpeg->surface()), 100);
    EXPECT_EQ(cairo_image_surface_get_height(jpeg->surface()), 25);
    EXPECT_GT(pixelAt(*jpeg, 50, 12) & 0xff, 247u);
    const unsigned char* mime = nullptr;
    unsigned long mimeLength = 0;
    cairo_surface_get_mime_data(jpeg->surface(), CAIRO_MIME_TYPE_JPEG, &mime, &mimeLength);
    EXPECT_EQ(mime, nullptr);
}

// What decoding costs is the bytes of the stored rows to inflate and unfilter: the samples at
// their bit depth and channels and each row's filter byte; an interlaced PNG's seven passes of
// rows, counted two and a half times as they are combined and gathered whole. A 16-bit RGBA picture weighs eight times an
// 8-bit grey one of its size.
TEST(ReportImage, DecodingCostWeighsTheRowsToInflate) {
    const auto level = [](int x, int y, int) { return (x + y) % 256; };
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> cost;
    };
    const std::vector<Row> rows{
        {"grey", testing::pngOfForm(64, 64, PNG_COLOR_TYPE_GRAY, 8, false, level), 64 * (64 + 1)},
        {"grey of 16 bits", testing::pngOfForm(64, 64, PNG_COLOR_TYPE_GRAY, 16, false, level), 64 * (128 + 1)},
        {"RGBA", testing::pngOfForm(64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, level), 64 * (256 + 1)},
        {"RGBA of 16 bits", testing::pngOfForm(64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, level), 64 * (512 + 1)},
        {"palette", testing::pngOfForm(64, 64, PNG_COLOR_TYPE_PALETTE, 8, false, [](int, int, int) { return 0; }, {{1, 2, 3}}),
         64 * (64 + 1)},
        // Passes of 8 × 8, 8 × 8, 16 × 8, 16 × 16, 32 × 16, 32 × 32 and 64 × 32 pixels.
        {"interlaced grey", testing::pngOfForm(64, 64, PNG_COLOR_TYPE_GRAY, 8, true, level),
         (8 * 9 + 8 * 9 + 8 * 17 + 16 * 17 + 16 * 33 + 32 * 33 + 32 * 65) * 5 / 2},
        {"JPEG", jpegBytes(64, 64, 1, 2, 3), 64 * 64 * 4},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(ReportImage::decodingCost(row.bytes), row.cost) << row.name;
}

// A stop reaches a large picture's decoding between its rows, also an interlaced one's, whose
// rows come in passes over the whole picture: it ends the decoding rather than waiting for it.
TEST(ReportImage, AStopEndsALargeDecodingBetweenRows) {
    const std::vector<std::uint8_t> bytes =
        testing::pngOfForm(2048, 2048, PNG_COLOR_TYPE_RGB, 8, true, [](int x, int y, int c) { return (x * 7 + y * 3 + c * 50) % 256; });
    ASSERT_FALSE(bytes.empty());
    const PixelSize fit{200, 200};
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    ASSERT_TRUE(ReportImage::decode(bytes, fit).has_value());
    const auto whole = Clock::now() - start;

    // A stop that comes while the rows are inflated ends the decode. How soon is the benchmark's
    // to say: here a loaded machine may run the stopper late, after the decode has ended, so it
    // is given a few tries.
    bool stopped = false;
    for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
        std::stop_source stop;
        std::jthread stopper([&stop, whole] {
            std::this_thread::sleep_for(whole / 20);
            stop.request_stop();
        });
        try {
            static_cast<void>(ReportImage::decode(bytes, fit, stop.get_token()));
        } catch (const CancellationError&) {
            stopped = true;
        }
    }
    EXPECT_TRUE(stopped) << "a decode of " << std::chrono::duration<double>(whole).count() << " s never saw its stop";
}

TEST(ReportImage, RefusesWhatIsNoSupportedPicture) {
    std::vector<std::uint8_t> hugePng = testing::pngBytes(4, 4);
    // IHDR claims 20000 × 20000: refused before anything is allocated for it.
    const std::uint8_t side[4] = {0x00, 0x00, 0x4e, 0x20};
    std::copy(side, side + 4, hugePng.begin() + 16);
    std::copy(side, side + 4, hugePng.begin() + 20);
    std::vector<std::uint8_t> truncatedJpeg = jpegBytes(64, 64, 1, 2, 3);
    truncatedJpeg.resize(20);
    const std::vector<std::vector<std::uint8_t>> rows{
        {}, {'G', 'I', 'F', '8', '9', 'a'}, hugePng, truncatedJpeg, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_FALSE(ReportImage::decode(rows[i]).has_value()) << "case " << i;
}

}  // namespace
}  // namespace report_image_tests

}  // namespace zentavo::meeting
