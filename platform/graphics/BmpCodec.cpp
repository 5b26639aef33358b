#include "platform/graphics/BmpCodec.h"

#include "platform/files/Files.h"
#include "platform/graphics/RowDecode.h"

#include <QFile>
#include <QImageReader>

#include <algorithm>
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


// The parts of a file header and an info header that the readers need.
struct BmpLayout {
    int64_t fileBytes = 0;
    uint32_t offset = 0;      // where the pixels begin
    uint32_t infoSize = 0;    // 12: the old core form; 40 and more: the later ones
    int64_t width = 0, height = 0;
    bool topDown = false;
    int planes = 1, bits = 0;
    uint32_t compression = 0;
    uint32_t colours = 0;     // palette entries the header names (0: as many as the bits allow)
};

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// File header (14 bytes), then the info header: its size tells the old core form
// (12 bytes, 16-bit sides) from the later ones (32-bit sides, negative height = top-down).
bool ReadLayout(const std::string& file, BmpLayout& layout) {
    layout = {};
    FILE* f = OpenPictureFile(file, &layout.fileBytes);
    if (!f)
        return false;
    unsigned char buf[50] = {};
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    if (n < 26 || buf[0] != 'B' || buf[1] != 'M')
        return false;
    layout.offset = Little32(buf + 10);
    layout.infoSize = Little32(buf + 14);
    if (layout.infoSize == 12) {
        layout.width = Little16(buf + 18);
        layout.height = Little16(buf + 20);
        layout.planes = Little16(buf + 22);
        layout.bits = Little16(buf + 24);
    } else if (layout.infoSize >= 40 && n >= 50) {
        layout.width = static_cast<int32_t>(Little32(buf + 18));
        const int32_t h = static_cast<int32_t>(Little32(buf + 22));
        layout.topDown = h < 0;
        layout.height = std::llabs(static_cast<int64_t>(h));
        layout.planes = Little16(buf + 26);
        layout.bits = Little16(buf + 28);
        layout.compression = Little32(buf + 30);
        layout.colours = Little32(buf + 46);
    } else {
        return false;
    }
    return layout.width > 0 && layout.height > 0 && layout.width <= 0x7FFFFFFF && layout.height <= 0x7FFFFFFF;
}

// Whether the file holds the rows its header declares: every row of an uncompressed
// picture (the last one's padding may be missing), or the runs of a run-length
// coded one at their best, 255 pixels in two bytes.
bool HoldsItsRows(const std::string& file, const BmpLayout& l) {
    const int64_t pixelsAt = std::max<int64_t>(l.offset, 14 + int64_t(l.infoSize));
    const int64_t data = l.fileBytes - pixelsAt;
    const double rowBytes = std::ceil(double(l.width) * l.bits / 8);
    const double stride = std::ceil(double(l.width) * l.bits / 32) * 4;
    switch (l.compression) {
    case kBiRgb: case kBiBitfields: case kBiAlphaBitfields:
        if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32)
            break;
        return CanHold(file, data, l.width, l.height, stride * double(l.height - 1) + rowBytes, 1);
    case kBiRle8:
        if (l.bits != 8 || l.topDown)
            break;
        return CanHold(file, data, l.width, l.height, double(l.width) * double(l.height), 255.0 / 2);
    case kBiRle4:
        if (l.bits != 4 || l.topDown)
            break;
        return CanHold(file, data, l.width, l.height, double(l.width) * double(l.height) / 2, 127.5 / 2);
    default:
        break;
    }
    RecordRefusal(file + ": a kind of bitmap no reader here takes");
    return false;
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

// The kinds read here: one plane, uncompressed, 24 bits, 32 bits with the plain
// 40-byte info header (the fourth byte unused), or an 8-bit palette.
bool IsPlainKind(const BmpLayout& l) {
    if (l.planes != 1 || l.compression != kBiRgb)
        return false;
    return l.bits == 24 || l.bits == 8 || (l.bits == 32 && l.infoSize == 40);
}

}  // namespace

bool ReadBmpRows(const std::string& file, RowSink& sink, PictureHeader* header, QImage& result) {
    result = QImage();
    BmpLayout l;
    PictureHeader own;
    const bool known = ReadLayout(file, l) && ReadBmpHeader(file, own);
    if (known && !IsPlainKind(l))
        return false;
    DecodeScope scope;
    if (header)
        *header = own;
    if (!known)
        return true;
    const Descriptor fd{OpenPictureDescriptor(file)};
    if (fd.fd < 0)
        return true;
    const int width = static_cast<int>(l.width), height = static_cast<int>(l.height);
    const size_t rowBytes = (size_t(width) * l.bits + 7) / 8;
    const size_t stride = (size_t(width) * l.bits + 31) / 32 * 4;
    const int64_t pixelsAt = std::max<int64_t>(l.offset, 14 + int64_t(l.infoSize));
    // The palette after the info header: four bytes an entry (three in the core form).
    uint8_t palette[256][3] = {};
    if (l.bits == 8) {
        const int entrySize = l.infoSize == 12 ? 3 : 4;
        const uint32_t count = std::min<uint32_t>(l.colours == 0 ? 256 : l.colours, 256);
        std::vector<uint8_t> entries(size_t(count) * entrySize);
        if (!ReadAll(fd.fd, entries.data(), entries.size(), 14 + int64_t(l.infoSize)))
            return true;
        for (uint32_t i = 0; i < count; ++i) {
            palette[i][0] = entries[size_t(i) * entrySize + 2];
            palette[i][1] = entries[size_t(i) * entrySize + 1];
            palette[i][2] = entries[size_t(i) * entrySize];
        }
    }
    if (!sink.Begin(width, height, 1, int64_t(rowBytes)))
        return true;
    RunDecodeHook(file);
    std::vector<uint8_t> in(rowBytes);
    for (int y = 0; y < height; ++y) {
        // Bottom-up unless the height was negative: the top row is the last one in the file.
        const int64_t fileRow = l.topDown ? y : height - 1 - y;
        if (!ReadAll(fd.fd, in.data(), rowBytes, pixelsAt + fileRow * int64_t(stride)))
            return true;
        CountDecodedRows(1);
        uint8_t* out = sink.Row(y);
        const uint8_t* p = in.data();
        switch (l.bits) {
        case 24:
            for (int x = 0; x < width; ++x, p += 3, out += 3) {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
            break;
        case 32:
            for (int x = 0; x < width; ++x, p += 4, out += 3) {
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
            break;
        default:
            for (int x = 0; x < width; ++x, out += 3)
                std::memcpy(out, palette[p[x]], 3);
            break;
        }
        if (!sink.RowDone(y))
            return true;
    }
    result = sink.Finish();
    return true;
}

QImage DecodeBmpOtherKinds(const std::string& file, PictureHeader* header, int64_t extraBytes) {
    DecodeScope scope;
    PictureHeader own;
    const bool ok = ReadBmpHeader(file, own);
    if (header)
        *header = own;
    // The reader's bitmap (up to 4 bytes a pixel) and the 24-bit copy.
    if (!ok || !IsAcceptableSize(own.Width, own.Height) ||
        !ReserveDecodeBytes(int64_t(own.Width) * own.Height * (4 + 3) + extraBytes))
        return {};
    RunDecodeHook(file);
    std::unique_ptr<FILE, void (*)(FILE*)> f(OpenPictureFile(file), [](FILE* p) { if (p) std::fclose(p); });
    if (!f)
        return {};
    QFile device;
    if (!device.open(f.get(), QIODevice::ReadOnly))
        return {};
    QImageReader reader(&device, "bmp");
    QImage image = reader.read();
    if (image.isNull())
        return {};
    CountDecodedRows(image.height());
    return image.convertToFormat(QImage::Format_RGB888);
}

QImage DecodeBmp(const std::string& file, PictureHeader* header) {
    FullSink sink;
    QImage picture;
    if (ReadBmpRows(file, sink, header, picture))
        return picture;
    return DecodeBmpOtherKinds(file, header);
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
