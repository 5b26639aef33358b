#include "tools/j2kconv/Jp2Codec.h"

#include "platform/graphics/Jp2Header.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PictureFile.h"

#include <openjpeg.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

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

}  // namespace

bool EncodeJpeg2000(const std::string& in, const std::string& out, int rate) {
    const QImage picture = gfx::DecodePicture(in);
    if (picture.isNull())
        return false;
    const int w = picture.width(), h = picture.height();
    opj_image_cmptparm_t parts[3];
    std::memset(parts, 0, sizeof parts);
    for (auto& p : parts) {
        p.dx = p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(w);
        p.h = static_cast<OPJ_UINT32>(h);
        p.prec = 8;
        p.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SRGB);
    if (!image)
        return false;
    image->x0 = image->y0 = 0;
    image->x1 = static_cast<OPJ_UINT32>(w);
    image->y1 = static_cast<OPJ_UINT32>(h);
    for (int y = 0; y < h; ++y) {
        const uchar* row = picture.constScanLine(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                image->comps[c].data[static_cast<size_t>(y) * w + x] = row[3 * x + c];
    }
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
    int resolutions = 1;
    while (resolutions < 6 && (std::min(w, h) >> resolutions) >= 1)
        ++resolutions;
    params.numresolution = resolutions;

    bool ok = false;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    SilenceCodec(codec);
    UseAllCores(codec);
    opj_stream_t* stream = nullptr;
    if (opj_setup_encoder(codec, &params, image)) {
        stream = opj_stream_create_default_file_stream(out.c_str(), OPJ_FALSE);
        ok = stream && opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
             opj_end_compress(codec, stream);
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

// The component's sample under the picture's pixel (x, y), scaled to 8 bits, with
// signed components moved up to the unsigned range (their zero becomes 128). A
// component at a lower resolution (dx, dy above 1) repeats each sample over its block.
int Sample(const opj_image_t& image, const opj_image_comp_t& comp, int x, int y) {
    const int64_t cx = std::clamp<int64_t>((int64_t(image.x0) + x) / comp.dx - comp.x0, 0, int64_t(comp.w) - 1);
    const int64_t cy = std::clamp<int64_t>((int64_t(image.y0) + y) / comp.dy - comp.y0, 0, int64_t(comp.h) - 1);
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

// The decoded components as a 24-bit RGB picture.
QImage ToRgb(const opj_image_t& image) {
    const int w = static_cast<int>(image.x1 - image.x0), h = static_cast<int>(image.y1 - image.y0);
    QImage picture(w, h, QImage::Format_RGB888);
    if (picture.isNull())
        return {};
    const Coding coding = CodingOf(image);
    const opj_image_comp_t* c = image.comps;
    const OPJ_UINT32 used = coding == Coding::Grey ? 1 : coding == Coding::Cmyk ? 4 : 3;
    for (OPJ_UINT32 i = 0; i < used; ++i)
        if (!c[i].data || c[i].w == 0 || c[i].h == 0 || c[i].dx < 1 || c[i].dy < 1)
            return {};
    // The common case, three full-size unsigned 8-bit planes, goes straight across.
    auto plain = [&](const opj_image_comp_t& comp) {
        return comp.dx == 1 && comp.dy == 1 && comp.prec == 8 && !comp.sgnd && comp.w == OPJ_UINT32(w) &&
               comp.h == OPJ_UINT32(h) && comp.x0 == image.x0 && comp.y0 == image.y0;
    };
    if (coding == Coding::Rgb && plain(c[0]) && plain(c[1]) && plain(c[2])) {
        for (int y = 0; y < h; ++y) {
            uchar* row = picture.scanLine(y);
            const size_t at = static_cast<size_t>(y) * w;
            const OPJ_INT32 *r = c[0].data + at, *g = c[1].data + at, *b = c[2].data + at;
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<uchar>(std::clamp(r[x], 0, 255));
                row[3 * x + 1] = static_cast<uchar>(std::clamp(g[x], 0, 255));
                row[3 * x + 2] = static_cast<uchar>(std::clamp(b[x], 0, 255));
            }
        }
        return picture;
    }
    for (int y = 0; y < h; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < w; ++x) {
            uchar* px = row + 3 * x;
            switch (coding) {
            case Coding::Grey:
                px[0] = px[1] = px[2] = static_cast<uchar>(Sample(image, c[0], x, y));
                break;
            case Coding::Rgb:
                for (int k = 0; k < 3; ++k)
                    px[k] = static_cast<uchar>(Sample(image, c[k], x, y));
                break;
            case Coding::Ycc: {
                // Full-range luma and chroma (sYCC, and e-sYCC, whose chroma is signed).
                const double luma = Sample(image, c[0], x, y);
                const double cb = Sample(image, c[1], x, y) - 128.0;
                const double cr = Sample(image, c[2], x, y) - 128.0;
                px[0] = Clamp8(luma + 1.402 * cr);
                px[1] = Clamp8(luma - 0.344136 * cb - 0.714136 * cr);
                px[2] = Clamp8(luma + 1.772 * cb);
                break;
            }
            case Coding::Cmyk: {
                const double k = 1.0 - Sample(image, c[3], x, y) / 255.0;
                for (int i = 0; i < 3; ++i)
                    px[i] = Clamp8(255.0 * (1.0 - Sample(image, c[i], x, y) / 255.0) * k);
                break;
            }
            }
        }
    }
    return picture;
}

// The decoded components (the codec holds every sample as 32 bits) and our 24-bit
// picture must stay within the memory cap; a small file that declares a huge
// picture is refused before the codec allocates anything for it.
bool FitsMemory(const opj_image_t& image) {
    const int64_t w = int64_t(image.x1) - image.x0, h = int64_t(image.y1) - image.y0;
    if (!gfx::IsAcceptableSize(w, h) || image.numcomps < 1 || image.numcomps > 16)
        return false;
    int64_t bytes = w * h * 3;
    for (OPJ_UINT32 i = 0; i < image.numcomps; ++i) {
        const opj_image_comp_t& c = image.comps[i];
        if (c.dx < 1 || c.dy < 1)
            return false;
        bytes += ((w + c.dx - 1) / c.dx) * ((h + c.dy - 1) / c.dy) * 4;
    }
    return bytes <= gfx::DecodeByteCap();
}

}  // namespace

QImage DecodeJpeg2000(const std::string& in) {
    // Our own look at the header first: a codestream whose tiles the file cannot hold, or
    // a JP2 file whose image header box and codestream disagree, is refused before the codec
    // allocates its tiles' structures for what the header declares.
    gfx::Jpeg2000Header header;
    if (!gfx::ReadJpeg2000Header(in, header))
        return {};
    opj_codec_t* codec = opj_create_decompress(header.Codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    SilenceCodec(codec);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    bool ok = opj_setup_decoder(codec, &params);
    if (ok)
        UseAllCores(codec);
    if (ok) {
        stream = opj_stream_create_default_file_stream(in.c_str(), OPJ_TRUE);
        ok = stream && opj_read_header(stream, codec, &image) && image &&
             int64_t(image->x1) - image->x0 == header.Width && int64_t(image->y1) - image->y0 == header.Height &&
             FitsMemory(*image) && opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    }
    QImage picture;
    if (ok && image->numcomps >= 1)
        picture = ToRgb(*image);
    if (image)
        opj_image_destroy(image);
    if (stream)
        opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return picture;
}

bool ConvertJpeg2000ToJpeg(const std::string& in, const std::string& out, int quality) {
    const QImage picture = DecodeJpeg2000(in);
    return !picture.isNull() && gfx::SaveJpeg(picture, out, quality);
}
