#include "Platform/Graphics/GraphicsError.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Graphics/PixelBufferPool.h"
#include "Platform/Graphics/YuvConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using namespace zentavo::platform;

TEST(PixelBuffer, RowsAreAlignedAndCopiesSharePixels) {
    auto buffer = PixelBuffer::allocate(33, 5);
    EXPECT_EQ(buffer.width(), 33);
    EXPECT_EQ(buffer.height(), 5);
    EXPECT_EQ(buffer.stride(), 192U);  // 132 bytes rounded up to 64
    const PixelBuffer copy = buffer;   // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_TRUE(copy.sharesPixelsWith(buffer));
    EXPECT_EQ(buffer.useCount(), 2);
    buffer.fill(0xFF112233U);
    EXPECT_EQ(copy.row(4)[32 * 4], 0x33);

    // A canvas-sized buffer (placed for huge pages) keeps the row alignment and every row to its end.
    auto canvas = PixelBuffer::allocate(1920, 1080);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(canvas.data()) % 64, 0U);
    canvas.fill(0xFF445566U);
    EXPECT_EQ(canvas.row(1079)[1919 * 4], 0x66);
}

TEST(PixelBuffer, RefusesSizesThatCannotBeAllocated) {
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{0, 10}, {10, -1}, {100000, 10}}) {
        EXPECT_THROW((void)PixelBuffer::allocate(width, height), GraphicsError) << width << "x" << height;
    }
    EXPECT_THROW(PixelBufferPool(0, 0), GraphicsError);
}

TEST(PixelBufferPool, ReusesReleasedMemoryAndOutlivesNothing) {
    PixelBufferPool pool(64, 32, 2);
    const std::uint8_t* first = nullptr;
    {
        const auto buffer = pool.acquire();
        first = buffer.data();
        EXPECT_EQ(pool.retainedCount(), 0U);
    }
    EXPECT_EQ(pool.retainedCount(), 1U);
    EXPECT_EQ(pool.acquire().data(), first);

    // Only maximumRetained buffers are kept once everything is released.
    {
        std::vector<PixelBuffer> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(pool.acquire());
        }
    }
    EXPECT_EQ(pool.retainedCount(), 2U);
}

TEST(PixelBufferPool, StartsEmptyAndPrefillCountsBuffersInUseWithinTheRetainedCount) {
    PixelBufferPool pool(64, 32, 3);
    // A pool that is never used holds no memory.
    EXPECT_EQ(pool.retainedCount(), 0U);
    const PixelBuffer inUse = pool.acquire();
    pool.prefill(3);
    EXPECT_EQ(pool.retainedCount(), 2U);
    pool.prefill(10);
    EXPECT_EQ(pool.retainedCount(), 3U);
    std::vector<PixelBuffer> held;
    for (int i = 0; i < 3; ++i) held.push_back(pool.acquire());
    EXPECT_EQ(pool.retainedCount(), 0U);
    // Prefilled memory reads as black-transparent, never as whatever the allocator left there.
    for (const auto& buffer : held) EXPECT_EQ(buffer.row(31)[63 * 4 + 3], 0);
}

TEST(PixelBuffer, OnceFrozenNoHandleWritesItAndARecycledBufferIsWritableAgain) {
    PixelBufferPool pool(4, 4, 2);
    PixelBuffer filled = pool.acquire();
    filled.fill(0xFF0000FFU);
    PixelBuffer handedOn = filled;  // shared before the freeze: the freeze still reaches it
    filled.freeze();
    EXPECT_TRUE(handedOn.isFrozen());
    EXPECT_THROW(handedOn.fill(0), GraphicsError);
    EXPECT_THROW((void)handedOn.mutableRow(0), GraphicsError);
    EXPECT_EQ(handedOn.row(0)[0], 0xFF);  // reading goes on
    filled = {};
    handedOn = {};
    PixelBuffer reused = pool.acquire();
    EXPECT_FALSE(reused.isFrozen());
    reused.fill(0);
}

TEST(PixelBufferPool, CountsTheBuffersStillHeldOutside) {
    PixelBufferPool pool(4, 4, 4);
    EXPECT_EQ(pool.inFlightCount(), 0U);
    PixelBuffer first = pool.acquire();
    PixelBuffer second = pool.acquire();
    const PixelBuffer shared = first;  // one buffer however many handles share it
    EXPECT_EQ(pool.inFlightCount(), 2U);
    first = {};
    EXPECT_EQ(pool.inFlightCount(), 2U);
    second = {};
    EXPECT_EQ(pool.inFlightCount(), 1U);
}

TEST(PixelBufferPool, BuffersSurviveThePool) {
    PixelBuffer survivor;
    {
        PixelBufferPool pool(16, 16);
        survivor = pool.acquire();
    }
    survivor.fill(0U);  // still valid memory; freed when the handle goes
    EXPECT_EQ(survivor.useCount(), 1);
}

TEST(YuvConversion, ConvertsKnownColoursToVideoRangeBt601) {
    struct Case {
        std::uint32_t bgra;
        int y, u, v;
    };
    // Reference values of the BT.601 video-range matrix (±1 for rounding).
    const std::vector<Case> cases{
        {0xFF000000U, 16, 128, 128}, {0xFFFFFFFFU, 235, 128, 128}, {0xFFFF0000U, 82, 90, 240},
        {0xFF00FF00U, 145, 54, 34},  {0xFF0000FFU, 41, 240, 110},
    };
    for (const auto& c : cases) {
        auto buffer = PixelBuffer::allocate(4, 4);
        buffer.fill(c.bgra);
        std::vector<std::uint8_t> y(16), u(4), v(4), uv(8);
        convertBgraToI420(buffer, {y.data(), 4, u.data(), 2, v.data(), 2});
        EXPECT_NEAR(y[5], c.y, 1) << std::hex << c.bgra;
        EXPECT_NEAR(u[3], c.u, 1) << std::hex << c.bgra;
        EXPECT_NEAR(v[3], c.v, 1) << std::hex << c.bgra;
        convertBgraToNv12(buffer, {y.data(), 4, uv.data(), 4});
        EXPECT_NEAR(uv[0], c.u, 1);
        EXPECT_NEAR(uv[1], c.v, 1);
    }
    EXPECT_THROW(convertBgraToI420(PixelBuffer{}, {}), GraphicsError);
}

namespace {

// Noise, so a plane that misses or misplaces one pixel of the overlay cannot pass by chance.
PixelBuffer noise(int width, int height, std::uint32_t seed, bool translucent) {
    auto buffer = PixelBuffer::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(buffer.mutableRow(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525U + 1013904223U;
            std::uint32_t pixel = seed;
            if (translucent) {
                // Premultiplied: no colour byte above the alpha.
                const std::uint32_t alpha = pixel >> 24;
                pixel = (alpha << 24) | (std::min((pixel >> 16) & 0xFFU, alpha) << 16) | (std::min((pixel >> 8) & 0xFFU, alpha) << 8) |
                        std::min(pixel & 0xFFU, alpha);
            }
            row[x] = pixel;
        }
    }
    buffer.freeze();
    return buffer;
}

struct Planes {
    int width;
    int height;
    std::vector<std::uint8_t> y, u, v;
    Planes(int w, int h)
        : width(w), height(h), y(static_cast<std::size_t>(w * h)), u(static_cast<std::size_t>(((w + 1) / 2) * ((h + 1) / 2))),
          v(u.size()) {}
    [[nodiscard]] I420Planes destination() { return {y.data(), width, u.data(), (width + 1) / 2, v.data(), (width + 1) / 2}; }
};

}  // namespace

TEST(YuvConversion, OverlayLaidDuringConversionGivesThePlanesOfTheCompositedFrame) {
    struct Case {
        int width, height;       // frame
        int overlayWidth, overlayHeight;
        int x, y;                // overlay's top-left corner on the frame
    };
    const std::vector<Case> cases{
        {64, 48, 10, 8, 20, 16},    // even corner and size
        {64, 48, 11, 7, 21, 17},    // odd corner and size
        {64, 48, 9, 9, 55, 39},     // flush with the right and bottom edges
        {63, 47, 10, 10, 53, 37},   // odd frame, overlay reaching its last column and row
        {63, 47, 10, 10, 52, 36},   // odd frame, overlay ending one short of the edges
        {64, 48, 20, 20, -7, -5},   // partly off the top-left
        {64, 48, 20, 20, 50, 40},   // partly off the bottom-right
        {64, 48, 10, 10, 70, 10},   // wholly off the frame
        {1920, 1080, 116, 116, 1785, 945},
    };
    for (const auto& c : cases) {
        const PixelBuffer frame = noise(c.width, c.height, 7U + static_cast<std::uint32_t>(c.x), false);
        const PixelOverlay overlay{noise(c.overlayWidth, c.overlayHeight, 99U, true), c.x, c.y};
        Planes expected(c.width, c.height);
        convertBgraToI420(flattened(frame, overlay), expected.destination());
        Planes laid(c.width, c.height);
        convertBgraToI420(frame, overlay, laid.destination());
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.x) + "," +
                                  std::to_string(c.y);
        EXPECT_EQ(laid.y, expected.y) << label;
        EXPECT_EQ(laid.u, expected.u) << label;
        EXPECT_EQ(laid.v, expected.v) << label;
    }
    // Without an overlay the conversion is the plain one.
    const PixelBuffer frame = noise(16, 16, 3U, false);
    Planes plain(16, 16);
    convertBgraToI420(frame, plain.destination());
    Planes none(16, 16);
    convertBgraToI420(frame, PixelOverlay{}, none.destination());
    EXPECT_EQ(none.y, plain.y);
    EXPECT_EQ(none.u, plain.u);
}
