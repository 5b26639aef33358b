#pragma once
// The one implementation of TImageUtils, registered when the program starts.
// Decoding and encoding go through the graphics layer (libjpeg-turbo with DCT
// reduction, libpng, libtiff, BMP), scaling through its Lanczos resampler, the
// editor's filters through the filters layer, metadata through the EXIF layer.
//
// The picture-level operations below ("GP": a picture in memory, here a QImage)
// are what the picture editor calls directly; every result belongs to the caller.
#include "pictures/ImageUtils.h"
#include "pictures/effects/EffectProgress.h"

#include <QRect>

class TImageUtilsGDIPlus : public TImageUtils {
public:
    QImage LoadScaledBitmap(const std::string& fileName, int maxWidth, int maxHeight, int& imgWidth,
                            int& imgHeight) override;
    bool GetPictureInfo(const std::string& fileName, int& width, int& height, int& bitDepth) override;
    QImage LoadThumbnail(const std::string& fileName, int width, int height, platform::graphics::TColor frameColor,
                         int* imgWidth, int* imgHeight,
                         platform::graphics::TColor backColor = platform::graphics::clNone, int ratioX = 0,
                         int ratioY = 0, bool keepOrientation = false, int borderWidth = 0,
                         platform::graphics::TColor borderColor = platform::graphics::clNone, bool fillBox = false,
                         bool fitInside = false) override;
    void SaveAsJPEG2000(const QImage& bitmap, const std::string& fileName, int rate) override;
    TDateTime GetEXIFDate(const std::string& fileName, bool useDateTaken) override;
    bool SaveAsJPEG(const QImage& bitmap, const std::string& fileName, int quality, int width = 0,
                    int height = 0) override;
    QImage CropQuadrilateral(const QImage& bitmap, const std::vector<QPoint>& corners, int areaWidth,
                             int areaHeight) override;
    QImage LoadBitmap(const std::string& fileName) override;
    QImage RotateBitmap(const QImage& bitmap, platform::graphics::TColor backColor, double angle) override;

    // The whole picture at its natural size (the editor's working picture).
    QImage LoadGPBitmap(const std::string& fileName);
    // The picture decoded for a box: the embedded thumbnail or a reduced decode for
    // small boxes, otherwise reduced no further than the box needs. imgWidth and
    // imgHeight get the file's own size.
    QImage LoadGPForBox(const std::string& fileName, int boxWidth, int boxHeight, int* imgWidth, int* imgHeight);
    // To width x height, or with keepAspect fitted into it by integer division.
    static QImage ResizeGP(const QImage& gp, int width, int height, bool keepAspect);
    // The size ResizeGP gives a picture of pictureWidth x pictureHeight.
    static QSize ResizeGPTarget(int pictureWidth, int pictureHeight, int width, int height, bool keepAspect);
    // Exactly width x height (mode 1 asks for the best quality; every mode is smooth here).
    static QImage ScaleGP(const QImage& gp, int width, int height, int mode);
    static void DrawGPOnBitmap(const QImage& gp, QImage& bitmap, int x, int y, int mode);

    // metadataSource: a picture whose EXIF and IPTC data the new JPEG keeps
    // (orientation reset, thumbnail dropped); empty for none.
    bool SaveGPAsJPEG(const QImage& gp, const std::string& fileName, int quality, int width, int height,
                      const std::string& metadataSource = {});
    // With a metadataSource the BMP embeds its colour profile (a BMP holds no other metadata).
    bool SaveGPAsBMP(const QImage& gp, const std::string& fileName, int width, int height,
                     const std::string& metadataSource = {});
    // Rate below 1: 2 up to 2,000,000 pixels, else 3. Raises on failure. With a
    // metadataSource the file keeps its EXIF, IPTC, XMP and colour profile as the JPEG does.
    void SaveGPAsJPEG2000(const QImage& gp, const std::string& fileName, int rate,
                          const std::string& metadataSource = {});
    // By extension: .jpg/.jpeg quality 95, .jp2 rate 90, .bmp; anything else writes nothing and gives false.
    bool SaveGPByExtension(const QImage& gp, const std::string& fileName, const std::string& metadataSource = {});

    static QImage RotateGP(const QImage& gp, platform::graphics::TColor backColor, double angle);
    // Null unless there are exactly four corners.
    static QImage CropQuadrilateralGP(const QImage& gp, const std::vector<QPoint>& corners, int areaWidth,
                                      int areaHeight);

    // The editor's filters; null on failure (the editor then keeps its picture).
    static QImage RedEyeGP(const QImage& gp, const QRect& rect, int param1, int param2);
    // Blur, sharpen and brightness/contrast work in place on a picture moved in as its only
    // reference; otherwise they write a new picture beside it (no copy of it first).
    static QImage BlurGP(QImage gp, double radius);
    static QImage SharpenGP(QImage gp, int amount);
    static QImage BrightnessContrastGP(QImage gp, double brightness, double contrast);

    // The editor's own effects, in place on a Format_RGB888 picture (pictures/effects/
    // PictureEffects.cpp). False, the picture untouched, for an empty picture or
    // another format; false after a cancel (the picture is then partly changed).
    static bool InvertGP(QImage& gp);
    static bool GrayscaleGP(QImage& gp);
    static bool ColorizeGP(QImage& gp, uint8_t hue, uint8_t saturation);
    // Each channel's median over a (2 radius + 1) square; the edge pixels stand in beyond the edges.
    static bool MedianFilterGP(QImage& gp, int radius, TEffectCallback callback = nullptr, void* owner = nullptr);
    // Tiles of 2 half + 1 pixels, each the average of its pixels inside the picture.
    static bool MosaicGP(QImage& gp, int half);
    static bool AutoContrastGP(QImage& gp, TEffectCallback callback = nullptr, void* owner = nullptr);
};

// The registered instance as its own class, for the picture-level operations.
TImageUtilsGDIPlus* GetImageUtilsGDIPlus();
