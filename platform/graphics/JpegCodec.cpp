#include "platform/graphics/JpegCodec.h"

#include "platform/files/Files.h"
#include "platform/base/LargeMemory.h"
#include "platform/colour/Colour.h"
#include "platform/graphics/Orientation.h"
#include "platform/graphics/PictureMemory.h"
#include "platform/graphics/RowDecode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <jpeglib.h>

namespace platform::graphics {

namespace {
// Set while an ExactJpegScope of the thread lives.
thread_local bool tExactJpeg = false;
}  // namespace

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

// The blocks of 8 x 8 samples that the first scan codes (of the components it
// names, each at its own sampling).
double FirstScanBlocks(const jpeg_decompress_struct& cinfo) {
    double blocks = 0;
    for (int i = 0; i < cinfo.comps_in_scan; ++i)
        blocks += double(cinfo.cur_comp_info[i]->width_in_blocks) * cinfo.cur_comp_info[i]->height_in_blocks;
    return blocks;
}

// Whether the source can hold the pixels its frame header declares: with Huffman
// coding every block of the first scan takes a code of at least a bit. Arithmetic
// coding adapts until a long run of the same decision costs a small fraction of a
// bit, so a picture of one colour takes a few bytes at any size: it has no bound
// here, and the decode budget bounds what decoding it costs.
bool HoldsItsPixels(const jpeg_decompress_struct& cinfo, const Source& src) {
    if (cinfo.arith_code)
        return true;
    return CanHold(src.name, BytesOf(src), cinfo.image_width, cinfo.image_height, FirstScanBlocks(cinfo) / 8, 1);
}

// What libjpeg holds beside the bitmap: for a file of several scans (progressive,
// or one scan a component) the coefficients of the whole picture, two bytes each,
// at its full size whatever the reduction; for any file a few rows of samples.
int64_t DecoderBytes(j_decompress_ptr cinfo) {
    int64_t bytes = int64_t(cinfo->image_width) * cinfo->num_components * 48;
    if (jpeg_has_multiple_scans(cinfo))
        for (int c = 0; c < cinfo->num_components; ++c) {
            const jpeg_component_info& comp = cinfo->comp_info[c];
            const auto roundUp = [](int64_t v, int64_t m) { return (v + m - 1) / m * m; };
            bytes += roundUp(comp.width_in_blocks, comp.h_samp_factor) * roundUp(comp.height_in_blocks, comp.v_samp_factor) *
                     int64_t(sizeof(JBLOCK));
        }
    return bytes;
}

void AttachSource(jpeg_decompress_struct* cinfo, const Source& src) {
    if (src.file)
        jpeg_stdio_src(cinfo, src.file);
    else
        jpeg_mem_src(cinfo, const_cast<unsigned char*>(src.data), static_cast<unsigned long>(src.size));
}

// The pieces of an embedded colour profile: APP2 segments that begin "ICC_PROFILE\0", a piece's
// number (from 1) and the number of pieces, kept in the decoder's memory while the header is read.
struct IccPieces {
    const uint8_t* data[256] = {};
    size_t size[256] = {};
    int count = 0;        // as the first piece announces it
    bool broken = false;  // pieces that disagree about their count, or one given twice
};

// The orientation of the first APP1 segment that holds an EXIF block (1 without one), taken while
// the header is read, and for a decode the pieces of the colour profile. libjpeg's own keeping of a
// segment copies it a byte at a time, which for a camera's EXIF block with its thumbnail cost more
// than the rest of the header together; this reads it where it lies in the source's buffer and
// skips the other segments.
struct ExifReading {
    int orientation = 1;
    bool found = false;
    IccPieces* icc = nullptr;
};

bool NextSourceByte(j_decompress_ptr cinfo, uint8_t& byte) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo))
        return false;
    --src->bytes_in_buffer;
    byte = *src->next_input_byte++;
    return true;
}

// The length of the segment whose marker was just read, without the length word; 0 for a bogus one.
bool SegmentLength(j_decompress_ptr cinfo, size_t& length) {
    uint8_t high = 0, low = 0;
    if (!NextSourceByte(cinfo, high) || !NextSourceByte(cinfo, low))
        return false;
    // The length word counts itself.
    const long n = ((long(high) << 8) | low) - 2;
    length = n > 0 ? size_t(n) : 0;
    return true;
}

// The next size bytes of the segment gathered in memory the decoder frees with itself; null when
// the source ends first.
const uint8_t* CopySegment(j_decompress_ptr cinfo, size_t size) {
    jpeg_source_mgr* src = cinfo->src;
    auto* gathered = static_cast<uint8_t*>(
        cinfo->mem->alloc_large(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, size));
    for (size_t have = 0; have < size;) {
        if (src->bytes_in_buffer == 0 && !src->fill_input_buffer(cinfo))
            return nullptr;
        const size_t part = std::min(size - have, src->bytes_in_buffer);
        std::memcpy(gathered + have, src->next_input_byte, part);
        src->next_input_byte += part;
        src->bytes_in_buffer -= part;
        have += part;
    }
    return gathered;
}

// The segment's bytes where they lie in the source's buffer (good until the buffer is refilled), or
// across its end gathered as above.
const uint8_t* TakeSegment(j_decompress_ptr cinfo, size_t size) {
    jpeg_source_mgr* src = cinfo->src;
    const uint8_t* data = src->next_input_byte;
    if (src->bytes_in_buffer >= size) {
        src->next_input_byte += size;
        src->bytes_in_buffer -= size;
        return data;
    }
    return CopySegment(cinfo, size);
}

boolean ReadApp1Segment(j_decompress_ptr cinfo) {
    size_t size = 0;
    if (!SegmentLength(cinfo, size))
        return FALSE;
    if (size == 0)
        return TRUE;
    auto* reading = static_cast<ExifReading*>(cinfo->client_data);
    if (reading->found) {
        cinfo->src->skip_input_data(cinfo, long(size));
        return TRUE;
    }
    const uint8_t* data = TakeSegment(cinfo, size);
    if (!data)
        return FALSE;
    if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
        reading->found = true;
        reading->orientation = ExifOrientationOf(data, size);
    }
    return TRUE;
}

constexpr size_t kIccHead = 14;  // "ICC_PROFILE\0", the piece's number, the count

// The pieces are copied: the source's buffer is refilled while the header is read on.
boolean ReadApp2Segment(j_decompress_ptr cinfo) {
    size_t size = 0;
    if (!SegmentLength(cinfo, size))
        return FALSE;
    uint8_t head[kIccHead];
    size_t have = 0;
    for (; have < std::min(size, kIccHead); ++have)
        if (!NextSourceByte(cinfo, head[have]))
            return FALSE;
    if (size <= kIccHead || std::memcmp(head, "ICC_PROFILE\0", 12) != 0) {
        if (size > have)
            cinfo->src->skip_input_data(cinfo, long(size - have));
        return TRUE;
    }
    IccPieces& icc = *static_cast<ExifReading*>(cinfo->client_data)->icc;
    const int number = head[12], count = head[13];
    if (icc.count == 0)
        icc.count = count;
    if (count == 0 || count != icc.count || number == 0 || number > count || icc.data[number]) {
        icc.broken = true;
        cinfo->src->skip_input_data(cinfo, long(size - kIccHead));
        return TRUE;
    }
    const size_t bytes = size - kIccHead;
    const uint8_t* piece = CopySegment(cinfo, bytes);
    if (!piece)
        return FALSE;
    icc.data[number] = piece;
    icc.size[number] = bytes;
    return TRUE;
}

// The profile of the pieces in their order; empty when there is none or a piece is missing.
std::string IccProfileOf(const IccPieces& icc) {
    if (icc.broken || icc.count == 0)
        return {};
    std::string profile;
    for (int i = 1; i <= icc.count; ++i) {
        if (!icc.data[i])
            return {};
        profile.append(reinterpret_cast<const char*>(icc.data[i]), icc.size[i]);
    }
    return profile;
}

// The rows of a CMYK picture with a CMYK profile in the colours the profile gives them, in sRGB;
// null for a picture without one (or with one that cannot be read), whose rows are taken plainly.
std::shared_ptr<const colour::TToSrgb> CmykToSrgb(const IccPieces& icc, bool inverted) {
    return colour::SharedToSrgb(IccProfileOf(icc), inverted ? colour::TRowPixels::CmykInverted : colour::TRowPixels::Cmyk);
}

void ReadExifSegments(jpeg_decompress_struct* cinfo, ExifReading* reading) {
    cinfo->client_data = reading;
    jpeg_set_marker_processor(cinfo, JPEG_APP0 + 1, ReadApp1Segment);
}

// The header as callers see it: the upright sides of the stored ones.
void FillHeader(int orientation, unsigned storedWidth, unsigned storedHeight, int bitsPerPixel,
                PictureHeader& header) {
    header.Orientation = orientation;
    const bool swap = SwapsSides(orientation);
    header.Width = static_cast<int>(swap ? storedHeight : storedWidth);
    header.Height = static_cast<int>(swap ? storedWidth : storedHeight);
    header.BitDepth = NormalisedBitDepth(bitsPerPixel);
}

void FillHeader(const jpeg_decompress_struct& cinfo, PictureHeader& header) {
    FillHeader(static_cast<const ExifReading*>(cinfo.client_data)->orientation, cinfo.image_width,
               cinfo.image_height, cinfo.num_components * cinfo.data_precision, header);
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

// What a plain head tells of its frame.
struct PlainFrame {
    int Orientation = 1;
    unsigned Width = 0, Height = 0;  // as stored
    unsigned Components = 0;         // of 8 bits each
    double FirstScanBlocks = 0;      // as FirstScanBlocks above
};

// The frame header of a head in memory read without libjpeg, whose reader takes every table byte
// by byte: for a camera picture that was most of the time of a header read. Only a plain head is
// read here, one whose segments libjpeg takes without a complaint: APPn and COM segments, tables of
// 8 or 16 bits at indices 0-3 with lengths that add up, a restart interval, one baseline, extended
// or progressive frame of 8-bit samples within libjpeg's limits, and a first scan naming the
// frame's first components in order. Anything else (fill bytes, other markers, a table or length
// out of the ordinary, a frame libjpeg refuses) is left to libjpeg: false, and nothing is decided.
bool ReadPlainHead(const uint8_t* data, size_t size, PlainFrame& frame) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    bool sawFrame = false, sawExif = false;
    int orientation = 1;
    unsigned precision = 0, width = 0, height = 0, components = 0;
    uint8_t ids[MAX_COMPONENTS] = {}, hs[MAX_COMPONENTS] = {}, vs[MAX_COMPONENTS] = {};
    double scanBlocks = 0;
    for (size_t pos = 2;;) {
        if (size - pos < 4 || data[pos] != 0xFF)
            return false;
        const uint8_t marker = data[pos + 1];
        const size_t length = (size_t(data[pos + 2]) << 8) | data[pos + 3];
        if (length < 2 || size - pos - 2 < length)
            return false;
        const uint8_t* seg = data + pos + 4;
        const size_t n = length - 2;
        if (marker == JPEG_APP0 + 1) {
            if (!sawExif && n >= 6 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
                sawExif = true;
                orientation = ExifOrientationOf(seg, n);
            }
        } else if ((marker >= JPEG_APP0 && marker <= JPEG_APP0 + 15) || marker == JPEG_COM) {
            // nothing in them for the header
        } else if (marker == 0xDB) {  // quantisation tables
            for (size_t p = 0; p < n;) {
                const unsigned bytes = seg[p] >> 4, index = seg[p] & 15;
                const size_t table = 1 + DCTSIZE2 * (bytes + 1);
                if (bytes > 1 || index >= NUM_QUANT_TBLS || n - p < table)
                    return false;
                p += table;
            }
        } else if (marker == 0xC4) {  // Huffman tables
            size_t p = 0;
            while (n - p > 16) {
                const unsigned index = seg[p] & 0x10 ? seg[p] - 0x10 : seg[p];
                size_t count = 0;
                for (int i = 1; i <= 16; ++i)
                    count += seg[p + i];
                p += 17;
                if (index >= NUM_HUFF_TBLS || count > 256 || count > n - p)
                    return false;
                p += count;
            }
            if (p != n)
                return false;
        } else if (marker == 0xDD) {  // restart interval
            if (n != 2)
                return false;
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (sawFrame || n < 6)
                return false;
            precision = seg[0];
            height = (unsigned(seg[1]) << 8) | seg[2];
            width = (unsigned(seg[3]) << 8) | seg[4];
            components = seg[5];
            if (n != 6 + 3 * size_t(components) || precision != 8 || width == 0 || height == 0 || components == 0 ||
                components > MAX_COMPONENTS || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
                return false;
            for (unsigned c = 0; c < components; ++c) {
                const uint8_t id = seg[6 + 3 * c], h = seg[7 + 3 * c] >> 4, v = seg[7 + 3 * c] & 15;
                if (h < 1 || h > MAX_SAMP_FACTOR || v < 1 || v > MAX_SAMP_FACTOR ||
                    std::find(ids, ids + c, id) != ids + c)
                    return false;
                ids[c] = id;
                hs[c] = h;
                vs[c] = v;
            }
            sawFrame = true;
        } else if (marker == 0xDA) {  // the first scan: the header ends here
            if (!sawFrame || n < 1)
                return false;
            const unsigned inScan = seg[0];
            if (n != 4 + 2 * size_t(inScan) || inScan < 1 || inScan > MAX_COMPS_IN_SCAN || inScan > components)
                return false;
            for (unsigned c = 0; c < inScan; ++c)
                if (seg[1 + 2 * c] != ids[c])
                    return false;
            // Each component's blocks as libjpeg counts them: its sampled sides in blocks, rounded up.
            const unsigned maxH = *std::max_element(hs, hs + components), maxV = *std::max_element(vs, vs + components);
            for (unsigned c = 0; c < inScan; ++c)
                scanBlocks += double((uint64_t(width) * hs[c] + maxH * DCTSIZE - 1) / (maxH * DCTSIZE)) *
                              double((uint64_t(height) * vs[c] + maxV * DCTSIZE - 1) / (maxV * DCTSIZE));
            break;
        } else {
            return false;
        }
        pos += 2 + length;
    }
    frame = {orientation, width, height, components, scanBlocks};
    return true;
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
// belongs to the caller (cmykToSrgb holds the conversion of a CMYK picture's rows).
bool DecodeFrom(const Source& src, int minWidth, int minHeight, PictureHeader* header, QImage* out,
                int64_t extraBytes, std::shared_ptr<const colour::TToSrgb>& cmykToSrgb) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    ExifReading exif;
    IccPieces icc;
    exif.icc = &icc;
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
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 2, ReadApp2Segment);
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
    if (cinfo.scale_num < 8 && !tExactJpeg) {
        // A reduced picture is smoothed by the resampler afterwards anyway.
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    jpeg_calc_output_dimensions(&cinfo);
    // The bitmap, a second one while it is turned upright, and what libjpeg holds; libjpeg
    // itself is held to that (with room for its small tables) and fails rather than take more.
    const int64_t decoderBytes = DecoderBytes(&cinfo);
    if (!IsAcceptableSize(cinfo.output_width, cinfo.output_height) ||
        !ReserveDecodeBytes(int64_t(cinfo.output_width) * cinfo.output_height * (own.Orientation == 1 ? 3 : 6) +
                            decoderBytes + extraBytes)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.mem->max_memory_to_use = static_cast<long>(decoderBytes + (int64_t(64) << 20));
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
    // CMYK as stored is inverted (255 = no ink) where the Adobe marker says so, as its writers do.
    const bool inverted = cinfo.saw_Adobe_marker;
    if (cmyk) {
        cmykRow = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(w) * 4));
        // Its colours are those its profile gives the inks; the plain formula serves a picture without one.
        cmykToSrgb = CmykToSrgb(icc, inverted);
    }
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
        if (cmykToSrgb) {
            cmykToSrgb->Convert(cmykRow, line, w);
            continue;
        }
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

ExactJpegScope::ExactJpegScope() : outer_(tExactJpeg) { tExactJpeg = true; }
ExactJpegScope::~ExactJpegScope() { tExactJpeg = outer_; }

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
    if (PlainFrame frame; ReadPlainHead(data, size, frame)) {
        // As libjpeg's reading below would end.
        if (!CanHold(src.name, BytesOf(src), frame.Width, frame.Height, frame.FirstScanBlocks / 8, 1))
            return false;
        FillHeader(frame.Orientation, frame.Width, frame.Height, static_cast<int>(frame.Components) * 8, header);
        return true;
    }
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
    std::shared_ptr<const colour::TToSrgb> cmykToSrgb;
    const bool ok = DecodeFrom(src, minWidth, minHeight, &own, &result, extraBytes, cmykToSrgb);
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
    std::shared_ptr<const colour::TToSrgb> cmykToSrgb;
    const bool ok = DecodeFrom(src, minWidth, minHeight, &own, &result, 0, cmykToSrgb);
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
