// The picture readers of one format (ALBARO_FUZZ_PICTURE names it: bmp, tif, png,
// jpg, jp2; "any" for the pictures the platform's readers take by their content,
// GIF, SVG, ICO, PPM, XPM and the like, under any of the picture names the
// folders list) on arbitrary files, through the system's own entry points: the
// picture information, the scaled loads of the caches and grids, the whole load,
// the damage check, and the EXIF and IPTC reads; for JPEG 2000 the header walks
// and the converter's decoding in this process. Besides the sanitizers' findings a
// run fails when a picture loads but its information calls it none, or another size.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/Jpeg2000.h"
#include "platform/graphics/Jp2Header.h"
#include "platform/graphics/PictureDamage.h"
#include "platform/graphics/PictureFile.h"
#include "tests/fuzz/FuzzSupport.h"

#if defined(ALBARO_FUZZ_JPEG2000)
#include "tools/j2kconv/Jp2Codec.h"
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;
using namespace fuzzsupport;

namespace {

const std::string kExtension = ALBARO_FUZZ_PICTURE;

std::string Size(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// A picture that loads must be one for the picture information, of the same size.
void CheckAgrees(const QImage& loaded, const char* how, bool info, int w, int h) {
    if (loaded.isNull())
        return;
    if (!info)
        Fail(std::string(how) + " gave a picture of " + Size(loaded.width(), loaded.height()) +
             ", the picture information none");
    if (loaded.width() != w || loaded.height() != h)
        Fail(std::string(how) + " gave " + Size(loaded.width(), loaded.height()) + ", the picture information " +
             Size(w, h));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    // Decodes of a few kilobytes stay small: what a header may claim is bounded by its file.
    gfx::SetDecodeByteCap(int64_t(256) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // "any": the name's extension follows from the input, so each input keeps its name.
    static const char* const names[] = {"jpg", "JPEG", "bmp", "png", "tif", "TIFF"};
    const fs::path file = Scratch() / ("fuzz." + (kExtension == "any" ? std::string(names[size % 6]) : kExtension));
    WriteBytes(file, data, size);
    const std::string name = file.string();
    TImageUtils* utils = GetImageUtils();

    int w = 0, h = 0, bits = 0;
    const bool info = utils->GetPictureInfo(name, w, h, bits);
    if (info && (w <= 0 || h <= 0))
        Fail("the picture information gave " + Size(w, h) + " as a picture");

#if defined(ALBARO_FUZZ_JPEG2000)
    int bw = 0, bh = 0, bb = 0;
    try {
        GetJP2Info(name, bw, bh, bb);
    } catch (const std::exception&) {
    }
    gfx::Jpeg2000Header header;
    gfx::ReadJpeg2000Header(name, header);
    // The converter's own decoding, as the loaders meet it.
    CheckAgrees(DecodeJpeg2000(name), "the converter", info, w, h);
#else
    int iw = 0, ih = 0;
    const QImage thumb = utils->LoadScaledBitmap(name, 96, 96, iw, ih);
    if (!thumb.isNull() && (!info || iw != w || ih != h))
        Fail("a thumbnail came of a picture of " + Size(iw, ih) + ", the picture information " +
             (info ? Size(w, h) : std::string("none")));
    utils->LoadThumbnail(name, 300, 200, gfx::clNone, nullptr, nullptr, gfx::clWhite, 3, 2, false, 4,
                         gfx::MakeColor(1, 2, 3));
    utils->LoadThumbnail(name, 250, 250, gfx::clNone, nullptr, nullptr, gfx::clNone, 0, 0, false, 0, gfx::clNone,
                         true, false);
    CheckAgrees(utils->LoadBitmap(name), "the whole load", info, w, h);
    if (kExtension == "jpg") {
        // The header from the bytes in memory, as the folder scan reads it, is the file's.
        gfx::PictureHeader fromFile, fromMemory;
        const bool fileOk = gfx::ReadJpegHeader(name, fromFile);
        const bool memoryOk = gfx::ReadJpegHeaderData(data, size, fromMemory);
        if (fileOk != memoryOk ||
            (fileOk && (fromFile.Width != fromMemory.Width || fromFile.Height != fromMemory.Height ||
                        fromFile.BitDepth != fromMemory.BitDepth || fromFile.Orientation != fromMemory.Orientation)))
            Fail("the header in memory is " + (memoryOk ? Size(fromMemory.Width, fromMemory.Height) : "none") +
                 ", the file's " + (fileOk ? Size(fromFile.Width, fromFile.Height) : std::string("none")));
    }
    gfx::IsDamagedPicture(name);
    utils->GetEXIFDate(name, true);
    if (auto text = TImageUtils::GetPictureInfoText(name))
        (void)text;
    if (auto keywords = TImageUtils::ReadKeywords(name))
        (void)keywords;
#endif
    return 0;
}
