#include "platform/graphics/PngCodec.h"

#include "platform/graphics/Orientation.h"
#include "platform/graphics/RowDecode.h"

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <png.h>

namespace platform::graphics {

namespace {

// What deflate makes of the longest runs at best: 258 bytes for every 2 bits, so a
// little more than 1032 : 1 with the stream's own overhead.
constexpr double kDeflateBestRatio = 1040;

uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The chunks before the picture data, walked by their headers (their contents
// skipped): the orientation from an eXIf chunk, and false when a chunk runs past
// the end of the file. Such a length lies (the file ends before any picture data),
// and libpng would take that much memory for the chunk before finding out.
bool WalkChunksBeforeData(FILE* f, const std::string& file, int64_t fileBytes, int& orientation) {
    constexpr int kMaxChunks = 1000;
    constexpr uint32_t kMaxExif = 1 << 20;
    orientation = 1;
    bool exifRead = false;
    int64_t at = 33;  // signature and IHDR
    for (int i = 0; i < kMaxChunks; ++i) {
        unsigned char head[8];
        if (std::fread(head, 1, sizeof head, f) != sizeof head)
            return true;
        const uint32_t length = BigEndian32(head);
        if (length > 0x7FFFFFFF)
            return true;
        if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0)
            return true;
        const int64_t end = at + 12 + int64_t(length);  // length and type, content, CRC
        if (fileBytes >= 0 && end > fileBytes) {
            RecordRefusal(file + " has a chunk of " + std::to_string(length) + " bytes before its picture data, more than its " +
                          std::to_string(fileBytes) + " bytes hold");
            return false;
        }
        if (std::memcmp(head + 4, "eXIf", 4) == 0 && length <= kMaxExif && !exifRead) {
            exifRead = true;
            std::vector<uint8_t> data(length);
            if (std::fread(data.data(), 1, length, f) != length)
                return true;
            orientation = ExifOrientationOf(data.data(), data.size());
            if (std::fseek(f, 4, SEEK_CUR) != 0)  // CRC
                return true;
        } else if (std::fseek(f, static_cast<long>(length) + 4, SEEK_CUR) != 0) {  // content and CRC
            return true;
        }
        at = end;
    }
    return true;
}

}  // namespace

// The IHDR chunk always comes first: signature (8), length and type (8), then
// width, height, bit depth and colour type; its CRC follows.
bool ReadPngHeader(const std::string& file, PictureHeader& header) {
    header = {};
    int64_t fileBytes = 0;
    FILE* f = OpenPictureFile(file, &fileBytes);
    if (!f)
        return false;
    unsigned char buf[33];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < sizeof buf || std::memcmp(buf, kSignature, 8) != 0 || std::memcmp(buf + 12, "IHDR", 4) != 0 ||
        BigEndian32(buf + 8) != 13) {
        std::fclose(f);
        return false;
    }
    int orientation = 1;
    const bool chunksFit = WalkChunksBeforeData(f, file, fileBytes, orientation);
    std::fclose(f);
    if (!chunksFit)
        return false;
    const uint32_t w = BigEndian32(buf + 16), h = BigEndian32(buf + 20);
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    const int bitDepth = buf[24];
    int channels = 0;
    switch (buf[25]) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGBA
    default: return false;
    }
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16)
        return false;
    // The picture data as deflate packs it: a filter byte and the samples of each
    // row (interlaced pictures a little more). No real picture packs better than
    // deflate's limit of about 1032 : 1, so a file shorter than that is refused
    // before a row is read.
    const double rowBytes = std::ceil(double(w) * channels * bitDepth / 8) + 1;
    if (!CanHold(file, fileBytes, w, h, rowBytes * h, kDeflateBestRatio))
        return false;
    header.Orientation = orientation;
    header.Width = static_cast<int>(SwapsSides(orientation) ? h : w);
    header.Height = static_cast<int>(SwapsSides(orientation) ? w : h);
    header.BitDepth = NormalisedBitDepth(channels * bitDepth);
    return true;
}

namespace {

void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}  // damaged files stay quiet

// The value of a sample v at alpha a over white: the stored values blended, as
// other programs show and print the picture. A table of every pair.
const uint8_t* OverWhite() {
    static const std::unique_ptr<uint8_t[]> table = [] {
        std::unique_ptr<uint8_t[]> t(new uint8_t[256 * 256]);
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v)
                t[size_t(a) * 256 + v] = static_cast<uint8_t>((v * a + 255 * (255 - a) + 127) / 255);
        return t;
    }();
    return table.get();
}

void ComposeOverWhite(const uint8_t* rgba, int width, uint8_t* rgb) {
    const uint8_t* table = OverWhite();
    for (int x = 0; x < width; ++x, rgba += 4, rgb += 3) {
        const int a = rgba[3];
        if (a == 255) {
            rgb[0] = rgba[0];
            rgb[1] = rgba[1];
            rgb[2] = rgba[2];
        } else {
            const uint8_t* row = table + size_t(a) * 256;
            rgb[0] = row[rgba[0]];
            rgb[1] = row[rgba[1]];
            rgb[2] = row[rgba[2]];
        }
    }
}

struct FileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};

// Everything the read touches after setjmp lives here, behind a pointer that is
// set before it: a jump back leaves it in a known state.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t> buffer;  // an alpha row, or the whole of an interlaced picture
    ~PngRead() {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// libpng's zlib window and row buffers beside our own.
constexpr int64_t kLibraryBytes = 256 * 1024;

}  // namespace

QImage ReadPngRows(const std::string& file, RowSink& sink, PictureHeader* header) {
    DecodeScope scope;
    PictureHeader own;
    const bool known = ReadPngHeader(file, own);
    if (header)
        *header = own;
    if (!known)
        return {};
    std::unique_ptr<FILE, FileCloser> f(OpenPictureFile(file));
    if (!f)
        return {};
    const auto read = std::make_unique<PngRead>();
    read->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!read->png)
        return {};
    read->info = png_create_info_struct(read->png);
    if (!read->info)
        return {};
    if (setjmp(png_jmpbuf(read->png)))
        return {};
    png_structp png = read->png;
    png_infop info = read->info;
    png_init_io(png, f.get());
    // The chunks' checksums still guard the data; zlib's own sum over the inflated
    // bytes would cost a tenth of a huge picture's decode for no more safety.
#if defined(PNG_IGNORE_ADLER32)
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    // Everything to 8-bit RGB, with alpha where the file has some.
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0 && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    // Samples are sRGB unless the file says otherwise.
    double gamma = 0;
    if (!png_get_valid(png, info, PNG_INFO_sRGB) && png_get_gAMA(png, info, &gamma) && gamma > 0)
        png_set_gamma(png, PNG_DEFAULT_sRGB, gamma);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int width = static_cast<int>(png_get_image_width(png, info));
    const int height = static_cast<int>(png_get_image_height(png, info));
    const int channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (png_get_bit_depth(png, info) != 8 || (channels != 3 && channels != 4) || rowBytes != size_t(width) * channels)
        return {};
    const bool stored = SwapsSides(own.Orientation);
    if ((stored ? height : width) != own.Width || (stored ? width : height) != own.Height)
        return {};
    // An interlaced picture comes in seven passes over the whole: it is read whole first.
    const bool whole = passes > 1;
    const size_t buffered = whole ? rowBytes * size_t(height) : channels == 4 ? rowBytes : 0;
    if (!sink.Begin(width, height, own.Orientation, int64_t(buffered) + kLibraryBytes))
        return {};
    RunDecodeHook(file);
    read->buffer.resize(buffered);
    if (whole) {
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row(png, read->buffer.data() + size_t(y) * rowBytes, nullptr);
        CountDecodedRows(height);
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* row = sink.Row(y);
        if (whole) {
            const uint8_t* in = read->buffer.data() + size_t(y) * rowBytes;
            if (channels == 4)
                ComposeOverWhite(in, width, row);
            else
                std::memcpy(row, in, rowBytes);
        } else if (channels == 4) {
            png_read_row(png, read->buffer.data(), nullptr);
            ComposeOverWhite(read->buffer.data(), width, row);
            CountDecodedRows(1);
        } else {
            png_read_row(png, row, nullptr);
            CountDecodedRows(1);
        }
        if (!sink.RowDone(y))
            return {};
    }
    return sink.Finish();
}

QImage DecodePng(const std::string& file, PictureHeader* header) {
    FullSink sink;
    return ReadPngRows(file, sink, header);
}

}  // namespace platform::graphics
