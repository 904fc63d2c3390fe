#include "Platform/Media/PictureArena.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace zentavo::platform;

namespace {

// Every byte of a picture's planes as the encoder would read them, row by row.
void forEachRow(const AVFrame& frame, const std::function<void(std::uint8_t*, int)>& visit) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? frame.height : AV_CEIL_RSHIFT(frame.height, descriptor->log2_chroma_h);
        const int bytes = plane == 0 ? frame.width : AV_CEIL_RSHIFT(frame.width, descriptor->log2_chroma_w);
        for (int y = 0; y < rows; ++y) visit(frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane], bytes);
    }
}

}  // namespace

// The encoder writes and reads whole pictures: every slot must hold its picture without touching
// its neighbours' (an odd size rounds the chroma planes up), a full arena must say so rather than
// hand out a slot twice, and a slot must come back when its picture goes.
TEST(PictureArena, PicturesKeepToTheirSlotsAndTheirSlotsComeBack) {
    struct Case {
        int width;
        int height;
    };
    for (const Case c : {Case{1920, 1080}, Case{1921, 1081}, Case{2, 2}}) {
        constexpr std::size_t capacity = 3;
        const auto arena = PictureArena::make(AV_PIX_FMT_YUV420P, c.width, c.height, capacity);
        ASSERT_NE(arena, nullptr) << c.width;
        std::vector<FramePtr> pictures;
        for (std::size_t i = 0; i < capacity; ++i) {
            FramePtr picture = arena->take();
            ASSERT_NE(picture, nullptr) << c.width;
            EXPECT_EQ(picture->width, c.width);
            EXPECT_EQ(picture->height, c.height);
            EXPECT_TRUE(av_frame_is_writable(picture.get())) << c.width;
            for (int plane = 0; plane < 3; ++plane) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(picture->data[plane]) % 64, 0U) << c.width;
                EXPECT_EQ(picture->linesize[plane] % 64, 0) << c.width;
            }
            const auto value = static_cast<std::uint8_t>(0x40 + i);
            forEachRow(*picture, [&](std::uint8_t* row, int bytes) { std::memset(row, value, static_cast<std::size_t>(bytes)); });
            pictures.push_back(std::move(picture));
        }
        EXPECT_EQ(arena->take(), nullptr) << c.width;
        for (std::size_t i = 0; i < capacity; ++i) {
            const auto value = static_cast<std::uint8_t>(0x40 + i);
            bool intact = true;
            forEachRow(*pictures[i], [&](std::uint8_t* row, int bytes) {
                for (int x = 0; x < bytes; ++x) intact = intact && row[x] == value;
            });
            EXPECT_TRUE(intact) << c.width << " picture " << i;
        }
        std::uint8_t* const returned = pictures[1]->data[0];
        pictures[1].reset();
        const FramePtr again = arena->take();
        ASSERT_NE(again, nullptr) << c.width;
        EXPECT_EQ(again->data[0], returned) << c.width;
    }
}

// The writer's pictures may outlive the writer (the encoder or a caller may still hold one): a
// picture keeps the arena's memory until its last reference goes, and a copy made for writing
// leaves the slot to come back when the last reader is done.
TEST(PictureArena, APictureKeepsTheArenaUntilItsLastReferenceGoes) {
    auto arena = PictureArena::make(AV_PIX_FMT_YUV420P, 64, 32, 1);
    ASSERT_NE(arena, nullptr);
    FramePtr picture = arena->take();
    ASSERT_NE(picture, nullptr);
    FramePtr reader(av_frame_clone(picture.get()));
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(av_frame_is_writable(picture.get()));
    ASSERT_EQ(av_frame_make_writable(picture.get()), 0);
    EXPECT_NE(picture->data[0], reader->data[0]);
    EXPECT_EQ(arena->take(), nullptr);  // the reader still holds the slot
    const std::weak_ptr<PictureArena> watched = arena;
    arena.reset();
    EXPECT_FALSE(watched.expired());
    std::memset(reader->data[0], 0x7f, static_cast<std::size_t>(reader->linesize[0]) * 32);
    reader.reset();
    EXPECT_TRUE(watched.expired());
}
