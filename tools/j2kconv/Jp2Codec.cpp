#include "tools/j2kconv/Jp2Codec.h"

#include "platform/graphics/Jp2Header.h"
#include "platform/graphics/JpegWriter.h"
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/PictureMemory.h"

#include <openjpeg.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace gfx = platform::graphics;

namespace {

void Quiet(const char*, void*) {}

void SilenceCodec(opj_codec_t* codec) {
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

// The codec codes the blocks of a picture on every core.
void UseAllCores(opj_codec_t* codec) {
    opj_codec_set_threads(codec, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

float RatioForRate(int rate) {
    if (rate <= 1)
        return 1;
    if (rate <= 20)
        return static_cast<float>(rate);
    const int quality = std::min(rate, 100);
    return 1.0f + (100 - quality) * 0.4f;
}

// Our files are coded in tiles of this size: the coder then holds one tile at a
// time, and a reader that decodes in bands of rows finds whole tiles in them.
constexpr int kTileSide = 1024;

}  // namespace

bool EncodeJpeg2000(const std::string& in, const std::string& out, int rate) {
    const QImage picture = gfx::DecodePicture(in);
    if (picture.isNull())
        return false;
    const int w = picture.width(), h = picture.height();
    const int tileW = std::min(w, kTileSide), tileH = std::min(h, kTileSide);
    opj_image_cmptparm_t parts[3];
    std::memset(parts, 0, sizeof parts);
    for (auto& p : parts) {
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(w);
        p.h = static_cast<OPJ_UINT32>(h);
        p.prec = 8;
        p.sgnd = 0;
    }
    // The picture's samples are handed over tile by tile; the image holds none of its own.
    opj_image_t* image = opj_image_tile_create(3, parts, OPJ_CLRSPC_SRGB);
    if (!image)
        return false;
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(w);
    image->y1 = static_cast<OPJ_UINT32>(h);
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    const float ratio = RatioForRate(rate);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    params.tcp_rates[0] = ratio <= 1 ? 0 : ratio;
    params.irreversible = ratio > 1 ? 1 : 0;
    // Red, green and blue go through the colour transform first: the rate then
    // goes into the brightness rather than three copies of it.
    params.tcp_mct = 1;
    params.tile_size_on = OPJ_TRUE;
    params.cp_tx0 = params.cp_ty0 = 0;
    params.cp_tdx = tileW;
    params.cp_tdy = tileH;
    int resolutions = 1;
    while (resolutions < 6 && (std::min(tileW, tileH) >> resolutions) >= 1)
        ++resolutions;
    params.numresolution = resolutions;

    bool ok = false;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    SilenceCodec(codec);
    UseAllCores(codec);
    opj_stream_t* stream = nullptr;
    if (opj_setup_encoder(codec, &params, image)) {
        stream = opj_stream_create_default_file_stream(out.c_str(), OPJ_FALSE);
        ok = stream && opj_start_compress(codec, image, stream);
        const int across = (w + tileW - 1) / tileW, down = (h + tileH - 1) / tileH;
        std::vector<OPJ_BYTE> tile;
        for (int t = 0; ok && t < across * down; ++t) {
            const int left = (t % across) * tileW, top = (t / across) * tileH;
            const int tw = std::min(tileW, w - left), th = std::min(tileH, h - top);
            // One plane after the other: red, green, blue.
            tile.resize(size_t(tw) * th * 3);
            const size_t plane = size_t(tw) * th;
            for (int y = 0; y < th; ++y) {
                const uchar* row = picture.constScanLine(top + y) + 3 * left;
                OPJ_BYTE* r = tile.data() + size_t(y) * tw;
                for (int x = 0; x < tw; ++x) {
                    r[x] = row[3 * x];
                    r[plane + x] = row[3 * x + 1];
                    r[2 * plane + x] = row[3 * x + 2];
                }
            }
            ok = opj_write_tile(codec, static_cast<OPJ_UINT32>(t), tile.data(), static_cast<OPJ_UINT32>(tile.size()),
                                stream);
        }
        ok = ok && opj_end_compress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    if (!ok)
        std::remove(out.c_str());
    return ok;
}

namespace {

// What a side of the reference grid becomes at a resolution factor.
int64_t Reduced(int64_t v, int factor) { return (v + (int64_t(1) << factor) - 1) >> factor; }

// The component's sample under the reduced picture's pixel whose place on the reduced
// grid is (x, y), scaled to 8 bits, with signed components moved up to the unsigned
// range (their zero becomes 128). A component at a lower resolution (dx, dy above 1)
// repeats each sample over its block.
int Sample(const opj_image_comp_t& comp, int64_t x, int64_t y) {
    const int64_t cx = std::clamp<int64_t>(x / comp.dx - comp.x0, 0, int64_t(comp.w) - 1);
    const int64_t cy = std::clamp<int64_t>(y / comp.dy - comp.y0, 0, int64_t(comp.h) - 1);
    int v = comp.data[cy * comp.w + cx];
    if (comp.sgnd)
        v += 1 << (comp.prec - 1);
    if (comp.prec > 8)
        v >>= comp.prec - 8;
    else if (comp.prec < 8)
        v <<= 8 - comp.prec;
    return std::clamp(v, 0, 255);
}

uchar Clamp8(double v) { return static_cast<uchar>(std::clamp(std::lround(v), 0L, 255L)); }

// How the components code the colours.
enum class Coding { Grey, Rgb, Ycc, Cmyk };

Coding CodingOf(const opj_image_t& image) {
    if (image.numcomps < 3)
        return Coding::Grey;
    switch (image.color_space) {
    case OPJ_CLRSPC_SYCC:
    case OPJ_CLRSPC_EYCC:
        return Coding::Ycc;
    case OPJ_CLRSPC_CMYK:
        if (image.numcomps >= 4)
            return Coding::Cmyk;
        break;
    default:
        break;
    }
    // Colour at a lower resolution than the first component is chroma, whatever the
    // file says (a bare codestream says nothing): nobody subsamples red and blue.
    const opj_image_comp_t* c = image.comps;
    const bool subsampled = c[1].dx > c[0].dx || c[1].dy > c[0].dy || c[2].dx > c[0].dx || c[2].dy > c[0].dy;
    return subsampled ? Coding::Ycc : Coding::Rgb;
}

// Where the decoded rows go, top to bottom.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // Memory the sink holds for a picture of that size.
    virtual int64_t Bytes(int64_t width, int64_t height) const = 0;
    // Before the first row; iccProfile: the RGB colour profile the rows are in, or empty.
    virtual bool Begin(int width, int height, const std::string& iccProfile) = 0;
    virtual bool Row(const uchar* rgb) = 0;
    virtual bool Finish() = 0;
};

class TImageSink : public TRowSink {
public:
    int64_t Bytes(int64_t width, int64_t height) const override { return width * height * 3; }
    bool Begin(int width, int height, const std::string&) override {
        picture_ = gfx::NewPicture(width, height, QImage::Format_RGB888);
        return !picture_.isNull();
    }
    bool Row(const uchar* rgb) override {
        if (next_ >= picture_.height())
            return false;
        std::memcpy(picture_.scanLine(next_++), rgb, size_t(picture_.width()) * 3);
        return true;
    }
    bool Finish() override { return next_ == picture_.height(); }
    QImage Take() { return std::move(picture_); }

private:
    QImage picture_;
    int next_ = 0;
};

class TJpegSink : public TRowSink {
public:
    TJpegSink(std::string file, int quality) : file_(std::move(file)), quality_(quality) {}
    int64_t Bytes(int64_t width, int64_t) const override { return width * 3 * 16; }
    bool Begin(int width, int height, const std::string& iccProfile) override {
        return writer_.Start(file_, width, height, quality_, iccProfile);
    }
    bool Row(const uchar* rgb) override { return writer_.WriteRow(rgb); }
    bool Finish() override { return writer_.Finish(); }

private:
    std::string file_;
    int quality_;
    gfx::TJpegFileWriter writer_;
};

// The output rows [from, to) of the reduced picture, whose grid starts at (left, top)
// and is width wide, from what the codec decoded for them.
bool DeliverRows(const opj_image_t& image, int64_t left, int64_t top, int width, int64_t from, int64_t to,
                 TRowSink& sink) {
    const Coding coding = CodingOf(image);
    const opj_image_comp_t* c = image.comps;
    const OPJ_UINT32 used = coding == Coding::Grey ? 1 : coding == Coding::Cmyk ? 4 : 3;
    if (image.numcomps < used)
        return false;
    for (OPJ_UINT32 i = 0; i < used; ++i)
        if (!c[i].data || c[i].w == 0 || c[i].h == 0 || c[i].dx < 1 || c[i].dy < 1)
            return false;
    // The component the file names as opacity (its channel definition), if any: the picture
    // is laid over white there, as every other picture with transparency is.
    const opj_image_comp_t* alpha = nullptr;
    for (OPJ_UINT32 i = used; i < image.numcomps; ++i)
        if (c[i].alpha != 0 && c[i].data && c[i].w > 0 && c[i].h > 0 && c[i].dx >= 1 && c[i].dy >= 1) {
            alpha = c + i;
            break;
        }
    const bool premultiplied = alpha && alpha->alpha == 2;
    // The common case, three full-size unsigned 8-bit planes, goes straight across.
    auto plain = [&](const opj_image_comp_t& comp) {
        return comp.dx == 1 && comp.dy == 1 && comp.prec == 8 && !comp.sgnd && comp.x0 == left &&
               comp.w == OPJ_UINT32(width) && top + from >= comp.y0 && top + to <= int64_t(comp.y0) + comp.h;
    };
    const bool fast = coding == Coding::Rgb && plain(c[0]) && plain(c[1]) && plain(c[2]);
    std::vector<uchar> row(size_t(width) * 3);
    for (int64_t y = from; y < to; ++y) {
        const int64_t gy = top + y;
        if (fast) {
            const size_t at = size_t(gy - c[0].y0) * width;
            const OPJ_INT32 *r = c[0].data + at, *g = c[1].data + at, *b = c[2].data + at;
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<uchar>(std::clamp(r[x], 0, 255));
                row[3 * x + 1] = static_cast<uchar>(std::clamp(g[x], 0, 255));
                row[3 * x + 2] = static_cast<uchar>(std::clamp(b[x], 0, 255));
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const int64_t gx = left + x;
                uchar* px = row.data() + 3 * x;
                switch (coding) {
                case Coding::Grey:
                    px[0] = px[1] = px[2] = static_cast<uchar>(Sample(c[0], gx, gy));
                    break;
                case Coding::Rgb:
                    for (int k = 0; k < 3; ++k)
                        px[k] = static_cast<uchar>(Sample(c[k], gx, gy));
                    break;
                case Coding::Ycc: {
                    // Full-range luma and chroma (sYCC, and e-sYCC, whose chroma is signed).
                    const double luma = Sample(c[0], gx, gy);
                    const double cb = Sample(c[1], gx, gy) - 128.0;
                    const double cr = Sample(c[2], gx, gy) - 128.0;
                    px[0] = Clamp8(luma + 1.402 * cr);
                    px[1] = Clamp8(luma - 0.344136 * cb - 0.714136 * cr);
                    px[2] = Clamp8(luma + 1.772 * cb);
                    break;
                }
                case Coding::Cmyk: {
                    const double k = 1.0 - Sample(c[3], gx, gy) / 255.0;
                    for (int i = 0; i < 3; ++i)
                        px[i] = Clamp8(255.0 * (1.0 - Sample(c[i], gx, gy) / 255.0) * k);
                    break;
                }
                }
            }
        }
        if (alpha) {
            for (int x = 0; x < width; ++x) {
                const int a = Sample(*alpha, left + x, gy);
                uchar* px = row.data() + 3 * x;
                for (int k = 0; k < 3; ++k)
                    px[k] = premultiplied ? static_cast<uchar>(std::min(255, px[k] + 255 - a))
                                          : static_cast<uchar>((px[k] * a + 255 * (255 - a) + 127) / 255);
            }
        }
        if (!sink.Row(row.data()))
            return false;
    }
    return true;
}

// The RGB profile of the file's colour box, once decoded (the codec hands it over then).
std::string RgbProfileOf(const opj_image_t& image) {
    if (!image.icc_profile_buf || image.icc_profile_len < 132)
        return {};
    const std::string profile(reinterpret_cast<const char*>(image.icc_profile_buf), image.icc_profile_len);
    return profile.compare(16, 4, "RGB ") == 0 ? profile : std::string();
}

// One open codestream: codec, stream and the picture its header describes.
struct TOpened {
    opj_codec_t* Codec = nullptr;
    opj_stream_t* Stream = nullptr;
    opj_image_t* Image = nullptr;

    TOpened() = default;
    TOpened(const TOpened&) = delete;
    TOpened& operator=(const TOpened&) = delete;
    ~TOpened() {
        if (Image)
            opj_image_destroy(Image);
        if (Stream)
            opj_stream_destroy(Stream);
        if (Codec)
            opj_destroy_codec(Codec);
    }

    bool Open(const std::string& in, const gfx::Jpeg2000Header& header) {
        Codec = opj_create_decompress(header.Codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
        if (!Codec)
            return false;
        SilenceCodec(Codec);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        if (!opj_setup_decoder(Codec, &params))
            return false;
        UseAllCores(Codec);
        Stream = opj_stream_create_default_file_stream(in.c_str(), OPJ_TRUE);
        return Stream && opj_read_header(Stream, Codec, &Image) && Image &&
               int64_t(Image->x1) - Image->x0 == header.Width && int64_t(Image->y1) - Image->y0 == header.Height;
    }
};

// What the decode works with, from the main header.
struct TLayout {
    int Reduce = 0;        // resolution levels left out
    int64_t TileTop = 0;   // where the rows of tiles start, and their height (0: one tile row)
    int64_t TileHeight = 0;
};

// The codestream's own limits: the reduction no deeper than its fewest levels.
bool LayoutOf(opj_codec_t* codec, int reduce, TLayout& layout) {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (!info)
        return false;
    int levels = 33;
    if (info->m_default_tile_info.tccp_info)
        for (OPJ_UINT32 c = 0; c < info->nbcomps; ++c)
            levels = std::min<int>(levels, int(info->m_default_tile_info.tccp_info[c].numresolutions));
    layout.Reduce = std::clamp(reduce, 0, std::max(0, levels - 1));
    if (info->th > 1) {
        layout.TileTop = info->ty0;
        layout.TileHeight = info->tdy;
    }
    opj_destroy_cstr_info(&info);
    return true;
}

// Decoding a window of a picture coded in one tile costs several times the window's
// samples; in a picture of many tiles only the tiles it touches are held, little more.
constexpr int64_t kWindowOverhead = 5, kTiledWindowOverhead = 2;

bool DecodeRows(const std::string& in, int reduce, TRowSink& sink) {
    // Our own look at the header first: a codestream whose tiles the file cannot hold, or
    // a JP2 file whose image header box and codestream disagree, is refused before the codec
    // allocates its tiles' structures for what the header declares.
    gfx::Jpeg2000Header header;
    if (!gfx::ReadJpeg2000Header(in, header))
        return false;
    auto first = std::make_unique<TOpened>();
    if (!first->Open(in, header))
        return false;
    const opj_image_t& head = *first->Image;
    if (!gfx::IsAcceptableSize(header.Width, header.Height) || head.numcomps < 1 || head.numcomps > 16)
        return false;
    for (OPJ_UINT32 i = 0; i < head.numcomps; ++i)
        if (head.comps[i].dx < 1 || head.comps[i].dy < 1)
            return false;
    // The picture area on the full grid; the header's image goes with the first decode.
    const int64_t gridLeft = head.x0, gridTop = head.y0, gridRight = head.x1, gridBottom = head.y1;
    const int64_t components = head.numcomps;
    TLayout layout;
    if (!LayoutOf(first->Codec, reduce, layout))
        return false;
    const int f = layout.Reduce;
    if (f > 0 && !opj_set_decoded_resolution_factor(first->Codec, OPJ_UINT32(f)))
        return false;
    const int64_t left = Reduced(gridLeft, f), top = Reduced(gridTop, f);
    const int64_t width = Reduced(gridRight, f) - left, height = Reduced(gridBottom, f) - top;
    if (width < 1 || height < 1)
        return false;

    // The codec holds every sample as 32 bits; a palette turns one component into three.
    const int64_t rowBytes = width * 4 * std::max<int64_t>(3, components);
    const int64_t room = gfx::DecodeByteCap() - sink.Bytes(width, height);
    const int64_t align = int64_t(128) << f;
    int64_t band = gridBottom - gridTop;  // rows of the full grid at a time
    int64_t origin = 0;
    if (rowBytes * height > room) {
        // In bands of rows, each decoded on its own: a band starts where a component's
        // samples (subsampled, reduced) and, where it can, a row of tiles start.
        band = room / (rowBytes * (layout.TileHeight > 0 ? kTiledWindowOverhead : kWindowOverhead)) << f;
        if (layout.TileHeight > 0 && layout.TileHeight <= band && layout.TileTop % align == 0 &&
            layout.TileHeight % align == 0) {
            band = band / layout.TileHeight * layout.TileHeight;
            origin = layout.TileTop;
        } else {
            band = band / align * align;
        }
        if (band < align)
            return false;  // not even a narrow band fits the memory cap
    }

    std::unique_ptr<TOpened> opened = std::move(first);
    bool begun = false;
    for (int64_t y0 = gridTop; y0 < gridBottom;) {
        const bool whole = y0 == gridTop && band >= gridBottom - gridTop;
        const int64_t y1 = whole ? gridBottom : std::min(((y0 - origin) / band + 1) * band + origin, gridBottom);
        if (!opened) {
            opened = std::make_unique<TOpened>();
            if (!opened->Open(in, header) || (f > 0 && !opj_set_decoded_resolution_factor(opened->Codec, OPJ_UINT32(f))))
                return false;
        }
        opj_image_t* image = opened->Image;
        if (!whole && !opj_set_decode_area(opened->Codec, image, OPJ_INT32(gridLeft), OPJ_INT32(y0),
                                           OPJ_INT32(gridRight), OPJ_INT32(y1)))
            return false;
        if (!opj_decode(opened->Codec, opened->Stream, image) ||
            (whole && !opj_end_decompress(opened->Codec, opened->Stream)))
            return false;
        if (!begun) {
            if (!sink.Begin(int(width), int(height), RgbProfileOf(*image)))
                return false;
            begun = true;
        }
        if (!DeliverRows(*image, left, top, int(width), Reduced(y0, f) - top, Reduced(y1, f) - top, sink))
            return false;
        opened.reset();
        y0 = y1;
    }
    return sink.Finish();
}

}  // namespace

QImage DecodeJpeg2000(const std::string& in, int reduce) {
    TImageSink sink;
    if (!DecodeRows(in, reduce, sink))
        return {};
    return sink.Take();
}

bool ConvertJpeg2000ToJpeg(const std::string& in, const std::string& out, int quality, int reduce) {
    {
        TJpegSink sink(out, quality);
        if (DecodeRows(in, reduce, sink))
            return true;
    }
    // A tile coded with fewer levels than the main header says refuses the reduction: at full size then.
    if (reduce > 0) {
        TJpegSink sink(out, quality);
        return DecodeRows(in, 0, sink);
    }
    return false;
}
