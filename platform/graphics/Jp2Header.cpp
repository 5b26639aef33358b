/*
 * Reads the size, component count, bit depth and tile count of a JPEG 2000 picture from its
 * headers alone, without decoding a pixel. The first bytes decide the path: a bare codestream goes
 * straight to ReadCodestream, while a boxed file is walked box by box until its codestream box
 * leads there. The size in the boxes is then held against the codestream's. A failed read leaves
 * the caller's header blank, and several failures also record a reason through RecordRefusal.
 */
#include "platform/graphics/Jp2Header.h"

#include "platform/graphics/RowDecode.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace platform::graphics {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};

// Each read seeks to an absolute offset, so reads may come in any order. A range reaching past the
// size fails as a whole.
class Reader {
public:
    Reader(FILE* f, int64_t size) : f_(f), size_(size) {}
    int64_t Size() const { return size_; }
    bool Read(int64_t at, uint8_t* buffer, size_t n) const {
        return at >= 0 && at + int64_t(n) <= size_ && fseeko(f_, at, SEEK_SET) == 0 && std::fread(buffer, 1, n, f_) == n;
    }

private:
    // Borrowed: the unique_ptr in ReadJpeg2000Header owns the handle and must outlive this reader.
    FILE* f_;
    int64_t size_;
};

// Most significant byte first; the result holds at most 8 bytes.
uint64_t Big(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

constexpr uint16_t kSOC = 0xFF4F, kSIZ = 0xFF51, kSOT = 0xFF90;
// A tile-part's least: its SOT marker segment (12 bytes) and the SOD marker.
constexpr int64_t kLeastTilePart = 14;

// The codestream in [start, end): SOC, SIZ, the rest of the main header up to the first SOT.
bool ReadCodestream(const Reader& r, int64_t start, int64_t end, const std::string& file, Jpeg2000Header& h) {
    uint8_t head[6];
    if (end > r.Size() || !r.Read(start, head, sizeof head) || Big(head, 2) != kSOC || Big(head + 2, 2) != kSIZ)
        return false;
    const int64_t lsiz = int64_t(Big(head + 4, 2));
    // 41 is the segment length for one component (38 + 3), so the fixed offsets read below, up to
    // p[36], lie inside the buffer.
    if (lsiz < 41 || start + 4 + lsiz > end)
        return false;
    std::vector<uint8_t> siz(size_t(lsiz - 2));
    if (!r.Read(start + 6, siz.data(), siz.size()))
        return false;
    const uint8_t* p = siz.data();
    const uint64_t xsiz = Big(p + 2, 4), ysiz = Big(p + 6, 4), xosiz = Big(p + 10, 4), yosiz = Big(p + 14, 4);
    const uint64_t xtsiz = Big(p + 18, 4), ytsiz = Big(p + 22, 4), xtosiz = Big(p + 26, 4), ytosiz = Big(p + 30, 4);
    const uint64_t csiz = Big(p + 34, 2);
    // These checks come before the arithmetic below: they keep the unsigned differences from
    // wrapping and the tile divisors from being zero. The length must also match the component
    // count: 3 components need 38 + 9 = 47.
    if (csiz < 1 || csiz > 16384 || lsiz != int64_t(38 + 3 * csiz) || xosiz >= xsiz || yosiz >= ysiz || xtsiz == 0 ||
        ytsiz == 0 || xtosiz > xosiz || ytosiz > yosiz || xtosiz + xtsiz <= xosiz || ytosiz + ytsiz <= yosiz)
        return false;
    h.Width = int64_t(xsiz - xosiz);
    h.Height = int64_t(ysiz - yosiz);
    h.Components = int(csiz);
    // The low seven bits hold the depth less one and the top bit marks signed samples, so 0x07 and
    // 0x87 both give 8. Only the first component is looked at.
    h.BitDepth = (p[36] & 0x7F) + 1;
    // Rounded up, as a partly covered tile counts: a width of 1000 from origin 0 with tiles of 256
    // gives 1255 / 256 = 4 across.
    h.Tiles = int64_t((xsiz - xtosiz + xtsiz - 1) / xtsiz) * int64_t((ysiz - ytosiz + ytsiz - 1) / ytsiz);
    // The other marker segments of the main header, up to the first tile-part.
    int64_t at = start + 4 + lsiz;
    for (;;) {
        uint8_t marker[4];
        if (at + 4 > end || !r.Read(at, marker, sizeof marker) || marker[0] != 0xFF || marker[1] < 0x30) {
            RecordRefusal(file + ": the codestream's main header breaks off before its first tile");
            return false;
        }
        if (Big(marker, 2) == kSOT)
            break;
        const int64_t length = int64_t(Big(marker + 2, 2));
        if (length < 2)
            return false;
        // The length counts its own two bytes but not the marker's, hence the 2 added.
        at += 2 + length;
    }
    // Every tile has a tile-part, however empty: a file too short for their headers
    // declares tiles it does not hold.
    if (end - at < h.Tiles * kLeastTilePart) {
        RecordRefusal(file + " declares " + std::to_string(h.Width) + " x " + std::to_string(h.Height) +
                      " pixels in " + std::to_string(h.Tiles) + " tiles, more than its " +
                      std::to_string(end - at) + " bytes of tile data can hold");
        return false;
    }
    return true;
}

}  // namespace

bool IsJpeg2000Codestream(const std::string& file) {
    std::unique_ptr<FILE, FileCloser> f(OpenPictureFile(file));
    uint8_t magic[4] = {};
    return f && std::fread(magic, 1, 4, f.get()) == 4 && Big(magic, 2) == kSOC && Big(magic + 2, 2) == kSIZ;
}

bool ReadJpeg2000Header(const std::string& file, Jpeg2000Header& header) {
    header = {};
    // Cleared first, so that the test after the walk sees only a reason recorded during this call.
    RecordRefusal({});
    int64_t size = 0;
    std::unique_ptr<FILE, FileCloser> f(OpenPictureFile(file, &size));
    if (!f)
        return false;
    const Reader r(f.get(), size);
    uint8_t start[12];
    if (!r.Read(0, start, sizeof start))
        return false;
    if (Big(start, 2) == kSOC) {
        header.Codestream = true;
        if (!ReadCodestream(r, 0, size, file, header)) {
            // ReadCodestream fills in the fields before its last checks, so a failure can leave
            // some set.
            header = {};
            return false;
        }
        return true;
    }
    static const uint8_t kSignature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (std::memcmp(start, kSignature, sizeof kSignature) != 0)
        return false;
    // The boxes of the top level and of the header box, up to the codestream box.
    int64_t boxWidth = 0, boxHeight = 0;
    // The lambda takes itself as a parameter in order to recurse. Depth 0 is the top level, depth
    // 1 the inside of the header box.
    const auto walk = [&](auto& self, int64_t at, int64_t end, int depth) -> int {
        // 1: the codestream was read; 0: not found here; -1: broken.
        while (at + 8 <= end) {
            uint8_t head[16];
            if (!r.Read(at, head, 8))
                return -1;
            uint64_t length = Big(head, 4);
            const uint64_t type = Big(head + 4, 4);
            int64_t headerLength = 8;
            // A length of 1 means that the real one follows in 8 more bytes; 0 means that the box
            // runs to the end of its enclosing range.
            if (length == 1) {
                if (!r.Read(at + 8, head + 8, 8))
                    return -1;
                length = Big(head + 8, 8);
                headerLength = 16;
            } else if (length == 0) {
                length = uint64_t(end - at);
            }
            // Compared unsigned, before the cast, so a huge length cannot turn negative. The lower
            // bound makes each step advance by at least 8 bytes.
            if (length < uint64_t(headerLength) || length > uint64_t(end - at))
                return -1;
            const int64_t content = at + headerLength, boxEnd = at + int64_t(length);
            if (type == 0x6A703263 && depth == 0) {  // "jp2c"
                if (!ReadCodestream(r, content, boxEnd, file, header))
                    return -1;
                return 1;
            }
            if (type == 0x6A703268 && depth == 0) {  // "jp2h"
                const int found = self(self, content, boxEnd, 1);
                if (found < 0)
                    return -1;
            } else if (type == 0x69686472 && depth == 1) {  // "ihdr"
                uint8_t ihdr[8];
                if (boxEnd - content < 14 || !r.Read(content, ihdr, sizeof ihdr))
                    return -1;
                // Height is stored before width.
                boxHeight = int64_t(Big(ihdr, 4));
                boxWidth = int64_t(Big(ihdr + 4, 4));
            }
            at = boxEnd;
        }
        return 0;
    };
    if (walk(walk, 0, size, 0) != 1) {
        // A more exact reason from ReadCodestream is kept.
        if (LastDecodeRefusal().empty())
            RecordRefusal(file + ": a JPEG 2000 file without a whole codestream");
        header = {};
        return false;
    }
    header.BoxWidth = boxWidth;
    header.BoxHeight = boxHeight;
    // A zero width means no size was taken from an image header box before the codestream, so
    // there is nothing to compare.
    if (boxWidth != 0 && (boxWidth != header.Width || boxHeight != header.Height)) {
        RecordRefusal(file + ": its image header box declares " + std::to_string(boxWidth) + " x " +
                      std::to_string(boxHeight) + " pixels, its codestream " + std::to_string(header.Width) + " x " +
                      std::to_string(header.Height));
        header = {};
        return false;
    }
    return true;
}

}  // namespace platform::graphics
