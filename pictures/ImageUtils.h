#pragma once
// The picture interface of the system: every read, scale, conversion or write of
// a picture file goes through the one registered TImageUtils (GetImageUtils()).
//
// Bitmaps are QImage values: a null QImage is "no bitmap"; results are new
// pictures owned by the caller (QImage shares pixels until one side writes).
// Loaders give Format_RGB888. The instance keeps no state of its own, so any
// thread may call it; a caller that shares one QImage between threads guards it.
#include "core/StringList.h"
#include "platform/graphics/Color.h"

#include <QImage>
#include <QPoint>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Days since 30 December 1899, the fraction the time of day.
using TDateTime = double;

// The parameters of a thumbnail composed into a box (see LoadThumbnail).
struct TThumbnailParams {
    int32_t Width = 0;
    int32_t Height = 0;
    // One-pixel frame along the result's edges.
    platform::graphics::TColor FrameColor = platform::graphics::clNone;
    // Box background; none cuts the result to the picture.
    platform::graphics::TColor BackColor = platform::graphics::clNone;
    int32_t RatioX = 0;  // crop ratio; 0 = no crop
    int32_t RatioY = 0;
    bool KeepOrientation = false;  // false: the ratio turns with the picture's orientation
    // Passe-partout colour; in fill mode the box outline.
    platform::graphics::TColor BorderColor = platform::graphics::clNone;
    int32_t BorderWidth = 0;  // below 1: no border
    bool FillBox = false;     // scale the picture to the box, centred
    bool FitInside = false;   // in fill mode: whole picture inside (true) or covering the box
};

// The picture file type by extension.
enum : uint8_t {
    ftOther = 0,
    ftBMP = 1,
    ftJPEG = 2,
    ftPNG = 3,
    ftTIFF = 4,
    ftJPEG2000 = 5,
};

class TAppSettings;

class TImageUtils {
public:
    virtual ~TImageUtils() = default;

    // --- The operations the implementation provides. The base raises
    // Exception("ImageUtils call not implmenented.") for each but GetPictureDate.

    // The file decoded and fitted into maxWidth x maxHeight keeping its side ratio,
    // never enlarged; -1 for both gives the natural size. imgWidth/imgHeight get the
    // file's own size. Null when the file cannot be read (no exception; a JPEG 2000
    // conversion failure does raise).
    virtual QImage LoadScaledBitmap(const std::string& fileName, int maxWidth, int maxHeight, int& imgWidth,
                                    int& imgHeight);
    // Size and bits per pixel without decoding the whole file; false and zeros on any failure.
    virtual bool GetPictureInfo(const std::string& fileName, int& width, int& height, int& bitDepth);
    // The file's thumbnail composed into a width x height box (ComposeThumbnail);
    // null when a side is 0 or the file cannot be read.
    virtual QImage LoadThumbnail(const std::string& fileName, int width, int height,
                                 platform::graphics::TColor frameColor, int* imgWidth, int* imgHeight,
                                 platform::graphics::TColor backColor = platform::graphics::clNone, int ratioX = 0,
                                 int ratioY = 0, bool keepOrientation = false, int borderWidth = 0,
                                 platform::graphics::TColor borderColor = platform::graphics::clNone,
                                 bool fillBox = false, bool fitInside = false);
    // Writes a JPEG 2000 file through the converter; rate below 1 chooses one by size. Raises on failure.
    virtual void SaveAsJPEG2000(const QImage& bitmap, const std::string& fileName, int rate);
    // The EXIF date (date taken first when asked, then the date-time tag); -1 when
    // there is none, 0 when one is present but unreadable.
    virtual TDateTime GetEXIFDate(const std::string& fileName, bool useDateTaken);
    // The date taken, else the file's modification time.
    virtual TDateTime GetPictureDate(const std::string& fileName);
    // A JPEG of the given quality, scaled to width x height when both are at least 1.
    virtual bool SaveAsJPEG(const QImage& bitmap, const std::string& fileName, int quality, int width = 0,
                            int height = 0);
    // Cuts the rotated rectangle whose corners are given in a view of areaWidth x
    // areaHeight out of the bitmap and returns it upright.
    virtual QImage CropQuadrilateral(const QImage& bitmap, const std::vector<QPoint>& corners, int areaWidth,
                                     int areaHeight);
    // The whole picture at its natural size. Null when it cannot be read.
    virtual QImage LoadBitmap(const std::string& fileName);
    // Rotated about the centre (degrees, clockwise on screen) onto a canvas
    // large enough for the turned picture, filled with backColor.
    virtual QImage RotateBitmap(const QImage& bitmap, platform::graphics::TColor backColor, double angle);

    // JPEG 2000 through the converter program; both raise an Exception on failure.
    void ConvertJP2ToJPEG(const std::string& inFile, const std::string& outFile, int quality);
    void ConvertBMPToJP2(const std::string& inFile, const std::string& outFile, int rate);

    // --- Operations on bitmaps.

    // Each worker thread that used the instance calls this in its final clean-up.
    void EndThreadUse() {}
    // Empties the bitmap and gives it the new size; Format_Invalid keeps its format.
    static void InitBitmap(QImage& bitmap, int width, int height, QImage::Format format);
    static void FillBitmap(QImage& bitmap, platform::graphics::TColor color);
    // A one-pixel outline along the edges; the interior is untouched.
    static void DrawFrame(QImage& bitmap, platform::graphics::TColor color);
    // The centred crop of ratioX:ratioY of source, scaled into dest (see the implementation).
    static void CropAndFitInto(const QImage& source, QImage& dest, int margin, int ratioX, int ratioY, bool exactSize,
                               bool keepOrientation, platform::graphics::TColor color);
    static QImage ComposeThumbnail(const QImage& bitmap, int width, int height, platform::graphics::TColor frameColor,
                                   platform::graphics::TColor backColor, int ratioX, int ratioY, bool keepOrientation,
                                   int borderWidth, platform::graphics::TColor borderColor, bool notScaled);
    static void InitThumbnailParams(TThumbnailParams& params) { params = TThumbnailParams{}; }
    QImage LoadThumbnailFromParams(const std::string& fileName, const TThumbnailParams& params, int* imgWidth,
                                   int* imgHeight);
    static uint8_t GetFileType(std::string_view fileName);
    // Blends source, stretched over the whole of dest, with a constant opacity.
    static bool AlphaBlendBitmap(const QImage& source, QImage& dest, int percent);
    static QImage CopyBitmapRect(const QImage& bitmap, int x, int y, int width, int height);
    static void CropBitmapInPlace(QImage& bitmap, int x, int y, int width, int height);
    // Smooth scaling to exactly width x height.
    static QImage StretchBitmap(const QImage& bitmap, int width, int height);
    static void StretchBitmapInPlace(QImage& bitmap, int width, int height);

    // "yyyy:mm:dd hh:nn:ss" (separators not checked); 0 when it does not convert.
    static TDateTime ParseEXIFDateTime(const std::string& text);

    // Short side / long side rounded half up to three decimals; 0 for a zero side.
    static float GetImageRatio(int width, int height);
    // 0 = 3:4, 1 = 2:3; otherwise by the mode: 2 or 3 (nearer 3:4 / 2:3), the nearer of 0 and 1, or 4 (neither).
    static int GetImageRatioFormat(int width, int height);
    static void SetImageRatioSettings(int mode, float ratio34, float tolerance34, float ratio23, float tolerance23);
    // The five settings from the settings list, as the start-up passes them: one
    // tolerance key ("image_ratio_34_tolerance") serves both classes, each with its
    // own default.
    static void SetImageRatioSettingsFrom(const TAppSettings& settings);

    // Hue, saturation and lightness (pictures/effects/ColorConversions.cpp).
    // One channel byte of an HSL colour.
    static uint8_t HueToChannel(double p, double q, double t);
    // Each argument 0 to 1; a class-library colour.
    static platform::graphics::TColor HSLToColor(double lightness, double saturation, double hue);
    // Each result 0 to 1.
    static void RGBToHSL(uint8_t r, uint8_t g, uint8_t b, double& hue, double& saturation, double& lightness);
    static void HSLBytesToRGB(uint8_t hue, uint8_t saturation, uint8_t lightness, uint8_t& r, uint8_t& g,
                              uint8_t& b);
    static void RGBToHSLBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t& hue, uint8_t& saturation,
                              uint8_t& lightness);

    // Make, model, date taken and keyword lines for a picture's hint; nullopt when unreadable.
    static std::optional<TStringList> GetPictureInfoText(const std::string& fileName);
    // The IPTC keywords (2:25) in file order; nullopt when the file has no IPTC data or cannot be read.
    static std::optional<TStringList> ReadKeywords(const std::string& fileName);
    // Replaces the file's IPTC keywords, keeping every other metadata block. Raises on failure.
    static void WriteKeywords(const std::string& fileName, const TStringList& keywords);
};

// Registers the implementation; a second registration raises "ImageUtils initialized twice."
void SetImageUtils(TImageUtils* instance);
// The registered implementation; raises "No ImageUtils present." before registration.
TImageUtils* GetImageUtils();

// The file that a loader really reads for a picture: the file itself, or for a
// JPEG 2000 picture a JPEG copy in the private temporary folder.
class TFileWrapper {
public:
    // Raises when a JPEG 2000 conversion fails. With a box (both sides above 0) the
    // copy of a JPEG 2000 picture need only cover minWidth x minHeight: the converter
    // leaves out the codestream's resolution levels it does not need (Reduction), so
    // a thumbnail of a camera's picture costs a fraction of its whole decode.
    explicit TFileWrapper(const std::string& fileName, int minWidth = 0, int minHeight = 0);
    ~TFileWrapper();
    TFileWrapper(const TFileWrapper&) = delete;
    TFileWrapper& operator=(const TFileWrapper&) = delete;

    bool IsTemporary = false;
    std::string SourceFile;
    std::string WorkFile;
    // Resolution levels the copy was asked to leave out (0: the whole picture).
    int Reduction = 0;
};
