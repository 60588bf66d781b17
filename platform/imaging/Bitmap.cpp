/*
 * Holds pixel memory for bitmaps and moves pixels in and out of it. The memory is either allocated
 * zeroed here and owned, or wrapped from a caller's buffer. Each failing call records its code and
 * reason through Fail. Clone copies a rectangle, byte for byte in the bitmap's own format or
 * converted to 32-bit ARGB through the pixel codec. LockBits hands out one rectangle at a time,
 * pointing into the bitmap's memory or at a converted ARGB copy, and UnlockBits must come before
 * the next lock, writing a converted copy back when the lock allowed writing.
 */
#include "Bitmap.h"

#include "PixelCodec.h"

#include <sys/mman.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace imaging {

namespace {

// Fills a grey ramp from black to white over the format's n palette entries, all opaque, and
// leaves later entries opaque black; n = 2, as for 1 bpp, gives 0 and 255.
void DefaultPalette(PixelFormat format, std::array<uint32_t, 256>& palette) {
    palette.fill(0xFF000000u);
    const int n = PaletteSizeOf(format);
    for (int i = 0; i < n; ++i) {
        uint32_t v = uint32_t(i * 255 / (n - 1));
        palette[i] = 0xFF000000u | v << 16 | v << 8 | v;
    }
}

// Rounds partial bytes up and adds no padding: 13 pixels at 1 bpp give (13 + 7) / 8 = 2 bytes.
int64_t RowBytes(PixelFormat format, int64_t width) {
    return (width * GetPixelFormatSize(format) + 7) / 8;
}

// Zeroed memory for the pixels, or null. Large bitmaps ask for huge pages: the warp reads its
// source along lines that may cross many rows, and with 4 KB pages nearly every row it
// touches costs a TLB miss (a 4000 x 3000 warp: about 10% faster). The advice only covers the
// whole 2 MB pages inside the block and may be ignored; nothing depends on it.
uint8_t* AllocatePixels(size_t bytes) {
    auto* memory = static_cast<uint8_t*>(std::calloc(bytes, 1));
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    // Only blocks of at least four huge pages (8 MB) are advised; start rounds the address up to a
    // 2 MB boundary and end rounds the block's end down, so only whole aligned pages are covered.
    if (memory != nullptr && bytes >= 4 * kHugePage) {
        const uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + kHugePage - 1) & ~(kHugePage - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kHugePage - 1);
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    return memory;
}

// Raised by Image() and lowered by ~Image(); atomic, so counts from several threads stay exact.
std::atomic<int64_t> g_liveImages{0};

} // namespace

// ---------------------------------------------------------------------------------- Image

int64_t LiveImageCount() { return g_liveImages.load(); }

void Image::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

Image::Image() { ++g_liveImages; }
Image::~Image() { --g_liveImages; }

// Const members fail through this too, so m_lastStatus changes on const objects; returning the
// code lets callers write return Fail(...).
Status Image::Fail(Status code, std::string reason) const {
    m_lastStatus = {code, std::move(reason)};
    return code;
}

Status Image::FailNoContent() const { return Fail(WrongState, "the image has no content"); }

const uint32_t* Image::GetPalette() const {
    return HasContent() && IsIndexedPixelFormat(m_format) ? m_palette.data() : nullptr;
}

// Copies count entries from the start; later entries keep their values, and a count of zero
// changes nothing. A 1 bpp image takes at most 2.
Status Image::SetPalette(const uint32_t* argb, int count) {
    if (!HasContent()) return FailNoContent();
    if (!IsIndexedPixelFormat(m_format) || argb == nullptr || count < 0 ||
        count > PaletteSizeOf(m_format))
        return Fail(InvalidParameter, "the palette does not fit the image's format");
    std::copy(argb, argb + count, m_palette.begin());
    return Ok;
}

// --------------------------------------------------------------------------------- Bitmap

struct Bitmap::Lock {
    // The one active lock: the area, flags and format as requested; converted holds the ARGB copy,
    // 4 bytes per pixel.
    Rect rect;
    unsigned flags = 0;
    PixelFormat format = PixelFormatUndefined;
    std::vector<uint8_t> converted; // empty for a lock in the bitmap's own format
};

Bitmap::~Bitmap() = default;

// Sides and area are multiplied in 64 bits, so two int32 sides cannot overflow the product.
StatusRecord CheckBitmapSize(int64_t width, int64_t height) {
    if (width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels) return {};
    return {ValueOverflow,
            "a bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is beyond the size limit"};
}

// On any failure it returns early with the status recorded and no content, leaving the size fields
// at their defaults.
Bitmap::Bitmap(int32_t width, int32_t height, PixelFormat format) {
    if (width <= 0 || height <= 0 || !IsKnownPixelFormat(format)) {
        Fail(InvalidParameter, "a bitmap needs a positive size and a known pixel format");
        return;
    }
    if (const StatusRecord fits = CheckBitmapSize(width, height); fits.code != Ok) {
        Fail(fits.code, fits.reason);
        return;
    }
    // Zeroed memory matters: Clone's index path ORs bits into a fresh copy.
    const int64_t stride = StrideFor(format, width);
    uint8_t* memory = AllocatePixels(size_t(stride) * size_t(height));
    if (memory == nullptr) {
        const StatusRecord s = NotEnoughMemory("for a bitmap of " + std::to_string(width) + " x " +
                                                   std::to_string(height) + " pixels",
                                               uint64_t(stride) * uint64_t(height));
        Fail(s.code, s.reason);
        return;
    }
    // Only this constructor sets m_owned, so wrapped memory is never freed here.
    m_owned.reset(memory);
    m_scan0 = memory;
    m_stride = int32_t(stride);
    m_width = uint32_t(width);
    m_height = uint32_t(height);
    m_format = format;
    DefaultPalette(format, m_palette);
}

// Wraps caller memory without taking ownership. A negative stride is accepted, but its magnitude
// must cover a row: 3 pixels at 32 bpp need 12 bytes, so a stride of 8 fails.
Bitmap::Bitmap(int32_t width, int32_t height, int32_t stride, PixelFormat format,
               uint8_t* scan0) {
    if (width <= 0 || height <= 0 || !IsKnownPixelFormat(format) || scan0 == nullptr ||
        (stride < 0 ? -int64_t(stride) : int64_t(stride)) < RowBytes(format, width)) {
        Fail(InvalidParameter, "the memory does not describe a bitmap of that size and format");
        return;
    }
    m_scan0 = scan0;
    m_stride = stride;
    m_width = uint32_t(width);
    m_height = uint32_t(height);
    m_format = format;
    DefaultPalette(format, m_palette);
}

std::unique_ptr<Bitmap> Bitmap::Clone(const Rect& rect, PixelFormat format) const {
    if (!HasContent()) {
        FailNoContent();
        return nullptr;
    }
    // 64-bit sums keep X + Width from wrapping; {2, 2, 3, 1} on a 4 x 4 image fails because 2 + 3
    // > 4.
    if (rect.X < 0 || rect.Y < 0 || rect.Width <= 0 || rect.Height <= 0 ||
        int64_t(rect.X) + rect.Width > m_width || int64_t(rect.Y) + rect.Height > m_height) {
        Fail(InvalidParameter, "the area to copy lies outside the image");
        return nullptr;
    }
    if (format != m_format && format != PixelFormat32bppARGB) {
        Fail(NotImplemented, "copies convert only to 32-bit ARGB");
        return nullptr;
    }
    // If the copy cannot be made, its failure becomes this image's last status.
    auto copy = std::make_unique<Bitmap>(rect.Width, rect.Height, format);
    if (!copy->HasContent()) {
        m_lastStatus = copy->m_lastStatus;
        return nullptr;
    }
    const int bits = GetPixelFormatSize(m_format);
    // Same format and a byte-aligned start: one memcpy per row, with the palette copied along.
    if (format == m_format && (int64_t(rect.X) * bits) % 8 == 0) {
        const size_t rowBytes = size_t(RowBytes(format, rect.Width));
        for (int32_t y = 0; y < rect.Height; ++y)
            std::memcpy(copy->m_scan0 + int64_t(y) * copy->m_stride,
                        m_scan0 + int64_t(rect.Y + y) * m_stride + int64_t(rect.X) * bits / 8,
                        rowBytes);
        copy->m_palette = m_palette;
        return copy;
    }
    if (format == m_format) { // a sub-byte area that does not start on a byte: move indices
        copy->m_palette = m_palette;
        // Re-packs each index at its new position: 1 bpp puts pixel x at bit 7 - (x & 7) of byte x
        // / 8, and 4 bpp puts even pixels in the high nibble. At 4 bpp an area at X = 3 starts 12
        // bits in, so it lands here.
        for (int32_t y = 0; y < rect.Height; ++y) {
            const uint8_t* src = m_scan0 + int64_t(rect.Y + y) * m_stride;
            uint8_t* dst = copy->m_scan0 + int64_t(y) * copy->m_stride;
            for (int32_t x = 0; x < rect.Width; ++x) {
                unsigned index = pixel::IndexAt(m_format, src, rect.X + x);
                if (bits == 1) dst[x >> 3] |= uint8_t(index << (7 - (x & 7)));
                else dst[x >> 1] |= uint8_t((x & 1) ? index : index << 4);
            }
        }
        return copy;
    }
    // DispatchPixelFormat runs the lambda with F set to the source format, so ReadTrueColor is
    // built per format; each output pixel is stored as B, G, R, A.
    DispatchPixelFormat(m_format, [&]<PixelFormat F>() {
        for (int32_t y = 0; y < rect.Height; ++y) {
            const uint8_t* src = m_scan0 + int64_t(rect.Y + y) * m_stride;
            uint8_t* dst = copy->m_scan0 + int64_t(y) * copy->m_stride;
            int32_t x = 0;
            if constexpr (F == PixelFormat24bppRGB && std::endian::native == std::endian::little) {
                // A photo's usual copy, a word at a time: the pixel's three bytes and the next
                // pixel's first, which the opaque alpha replaces; the row's last pixel below.
                for (const uint8_t* from = src + 3 * int64_t(rect.X); x + 1 < rect.Width; ++x) {
                    uint32_t word;
                    std::memcpy(&word, from + 3 * int64_t(x), 4);
                    word |= 0xFF000000u;
                    std::memcpy(dst + 4 * int64_t(x), &word, 4);
                }
            }
            for (; x < rect.Width; ++x) {
                Bgra c = ReadTrueColor<F>(src, rect.X + x, m_palette.data());
                dst[4 * x] = c.B;
                dst[4 * x + 1] = c.G;
                dst[4 * x + 2] = c.R;
                dst[4 * x + 3] = c.A;
            }
        }
    });
    return copy;
}

// Every check runs before m_lock is set, so a failed call leaves the bitmap unlocked; a null rect
// means the whole image.
Status Bitmap::LockBits(const Rect* rect, unsigned flags, PixelFormat format,
                        BitmapData* data) {
    if (!HasContent()) return FailNoContent();
    if (data == nullptr || (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
        return Fail(InvalidParameter, "a lock needs a record and a read or write mode");
    if (m_lock) return Fail(WrongState, "the bitmap is already locked");
    const Rect r = rect ? *rect : Rect{0, 0, int32_t(m_width), int32_t(m_height)};
    if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 ||
        int64_t(r.X) + r.Width > m_width || int64_t(r.Y) + r.Height > m_height)
        return Fail(InvalidParameter, "the area to lock lies outside the image");

    auto lock = std::make_unique<Lock>();
    lock->rect = r;
    lock->flags = flags;
    lock->format = format;
    const int bits = GetPixelFormatSize(m_format);
    // Own format: the record points straight into the bitmap's memory, so writes land at once and
    // unlock copies nothing. At 24 bpp an area at {2, 3} starts at 3 * stride + 6.
    if (format == m_format) {
        if ((int64_t(r.X) * bits) % 8 != 0)
            return Fail(InvalidParameter, "the locked area must start on a whole byte");
        data->Stride = m_stride;
        data->Scan0 = m_scan0 + int64_t(r.Y) * m_stride + int64_t(r.X) * bits / 8;
    } else if (format == PixelFormat32bppARGB) {
        // Indexed bitmaps take converted locks for reading only.
        if ((flags & ImageLockModeWrite) && IsIndexedPixelFormat(m_format))
            return Fail(NotImplemented, "converted pixels cannot be written into an indexed bitmap");
        // Clone has already set m_lastStatus on failure. Its pixels are copied into the lock,
        // where Scan0 points until unlock.
        std::unique_ptr<Bitmap> copy = Clone(r, PixelFormat32bppARGB);
        if (!copy) return m_lastStatus.code;
        const size_t bytes = size_t(copy->m_stride) * copy->m_height;
        try {
            lock->converted.assign(copy->m_scan0, copy->m_scan0 + bytes);
        } catch (const std::bad_alloc&) {
            const StatusRecord s = NotEnoughMemory("to lock the bitmap", bytes);
            return Fail(s.code, s.reason);
        }
        data->Stride = copy->m_stride;
        data->Scan0 = lock->converted.data();
    } else {
        return Fail(NotImplemented, "pixels can be locked only in the bitmap's own format or in 32-bit ARGB");
    }
    data->Width = uint32_t(r.Width);
    data->Height = uint32_t(r.Height);
    data->PixelFormat = format;
    m_lock = std::move(lock);
    return Ok;
}

// Only a converted lock with a write flag copies pixels back. The caller's record is cleared
// afterwards, without being compared with the one LockBits filled.
Status Bitmap::UnlockBits(BitmapData* data) {
    if (!HasContent()) return FailNoContent();
    if (!m_lock || data == nullptr) return Fail(WrongState, "the bitmap is not locked");
    const Lock& lock = *m_lock;
    if (!lock.converted.empty() && (lock.flags & ImageLockModeWrite)) {
        // Rows of the converted copy are read Width * 4 bytes apart, and each pixel goes through
        // WriteTrueColor as B, G, R, A.
        const int32_t stride = lock.rect.Width * 4;
        for (int32_t y = 0; y < lock.rect.Height; ++y) {
            const uint8_t* src = lock.converted.data() + int64_t(y) * stride;
            uint8_t* dst = m_scan0 + int64_t(lock.rect.Y + y) * m_stride;
            for (int32_t x = 0; x < lock.rect.Width; ++x)
                WriteTrueColor(m_format, dst, lock.rect.X + x,
                               {src[4 * x], src[4 * x + 1], src[4 * x + 2], src[4 * x + 3]});
        }
    }
    m_lock.reset();
    *data = BitmapData{};
    return Ok;
}

} // namespace imaging
