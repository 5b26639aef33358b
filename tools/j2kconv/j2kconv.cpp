// vav_iz2: converts between JPEG 2000 and the formats the main program works in.
//   decode: vav_iz2 -i <in.jp2> -o <out.jpg> -q <JPEG quality 1..100>
//   encode: vav_iz2 -i <in.bmp> -o <out.jp2> -r <rate>
// The rate is a compression ratio from 1 (lossless) to 20; a value above 20 is a
// quality in percent (90 gives about 5:1). The program reports through its output
// file: the caller checks that it exists and is not empty. Exit code 0 on success.
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PictureFile.h"

#include <openjpeg.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace gfx = platform::graphics;

namespace {

void Quiet(const char*, void*) {}

void SilenceCodec(opj_codec_t* codec) {
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

float RatioForRate(int rate) {
    if (rate <= 1)
        return 1;
    if (rate <= 20)
        return static_cast<float>(rate);
    const int quality = std::min(rate, 100);
    return 1.0f + (100 - quality) * 0.4f;
}

bool Encode(const std::string& in, const std::string& out, int rate) {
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
    int resolutions = 1;
    while (resolutions < 6 && (std::min(w, h) >> resolutions) >= 1)
        ++resolutions;
    params.numresolution = resolutions;

    bool ok = false;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    SilenceCodec(codec);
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

int Sample(const opj_image_comp_t& comp, int x, int y) {
    const int cx = std::min(static_cast<int>(comp.w) - 1, x / static_cast<int>(comp.dx));
    const int cy = std::min(static_cast<int>(comp.h) - 1, y / static_cast<int>(comp.dy));
    int v = comp.data[static_cast<size_t>(cy) * comp.w + cx];
    if (comp.sgnd)
        v += 1 << (comp.prec - 1);
    if (comp.prec > 8)
        v >>= comp.prec - 8;
    else if (comp.prec < 8)
        v <<= 8 - comp.prec;
    return std::clamp(v, 0, 255);
}

bool Decode(const std::string& in, const std::string& out, int quality) {
    FILE* f = std::fopen(in.c_str(), "rb");
    if (!f)
        return false;
    unsigned char magic[4] = {};
    const size_t n = std::fread(magic, 1, 4, f);
    std::fclose(f);
    const bool rawCodestream = n == 4 && magic[0] == 0xFF && magic[1] == 0x4F && magic[2] == 0xFF && magic[3] == 0x51;
    opj_codec_t* codec = opj_create_decompress(rawCodestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    SilenceCodec(codec);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    bool ok = opj_setup_decoder(codec, &params);
    if (ok) {
        stream = opj_stream_create_default_file_stream(in.c_str(), OPJ_TRUE);
        ok = stream && opj_read_header(stream, codec, &image) && image &&
             gfx::IsAcceptableSize(int64_t(image->x1) - image->x0, int64_t(image->y1) - image->y0) &&
             opj_decode(codec, stream, image) && opj_end_decompress(codec, stream);
    }
    QImage picture;
    if (ok && image->numcomps >= 1) {
        const int w = static_cast<int>(image->x1 - image->x0), h = static_cast<int>(image->y1 - image->y0);
        picture = QImage(w, h, QImage::Format_RGB888);
        const bool grey = image->numcomps < 3;
        for (int y = 0; y < h && !picture.isNull(); ++y) {
            uchar* row = picture.scanLine(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = static_cast<uchar>(Sample(image->comps[grey ? 0 : c], x, y));
        }
    }
    if (image)
        opj_image_destroy(image);
    if (stream)
        opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return !picture.isNull() && gfx::SaveJpeg(picture, out, quality);
}

}  // namespace

int main(int argc, char** argv) {
    std::string in, out;
    int quality = -1, rate = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "-i") in = argv[i + 1];
        else if (key == "-o") out = argv[i + 1];
        else if (key == "-q") quality = std::atoi(argv[i + 1]);
        else if (key == "-r") rate = std::atoi(argv[i + 1]);
    }
    if (in.empty() || out.empty() || (quality < 0) == (rate < 0)) {
        std::fprintf(stderr, "usage: vav_iz2 -i <in> -o <out> (-q <quality> | -r <rate>)\n");
        return 1;
    }
    const bool ok = rate >= 0 ? Encode(in, out, rate) : Decode(in, out, std::clamp(quality, 1, 100));
    return ok ? 0 : 2;
}
