#include "platform/graphics/JpegCodec.h"

#include "platform/files/Files.h"
#include "platform/base/LargeMemory.h"
#include "platform/graphics/Orientation.h"
#include "platform/graphics/PictureMemory.h"
#include "platform/graphics/RowDecode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace platform::graphics {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return. We jump
// back to the calling routine; nothing with a destructor lives between setjmp and
// the library calls, so nothing is skipped.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OnFatalError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    longjmp(err->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings of damaged files stay quiet

struct FileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr OpenForReading(const std::string& file) { return FilePtr(OpenPictureFile(file)); }

// Source: either a FILE or a memory block.
struct Source {
    FILE* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    int64_t fileBytes = -1;  // data holds the file's head only: the length of the whole file
    std::string name;  // for the refusal
};

int64_t BytesOf(const Source& src) {
    return src.file ? FileBytes(src.file) : src.fileBytes >= 0 ? src.fileBytes : int64_t(src.size);
}

// Whether the source can hold the pixels its frame header declares.
bool HoldsItsPixels(const jpeg_decompress_struct& cinfo, const Source& src) {
    return CanHold(src.name, BytesOf(src), cinfo.image_width, cinfo.image_height,
                   double(cinfo.image_width) * cinfo.image_height,
                   cinfo.arith_code ? kArithmeticJpegBestPixelsPerByte : kJpegBestPixelsPerByte);
}

void AttachSource(jpeg_decompress_struct* cinfo, const Source& src) {
    if (src.file)
        jpeg_stdio_src(cinfo, src.file);
    else
        jpeg_mem_src(cinfo, const_cast<unsigned char*>(src.data), static_cast<unsigned long>(src.size));
}

// The orientation of the first APP1 segment that holds an EXIF block (1 without one), taken while
// the header is read. libjpeg's own keeping of a segment copies it a byte at a time, which for a
// camera's EXIF block with its thumbnail cost more than the rest of the header together; this reads
// it where it lies in the source's buffer and skips the other segments.
struct ExifReading {
    int orientation = 1;
    bool found = false;
};

bool NextSourceByte(j_decompress_ptr cinfo, uint8_t& byte) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo))
        return false;
    --src->bytes_in_buffer;
    byte = *src->next_input_byte++;
    return true;
}

boolean ReadApp1Segment(j_decompress_ptr cinfo) {
    uint8_t high = 0, low = 0;
    if (!NextSourceByte(cinfo, high) || !NextSourceByte(cinfo, low))
        return FALSE;
    // The length word counts itself; a bogus one leaves nothing to read.
    const long length = ((long(high) << 8) | low) - 2;
    if (length <= 0)
        return TRUE;
    auto* reading = static_cast<ExifReading*>(cinfo->client_data);
    jpeg_source_mgr* src = cinfo->src;
    if (reading->found) {
        src->skip_input_data(cinfo, length);
        return TRUE;
    }
    const size_t size = static_cast<size_t>(length);
    const uint8_t* data = src->next_input_byte;
    if (src->bytes_in_buffer >= size) {
        src->next_input_byte += size;
        src->bytes_in_buffer -= size;
    } else {
        // Across the end of the source's buffer: gathered in memory the decoder frees with itself.
        auto* gathered = static_cast<uint8_t*>(
            cinfo->mem->alloc_large(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, size));
        for (size_t have = 0; have < size;) {
            if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo))
                return FALSE;
            const size_t part = std::min(size - have, src->bytes_in_buffer);
            std::memcpy(gathered + have, src->next_input_byte, part);
            src->next_input_byte += part;
            src->bytes_in_buffer -= part;
            have += part;
        }
        data = gathered;
    }
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        reading->found = true;
        reading->orientation = ExifOrientationOf(data, size);
    }
    return TRUE;
}

void ReadExifSegments(jpeg_decompress_struct* cinfo, ExifReading* reading) {
    cinfo->client_data = reading;
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 1, ReadApp1Segment);
}

// The header as callers see it: the upright sides.
void FillHeader(const jpeg_decompress_struct& cinfo, PictureHeader& header) {
    header.Orientation = static_cast<const ExifReading*>(cinfo.client_data)->orientation;
    const bool swap = SwapsSides(header.Orientation);
    header.Width = static_cast<int>(swap ? cinfo.image_height : cinfo.image_width);
    header.Height = static_cast<int>(swap ? cinfo.image_width : cinfo.image_height);
    header.BitDepth = NormalisedBitDepth(cinfo.num_components * cinfo.data_precision);
}

bool ReadHeaderFrom(const Source& src, PictureHeader& header) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    ExifReading exif;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnFatalError;
    err.pub.emit_message = OnMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    AttachSource(&cinfo, src);
    ReadExifSegments(&cinfo, &exif);
    jpeg_read_header(&cinfo, TRUE);
    FillHeader(cinfo, header);
    const bool holds = HoldsItsPixels(cinfo, src);
    jpeg_destroy_decompress(&cinfo);
    return holds && header.Width > 0 && header.Height > 0;
}

// The numerator (of 8) of the smallest DCT scaling that still covers the box.
unsigned ScaleFor(unsigned width, unsigned height, int minWidth, int minHeight) {
    if (minWidth <= 0 || minHeight <= 0)
        return 8;
    for (unsigned num = 1; num < 8; ++num) {
        const unsigned w = (width * num + 7) / 8;
        const unsigned h = (height * num + 7) / 8;
        if (w >= static_cast<unsigned>(minWidth) && h >= static_cast<unsigned>(minHeight))
            return num;
    }
    return 8;
}

// Fills *out; returns false on any decoder failure. Everything with a destructor
// belongs to the caller.
bool DecodeFrom(const Source& src, int minWidth, int minHeight, PictureHeader* header, QImage* out,
                int64_t extraBytes) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    ExifReading exif;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnFatalError;
    err.pub.emit_message = OnMessage;
    JSAMPLE* volatile cmykRow = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(cmykRow);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    AttachSource(&cinfo, src);
    ReadExifSegments(&cinfo, &exif);
    jpeg_read_header(&cinfo, TRUE);
    PictureHeader own;
    FillHeader(cinfo, own);
    if (header)
        *header = own;
    if (!IsAcceptableSize(cinfo.image_width, cinfo.image_height) || !HoldsItsPixels(cinfo, src)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // The box is given in upright sides; the decoder works on the stored ones.
    const bool swap = SwapsSides(own.Orientation);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    cinfo.scale_num = ScaleFor(cinfo.image_width, cinfo.image_height, swap ? minHeight : minWidth,
                               swap ? minWidth : minHeight);
    cinfo.scale_denom = 8;
    if (cinfo.scale_num < 8) {
        // A reduced picture is smoothed by the resampler afterwards anyway.
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    jpeg_calc_output_dimensions(&cinfo);
    // The bitmap, and a second one while it is turned upright.
    if (!IsAcceptableSize(cinfo.output_width, cinfo.output_height) ||
        !ReserveDecodeBytes(int64_t(cinfo.output_width) * cinfo.output_height * (own.Orientation == 1 ? 3 : 6) +
                            extraBytes)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (src.file)
        RunDecodeHook(src.name);
    jpeg_start_decompress(&cinfo);
    const int w = static_cast<int>(cinfo.output_width);
    const int h = static_cast<int>(cinfo.output_height);
    *out = NewPicture(w, h, QImage::Format_RGB888);
    if (out->isNull()) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (cmyk)
        cmykRow = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(w) * 4));
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < cinfo.output_height) {
        uchar* line = out->scanLine(static_cast<int>(cinfo.output_scanline));
        CountDecodedRows(1);
        if (!cmyk) {
            JSAMPROW row = line;
            jpeg_read_scanlines(&cinfo, &row, 1);
            continue;
        }
        JSAMPROW row = cmykRow;
        jpeg_read_scanlines(&cinfo, &row, 1);
        for (int x = 0; x < w; ++x) {
            int c = cmykRow[4 * x], m = cmykRow[4 * x + 1], y = cmykRow[4 * x + 2], k = cmykRow[4 * x + 3];
            if (!inverted) {
                c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
            }
            line[3 * x] = static_cast<uchar>(c * k / 255);
            line[3 * x + 1] = static_cast<uchar>(m * k / 255);
            line[3 * x + 2] = static_cast<uchar>(y * k / 255);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(cmykRow);
    return true;
}

bool EncodeTo(const QImage& rgb, int quality, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnFatalError;
    err.pub.emit_message = OnMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width());
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uchar*>(rgb.constScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool ReadLuminanceTable(FILE* file, unsigned (&table)[DCTSIZE2]) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnFatalError;
    err.pub.emit_message = OnMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    const JQUANT_TBL* q = cinfo.quant_tbl_ptrs[0];
    if (q)
        for (int i = 0; i < DCTSIZE2; ++i)
            table[i] = q->quantval[i];  // natural order once read
    jpeg_destroy_decompress(&cinfo);
    return q != nullptr;
}

// The standard luminance table, natural order (the basis of the quality scale).
constexpr unsigned kStdLuminance[DCTSIZE2] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

}  // namespace

bool ReadJpegHeader(const std::string& file, PictureHeader& header) {
    header = {};
    FilePtr f = OpenForReading(file);
    if (!f)
        return false;
    Source src;
    src.file = f.get();
    src.name = file;
    if (!ReadHeaderFrom(src, header)) {
        header = {};
        return false;
    }
    return true;
}

bool ReadJpegHeaderData(const uint8_t* data, size_t size, PictureHeader& header, int64_t fileBytes) {
    header = {};
    if (!data || size < 4)
        return false;
    Source src;
    src.data = data;
    src.size = size;
    src.fileBytes = fileBytes;
    if (!ReadHeaderFrom(src, header)) {
        header = {};
        return false;
    }
    return true;
}

QImage DecodeJpeg(const std::string& file, int minWidth, int minHeight, PictureHeader* header, int64_t extraBytes) {
    DecodeScope scope;
    if (header)
        *header = {};
    FilePtr f = OpenForReading(file);
    if (!f)
        return {};
    Source src;
    src.file = f.get();
    src.name = file;
    QImage result;
    PictureHeader own;
    const bool ok = DecodeFrom(src, minWidth, minHeight, &own, &result, extraBytes);
    if (header)
        *header = own;  // also for a picture refused for its size
    if (!ok)
        return {};
    return ToUpright(result, own.Orientation);
}

QImage DecodeJpegData(const uint8_t* data, size_t size, int minWidth, int minHeight, PictureHeader* header) {
    DecodeScope scope;
    if (header)
        *header = {};
    if (!data || size < 4)
        return {};
    Source src;
    src.data = data;
    src.size = size;
    src.name = "(a picture in memory)";
    QImage result;
    PictureHeader own;
    const bool ok = DecodeFrom(src, minWidth, minHeight, &own, &result, 0);
    if (header)
        *header = own;  // also for a picture refused for its size
    if (!ok)
        return {};
    return ToUpright(result, own.Orientation);
}

std::string EncodeJpeg(const QImage& image, int quality) {
    if (image.isNull())
        return {};
    const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    // The coder writes into room for about a byte a pixel (what a detailed photo takes at the best
    // qualities), backed by large pages and never copied while it grows; only the pages written are
    // ever touched. A picture that needs more gets it from the coder.
    unsigned long room = static_cast<unsigned long>(rgb.width()) * static_cast<unsigned long>(rgb.height()) + 65536;
    unsigned char* initial = static_cast<unsigned char*>(std::malloc(room));
    if (!initial)
        room = 0;
    AdviseLargePages(initial, room);
    unsigned char* buffer = initial;
    unsigned long size = room;
    const bool ok = EncodeTo(rgb, std::clamp(quality, 1, 100), &buffer, &size);
    std::string result;
    if (ok && buffer) {
        result.reserve(size);
        AdviseLargePages(result.data(), size);
        result.assign(reinterpret_cast<const char*>(buffer), size);
    }
    if (buffer != initial)
        std::free(buffer);
    std::free(initial);
    return result;
}

bool SaveJpeg(const QImage& image, const std::string& file, int quality) {
    const std::string data = EncodeJpeg(image, quality);
    if (data.empty())
        return false;
    try {
        files::WriteFileAtomically(file, data);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int EstimateJpegQuality(const std::string& file) {
    FilePtr f = OpenForReading(file);
    if (!f)
        return -1;
    unsigned table[DCTSIZE2] = {};
    if (!ReadLuminanceTable(f.get(), table))
        return -1;
    int best = -1;
    long bestDistance = 0;
    for (int q = 1; q <= 100; ++q) {
        const long scale = q < 50 ? 5000 / q : 200 - 2 * q;
        long distance = 0;
        for (int i = 0; i < DCTSIZE2; ++i) {
            long v = (static_cast<long>(kStdLuminance[i]) * scale + 50) / 100;
            v = std::clamp(v, 1L, 255L);
            distance += std::labs(v - static_cast<long>(table[i]));
        }
        if (best < 0 || distance < bestDistance) {
            best = q;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace platform::graphics
