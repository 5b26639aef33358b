#include "platform/graphics/BmpCodec.h"

#include "platform/files/Files.h"
#include "platform/graphics/RowDecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform::graphics {

namespace {

uint32_t Little32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t Little16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// The parts of a file header and an info header that the readers need.
struct BmpLayout {
    int64_t fileBytes = 0;
    uint32_t offset = 0;      // where the pixels begin, as the file header says
    uint32_t infoSize = 0;    // 12: the old core form; 40 and more: the later ones
    int64_t width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t compression = 0;
    uint32_t colours = 0;     // palette entries the header names (0: as many as the bits allow)
    uint32_t masks[3] = {};   // red, green, blue of the 16- and 32-bit kinds
    int64_t paletteAt = 0;    // after the info header and the masks that follow a short one
    int paletteEntrySize = 4;
};

// File header (14 bytes), then the info header: its size tells the old core form
// (12 bytes, 16-bit sides) from the later ones (32-bit sides, negative height =
// top-down). The bit fields follow a 40-byte header, or lie inside a longer one.
bool ReadLayout(const std::string& file, BmpLayout& layout) {
    layout = {};
    FILE* f = OpenPictureFile(file, &layout.fileBytes);
    if (!f)
        return false;
    unsigned char buf[14 + 56] = {};
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    if (n < 26 || buf[0] != 'B' || buf[1] != 'M')
        return false;
    layout.offset = Little32(buf + 10);
    layout.infoSize = Little32(buf + 14);
    if (layout.infoSize == 12) {
        layout.width = Little16(buf + 18);
        layout.height = Little16(buf + 20);
        layout.bits = Little16(buf + 24);
        layout.paletteEntrySize = 3;
        layout.paletteAt = 14 + 12;
    } else if (layout.infoSize >= 40 && n >= 54) {
        layout.width = static_cast<int32_t>(Little32(buf + 18));
        const int32_t h = static_cast<int32_t>(Little32(buf + 22));
        layout.topDown = h < 0;
        layout.height = std::llabs(static_cast<int64_t>(h));
        layout.bits = Little16(buf + 28);
        layout.compression = Little32(buf + 30);
        layout.colours = Little32(buf + 46);
        layout.paletteAt = 14 + int64_t(layout.infoSize);
        if (layout.compression == kBiBitfields || layout.compression == kBiAlphaBitfields) {
            // At the same place either way: after a 40-byte header or inside a longer one.
            if (n < 14 + 52)
                return false;
            for (int i = 0; i < 3; ++i)
                layout.masks[i] = Little32(buf + 54 + 4 * i);
            if (layout.infoSize == 40)
                layout.paletteAt += layout.compression == kBiAlphaBitfields ? 16 : 12;
        }
    } else {
        return false;
    }
    return layout.width > 0 && layout.height > 0 && layout.width <= 0x7FFFFFFF && layout.height <= 0x7FFFFFFF;
}

// Whether this reader takes the kind at all.
bool IsKnownKind(const BmpLayout& l) {
    switch (l.compression) {
    case kBiRgb:
        return l.bits == 1 || l.bits == 4 || l.bits == 8 || l.bits == 16 || l.bits == 24 || l.bits == 32;
    case kBiBitfields:
    case kBiAlphaBitfields:
        return l.bits == 16 || l.bits == 32;
    case kBiRle8:
        return l.bits == 8 && !l.topDown;
    case kBiRle4:
        return l.bits == 4 && !l.topDown;
    default:
        return false;
    }
}

bool IsRunLength(const BmpLayout& l) { return l.compression == kBiRle8 || l.compression == kBiRle4; }

int64_t PixelsAt(const BmpLayout& l) {
    int64_t at = l.paletteAt;
    if (l.bits <= 8)
        at += int64_t(l.paletteEntrySize) * (l.colours ? std::min<uint32_t>(l.colours, 256) : (1u << l.bits));
    // The file header's offset wins where it lies past the headers; a smaller one is broken.
    return l.offset >= 14 + l.infoSize ? int64_t(l.offset) : at;
}

// Whether the file holds the rows its header declares: every row of an uncompressed
// picture (the last one's padding may be missing). A run-length coded picture may
// end at any point with its end-of-picture code, and skip rows and columns with
// its delta code, so a few bytes can validly declare a huge picture: all it must
// hold is one code. The decode budget bounds what reading it costs.
bool HoldsItsRows(const std::string& file, const BmpLayout& l) {
    if (!IsKnownKind(l)) {
        RecordRefusal(file + ": a kind of bitmap no reader here takes");
        return false;
    }
    const int64_t data = l.fileBytes - PixelsAt(l);
    if (IsRunLength(l))
        return CanHold(file, data, l.width, l.height, 2, 1);
    const double rowBytes = std::ceil(double(l.width) * l.bits / 8);
    const double stride = std::ceil(double(l.width) * l.bits / 32) * 4;
    return CanHold(file, data, l.width, l.height, stride * double(l.height - 1) + rowBytes, 1);
}

}  // namespace

bool ReadBmpHeader(const std::string& file, PictureHeader& header) {
    header = {};
    BmpLayout layout;
    if (!ReadLayout(file, layout) || !HoldsItsRows(file, layout))
        return false;
    header.Width = static_cast<int>(layout.width);
    header.Height = static_cast<int>(layout.height);
    header.BitDepth = NormalisedBitDepth(layout.bits);
    return true;
}

std::string ReadBmpProfile(const std::string& file) {
    int64_t fileBytes = 0;
    FILE* f = OpenPictureFile(file, &fileBytes);
    if (!f)
        return {};
    std::unique_ptr<FILE, int (*)(FILE*)> closer(f, std::fclose);
    unsigned char head[14 + 124] = {};
    if (std::fread(head, 1, sizeof head, f) != sizeof head || head[0] != 'B' || head[1] != 'M' ||
        Little32(head + 14) < 124 || Little32(head + 14 + 56) != 0x4D424544)  // "MBED"
        return {};
    // Where the profile lies is counted from the start of the info header.
    const int64_t at = 14 + int64_t(Little32(head + 14 + 112));
    const int64_t size = Little32(head + 14 + 116);
    constexpr int64_t kMostProfileBytes = int64_t(16) << 20;
    if (size < 132 || size > kMostProfileBytes || at < 14 + 124 || at + size > fileBytes ||
        std::fseek(f, long(at), SEEK_SET) != 0)
        return {};
    std::string profile(size_t(size), '\0');
    if (std::fread(profile.data(), 1, profile.size(), f) != profile.size())
        return {};
    return profile;
}

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool ReadAll(int fd, uint8_t* buffer, size_t size, int64_t at) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(at));
        if (n <= 0)
            return false;
        buffer += n;
        size -= static_cast<size_t>(n);
        at += n;
    }
    return true;
}

// One colour channel of the 16- and 32-bit kinds: its bits cut out by the mask and
// widened to eight by repeating them, so that a channel at its top stays at 255
// (five bits of 31 give 255, not 248).
class Channel {
public:
    explicit Channel(uint32_t mask) : mask_(mask) {
        if (mask == 0)
            return;
        shift_ = std::countr_zero(mask);
        bits_ = std::min(32 - shift_, std::countr_one(mask >> shift_));
        if (bits_ <= 8)
            for (uint32_t v = 0; v < (1u << bits_); ++v)
                widened_[v] = Widen(v);
    }
    uint8_t Of(uint32_t pixel) const {
        if (mask_ == 0)
            return 0;
        const uint32_t v = (pixel & mask_) >> shift_;
        return bits_ <= 8 ? widened_[v & 0xFF] : static_cast<uint8_t>(v >> (bits_ - 8));
    }

private:
    uint8_t Widen(uint32_t v) const {
        uint32_t out = 0;
        for (int shift = 8 - bits_;; shift -= bits_) {
            out |= shift >= 0 ? v << shift : v >> -shift;
            if (shift <= 0)
                break;
        }
        return static_cast<uint8_t>(out);
    }
    uint32_t mask_;
    int shift_ = 0, bits_ = 0;
    uint8_t widened_[256] = {};
};

using Palette = std::array<std::array<uint8_t, 3>, 256>;

// The palette after the headers: four bytes an entry, blue first (three in the core
// form); entries the file does not name stay black.
bool ReadPalette(int fd, const BmpLayout& l, Palette& palette) {
    palette = {};
    if (l.bits > 8)
        return true;
    const uint32_t count = std::min<uint32_t>(l.colours == 0 ? (1u << l.bits) : l.colours, 256);
    std::vector<uint8_t> entries(size_t(count) * l.paletteEntrySize);
    if (!ReadAll(fd, entries.data(), entries.size(), l.paletteAt))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries.data() + size_t(i) * l.paletteEntrySize;
        palette[i] = {e[2], e[1], e[0]};
    }
    return true;
}

// The uncompressed kinds: each stored row where the file keeps it (bottom-up unless
// the height was negative), one row at a time.
QImage ReadPlainRows(int fd, const BmpLayout& l, const Palette& palette, RowSink& sink, const std::string& file) {
    const int width = static_cast<int>(l.width), height = static_cast<int>(l.height);
    const size_t rowBytes = (size_t(width) * l.bits + 7) / 8;
    const size_t stride = (size_t(width) * l.bits + 31) / 32 * 4;
    const int64_t pixelsAt = PixelsAt(l);
    uint32_t masks[3] = {l.masks[0], l.masks[1], l.masks[2]};
    if (l.compression == kBiRgb || (masks[0] | masks[1] | masks[2]) == 0) {
        if (l.bits == 16) {
            masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF;
        }
    }
    // A fourth channel (alpha) is left out, as the system's own drawing of a bitmap does.
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    if (!sink.Begin(width, height, 1, int64_t(rowBytes)))
        return {};
    RunDecodeHook(file);
    std::vector<uint8_t> in(rowBytes);
    for (int y = 0; y < height; ++y) {
        const int64_t fileRow = l.topDown ? y : height - 1 - y;
        if (!ReadAll(fd, in.data(), rowBytes, pixelsAt + fileRow * int64_t(stride)))
            return {};
        CountDecodedRows(1);
        uint8_t* out = sink.Row(y);
        const uint8_t* p = in.data();
        switch (l.bits) {
        case 1:
        case 4:
        case 8: {
            const int perByte = 8 / l.bits;
            const unsigned mask = (1u << l.bits) - 1;
            for (int x = 0; x < width; ++x, out += 3) {
                const int shift = 8 - l.bits * (x % perByte + 1);
                std::memcpy(out, palette[(p[x / perByte] >> shift) & mask].data(), 3);
            }
            break;
        }
        case 16:
            for (int x = 0; x < width; ++x, p += 2, out += 3) {
                const uint32_t v = Little16(p);
                out[0] = red.Of(v);
                out[1] = green.Of(v);
                out[2] = blue.Of(v);
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x, p += 3, out += 3) {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
            break;
        default:
            if (l.compression == kBiRgb) {
                for (int x = 0; x < width; ++x, p += 4, out += 3) {
                    out[0] = p[2];
                    out[1] = p[1];
                    out[2] = p[0];
                }
            } else {
                for (int x = 0; x < width; ++x, p += 4, out += 3) {
                    const uint32_t v = Little32(p);
                    out[0] = red.Of(v);
                    out[1] = green.Of(v);
                    out[2] = blue.Of(v);
                }
            }
            break;
        }
        if (!sink.RowDone(y))
            return {};
    }
    return sink.Finish();
}

// The run-length coded kinds, read once from the start: pairs of a count and a
// colour (two colours taking turns with 4 bits), or after a zero an escape: 0 ends
// the row, 1 the picture, 2 moves right and up by the next two bytes, more is a
// run of that many literal pixels padded to a whole word. What no code reaches
// keeps the palette's first colour. The file stores the bottom row first, so the
// sink takes the rows as stored and turns them over at the end.
QImage ReadRunLengthRows(int fd, const BmpLayout& l, const Palette& palette, RowSink& sink, const std::string& file) {
    const int width = static_cast<int>(l.width), height = static_cast<int>(l.height);
    const bool four = l.compression == kBiRle4;
    constexpr int kMirroredTopToBottom = 4;
    if (!sink.Begin(width, height, kMirroredTopToBottom, int64_t(width) + 64 * 1024))
        return {};
    RunDecodeHook(file);
    std::vector<uint8_t> indices(size_t(width), 0);
    int y = 0, x = 0;
    const auto emitRow = [&]() {
        uint8_t* out = sink.Row(y);
        for (int i = 0; i < width; ++i, out += 3)
            std::memcpy(out, palette[indices[size_t(i)]].data(), 3);
        CountDecodedRows(1);
        if (!sink.RowDone(y))
            return false;
        std::fill(indices.begin(), indices.end(), 0);
        ++y;
        return true;
    };
    const auto put = [&](uint8_t index) {
        if (x < width)
            indices[size_t(x)] = index;
        ++x;
    };
    ByteStream in(fd, PixelsAt(l));
    bool ended = false;
    uint8_t a = 0, b = 0;
    while (y < height && !ended) {
        if (!in.Next(a) || !in.Next(b))
            break;
        if (a > 0) {
            for (int i = 0; i < a; ++i)
                put(four ? uint8_t(i % 2 == 0 ? b >> 4 : b & 15) : b);
            continue;
        }
        switch (b) {
        case 0:
            if (!emitRow())
                return {};
            x = 0;
            break;
        case 1:
            ended = true;
            break;
        case 2: {
            uint8_t dx = 0, dy = 0;
            if (!in.Next(dx) || !in.Next(dy))
                return {};
            for (int i = 0; i < dy && y < height; ++i)
                if (!emitRow())
                    return {};
            x += dx;
            break;
        }
        default: {
            const int bytes = four ? (b + 1) / 2 : b;
            uint8_t value = 0;
            for (int i = 0; i < bytes; ++i) {
                if (!in.Next(value))
                    return {};
                if (four) {
                    put(value >> 4);
                    if (2 * i + 1 < b)
                        put(value & 15);
                } else {
                    put(value);
                }
            }
            if (bytes % 2 != 0 && !in.Next(value))
                return {};
            break;
        }
        }
    }
    // A picture that ends before its last row is filled without saying so is cut off.
    if (!ended && y < height && !(y == height - 1 && x >= width))
        return {};
    while (y < height)
        if (!emitRow())
            return {};
    return sink.Finish();
}

}  // namespace

QImage ReadBmpRows(const std::string& file, RowSink& sink, PictureHeader* header) {
    DecodeScope scope;
    BmpLayout l;
    PictureHeader own;
    const bool known = ReadLayout(file, l) && ReadBmpHeader(file, own);
    if (header)
        *header = own;
    if (!known)
        return {};
    const Descriptor fd{OpenPictureDescriptor(file)};
    Palette palette;
    if (fd.fd < 0 || !ReadPalette(fd.fd, l, palette))
        return {};
    return IsRunLength(l) ? ReadRunLengthRows(fd.fd, l, palette, sink, file)
                          : ReadPlainRows(fd.fd, l, palette, sink, file);
}

QImage DecodeBmp(const std::string& file, PictureHeader* header) {
    FullSink sink;
    return ReadBmpRows(file, sink, header);
}

namespace {

void PutLittle32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// A 24-bit bottom-up BMP written in one piece: with the 40-byte info header, or
// with a colour profile the 124-byte one that embeds it after the pixels.
bool SaveBmp(const QImage& image, const std::string& file, const std::string& iccProfile) {
    if (image.isNull())
        return false;
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return false;
    const int w = rgb.width(), h = rgb.height();
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    const size_t info = iccProfile.empty() ? 40 : 124;
    const size_t offset = 14 + info;
    const size_t pixels = stride * size_t(h), total = offset + pixels + iccProfile.size();
    if (total > 0xFFFFFFFFu)
        return false;
    std::string bytes(total, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLittle32(bytes, 2, uint32_t(total));
    PutLittle32(bytes, 10, uint32_t(offset));
    PutLittle32(bytes, 14, uint32_t(info));
    PutLittle32(bytes, 18, uint32_t(w));
    PutLittle32(bytes, 22, uint32_t(h));
    bytes[26] = 1;   // planes
    bytes[28] = 24;  // bits a pixel; compression 0
    PutLittle32(bytes, 34, uint32_t(pixels));
    PutLittle32(bytes, 38, 2835);  // 72 dpi
    PutLittle32(bytes, 42, 2835);
    if (!iccProfile.empty()) {
        PutLittle32(bytes, 14 + 56, 0x4D424544);  // "MBED": the profile is embedded
        PutLittle32(bytes, 14 + 108, 4);          // rendering intent: pictures (perceptual)
        PutLittle32(bytes, 14 + 112, uint32_t(info + pixels));  // counted from the info header
        PutLittle32(bytes, 14 + 116, uint32_t(iccProfile.size()));
        bytes.replace(offset + pixels, iccProfile.size(), iccProfile);
    }
    for (int y = 0; y < h; ++y) {
        const uchar* in = rgb.constScanLine(h - 1 - y);
        char* out = bytes.data() + offset + size_t(y) * stride;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = static_cast<char>(in[3 * x + 2]);
            out[3 * x + 1] = static_cast<char>(in[3 * x + 1]);
            out[3 * x + 2] = static_cast<char>(in[3 * x]);
        }
    }
    try {
        files::WriteFileAtomically(file, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace platform::graphics
