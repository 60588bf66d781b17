/*
 * Tests Bitmap through its public calls. They cover creation in every format and the no-content
 * state after a failed creation, the one-lock rule and where locked pointers land, and conversion
 * of every format to 32-bit ARGB through locks and clones. They also check palette lookup and
 * realignment of indexed pixels, exact own-format clones, and write-back of converted locks.
 * Pixels are set through write locks and read back through ARGB clones or the test-support
 * helpers.
 */
#include "imaging/Bitmap.h"
#include "imaging/PixelCodec.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace imaging;
using namespace testing_support;

// At 13 pixels most formats leave a partial byte or word at the row end, so the stride must round
// up to a multiple of 4 yet still hold 13 pixels' bits.
TEST(Bitmap, EveryFormatIsCreatedZeroFilledWithWordAlignedRows) {
    for (PixelFormat format : kAllPixelFormats) {
        SCOPED_TRACE(testing::Message() << std::hex << format);
        Bitmap bitmap(13, 5, format);
        ASSERT_TRUE(bitmap.HasContent());
        BitmapData data;
        ASSERT_EQ(Ok, bitmap.LockBits(nullptr, ImageLockModeRead, format, &data));
        EXPECT_EQ(0, data.Stride % 4);
        EXPECT_GE(data.Stride * 8, 13 * GetPixelFormatSize(format));
        bitmap.UnlockBits(&data);
        for (uint8_t b : PixelBytes(bitmap)) ASSERT_EQ(0, b);
        EXPECT_EQ(IsIndexedPixelFormat(format), bitmap.GetPalette() != nullptr);
    }
}

TEST(Bitmap, FailedCreationLeavesNoContentAndEveryOperationFails) {
    // Non-positive sides and an unknown format give InvalidParameter, and sizes past the limits
    // give ValueOverflow; each case must also make every later call fail.
    const struct { int32_t w, h; PixelFormat f; Status why; } bad[] = {
        {0, 10, PixelFormat24bppRGB, InvalidParameter},
        {10, -1, PixelFormat24bppRGB, InvalidParameter},
        {10, 10, 0x12345, InvalidParameter},
        {70000, 2, PixelFormat24bppRGB, ValueOverflow},
        {30000, 30000, PixelFormat8bppIndexed, ValueOverflow},
    };
    for (const auto& c : bad) {
        Bitmap bitmap(c.w, c.h, c.f);
        EXPECT_FALSE(bitmap.HasContent());
        EXPECT_EQ(0u, bitmap.GetWidth());
        EXPECT_EQ(0u, bitmap.GetHeight());
        EXPECT_EQ(c.why, bitmap.GetLastStatus());
        EXPECT_FALSE(bitmap.GetLastReason().empty());
        BitmapData data;
        EXPECT_NE(Ok, bitmap.LockBits(nullptr, ImageLockModeRead, c.f, &data));
        EXPECT_EQ(nullptr, bitmap.Clone({0, 0, 1, 1}, PixelFormat32bppARGB));
        EXPECT_EQ(nullptr, bitmap.GetPalette());
    }
    uint8_t memory[16] = {};
    // 3 pixels at 32 bpp need 12 bytes per row, more than the stride of 8.
    EXPECT_FALSE(Bitmap(3, 2, 8, PixelFormat32bppARGB, memory).HasContent()); // stride below the row
}

TEST(Bitmap, LockingRules) {
    Bitmap bitmap(8, 6, PixelFormat24bppRGB);
    BitmapData data, second;
    // 4 + 5 = 9 exceeds the width of 8.
    const Rect outside{4, 4, 5, 2};
    EXPECT_EQ(InvalidParameter, bitmap.LockBits(&outside, ImageLockModeRead, PixelFormat24bppRGB, &data));
    // Nothing is locked yet, so unlocking fails; RGB565 is neither the own format nor ARGB.
    EXPECT_EQ(WrongState, bitmap.UnlockBits(&data));
    EXPECT_EQ(NotImplemented, bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat16bppRGB565, &data));
    ASSERT_EQ(Ok, bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &data));
    EXPECT_EQ(WrongState, bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &second));
    EXPECT_EQ(Ok, bitmap.UnlockBits(&data));

    // A partial lock in the own format points into the bitmap's memory.
    BitmapData whole;
    ASSERT_EQ(Ok, bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat24bppRGB, &whole));
    uint8_t* base = static_cast<uint8_t*>(whole.Scan0);
    const int32_t stride = whole.Stride;
    bitmap.UnlockBits(&whole);
    const Rect part{2, 3, 4, 2};
    // An own-format write lock shares memory, so the byte set through it stays after unlock; its
    // start lies 3 rows and 2 pixels of 3 bytes past the image's start.
    ASSERT_EQ(Ok, bitmap.LockBits(&part, ImageLockModeWrite, PixelFormat24bppRGB, &data));
    EXPECT_EQ(base + 3 * stride + 2 * 3, data.Scan0);
    EXPECT_EQ(4u, data.Width);
    EXPECT_EQ(2u, data.Height);
    static_cast<uint8_t*>(data.Scan0)[0] = 0xAB;
    bitmap.UnlockBits(&data);
    // Row 3, byte 6, with 24-byte rows of 8 pixels at 3 bytes each.
    EXPECT_EQ(0xAB, PixelBytes(bitmap)[3 * 8 * 3 + 2 * 3]);
}

// Raw pixel bytes of a format and the true colour (B, G, R, A) they stand for.
struct ColourCase {
    // raw holds one pixel as stored, low byte first within each 16-bit field.
    PixelFormat format;
    std::vector<uint8_t> raw;
    Bgra colour;
};

TEST(Bitmap, ConvertedLockAndCloneGiveTrueColour) {
    // PARGB channels are divided by alpha, so 64 and 128 at alpha 128 give 128 and 255, and alpha
    // 0 gives all zero; 48 and 64 bpp keep each 16-bit channel's high byte, so bytes 0xFF, 0x10
    // give 0x10.
    const ColourCase cases[] = {
        {PixelFormat16bppGrayScale, {0x34, 0xC8}, {0xC8, 0xC8, 0xC8, 255}},
        {PixelFormat16bppRGB555, {0x1F, 0x7C}, {0xFF, 0x00, 0xFF, 255}},   // r 31 g 0 b 31
        {PixelFormat16bppRGB555, {0x10, 0x80}, {0x84, 0x00, 0x00, 255}},   // b 16; bit 15 ignored
        {PixelFormat16bppRGB565, {0x00, 0xF8}, {0x00, 0x00, 0xFF, 255}},
        {PixelFormat16bppRGB565, {0xE0, 0x07}, {0x00, 0xFF, 0x00, 255}},
        {PixelFormat16bppRGB565, {0x20, 0x00}, {0x00, 0x04, 0x00, 255}},   // g 1 of 63
        {PixelFormat16bppARGB1555, {0x00, 0x7C}, {0x00, 0x00, 0xFF, 0}},
        {PixelFormat16bppARGB1555, {0x00, 0xFC}, {0x00, 0x00, 0xFF, 255}},
        {PixelFormat24bppRGB, {1, 2, 3}, {1, 2, 3, 255}},
        {PixelFormat32bppRGB, {1, 2, 3, 0}, {1, 2, 3, 255}},               // fourth byte ignored
        {PixelFormat32bppARGB, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {PixelFormat32bppPARGB, {64, 32, 128, 128}, {128, 64, 255, 128}},
        {PixelFormat32bppPARGB, {9, 9, 9, 0}, {0, 0, 0, 0}},
        {PixelFormat48bppRGB, {0xFF, 0x10, 0x00, 0x20, 0x99, 0xFE}, {0x10, 0x20, 0xFE, 255}},
        {PixelFormat64bppARGB, {0, 1, 0, 2, 0, 3, 0xFF, 0x80}, {1, 2, 3, 0x80}},
        {PixelFormat64bppPARGB, {0, 0x40, 0, 0x20, 0, 0x80, 0, 0x80}, {0x80, 0x40, 0xFF, 0x80}},
    };
    // The raw pixel is written twice into a 2 x 1 bitmap, then the second pixel is read through a
    // converted lock and through clones of that pixel alone and of both. For 24 bpp this reaches
    // the word loop and the last-pixel tail.
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        Bitmap bitmap(2, 1, c.format);
        BitmapData data;
        ASSERT_EQ(Ok, bitmap.LockBits(nullptr, ImageLockModeWrite, c.format, &data));
        std::memcpy(data.Scan0, c.raw.data(), c.raw.size());
        std::memcpy(static_cast<uint8_t*>(data.Scan0) + c.raw.size(), c.raw.data(), c.raw.size());
        bitmap.UnlockBits(&data);

        ASSERT_EQ(Ok, bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data));
        // Offset 4 skips the first ARGB pixel.
        const uint8_t* p = static_cast<uint8_t*>(data.Scan0) + 4;
        EXPECT_EQ(c.colour, (Bgra{p[0], p[1], p[2], p[3]}));
        bitmap.UnlockBits(&data);

        for (const Rect& area : {Rect{1, 0, 1, 1}, Rect{0, 0, 2, 1}}) {
            std::unique_ptr<Bitmap> clone(bitmap.Clone(area, PixelFormat32bppARGB));
            ASSERT_TRUE(clone);
            EXPECT_EQ(PixelFormat32bppARGB, clone->GetPixelFormat());
            const auto bytes = PixelBytes(*clone);
            for (size_t i = 0; i < bytes.size(); i += 4)
                EXPECT_EQ(c.colour, (Bgra{bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]})) << i;
        }
    }
}

TEST(Bitmap, IndexedFormatsReadThroughTheirPalette) {
    // palette[1] = 0x80112233 reads as B, G, R, A bytes 0x33, 0x22, 0x11, 0x80; pixel 2 keeps
    // index 0, opaque black.
    const uint32_t palette[4] = {0xFF000000, 0x80112233, 0xFFAABBCC, 0x00FFFFFF};
    // Index 1 at pixel 3 of each format: bit 4 of byte 0, low nibble of byte 1, byte 3.
    const struct { PixelFormat format; int byte; uint8_t value; } cases[] = {
        {PixelFormat1bppIndexed, 0, 0x10},
        {PixelFormat4bppIndexed, 1, 0x01},
        {PixelFormat8bppIndexed, 3, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format);
        Bitmap bitmap(6, 2, c.format);
        // A 1 bpp palette holds at most 2 entries.
        ASSERT_EQ(Ok, bitmap.SetPalette(palette, c.format == PixelFormat1bppIndexed ? 2 : 4));
        BitmapData data;
        bitmap.LockBits(nullptr, ImageLockModeWrite, c.format, &data);
        static_cast<uint8_t*>(data.Scan0)[c.byte] = c.value;
        bitmap.UnlockBits(&data);
        std::unique_ptr<Bitmap> argb(bitmap.Clone({0, 0, 6, 2}, PixelFormat32bppARGB));
        ASSERT_TRUE(argb);
        EXPECT_EQ((std::array<uint8_t, 4>{0x33, 0x22, 0x11, 0x80}), PixelAt(*argb, 3, 0));
        EXPECT_EQ((std::array<uint8_t, 4>{0, 0, 0, 0xFF}), PixelAt(*argb, 2, 0));
        // A copy in the own format keeps indices and palette; a sub-byte area is realigned.
        std::unique_ptr<Bitmap> same(bitmap.Clone({3, 0, 3, 2}, c.format));
        ASSERT_TRUE(same);
        // An area at X = 3 starts 3 bits in for 1 bpp and 12 bits for 4 bpp, so those take the
        // index-moving path, while 8 bpp copies whole rows. Source pixel 3 becomes pixel 0 of the
        // copy.
        std::unique_ptr<Bitmap> sameArgb(same->Clone({0, 0, 3, 2}, PixelFormat32bppARGB));
        EXPECT_EQ((std::array<uint8_t, 4>{0x33, 0x22, 0x11, 0x80}), PixelAt(*sameArgb, 0, 0));
    }
    Bitmap rgb(2, 2, PixelFormat24bppRGB);
    EXPECT_EQ(InvalidParameter, rgb.SetPalette(palette, 2));
    Bitmap mono(2, 2, PixelFormat1bppIndexed);
    // Three entries exceed the 1 bpp palette.
    EXPECT_EQ(InvalidParameter, mono.SetPalette(palette, 3));
    EXPECT_EQ(0xFF000000u, mono.GetPalette()[0]); // black and white by default
    EXPECT_EQ(0xFFFFFFFFu, mono.GetPalette()[1]);
}

TEST(Bitmap, CloneInOwnFormatIsByteExact) {
    // The fixed seed gives the same pixels on every run; 19 pixels leave a partial byte at the row
    // end for sub-byte formats.
    std::mt19937 rng(21);
    for (PixelFormat format : kAllPixelFormats) {
        SCOPED_TRACE(testing::Message() << std::hex << format);
        auto bitmap = RandomBitmap(format, 19, 7, rng);
        std::unique_ptr<Bitmap> copy(bitmap->Clone({0, 0, 19, 7}, format));
        ASSERT_TRUE(copy);
        EXPECT_EQ(PixelBytes(*bitmap), PixelBytes(*copy));
        if (IsIndexedPixelFormat(format)) {
            EXPECT_EQ(0, std::memcmp(bitmap->GetPalette(), copy->GetPalette(), 4 * PaletteSizeOf(format)));
        }
    }
    Bitmap bitmap(4, 4, PixelFormat24bppRGB);
    // 2 + 3 exceeds the width of 4, and RGB565 is not a supported clone target.
    EXPECT_EQ(nullptr, bitmap.Clone({2, 2, 3, 1}, PixelFormat24bppRGB));
    EXPECT_EQ(InvalidParameter, bitmap.GetLastStatus());
    EXPECT_EQ(nullptr, bitmap.Clone({0, 0, 4, 4}, PixelFormat16bppRGB565));
    EXPECT_EQ(NotImplemented, bitmap.GetLastStatus());
}

// The opaque yellow written at (1, 1) through a read-write ARGB lock must survive the write-back
// into each format and return through an ARGB clone, while untouched pixels stay black.
TEST(Bitmap, ConvertedWriteLockWritesBackOnUnlock) {
    for (PixelFormat format : {PixelFormat24bppRGB, PixelFormat16bppRGB565, PixelFormat32bppPARGB,
                               PixelFormat64bppARGB}) {
        SCOPED_TRACE(testing::Message() << std::hex << format);
        Bitmap bitmap(3, 2, format);
        BitmapData data;
        ASSERT_EQ(Ok, bitmap.LockBits(nullptr, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &data));
        uint8_t* p = static_cast<uint8_t*>(data.Scan0) + data.Stride + 4; // pixel (1, 1)
        p[0] = 0, p[1] = 0xFF, p[2] = 0xFF, p[3] = 0xFF;                  // opaque yellow
        bitmap.UnlockBits(&data);
        std::unique_ptr<Bitmap> argb(bitmap.Clone({0, 0, 3, 2}, PixelFormat32bppARGB));
        EXPECT_EQ((std::array<uint8_t, 4>{0, 0xFF, 0xFF, 0xFF}), PixelAt(*argb, 1, 1));
        EXPECT_EQ(0, PixelAt(*argb, 0, 1)[1]); // the rest stays black
    }
    Bitmap indexed(3, 2, PixelFormat8bppIndexed);
    BitmapData data;
    // A converted lock with a write flag is refused for an indexed bitmap.
    EXPECT_EQ(NotImplemented, indexed.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppARGB, &data));
}

} // namespace
