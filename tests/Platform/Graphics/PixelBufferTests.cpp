#include "Platform/Graphics/GraphicsError.h"
#include "Platform/Graphics/PixelBuffer.h"
#include "Platform/Graphics/PixelBufferPool.h"
#include "Platform/Graphics/YuvConversion.h"

#include <gtest/gtest.h>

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

TEST(PixelBufferPool, PrefillCountsBuffersInUseAndKeepsWithinTheRetainedCount) {
    PixelBufferPool pool(64, 32, 3);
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
