/*
 * Finds the orientation value in an EXIF block and rearranges stored pixels into the upright
 * picture. The parser checks the byte order mark, follows the offset to the first directory and
 * scans its entries, falling back to 1 on anything it cannot use. ToUpright walks the result's
 * pixels and asks StoredPixelOf where each one comes from.
 */
#include "platform/graphics/Orientation.h"

#include <cstring>

namespace platform::graphics {

int ExifOrientationOf(const uint8_t* data, size_t size) {
    if (!data)
        return 1;
    // Offsets in the structure count from the byte order mark, so the prefix has to go first.
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        data += 6;
        size -= 6;
    }
    if (size < 8)
        return 1;
    bool little;
    if (data[0] == 'I' && data[1] == 'I')
        little = true;
    else if (data[0] == 'M' && data[1] == 'M')
        little = false;
    else
        return 1;
    // Neither reader checks bounds; callers must make sure the bytes exist.
    const auto u16 = [&](size_t at) -> unsigned {
        return little ? data[at] | (data[at + 1] << 8) : (data[at] << 8) | data[at + 1];
    };
    const auto u32 = [&](size_t at) -> uint32_t {
        return little ? uint32_t(data[at]) | (uint32_t(data[at + 1]) << 8) | (uint32_t(data[at + 2]) << 16) |
                            (uint32_t(data[at + 3]) << 24)
                      : (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) |
                            uint32_t(data[at + 3]);
    };
    if (u16(2) != 42)
        return 1;
    const uint32_t ifd = u32(4);
    // The first test keeps the unsigned subtraction from wrapping; the second leaves room for the
    // entry count.
    if (ifd > size || size - ifd < 2)
        return 1;
    const unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
        // Entries are 12 bytes after a 2-byte count: with the directory at 8, entry 1 starts at
        // 22. Within an entry the tag is at 0, the type at 2 and the value at 8.
        const size_t entry = ifd + 2 + size_t(i) * 12;
        if (entry + 12 > size)
            return 1;
        if (u16(entry) != 274)
            continue;
        const unsigned type = u16(entry + 2);
        unsigned value;
        if (type == 3)  // SHORT, in the first two bytes of the value field
            value = u16(entry + 8);
        else if (type == 4)  // LONG, seen from careless writers
            value = u32(entry + 8);
        else
            return 1;
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

QImage ToUpright(const QImage& stored, int orientation) {
    // Pixels smaller than a byte cannot be copied bytewise, so such pictures come back unturned.
    if (stored.isNull() || orientation < 2 || orientation > 8 || stored.depth() % 8 != 0)
        return stored;
    const int w = stored.width(), h = stored.height();
    const int bytes = stored.depth() / 8;
    const bool swap = SwapsSides(orientation);
    // A stored 4000 x 3000 picture with orientation 6 becomes 3000 x 4000, and its pixel (0, 0) is
    // read from stored (0, 2999).
    QImage upright(swap ? h : w, swap ? w : h, stored.format());
    if (upright.isNull())
        return {};
    // In indexed formats the copied bytes are only indices and mean nothing without the table.
    upright.setColorTable(stored.colorTable());
    for (int y = 0; y < upright.height(); ++y) {
        uchar* dst = upright.scanLine(y);
        for (int x = 0; x < upright.width(); ++x) {
            int sx, sy;
            StoredPixelOf(orientation, x, y, w, h, sx, sy);
            std::memcpy(dst + size_t(x) * bytes, stored.constScanLine(sy) + size_t(sx) * bytes, bytes);
        }
    }
    return upright;
}

}  // namespace platform::graphics
