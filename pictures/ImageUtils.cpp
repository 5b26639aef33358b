/*
 * Supplies picture operations through one registered instance, plus a wrapper that hands loaders a
 * JPEG to read in place of a JPEG 2000 file. The base class's virtual loading and saving methods
 * only raise and wait for an override, while the static bitmap, ratio and metadata helpers need no
 * instance. A thumbnail goes from ComposeThumbnail through PlaceInto to CropAndFitInto, which
 * cuts, scales and places the picture. SetImageUtils has to run before the first GetImageUtils,
 * and the ratio settings before the first classification meant to use them. Converted copies are
 * shared through a process-wide table under one lock and counted per user; the last user removes a
 * copy that this process made.
 */
#include "pictures/ImageUtils.h"

#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "pictures/PictureDates.h"
#include "platform/exif/Exif.h"
#include "platform/graphics/Jp2Header.h"
#include "platform/graphics/Resample.h"

#include "core/FileUtils.h"
#include "pictures/Jpeg2000.h"

#include <QPainter>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

using platform::graphics::clNone;
using platform::graphics::clWhite;
using platform::graphics::TColor;

namespace {

// Not owned: nothing here deletes the instance, so it has to outlive its last user.
std::atomic<TImageUtils*> gInstance{nullptr};
std::mutex gRegisterLock;

// The side-ratio classification settings: written once at start-up, read by every thread.
std::atomic<int> gRatioMode{0};
// With these defaults a ratio from about 0.746 to 0.754 counts as 3:4 and one from about 0.660 to
// 0.672 as 2:3; the bands do not meet.
std::atomic<float> gRatio34{0.75f};
std::atomic<float> gTolerance34{0.004f};
std::atomic<float> gRatio23{0.666f};
std::atomic<float> gTolerance23{0.006f};

// The noreturn mark lets the base methods that return a value consist of this call alone.
[[noreturn]] void NotImplemented() { throw Exception("ImageUtils call not implmenented."); }

// Rounding half up: x + 0.5, truncated.
int RoundUp(double x) { return static_cast<int>(std::trunc(x + 0.5)); }

// Copies src (whole) onto dest at (x, y), clipped to dest.
void Blit(const QImage& src, QImage& dest, int x, int y) {
    // The visible part in dest coordinates; a negative x or y cuts off the left or top of src.
    const int left = std::max(0, x), top = std::max(0, y);
    const int right = std::min(dest.width(), x + src.width());
    const int bottom = std::min(dest.height(), y + src.height());
    if (right <= left || bottom <= top)
        return;
    // The row copy below counts three bytes a pixel, so the source has to be RGB888 first.
    const QImage s = src.format() == QImage::Format_RGB888 ? src : src.convertToFormat(QImage::Format_RGB888);
    // Another target format cannot take raw RGB bytes; the painter converts and clips by itself.
    if (dest.format() != QImage::Format_RGB888) {
        QPainter p(&dest);
        p.drawImage(x, y, s);
        return;
    }
    // Copied row by row because QImage pads its scan lines, so the pixels of a whole picture need
    // not be contiguous.
    for (int row = top; row < bottom; ++row)
        std::memcpy(dest.scanLine(row) + left * 3, s.constScanLine(row - y) + (left - x) * 3,
                    static_cast<size_t>(right - left) * 3);
}

// Here clNone means white, whereas FillBitmap takes it as "leave the picture alone".
void FillWith(QImage& image, TColor color) {
    if (image.isNull())
        return;
    image.fill(platform::graphics::ToQColor(color == clNone ? clWhite : color));
}

}  // namespace

// ---------------------------------------------------------------- registration

void SetImageUtils(TImageUtils* instance) {
    // The lock makes the check and the store one step, so of two simultaneous registrations one
    // raises.
    std::lock_guard<std::mutex> lock(gRegisterLock);
    if (gInstance.load())
        throw Exception("ImageUtils initialized twice.");
    gInstance.store(instance);
}

// Reads the atomic without the lock, so calling it for every picture costs little.
TImageUtils* GetImageUtils() {
    TImageUtils* instance = gInstance.load();
    if (!instance)
        throw Exception("No ImageUtils present.");
    return instance;
}

// ---------------------------------------------------------------- virtual operations of the base

QImage TImageUtils::LoadScaledBitmap(const std::string&, int, int, int&, int&) { NotImplemented(); }
bool TImageUtils::GetPictureInfo(const std::string&, int&, int&, int&) { NotImplemented(); }
QImage TImageUtils::LoadThumbnail(const std::string&, int, int, TColor, int*, int*, TColor, int, int, bool, int,
                                  TColor, bool, bool) {
    NotImplemented();
}
void TImageUtils::SaveAsJPEG2000(const QImage&, const std::string&, int) { NotImplemented(); }
TDateTime TImageUtils::GetEXIFDate(const std::string&, bool) { NotImplemented(); }
bool TImageUtils::SaveAsJPEG(const QImage&, const std::string&, int, int, int) { NotImplemented(); }
QImage TImageUtils::CropQuadrilateral(const QImage&, const std::vector<QPoint>&, int, int) { NotImplemented(); }
QImage TImageUtils::LoadBitmap(const std::string&) { NotImplemented(); }
QImage TImageUtils::RotateBitmap(const QImage&, TColor, double) { NotImplemented(); }

TDateTime TImageUtils::GetPictureDate(const std::string& fileName) {
    const TDateTime taken = GetEXIFDate(fileName, true);
    // A date that is missing (-1) or present but unreadable (0) would sort the
    // picture into 1899; the file's own time is the better answer for both.
    if (taken > 0)
        return taken;
    return FileModificationDateTime(fileName);
}

// ---------------------------------------------------------------- bitmaps

void TImageUtils::InitBitmap(QImage& bitmap, int width, int height, QImage::Format format) {
    // The old format has to be read before the next step empties the bitmap. A null bitmap has
    // none to keep and gets RGB888.
    if (format == QImage::Format_Invalid)
        format = bitmap.isNull() ? QImage::Format_RGB888 : bitmap.format();
    // A width or height below 1 leaves the bitmap null. Otherwise the new pixels are uninitialised
    // and the caller has to fill them.
    bitmap = QImage();
    if (width > 0 && height > 0)
        bitmap = QImage(width, height, format);
}

void TImageUtils::FillBitmap(QImage& bitmap, TColor color) {
    if (color == clNone)
        return;
    FillWith(bitmap, color);
}

void TImageUtils::DrawFrame(QImage& bitmap, TColor color) {
    if (bitmap.isNull() || color == clNone)
        return;
    // A one-pixel pen draws a rectangle one pixel wider and higher than its stated size, hence the
    // minus 1 that keeps the right and bottom edges inside.
    QPainter p(&bitmap);
    p.setPen(QPen(platform::graphics::ToQColor(color), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, bitmap.width() - 1, bitmap.height() - 1);
}

// Works in three steps: choose the centred crop cw x ch, optionally rebuild dest in the crop's
// shape filled with color, then scale the crop into dest less the margin. With clNone as color,
// dest keeps its shape and whatever is already drawn around the picture, so the caller has to have
// filled it.
void TImageUtils::CropAndFitInto(const QImage& source, QImage& dest, int margin, int ratioX, int ratioY,
                                 bool exactSize, bool keepOrientation, TColor color) {
    const int W = source.width(), H = source.height();
    if (W == 0 || H == 0)
        return;
    int cw = W, ch = H;
    if (ratioX != 0 && ratioY != 0) {
        // The ratio is width to height, so below 1 means upright. A zero in either part skips the
        // cropping.
        const float r = static_cast<float>(ratioX) / static_cast<float>(ratioY);
        // A source at most one pixel short of the exact ratio counts as wide (or tall) enough.
        if (r < 1) {
            // A wide source under an upright ratio uses the ratio turned round. 4000 x 3000 at 2:3
            // gives cw 4000 and ch 2667, that is 3:2; with keepOrientation it takes the other
            // branch and gives 2000 x 3000.
            if (!keepOrientation && H <= W) {
                if (H < RoundUp(W * r) - 1) { ch = H; cw = RoundUp(H / r); }
                else { cw = W; ch = RoundUp(W * r); }
            } else {
                // A source of 1999 x 3000 at 2:3 passes as 1999 >= 2000 - 1 and asks for cw 2000,
                // which the clamp below brings back to 1999.
                if (W >= RoundUp(H * r) - 1) { ch = H; cw = RoundUp(H * r); }
                else { cw = W; ch = RoundUp(W / r); }
            }
        } else {
            // The mirror case: an upright source under a wide or square ratio is cropped to the
            // turned ratio.
            if (!keepOrientation && W < H) {
                if (W < RoundUp(H / r) - 1) { cw = W; ch = RoundUp(W * r); }
                else { ch = H; cw = RoundUp(H / r); }
            } else {
                if (H < RoundUp(W / r) - 1) { ch = H; cw = RoundUp(H * r); }
                else { cw = W; ch = RoundUp(W / r); }
            }
        }
        // The tolerance above may ask for one pixel more than the source has.
        cw = std::clamp(cw, 1, W);
        // The lower bound of 1 also keeps the division for k away from zero on extreme ratios.
        ch = std::clamp(ch, 1, H);
    }
    const int left = RoundUp((W - cw) / 2.0);
    const int top = RoundUp((H - ch) / 2.0);
    // Height over width of the crop; every size below derives from it, so the picture is not
    // distorted.
    const float k = static_cast<float>(ch) / static_cast<float>(cw);

    if (color != clNone) {
        // The longer side of dest stays the longer side and the other follows from k, turning dest
        // if the crop lies the other way. A 4000 x 3000 dest with a 4000 x 2667 crop becomes 4000
        // x 2667.
        int dw = dest.width(), dh = dest.height();
        if (dw > 0 && static_cast<float>(dh) / dw > 1) {
            if (k < 1) { dw = dh; dh = RoundUp(dw * k); }
            else { dw = RoundUp(dh / k); }
        } else {
            if (k > 1) { dh = dw; dw = RoundUp(dh / k); }
            else { dh = RoundUp(dw * k); }
        }
        // Taken before dest is replaced, since the new picture has to keep the old format.
        const QImage::Format format = dest.isNull() ? QImage::Format_RGB888 : dest.format();
        dest = QImage(std::max(dw, 1), std::max(dh, 1), format);
        FillWith(dest, color);
        // Taking one margin off the long side evens out the border. With margin 100, 4000 x 2667
        // becomes 3900 x 2667; the picture is then 3700 x 2467 and has 100 pixels on each side.
        // For ratios other than 2:3 the two borders differ slightly.
        if (static_cast<float>(dest.height()) / dest.width() >= 1)
            dest = dest.copy(0, 0, dest.width(), std::max(1, dest.height() - margin));
        else
            dest = dest.copy(0, 0, std::max(1, dest.width() - margin), dest.height());
    }
    if (dest.isNull())
        return;

    int dw, dh, x, y;
    // A dest flatter than the crop is limited by its height, otherwise by its width. A 4000 x 2667
    // crop in a 200 x 200 dest without margin gives 200 x 133 at y 34.
    if (static_cast<float>(dest.height()) / dest.width() < k) {
        dh = dest.height() - 2 * margin;
        dw = RoundUp(dh / k);
        x = (dest.width() - dw) / 2;
        y = margin;
    } else {
        dw = dest.width() - 2 * margin;
        dh = RoundUp(dw * k);
        y = RoundUp((dest.height() - dh) / 2.0);
        x = margin;
    }
    // Shrinks dest to the picture plus its margin, so the 200 x 200 dest of that example ends as
    // 200 x 133 with the picture at 0, 0.
    if (exactSize) {
        const int nw = std::max(1, dw + 2 * margin), nh = std::max(1, dh + 2 * margin);
        // Resizing keeps what is already drawn at the top left, as a canvas does.
        QImage resized(nw, nh, dest.format());
        FillWith(resized, clWhite);
        Blit(dest, resized, 0, 0);
        dest = resized;
        x = y = margin;
    }
    // The margins can use up a tiny dest; nothing is drawn then, though dest may already have its
    // new size.
    if (dw < 1 || dh < 1)
        return;
    const QImage crop = (cw == W && ch == H) ? source : source.copy(left, top, cw, ch);
    Blit(platform::graphics::ResampleRGB(crop, dw, dh), dest, x, y);
}

namespace {

// With a frame colour the picture gets a margin of one pixel, so that the outline drawn afterwards
// does not cover its edge. Passing clNone as color keeps the background the caller has filled in.
void PlaceInto(const QImage& source, QImage& result, int ratioX, int ratioY, bool keepOrientation, bool exactSize,
               TColor frameColor) {
    if (frameColor == clNone) {
        TImageUtils::CropAndFitInto(source, result, 0, ratioX, ratioY, exactSize, keepOrientation, clNone);
    } else {
        TImageUtils::CropAndFitInto(source, result, 1, ratioX, ratioY, exactSize, keepOrientation, clNone);
        TImageUtils::DrawFrame(result, frameColor);
    }
}

}  // namespace

QImage TImageUtils::ComposeThumbnail(const QImage& bitmap, int width, int height, TColor frameColor, TColor backColor,
                                     int ratioX, int ratioY, bool keepOrientation, int borderWidth,
                                     TColor borderColor, bool notScaled) {
    if (width <= 0 || height <= 0 || bitmap.isNull())
        return {};
    QImage result(width, height, QImage::Format_RGB888);
    FillWith(result, backColor);
    // Without a background colour the box is only an upper limit, and the result is cut to the
    // picture.
    const bool exactSize = backColor == clNone;
    // A picture that already fits is centred at its own size on white. Crop ratio, border and
    // backColor play no part here, and the result keeps the full box size.
    if (notScaled && width >= bitmap.width() && height >= bitmap.height()) {
        FillWith(result, clWhite);
        Blit(bitmap, result, (width - bitmap.width()) / 2, (height - bitmap.height()) / 2);
        DrawFrame(result, frameColor);
        return result;
    }
    if (borderWidth < 1) {
        PlaceInto(bitmap, result, ratioX, ratioY, keepOrientation, exactSize, frameColor);
        return result;
    }
    // The border is laid round the picture at source size, so borderWidth counts source pixels and
    // shrinks with the picture when it is scaled into the box.
    QImage framed(bitmap.width(), bitmap.height(), QImage::Format_RGB888);
    // The colour must not be clNone here: CropAndFitInto would then skip the fill and leave the
    // uninitialised pixels of framed around the picture.
    CropAndFitInto(bitmap, framed, borderWidth, ratioX, ratioY, false, keepOrientation,
                   borderColor == clNone ? clWhite : borderColor);
    // Ratio 0:0, because the crop is already done; a second one would cut into the border.
    PlaceInto(framed, result, 0, 0, false, exactSize, frameColor);
    return result;
}

// Ends in the virtual LoadThumbnail, so it raises unless the registered instance overrides that.
QImage TImageUtils::LoadThumbnailFromParams(const std::string& fileName, const TThumbnailParams& params,
                                            int* imgWidth, int* imgHeight) {
    return LoadThumbnail(fileName, params.Width, params.Height, params.FrameColor, imgWidth, imgHeight,
                         params.BackColor, params.RatioX, params.RatioY, params.KeepOrientation, params.BorderWidth,
                         params.BorderColor, params.FillBox, params.FitInside);
}

// Judges by the name alone and does not open the file.
uint8_t TImageUtils::GetFileType(std::string_view fileName) {
    const size_t dot = fileName.find_last_of('.');
    const size_t slash = fileName.find_last_of("/\\");
    // A dot before the last slash belongs to a folder, as in "/trip.2/picture", which has no
    // extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return ftOther;
    const std::string_view ext = fileName.substr(dot);
    if (SameText(ext, ".BMP")) return ftBMP;
    if (SameText(ext, ".JPG") || SameText(ext, ".JPEG")) return ftJPEG;
    if (SameText(ext, ".PNG")) return ftPNG;
    if (SameText(ext, ".TIF") || SameText(ext, ".TIFF")) return ftTIFF;
    if (SameText(ext, ".JP2")) return ftJPEG2000;
    return ftOther;
}

bool TImageUtils::AlphaBlendBitmap(const QImage& source, QImage& dest, int percent) {
    if (source.isNull() || dest.isNull())
        return false;
    // Integer division rounds down: 50 percent gives 127 of 255. Values outside 0 to 100 are
    // clamped below.
    const int alpha = percent * 255 / 100;
    QPainter p(&dest);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(std::clamp(alpha, 0, 255) / 255.0);
    p.drawImage(QRect(0, 0, dest.width(), dest.height()), source);
    return true;
}

// The result has the requested size even where the rectangle reaches beyond the bitmap; QImage
// sets those pixels to 0.
QImage TImageUtils::CopyBitmapRect(const QImage& bitmap, int x, int y, int width, int height) {
    if (bitmap.isNull() || width <= 0 || height <= 0)
        return {};
    return bitmap.copy(x, y, width, height);
}

void TImageUtils::CropBitmapInPlace(QImage& bitmap, int x, int y, int width, int height) {
    // A width or height below 1 leaves the caller with a null bitmap.
    bitmap = CopyBitmapRect(bitmap, x, y, width, height);
}

QImage TImageUtils::StretchBitmap(const QImage& bitmap, int width, int height) {
    if (bitmap.isNull() || width <= 0 || height <= 0)
        return {};
    QImage result = platform::graphics::ResampleRGB(bitmap, width, height);
    // Converts back, so the caller gets the format it passed in.
    if (bitmap.format() != QImage::Format_RGB888)
        result = result.convertToFormat(bitmap.format());
    return result;
}

void TImageUtils::StretchBitmapInPlace(QImage& bitmap, int width, int height) {
    // Equal sizes return early, which spares the pixels a needless resampling.
    if (bitmap.width() == width && bitmap.height() == height)
        return;
    bitmap = StretchBitmap(bitmap, width, height);
}

// ---------------------------------------------------------------- dates and ratios

TDateTime TImageUtils::ParseEXIFDateTime(const std::string& text) { return ParseExifDateText(text); }

float TImageUtils::GetImageRatio(int width, int height) {
    if (width == 0 || height == 0)
        return 0;
    // Negative sides count by their magnitude.
    const float shortSide = static_cast<float>(std::min(std::abs(width), std::abs(height)));
    const float longSide = static_cast<float>(std::max(std::abs(width), std::abs(height)));
    const float d = shortSide / longSide;
    // 6000 x 4000 gives 0.6667, then 667.17 truncated to 667, so 0.667.
    return std::trunc(d * 1000.0f + 0.5f) / 1000.0f;
}

// With the default settings 3:2 gives 0.667, within 0.006 of 0.666, so 1. 16:9 gives 0.563,
// outside both bands and below the midpoint 0.708: 3 in mode 1, 1 in mode 2, else 4. A zero side
// gives 0 and is classified like any other ratio.
int TImageUtils::GetImageRatioFormat(int width, int height) {
    const float d = GetImageRatio(width, height);
    const float r34 = gRatio34.load(), t34 = gTolerance34.load(), r23 = gRatio23.load(), t23 = gTolerance23.load();
    const float to34 = std::fabs(d - r34), to23 = std::fabs(d - r23);
    // Should the settings make the bands overlap, 3:4 wins only when strictly nearer; a tie goes
    // on to the 2:3 test.
    if (to34 <= t34 && to34 < to23)
        return 0;
    if (to23 <= t23)
        return 1;
    const float midpoint = (r34 + r23) / 2;
    switch (gRatioMode.load()) {
    case 1: return d <= midpoint ? 3 : 2;
    case 2: return d <= midpoint ? 1 : 0;
    default: return 4;
    }
}

void TImageUtils::SetImageRatioSettings(int mode, float ratio34, float tolerance34, float ratio23,
                                        float tolerance23) {
    // The five values are stored one by one, so a thread classifying meanwhile could combine old
    // and new ones. Set them before such threads start.
    gRatioMode = mode;
    gRatio34 = ratio34;
    gTolerance34 = tolerance34;
    gRatio23 = ratio23;
    gTolerance23 = tolerance23;
}

void TImageUtils::SetImageRatioSettingsFrom(const TAppSettings& settings) {
    // The 2:3 tolerance has no key of its own: it reads the 3:4 tolerance's key with its own default.
    const double tolerance23 = settings.GetFloat(AppIni::ImageRatio23Tolerance);
    SetImageRatioSettings(settings.GetInt(AppIni::ImageRatioFormatMode),
                          static_cast<float>(settings.GetFloat(AppIni::ImageRatio34)),
                          static_cast<float>(settings.GetFloat(AppIni::ImageRatio34Tolerance)),
                          static_cast<float>(settings.GetFloat(AppIni::ImageRatio23)), static_cast<float>(tolerance23));
}

// ---------------------------------------------------------------- metadata

std::optional<TStringList> TImageUtils::GetPictureInfoText(const std::string& fileName) {
    // Any standard exception turns into nullopt, so a damaged file costs the hint but does not
    // disturb the caller. A readable file without these entries gives an empty list instead.
    try {
        platform::exif::PictureMetadata meta;
        if (!platform::exif::ReadMetadata(fileName, meta))
            return std::nullopt;
        TStringList lines;
        auto trim = [](std::string s) {
            const auto first = s.find_first_not_of(' ');
            if (first == std::string::npos)
                return std::string();
            return s.substr(first, s.find_last_not_of(' ') - first + 1);
        };
        const std::string colon = ResString(310104, ": ");
        if (meta.HasExif) {
            if (!meta.Make.empty())
                lines.Add(ResString(310101, "Hersteller") + colon + trim(meta.Make));
            if (!meta.Model.empty())
                lines.Add(ResString(310102, "Kameramodell") + colon + trim(meta.Model));
            if (meta.DateTime && !meta.DateTime->empty())
                lines.Add(ResString(310103, "Aufgenommen am") + colon + trim(*meta.DateTime));
        }
        if (meta.HasIptc) {
            // Sorts a copy for display; ReadKeywords keeps the file's order.
            std::vector<std::string> keywords = meta.Keywords;
            std::sort(keywords.begin(), keywords.end());
            const std::string comma = ResString(310106, ", ");
            std::string line;
            for (size_t i = 0; i < keywords.size(); ++i) {
                line += i == 0 ? ResString(310105, "Stichworte") + colon : comma;
                // The length is tested after the separator but before the keyword, so a line can
                // run past 40. With the default texts, "Stichworte: Alpine summer holiday, " has
                // 35 characters and still takes "Mountain lake"; the next comma makes 50, so that
                // line is closed, comma included, and "Sunset" starts a new one, indented by three
                // blanks.
                if (Utf8Length(line) > 40) {  // characters, not bytes
                    lines.Add(line);
                    line = "   ";
                }
                line += keywords[i];
            }
            // Without keywords the line is still empty, and no heading appears.
            if (line.find_first_not_of(' ') != std::string::npos)
                lines.Add(line);
        }
        return lines;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<TStringList> TImageUtils::ReadKeywords(const std::string& fileName) {
    try {
        platform::exif::PictureMetadata meta;
        // IPTC data without keywords gives an empty list, which differs from nullopt for no IPTC
        // data at all.
        if (!platform::exif::ReadMetadata(fileName, meta) || !meta.HasIptc)
            return std::nullopt;
        TStringList keywords;
        for (const auto& k : meta.Keywords)
            keywords.Add(k);
        return keywords;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Empty entries are dropped before writing. Unlike the two readers above, this lets exceptions
// through, so the caller learns that nothing was confirmed as saved.
void TImageUtils::WriteKeywords(const std::string& fileName, const TStringList& keywords) {
    std::vector<std::string> nonEmpty;
    for (const auto& k : keywords.Lines())
        if (!k.empty())
            nonEmpty.push_back(k);
    platform::exif::WriteIptcKeywords(fileName, nonEmpty);
}

// ---------------------------------------------------------------- JPEG 2000

void TImageUtils::ConvertJP2ToJPEG(const std::string& inFile, const std::string& outFile, int quality) {
    ConvertJP2ToJPEGFile(inFile, outFile, quality);
}

void TImageUtils::ConvertBMPToJP2(const std::string& inFile, const std::string& outFile, int rate) {
    ConvertBMPToJP2File(inFile, outFile, rate);
}

// ---------------------------------------------------------------- TFileWrapper

namespace {

// Users of each JPEG copy in this process: a copy is deleted only when its last
// user is done, and only when one of them made it.
struct CopyUse {
    // Counts the wrappers that hold or wait for the copy; the entry must stay in the map while
    // this is above 0.
    int Users = 0;
    // Stays false for a copy found on disk that no wrapper here converted; such a file is left in
    // place.
    bool Made = false;
    bool Converting = false;
};
// Guards gCopies and the fields of its entries, but is not held during a conversion.
std::mutex gCopyLock;
// Shared by all copies, so a woken thread has to test its own entry again.
std::condition_variable gCopyDone;
std::map<std::string, CopyUse> gCopies;  // node references stay valid while Users > 0

uint64_t Fnv1a(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    // Unsigned, so that bytes above 127, as in UTF-8 names, are not sign-extended before the xor.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The copy's name tells the source by its full path, size and modification time,
// so two pictures of one name never share a copy and a changed picture is converted again.
std::string CopyNameFor(const std::string& source) {
    namespace fs = std::filesystem;
    // The error-code forms keep an unresolvable path from raising; the name as given then serves
    // as the key.
    std::error_code ec;
    fs::path full = fs::weakly_canonical(fs::absolute(source, ec), ec);
    if (full.empty())
        full = source;
    // Zeroed, so the key is still defined when stat fails.
    struct stat st{};
    ::stat(source.c_str(), &st);
    const std::string key = full.string() + '\n' + std::to_string(st.st_size) + '\n' +
                            std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec);
    // Sixteen hex digits and the terminating zero.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(key)));
    return GetTempFolder() + fs::path(source).stem().string() + "-" + hash + ".jpg";
}

// The most resolution levels a picture of width x height can leave out and still cover the box.
int ReductionFor(const std::string& file, int minWidth, int minHeight) {
    if (minWidth <= 0 || minHeight <= 0)
        return 0;
    platform::graphics::Jpeg2000Header header;
    if (!platform::graphics::ReadJpeg2000Header(file, header))
        return 0;  // the converter tells what is wrong with it
    int levels = 0;
    // Each round tests the size after one more halving, rounded up. 4000 x 3000 for a 400 x 400
    // box: 2000 x 1500 and 1000 x 750 pass, 500 x 375 is too low, so 2 levels. The limit of 30
    // ends the loop for a 1 x 1 box, which a size rounded up never falls below.
    while (levels < 30 && ((header.Width + (int64_t(2) << levels) - 1) >> (levels + 1)) >= minWidth &&
           ((header.Height + (int64_t(2) << levels) - 1) >> (levels + 1)) >= minHeight)
        ++levels;
    return levels;
}

}  // namespace

// For other file types WorkFile stays equal to SourceFile, which tells the destructor that there
// is nothing to release.
TFileWrapper::TFileWrapper(const std::string& fileName, int minWidth, int minHeight)
    : SourceFile(fileName), WorkFile(fileName) {
    if (TImageUtils::GetFileType(fileName) != ftJPEG2000)
        return;
    Reduction = ReductionFor(fileName, minWidth, minHeight);
    WorkFile = CopyNameFor(fileName);
    // Each reduction needs a copy of its own, or a thumbnail's small copy would be served as the
    // full picture. The marker goes before the four characters of ".jpg", as in "-d2.jpg".
    if (Reduction > 0)
        WorkFile.insert(WorkFile.size() - 4, "-d" + std::to_string(Reduction));
    std::unique_lock<std::mutex> lock(gCopyLock);
    CopyUse& use = gCopies[WorkFile];
    // Counted before waiting, so the entry referred to by use survives even if the thread that is
    // converting fails.
    ++use.Users;
    // A copy another thread is making right now is waited for, not made twice.
    gCopyDone.wait(lock, [&] { return !use.Converting; });
    std::error_code ec;
    // A waiter woken after a failed conversion may find no file here; it then goes on and converts
    // the picture itself.
    if (std::filesystem::exists(WorkFile, ec)) {
        WriteReport("reusing existing temporary file: " + WorkFile);
        return;
    }
    // Set while the lock is still held, so that a later wrapper for this copy waits rather than
    // starting a second conversion.
    use.Converting = true;
    use.Made = true;
    IsTemporary = true;
    // Released for the slow conversion, so wrappers for other pictures are not held up.
    lock.unlock();
    try {
        ConvertJP2ToJPEGFile(fileName, WorkFile, 90, Reduction);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the count has to
        // be taken back here.
        lock.lock();
        use.Converting = false;
        gCopyDone.notify_all();
        // Waiting threads still refer to the entry, so it goes only when none is left.
        if (--use.Users == 0)
            gCopies.erase(WorkFile);
        throw;
    }
    lock.lock();
    use.Converting = false;
    // Wakes all waiters, because the condition variable also serves threads waiting for other
    // copies.
    gCopyDone.notify_all();
    lock.unlock();
    WriteReport("temporary file notification: " + WorkFile);
}

TFileWrapper::~TFileWrapper() {
    if (WorkFile == SourceFile)
        return;
    std::lock_guard<std::mutex> lock(gCopyLock);
    auto it = gCopies.find(WorkFile);
    if (it == gCopies.end())
        return;
    if (--it->second.Users > 0)
        return;
    // The file is removed while the lock is held; otherwise a new wrapper could find it existing
    // and lose it a moment later.
    if (it->second.Made) {
        // The error-code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove(WorkFile, ec);
    }
    gCopies.erase(it);
}
