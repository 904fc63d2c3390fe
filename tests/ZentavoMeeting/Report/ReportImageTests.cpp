#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <algorithm>

#include "ReportTestSupport.h"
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

std::uint32_t pixelAt(const ReportImage& image, int x, int y) {
    cairo_surface_flush(image.surface());
    const unsigned char* data = cairo_image_surface_get_data(image.surface());
    const int stride = cairo_image_surface_get_stride(image.surface());
    return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xffffff;
}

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
