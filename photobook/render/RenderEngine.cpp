/*
 * Draws pages, prints, pictures and labels onto a QPainter at a given scale. RenderDef goes down
 * from parent to child, translating and clipping the canvas for each child; DrawDef shields the
 * drawing of one element so that a failure there does not stop the rest. DrawElement chooses
 * between text, a plain fill and a picture, and a picture is fetched, scaled or turned into work_
 * and then copied to the canvas. With KeepCache, an element's own picture stays in work_ and mask_
 * for the next paint, and cacheValid_ tells whether they may be reused. With a repaint control,
 * pictures may arrive later: a message then drops the cache and asks for a repaint, and
 * generation_ sorts out answers meant for an earlier control.
 */
#include "photobook/render/RenderEngine.h"

#include "core/DebugUtils.h"
#include "photobook/ProductDef.h"
#include "photobook/TextMeasurer.h"
#include "pictures/ImageUtils.h"
#include "platform/graphics/PictureFile.h"
#include "platform/graphics/Resample.h"
#include "platform/messages/Messages.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPolygon>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx = platform::graphics;
namespace msg = platform::messages;

namespace {

constexpr uint32_t kQueryImageNeed = 9260;  // WM_ICQueryImageNeed
constexpr uint32_t kImagePainted = 9261;    // WM_ICImagePainted
constexpr const char* kDrawPlace = "RenderEngine.TRenderEngine.DrawDef";

// Casting a double that does not fit into an int is undefined, so large values are held at one
// billion either way. NaN fails both comparisons and gives the negative limit. Halves go to the
// even neighbour.
int RoundToInt(double x) {
    const double r = std::nearbyint(x);
    if (!(r > -1e9 && r < 1e9)) return r > 0 ? 1000000000 : -1000000000;  // also NaN
    return static_cast<int>(r);
}

// The corners lie on half pixels by design; a turn's sine and cosine leave the
// last bits off, which must not decide on which side of the tie they round.
double SnapNoise(double x) {
    // Values within 1e-7 of a multiple of 1e-6 are taken as that multiple. 2.50000000001 becomes
    // 2.5 and later rounds to 2 instead of 3, while 2.5000004 is too far off and stays as it is.
    const double snapped = std::nearbyint(x * 1e6) / 1e6;
    return std::fabs(snapped - x) < 1e-7 ? snapped : x;
}

QColor ToColor(TColor c) { return gfx::ToQColor(ColorToRGB(c)); }

// The clip rectangle of the canvas in its present coordinates (the device when
// nothing clips). The engine only ever translates the painter.
QRect CanvasClipRect(const QPainter& canvas) {
    // The device rectangle is mapped back through the painter's translation: on a 100 x 80 device
    // moved by (30, 10), the visible area starts at (-30, -10). Callers can intersect it directly
    // with their own coordinates.
    const QPaintDevice* device = canvas.device();
    QRect area(0, 0, device ? device->width() : 0, device ? device->height() : 0);
    area = canvas.worldTransform().inverted().mapRect(area);
    if (canvas.hasClipping()) area = area.intersected(canvas.clipBoundingRect().toAlignedRect());
    return area;
}

// A quick bilinear stretch of a 24-bit picture (others are converted first) to
// w x h, of which only region is made, into dest (resized when it does not fit):
// the drafts while an element is being resized.
void DraftStretch(const QImage& sourceIn, int w, int h, const QRect& region, std::vector<uchar>& buffer,
                  QImage& dest) {
    const QImage source =
        sourceIn.format() == QImage::Format_RGB888 ? sourceIn : sourceIn.convertToFormat(QImage::Format_RGB888);
    const int rw = region.width(), rh = region.height();
    // Rows are padded to a multiple of four bytes: 5 pixels need 15 bytes and get 16.
    const qsizetype stride = (static_cast<qsizetype>(rw) * 3 + 3) / 4 * 4;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(rh);
    // dest may still wrap the buffer's memory from the last call, so it lets go before the buffer
    // can be reallocated.
    dest = QImage();
    if (source.isNull() || rw <= 0 || rh <= 0) return;
    // Emptied before it grows, so that old pixels are not copied over. The extra quarter saves
    // reallocations while the element grows bit by bit.
    if (buffer.size() < bytes) {
        buffer.clear();
        buffer.shrink_to_fit();
        buffer.resize(bytes + bytes / 4);
    }
    // This QImage does not own its pixels. It is good only as long as the buffer is neither
    // resized nor freed.
    dest = QImage(buffer.data(), rw, rh, stride, QImage::Format_RGB888);
    const int sw = source.width(), sh = source.height();
    // With a source one pixel wide there is no right neighbour; a step of 0 reads the same pixel
    // twice.
    const int x1Step = sw > 1 ? 3 : 0;
    // Source positions of the pixel centres in 1/256 steps, clamped to the edges.
    std::vector<int> offset(static_cast<size_t>(rw)), fx(static_cast<size_t>(rw));
    // Stretching 4 columns to 8, pixel 1 lies at 1.5 * 4 / 8 - 0.5 = 0.25, so column 0 counts 192
    // parts and column 1 counts 64. These values are the same for each row and are worked out
    // once.
    for (int x = 0; x < rw; ++x) {
        const double sx = std::clamp((region.left() + x + 0.5) * sw / w - 0.5, 0.0, sw - 1.0);
        // Stops at the last column but one so that a right neighbour exists. At the far edge the
        // fraction becomes 256 and the whole weight falls on the last column.
        const int x0 = std::min(static_cast<int>(sx), std::max(sw - 2, 0));
        offset[static_cast<size_t>(x)] = 3 * x0;
        fx[static_cast<size_t>(x)] = static_cast<int>((sx - x0) * 256);
    }
    for (int y = 0; y < rh; ++y) {
        const double sy = std::clamp((region.top() + y + 0.5) * sh / h - 0.5, 0.0, sh - 1.0);
        const int y0 = std::min(static_cast<int>(sy), std::max(sh - 2, 0));
        const int fy = static_cast<int>((sy - y0) * 256);
        const uchar* r0 = source.constScanLine(y0);
        // The same for a source with a single row: both rows are then that one.
        const uchar* r1 = source.constScanLine(sh > 1 ? y0 + 1 : y0);
        uchar* out = dest.scanLine(y);
        for (int x = 0; x < rw; ++x) {
            const uchar* a = r0 + offset[static_cast<size_t>(x)];
            const uchar* b = r1 + offset[static_cast<size_t>(x)];
            const int u = fx[static_cast<size_t>(x)], iu = 256 - u;
            const int v = fy, iv = 256 - fy;
            // The four weights add up to 256 * 256 = 65536, so the shift by 16 brings the sum back
            // to a byte, and 32768 makes it round instead of cut off.
            out[0] = static_cast<uchar>(((a[0] * iu + a[x1Step] * u) * iv + (b[0] * iu + b[x1Step] * u) * v + 32768) >> 16);
            out[1] = static_cast<uchar>(((a[1] * iu + a[x1Step + 1] * u) * iv + (b[1] * iu + b[x1Step + 1] * u) * v + 32768) >> 16);
            out[2] = static_cast<uchar>(((a[2] * iu + a[x1Step + 2] * u) * iv + (b[2] * iu + b[x1Step + 2] * u) * v + 32768) >> 16);
            out += 3;
        }
    }
}

// Copies image onto the canvas with its top-left at pos. A 24-bit canvas image
// under a plain translation and a rectangular clip gets the rows copied
// directly; everything else goes through the painter.
void CopyImage(QPainter& canvas, QPoint pos, const QImage& image) {
    if (image.isNull()) return;
    QPaintDevice* device = canvas.device();
    const QTransform& t = canvas.worldTransform();
    // Rows can be copied as they are only if nothing scales or turns them, so a transform beyond a
    // translation goes to the painter.
    if (device && device->devType() == QInternal::Image && t.type() <= QTransform::TxTranslate) {
        auto* target = static_cast<QImage*>(device);
        // scanLine() on a shared QImage makes a deep copy, and the rows would then not land in the
        // pixels the painter draws on; hence the test for a detached image. The clip may have one
        // rectangle at most, because only its bounding rectangle is respected below.
        if (target->format() == image.format() && target->isDetached() &&
            (!canvas.hasClipping() || canvas.clipRegion().rectCount() <= 1)) {
            const QPoint offset(RoundToInt(t.dx()), RoundToInt(t.dy()));
            QRect rect = CanvasClipRect(canvas).intersected(QRect(pos, image.size()));
            // From here on rect is in device pixels; before, it was in canvas coordinates.
            rect.translate(offset);
            // The clip can reach beyond the image, and the copy below has no bounds check of its
            // own.
            rect = rect.intersected(target->rect());
            if (rect.isEmpty()) return;
            const int bpp = image.depth() / 8;
            const qsizetype bytes = static_cast<qsizetype>(rect.width()) * bpp;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                // Takes the translation and the position off again to find the source pixel: with
                // pos (10, 10) and an offset of (5, 5), device row 15 reads image row 0.
                const uchar* from = image.constScanLine(y - offset.y() - pos.y()) +
                                    static_cast<qsizetype>(rect.left() - offset.x() - pos.x()) * bpp;
                std::memcpy(target->scanLine(y) + static_cast<qsizetype>(rect.left()) * bpp, from,
                            static_cast<size_t>(bytes));
            }
            return;
        }
    }
    canvas.drawImage(pos, image);
}

// Fills rect (canvas coordinates) within the clip; a 24-bit canvas image under
// a plain translation gets its rows written directly.
void FillCanvasRect(QPainter& canvas, const QRect& rectIn, const QColor& color) {
    QPaintDevice* device = canvas.device();
    const QTransform& t = canvas.worldTransform();
    if (device && device->devType() == QInternal::Image && t.type() <= QTransform::TxTranslate) {
        auto* target = static_cast<QImage*>(device);
        // The same conditions as in CopyImage, but for 24-bit RGB alone, since the bytes are
        // written out here.
        if (target->format() == QImage::Format_RGB888 && target->isDetached() &&
            (!canvas.hasClipping() || canvas.clipRegion().rectCount() <= 1)) {
            QRect rect = CanvasClipRect(canvas).intersected(rectIn);
            rect.translate(RoundToInt(t.dx()), RoundToInt(t.dy()));
            rect = rect.intersected(target->rect());
            if (rect.isEmpty()) return;
            // One row is filled with the colour and then copied to every line of the rectangle.
            std::vector<uchar> row(static_cast<size_t>(rect.width()) * 3);
            for (size_t i = 0; i < row.size(); i += 3) {
                row[i] = static_cast<uchar>(color.red());
                row[i + 1] = static_cast<uchar>(color.green());
                row[i + 2] = static_cast<uchar>(color.blue());
            }
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                std::memcpy(target->scanLine(y) + static_cast<qsizetype>(rect.left()) * 3, row.data(), row.size());
            return;
        }
    }
    canvas.fillRect(rectIn, color);
}

// Format_Mono keeps the leftmost pixel in the highest bit: x = 10 is byte 1, bit 5. There is no
// range check, so the caller must stay within the mask.
bool MaskBit(const QImage& mask, int x, int y) {
    // 1 (white) where nothing is covered.
    return (mask.constScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

}  // namespace

// ---- TFastBmpAccess ------------------------------------------------------------------------

void TFastBmpAccess::Attach(QImage& bitmap) {
    // Keeps a pointer to the bitmap and to its rows. They hold only while the bitmap lives, is not
    // replaced and is not shared with a copy, since scanLine() detaches a shared image.
    Bitmap = &bitmap;
    Width = bitmap.width();
    Height = bitmap.height();
    // Bits per row rounded up to 32-bit units, then in bytes: 5 pixels of 24 bits are 120 bits,
    // which gives 4 units or 16 bytes.
    BytesPerLine = ((bitmap.depth() * Width + 31) / 32) * 4;
    rows_.assign(static_cast<size_t>(std::max(Height, 0)), nullptr);
    for (int y = 0; y < Height; ++y) rows_[static_cast<size_t>(y)] = bitmap.scanLine(y);
    LastLine = Height > 0 ? rows_.back() : nullptr;
}

// Starts with all bits 1, which means nothing is covered; drawing clears bits. Negative sizes
// count as 0. The result is null for an empty size as well as when memory runs out, so a null test
// tells something only for a real size.
QImage MakeMaskBitmap(int width, int height) {
    QImage mask(std::max(width, 0), std::max(height, 0), QImage::Format_Mono);
    mask.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    if (!mask.isNull()) mask.fill(1);
    return mask;
}

// ---- rotation ------------------------------------------------------------------------------

void RotateBitmapBilinear(QImage& dest, QImage* mask, const QImage& source, double angle, double factor) {
    RotateBitmapBilinear(dest, mask, source, angle, factor, dest.rect());
}

void RotateBitmapBilinear(QImage& dest, QImage* mask, const QImage& sourceIn, double angle, double factor,
                          const QRect& regionIn) {
    // An unsuitable target or source leaves dest and mask untouched. Written as !(factor > 0), the
    // test also catches NaN.
    if (dest.format() != QImage::Format_RGB888 || dest.isNull() || sourceIn.isNull() || !(factor > 0)) return;
    const QRect region = regionIn.intersected(dest.rect());
    QImage converted;
    const QImage* source = &sourceIn;
    if (sourceIn.format() != QImage::Format_RGB888) {
        converted = sourceIn.convertToFormat(QImage::Format_RGB888);
        source = &converted;
    }
    // A mask of another size or format is ignored without an error. A fitting one is reset as a
    // whole, even if only a region is turned, so pixels outside the region count as not covered.
    const bool useMask = mask && mask->format() == QImage::Format_Mono && mask->size() == dest.size();
    if (useMask) mask->fill(1);

    TFastBmpAccess to(dest);
    const int sw = source->width(), sh = source->height();
    std::vector<const uint8_t*> from(static_cast<size_t>(sh));
    for (int y = 0; y < sh; ++y) from[static_cast<size_t>(y)] = source->constScanLine(y);

    // Works backwards from each target pixel to its place in the source, so the turned picture has
    // no holes.
    const double inv = 1.0 / factor;
    const double c = std::cos(angle), s = std::sin(angle);
    // Target positions are pixel indexes, so the middle of 4 pixels is 1.5. Source positions count
    // from the left edge, where column k spans k to k + 1, so the middle of 4 columns is 2.
    const double cx = dest.width() / 2.0 - 0.5, cy = dest.height() / 2.0 - 0.5;
    const double sx = sw / 2.0, sy = sh / 2.0;

    for (int y = region.top(); y <= region.bottom(); ++y) {
        uint8_t* row = to.Row(y);
        uint8_t* maskRow = useMask ? mask->scanLine(y) : nullptr;
        const double dy = y - cy;
        for (int x = region.left(); x <= region.right(); ++x) {
            const double dx = x - cx;
            const double u = (c * dx - s * dy) * inv + sx;
            const double v = (s * dx + c * dy) * inv + sy;
            // A pixel that falls outside the source keeps its old colour, and its mask bit stays
            // 1. NaN is turned away here too.
            if (!(u >= 0 && u < sw && v >= 0 && v < sh)) continue;
            // Rounding gives the column border nearest to u. For u = 2.75 that is 3, so columns 2
            // and 3 are mixed; their centres lie at 2.5 and 3.5, which gives column 3 a weight of
            // 64 and column 2 the other 192.
            const int a = static_cast<int>(std::nearbyint(u));
            const int b = static_cast<int>(std::nearbyint(v));
            // Columns a - 1 and a, rows b - 1 and b, weights in 1/256.
            int wa, wb, ha, hb;
            // In the outer half of an edge column there is no neighbour to mix with, so that
            // column gets the whole weight. Here column a - 1 would be -1; in the next branch
            // column a would be one past the end.
            if (a - 1 < 0) {
                wa = 0, wb = 256;
            } else if (a >= sw) {
                wa = 256, wb = 0;
            } else {
                wb = static_cast<int>(std::nearbyint((u - 0.5 - (a - 1)) * 256));
                wa = 256 - wb;
            }
            if (b - 1 < 0) {
                ha = 0, hb = 256;
            } else if (b >= sh) {
                ha = 256, hb = 0;
            } else {
                hb = static_cast<int>(std::nearbyint((v - 0.5 - (b - 1)) * 256));
                ha = 256 - hb;
            }
            uint32_t sum0 = 0, sum1 = 0, sum2 = 0;
            auto add = [&](int col, int line, int weight) {
                const uint8_t* p = from[static_cast<size_t>(line)] + 3 * col;
                sum0 += static_cast<uint32_t>(weight) * p[0];
                sum1 += static_cast<uint32_t>(weight) * p[1];
                sum2 += static_cast<uint32_t>(weight) * p[2];
            };
            // Skipping zero weights is needed for more than speed: it keeps columns and rows
            // outside the source from being read.
            if (wa && ha) add(a - 1, b - 1, wa * ha);
            if (wb && ha) add(a, b - 1, wb * ha);
            if (wa && hb) add(a - 1, b, wa * hb);
            if (wb && hb) add(a, b, wb * hb);
            uint8_t* out = row + 3 * x;
            // The weights add up to 65536, so a uniform area keeps its exact value; fractions are
            // cut off.
            out[0] = static_cast<uint8_t>(sum0 >> 16);
            out[1] = static_cast<uint8_t>(sum1 >> 16);
            out[2] = static_cast<uint8_t>(sum2 >> 16);
            // Clears the bit of this pixel: the turned picture covers it.
            if (maskRow) maskRow[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
        }
    }
}

// ---- the requester ----------------------------------------------------------------------------

class TRenderEngine::TRequester : public IPictureRequester {
public:
    // Requests hold this object through a shared pointer, so it can outlast the engine. Its back
    // pointer is cleared in the engine's destructor, after which it answers no and ignores
    // messages.
    explicit TRequester(TRenderEngine* engine) : Engine(engine) {}
    bool QueryImageNeed(uintptr_t, int32_t tag, bool) override { return Engine && Engine->QueryImageNeed(tag); }
    void ImagePainted(uintptr_t, int32_t tag) override {
        if (Engine) Engine->ImagePainted(tag);
    }
    TRenderEngine* Engine;  // cleared when the engine goes
};

// ---- the picture to draw -----------------------------------------------------------------------

// A picture in its area: the placed photo, or a placeholder that stands in for it.
struct TRenderEngine::TShape {
    // Photo and File exclude each other in use: FetchSource reads File only when Photo is null.
    const TPhotoDef* Photo = nullptr;  // the area's own picture, else a placeholder file
    std::string File;
    const TAreaDef* Area = nullptr;
    const TGraphicDef* Graphic = nullptr;  // the area when it can be turned
    double CX = 0, CY = 0, W = 0, H = 0;   // in the area's own frame

    double Angle() const { return Graphic ? Graphic->GetAngle() : 0; }
    // Width of the upright box around the turned picture: W = 40 and H = 20 give 40 at no angle
    // and 20 at a right angle. Absolute values make it hold for every quadrant.
    double ClientWidth() const {
        return Graphic ? std::fabs(Graphic->CosAngle()) * W + std::fabs(Graphic->SinAngle()) * H : W;
    }
    double ClientHeight() const {
        return Graphic ? std::fabs(Graphic->SinAngle()) * W + std::fabs(Graphic->CosAngle()) * H : H;
    }
    // Only the centre is mapped; the left and top follow from it and the box size, because no
    // single corner of the picture stays the top-left one when it is turned.
    TDoublePoint ClientCentre() const { return Graphic ? Graphic->MapToClient({CX, CY}) : TDoublePoint{CX, CY}; }
    double ClientLeft() const { return ClientCentre().x - ClientWidth() / 2; }
    double ClientTop() const { return ClientCentre().y - ClientHeight() / 2; }
};

// ---- TRenderEngine --------------------------------------------------------------------------

TRenderEngine::TRenderEngine() : work_(0, 0, QImage::Format_RGB888), mask_(MakeMaskBitmap(0, 0)) {}

// The requester is disconnected and the window unregistered first, since both lead back to this
// engine: the one by its pointer, the other by a callback that captured this.
TRenderEngine::~TRenderEngine() {
    if (requester_) requester_->Engine = nullptr;
    if (notifyWindow_) msg::UnregisterWindow(notifyWindow_);
}

// A new generation makes the answers to requests of the earlier control recognisable, as their tag
// no longer matches.
void TRenderEngine::SetRepaintControl(QWidget* control) {
    if (repaintControl_.data() == control) return;
    repaintControl_ = control;
    ++generation_;
}

// Says whether a picture asked for earlier is still wanted: the control must exist and the request
// must come from its generation.
bool TRenderEngine::QueryImageNeed(int32_t tag) {
    const bool wanted = !repaintControl_.isNull() && tag == generation_;
    WriteReport("WM_ICQueryImageNeed " + std::to_string(wanted ? 1 : 0));
    return wanted;
}

void TRenderEngine::ImagePainted(int32_t tag) {
    if (tag != generation_) return;  // meant for an earlier control
    WriteReport("WM_ICImagePainted");
    if (repaintControl_) {
        // Makes the next paint fetch the picture again instead of reusing the work bitmap. A
        // handler in OnRepaint takes the place of the control's own update.
        cacheValid_ = false;
        if (OnRepaint)
            OnRepaint();
        else
            repaintControl_->update();
    }
}

// Parents are drawn before their children, so children lie on top; within a print, labels come
// after the pictures. A definition of none of these four kinds draws nothing.
void TRenderEngine::RenderDef(QPainter& canvas, TSizeDef* def, double scale, const TRenderInfo& info) {
    if (!def) return;
    if (auto* page = dynamic_cast<TPageDef*>(def)) {
        DrawDef(canvas, page, scale, info.PageColor, "", false, kRenderNoColor);
        for (const auto& print : page->Prints) RenderChild(canvas, print.get(), scale, info);
    } else if (auto* print = dynamic_cast<TPrintDef*>(def)) {
        DrawDef(canvas, print, scale, info.PrintColor, "", false, kRenderNoColor);
        for (const auto& picture : print->Pictures) RenderChild(canvas, picture.get(), scale, info);
        for (const auto& label : print->Labels) RenderChild(canvas, label.get(), scale, info);
    } else if (auto* picture = dynamic_cast<TPictureDef*>(def)) {
        DrawDef(canvas, picture, scale, info.PictureColor, info.PictureFN, info.PictureStretch,
                info.PictureFrameColor);
    } else if (auto* label = dynamic_cast<TLabelDef*>(def)) {
        DrawDef(canvas, label, scale, info.TextColor, info.TextFN, info.TextStretch, kRenderNoColor);
    }
}

// Moves the origin to the child's top-left corner, so that each element draws in its own
// coordinates. The clip is intersected with the present one, which keeps a child inside its parent
// too. save and restore undo both for the next sibling.
void TRenderEngine::RenderChild(QPainter& canvas, TSizeDef* child, double scale, const TRenderInfo& info) {
    canvas.save();
    canvas.translate(RoundToInt(scale * child->GetClientLeft()), RoundToInt(scale * child->GetClientTop()));
    canvas.setClipRect(
        QRect(0, 0, RoundToInt(scale * child->GetClientWidth()), RoundToInt(scale * child->GetClientHeight())),
        Qt::IntersectClip);
    RenderDef(canvas, child, scale, info);
    canvas.restore();
}

// Draws one element and keeps its failures from the caller, so the other elements still get drawn.
// A scale that is zero, negative, NaN or infinite draws nothing.
void TRenderEngine::DrawDef(QPainter& canvas, TSizeDef* def, double scale, TColor fillColor,
                            const std::string& placeholderFile, bool stretch, TColor frameColor) {
    if (!def || !(scale > 0) || !std::isfinite(scale)) return;
    canvas.save();
    bool failed = false;
    try {
        DrawElement(canvas, def, scale, fillColor, placeholderFile, stretch, frameColor);
    } catch (const std::exception& e) {
        RecordFailure(&e);
        failed = true;
    } catch (...) {
        RecordFailure(nullptr);
        failed = true;
    }
    // The element may have failed halfway with the painter's pen, clip or transform changed.
    // Restoring and saving again gives the fill a clean state and keeps the calls paired for the
    // restore at the end. If the fill fails as well, the element stays as it is.
    if (failed && dynamic_cast<TGraphicDef*>(def)) {
        // The element is drawn empty instead.
        try {
            canvas.restore();
            canvas.save();
            FillElement(canvas, *def, scale, fillColor);
        } catch (...) {
        }
    }
    canvas.restore();
}

// Has to be called from within a catch block, because with a null e it asks for the exception now
// being handled. The bitmaps go first: they may be half finished and must not pass for a valid
// cache.
void TRenderEngine::RecordFailure(const std::exception* e) {
    EmptyBitmaps();
    cacheValid_ = false;
    TUVOError error;
    if (e)
        ExceptionToError(*e, kDrawPlace, error);
    else
        CurrentExceptionToError(kDrawPlace, error);
    SetError(error.Code, error.Location, error.Detail, error.Extra, lastError_);
}

void TRenderEngine::DrawElement(QPainter& canvas, TSizeDef* def, double scale, TColor fillColor,
                                const std::string& placeholderFile, bool stretch, TColor frameColor) {
    // Labels and graphics are areas too, so the general test for TAreaDef comes last; placed
    // earlier it would catch them.
    if (auto* label = dynamic_cast<TLabelDef*>(def)) {
        if (label->Lines.empty()) {
            FillElement(canvas, *label, scale, fillColor);
            if (!placeholderFile.empty()) DrawPlaceholder(canvas, *label, scale, placeholderFile, stretch);
        } else {
            DrawLabelText(canvas, *label, scale);
        }
        return;
    }
    if (auto* graphic = dynamic_cast<TGraphicDef*>(def)) {
        if (graphic->Photo && graphic->Photo->HasPicture()) {
            TShape shape;
            shape.Photo = graphic->Photo.get();
            shape.Area = graphic;
            shape.Graphic = graphic;
            // The photo's centre and size are given in the frame of its area; the shape turns them
            // into canvas positions later.
            shape.CX = shape.Photo->ClientHCenter;
            shape.CY = shape.Photo->ClientVCenter;
            shape.W = shape.Photo->ClientHSize;
            shape.H = shape.Photo->ClientVSize;
            // Shown as the area's fill while the picture is still on its way.
            DrawShape(canvas, shape, scale, fillColor);
            DrawFrame(canvas, *graphic, scale, frameColor);
        } else {
            FillElement(canvas, *graphic, scale, fillColor);
            if (!placeholderFile.empty()) DrawPlaceholder(canvas, *graphic, scale, placeholderFile, stretch);
        }
        return;
    }
    if (auto* area = dynamic_cast<TAreaDef*>(def)) {
        // Fills the whole clip and not a polygon, as such an area is not turned. When it is drawn
        // as a child, RenderChild has already cut the clip down to its box.
        if (fillColor != kRenderNoColor) FillCanvasRect(canvas, CanvasClipRect(canvas), ToColor(fillColor));
        if (area->Photo && area->Photo->HasPicture()) {
            TShape shape;
            shape.Photo = area->Photo.get();
            shape.Area = area;
            shape.CX = shape.Photo->ClientHCenter;
            shape.CY = shape.Photo->ClientVCenter;
            shape.W = shape.Photo->ClientHSize;
            shape.H = shape.Photo->ClientVSize;
            DrawPlain(canvas, shape, scale, fillColor);
        }
    }
}

// An angle of exactly 0 takes the faster way, which needs neither mask nor polygon.
void TRenderEngine::DrawShape(QPainter& canvas, const TShape& shape, double scale, TColor missingColor) {
    if (shape.Angle() != 0)
        DrawRotated(canvas, shape, scale, missingColor);
    else
        DrawPlain(canvas, shape, scale, missingColor);
}

// Gives work_ the wanted size and colour, keeping its memory if the size is unchanged. Without a
// colour it becomes white. Throws when the size is not acceptable or memory runs out.
void TRenderEngine::SizeWork(int width, int height, TColor fill) {
    if (!gfx::IsAcceptableSize(width, height))
        throw EUVOException(2, kDrawPlace, "Bitmap too large: " + std::to_string(width) + " x " +
                                               std::to_string(height));
    if (work_.width() != width || work_.height() != height || work_.format() != QImage::Format_RGB888)
        work_ = QImage(width, height, QImage::Format_RGB888);
    if (work_.isNull()) {
        work_ = QImage(0, 0, QImage::Format_RGB888);
        throw EUVOException(2, kDrawPlace, "Out of memory for a bitmap of " + std::to_string(width) + " x " +
                                               std::to_string(height));
    }
    // Never shown uninitialised, even while the picture is missing.
    work_.fill(ToColor(fill == kRenderNoColor ? gfx::clWhite : fill));
}

void TRenderEngine::EmptyBitmaps() {
    work_ = QImage(0, 0, QImage::Format_RGB888);
    mask_ = MakeMaskBitmap(0, 0);
}

// Gets the source picture for a wanted longer side in device pixels. With a repaint control the
// result may be null while the picture is still being loaded, and a message follows. Without one
// the picture is asked for at once, and null means it cannot be had; MissingSource tells the two
// cases apart.
QImage TRenderEngine::FetchSource(const TShape& shape, int32_t size) {
    if (repaintControl_) {
        if (!notifyWindow_) {
            // Registered at the first request and kept until the destructor. A query is answered
            // for the present generation, while the message about a finished picture brings its
            // own tag in lParam.
            notifyWindow_ = msg::RegisterWindow([this](uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
                if (message == kQueryImageNeed) return QueryImageNeed(generation_) ? 1 : 0;
                if (message == kImagePainted) ImagePainted(static_cast<int32_t>(lParam));
                return 0;
            });
        }
        if (!requester_) requester_ = std::make_shared<TRequester>(this);
        WriteReport("Calling GetBitmapAvailable with HWnd " + std::to_string(notifyWindow_));
        TPictureRequest request;
        request.Requester = requester_;
        request.ItemId = notifyWindow_;
        request.Tag = generation_;
        if (shape.Photo) return shape.Photo->GetAreaBitmap(size, request);
        // Placeholders of pictures may come later like photos; those of other elements are loaded
        // at once even with a repaint control.
        if (dynamic_cast<const TPictureDef*>(shape.Area))
            return GetPictureSource()->GetBitmapOrNotify(shape.File, size, true, request);
        return GetPictureSource()->GetBitmapSync(shape.File, size);
    }
    if (shape.Photo) return shape.Photo->GetBitmap(size);
    return GetPictureSource()->GetBitmapSync(shape.File, size);
}

// Either returns, and the caller goes on without the picture, or throws, and DrawDef records the
// failure.
void TRenderEngine::MissingSource(const TShape& shape) {
    // Later is fine when the picture was asked for without waiting; a picture
    // asked for at once that does not come cannot be read.
    if (repaintControl_) return;
    throw EUVOException(2, kDrawPlace,
                        "Picture cannot be loaded: " + (shape.Photo ? shape.Photo->FileName : shape.File));
}

// Draws an unturned picture in one of three ways: without a cache only the visible part is scaled;
// with a cache the whole picture is scaled once and copied at later paints; during a draft the
// visible part is scaled quickly and not kept.
void TRenderEngine::DrawPlain(QPainter& canvas, const TShape& shape, double scale, TColor missingColor) {
    const int w = RoundToInt(shape.ClientWidth() * scale);
    const int h = RoundToInt(shape.ClientHeight() * scale);
    const bool ownPicture = shape.Photo != nullptr;
    if (w > 0 && h > 0) {
        // Another size makes the kept bitmap useless. Another position does not, so moving an
        // element only copies it to a new place.
        if (KeepCache && (work_.width() != w || work_.height() != h)) cacheValid_ = false;
        const QPoint pos(RoundToInt(scale * shape.ClientLeft()), RoundToInt(scale * shape.ClientTop()));
        if (!KeepCache) {
            // Nothing is kept: only the part the clip shows is scaled.
            mask_ = MakeMaskBitmap(0, 0);
            // shown is in canvas coordinates and shown.translated(-pos) in those of the scaled
            // picture. A picture 100 wide at x = -20 under a clip from 0 to 59 shows its columns
            // 20 to 79.
            const QRect shown = CanvasClipRect(canvas).intersected(QRect(pos, QSize(w, h)));
            if (!shown.isEmpty()) {
                QImage source = FetchSource(shape, std::max(w, h));
                if (source.isNull()) {
                    MissingSource(shape);
                    SizeWork(shown.width(), shown.height(), missingColor);
                } else {
                    work_ = gfx::ResampleRGBRegion(source, w, h, shown.translated(-pos), ScaleThreads);
                    if (work_.isNull()) {
                        work_ = QImage(0, 0, QImage::Format_RGB888);
                        throw EUVOException(2, kDrawPlace, "Out of memory for a picture of " + std::to_string(w) +
                                                               " x " + std::to_string(h));
                    }
                }
                // work_ holds just the visible part here, so it goes to that part's corner and not
                // to pos.
                CopyImage(canvas, shown.topLeft(), work_);
            }
            EmptyBitmaps();
            return;
        }
        if (!cacheValid_) {
            mask_ = MakeMaskBitmap(0, 0);
            QImage source = FetchSource(shape, std::max(w, h));
            // A source that already has the final size needs no stretch, so it takes the normal
            // way and can be kept.
            if (draft_ && !source.isNull() && (source.width() != w || source.height() != h)) {
                // A draft: only the part the clip shows, quickly, and nothing kept,
                // so the full picture comes once the draft is over.
                const QRect shown = CanvasClipRect(canvas).intersected(QRect(pos, QSize(w, h)));
                if (!shown.isEmpty()) {
                    DraftStretch(source, w, h, shown.translated(-pos), draftBuffer_, draftImage_);
                    CopyImage(canvas, shown.topLeft(), draftImage_);
                }
                if (!(ownPicture && KeepCache)) EmptyBitmaps();
                return;
            }
            if (!source.isNull()) {
                // Tested before the stretch, so that an excessive size fails before memory is
                // asked for.
                if (!gfx::IsAcceptableSize(w, h))
                    throw EUVOException(2, kDrawPlace, "Bitmap too large");
                // The half-tone stretch onto the whole work bitmap.
                work_ = source.width() == w && source.height() == h && source.format() == QImage::Format_RGB888
                            ? source
                            : TImageUtils::StretchBitmap(source, w, h);
                if (work_.format() != QImage::Format_RGB888) work_ = work_.convertToFormat(QImage::Format_RGB888);
                if (work_.isNull()) {
                    work_ = QImage(0, 0, QImage::Format_RGB888);
                    throw EUVOException(2, kDrawPlace, "Out of memory for a picture of " + std::to_string(w) +
                                                           " x " + std::to_string(h));
                }
                // Set as the last step: if anything above throws, the cache stays invalid and the
                // next paint starts over.
                cacheValid_ = true;
            } else {
                MissingSource(shape);
                // cacheValid_ stays false, so the next paint asks for the picture again.
                SizeWork(w, h, missingColor);
            }
        }
        CopyImage(canvas, pos, work_);
    }
    // Placeholders are not kept. cacheValid_ may still be true after this, but work_ now measures
    // 0 x 0, and the size test at the next call resets the flag.
    if (!(ownPicture && KeepCache)) EmptyBitmaps();
}

// Turns the picture into work_, which is as large as the upright box around it, and marks the
// covered pixels in mask_. Then it copies those pixels that also lie within the element's polygon
// and the clip. Only the turned picture is cached; the polygon is made anew at every paint, so the
// position may change freely.
void TRenderEngine::DrawRotated(QPainter& canvas, const TShape& shape, double scale, TColor missingColor) {
    const int w = RoundToInt(shape.ClientWidth() * scale);
    const int h = RoundToInt(shape.ClientHeight() * scale);
    const bool ownPicture = shape.Photo != nullptr;
    if (w <= 0 || h <= 0) {
        if (!(ownPicture && KeepCache)) EmptyBitmaps();
        return;
    }
    if (KeepCache && (work_.width() != w || work_.height() != h)) cacheValid_ = false;
    if (!cacheValid_ || !KeepCache) {
        SizeWork(w, h, missingColor);
        // The mask must match the work bitmap's size, or the rotation would ignore it.
        mask_ = MakeMaskBitmap(w, h);
        if (mask_.isNull()) throw EUVOException(2, kDrawPlace, "Out of memory for a mask");
        QImage source = FetchSource(shape, std::max(w, h));
        if (source.isNull()) MissingSource(shape);
        // The factor follows from the width: at scale 2, a picture 50 wide covers 100 device
        // pixels, so a source of 200 pixels gets 0.5. This is why a source without width is left
        // out.
        if (!source.isNull() && source.width() > 0) {
            // The scale of the unturned picture: device pixels per source pixel.
            const double factor = scale * shape.W / source.width();
            std::array<QPoint, 4> corners;
            if (draft_ && KeepCache && GetCorners(3, scale, *shape.Area, corners)) {
                // A draft: only the part of the picture the element and the clip show,
                // and nothing kept, so the full picture comes once the draft is over.
                QPolygon polygon;
                for (const QPoint& c : corners) polygon << c;
                const QPoint pos(RoundToInt(scale * shape.ClientLeft()), RoundToInt(scale * shape.ClientTop()));
                // One pixel is added on each side to make up for rounded corners. Outside this
                // part the mask stays 1, so pixels that were not turned are not copied either.
                const QRect shown =
                    polygon.boundingRect().adjusted(-1, -1, 1, 1).intersected(CanvasClipRect(canvas)).translated(-pos);
                RotateBitmapBilinear(work_, &mask_, source, shape.Angle(), factor, shown);
            } else {
                RotateBitmapBilinear(work_, &mask_, source, shape.Angle(), factor);
                // Set only for the full picture, so a draft is not taken for it later.
                cacheValid_ = true;
            }
        }
    }

    // The masks are as large as the visible area, not the picture, which keeps them small when the
    // element is shown much enlarged.
    const QRect clip = CanvasClipRect(canvas);
    if (!clip.isEmpty()) {
        // Inside the element: 0 (black), outside 255, painted aliased like a GDI polygon.
        QImage inside(clip.size(), QImage::Format_Grayscale8);
        if (inside.isNull()) throw EUVOException(2, kDrawPlace, "Out of memory for a clip mask");
        inside.fill(255);
        std::array<QPoint, 4> corners;
        // Without corners the mask stays at 255 and nothing of the picture shows.
        if (GetCorners(3, scale, *shape.Area, corners)) {
            QPainter p(&inside);
            // The outline is drawn too, because the corners are meant as pixels of the element;
            // the fill alone could leave out edge pixels.
            p.setPen(QPen(Qt::black, 0));
            p.setBrush(Qt::black);
            QPolygon polygon;
            for (const QPoint& c : corners) polygon << c - clip.topLeft();
            p.drawPolygon(polygon);
        }
        // The copy through the mask: a pixel shows the work bitmap where it lies
        // inside the element and the turned picture covers it.
        const QPoint pos(RoundToInt(scale * shape.ClientLeft()), RoundToInt(scale * shape.ClientTop()));
        QImage overlay(clip.size(), QImage::Format_ARGB32_Premultiplied);
        if (overlay.isNull()) throw EUVOException(2, kDrawPlace, "Out of memory for a clip mask");
        overlay.fill(Qt::transparent);
        bool any = false;
        for (int y = 0; y < clip.height(); ++y) {
            // From clip row to canvas row to work bitmap row. The clip may reach beyond the
            // picture, so positions outside are skipped here and for the columns below.
            const int wy = clip.top() + y - pos.y();
            if (wy < 0 || wy >= work_.height()) continue;
            const uchar* in = inside.constScanLine(y);
            const uchar* src = work_.constScanLine(wy);
            auto* out = reinterpret_cast<QRgb*>(overlay.scanLine(y));
            for (int x = 0; x < clip.width(); ++x) {
                const int wx = clip.left() + x - pos.x();
                if (wx < 0 || wx >= work_.width() || in[x] != 0) continue;
                if (MaskBit(mask_, wx, wy)) continue;
                const uchar* p = src + 3 * wx;
                // qRgb gives full opacity, so the value is already right for a premultiplied
                // format. Pixels not written stay transparent and let the canvas show through.
                out[x] = qRgb(p[0], p[1], p[2]);
                any = true;
            }
        }
        if (any) canvas.drawImage(clip.topLeft(), overlay);
    }
    if (!(ownPicture && KeepCache)) EmptyBitmaps();
}

// Drops the bitmaps even when no colour is set, since an element drawn this way shows no cached
// picture. The pen has the fill's colour, so the edge pixels are covered as well.
void TRenderEngine::FillElement(QPainter& canvas, const TSizeDef& def, double scale, TColor color) {
    EmptyBitmaps();
    if (color == kRenderNoColor) return;
    std::array<QPoint, 4> corners;
    if (!GetCorners(3, scale, def, corners)) return;
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(QPen(ToColor(color), 0));
    canvas.setBrush(ToColor(color));
    canvas.drawPolygon(corners.data(), 4);
}

// Lays a placeholder file centred over the area. With stretch it takes the area's exact size;
// otherwise it keeps at least its own pixel size and is enlarged where the area is larger.
void TRenderEngine::DrawPlaceholder(QPainter& canvas, TAreaDef& area, double scale, const std::string& file,
                                    bool stretch) {
    TShape shape;
    shape.File = file;
    shape.Area = &area;
    shape.Graphic = dynamic_cast<const TGraphicDef*>(&area);
    const double aw = area.ClientHSize, ah = area.ClientVSize;
    shape.CX = aw / 2;
    shape.CY = ah / 2;
    if (stretch) {
        shape.W = aw;
        shape.H = ah;
    } else {
        int pw = 0, ph = 0, depth = 0;
        if (!GetImageUtils()->GetPictureInfo(file, pw, ph, depth) || pw <= 0 || ph <= 0) {
            // A placeholder that cannot be read draws nothing.
            return;
        }
        // Dividing by the scale turns pixels into the area's units. At scale 0.5 a picture 100
        // pixels wide measures 200: in an area 120 wide it stays 200 and the rest is clipped, in
        // one 300 wide it is stretched to 300. Width and height are treated separately.
        shape.W = std::max(aw, pw / scale);
        shape.H = std::max(ah, ph / scale);
    }
    DrawShape(canvas, shape, scale, kRenderNoColor);
}

// Frames only what can be seen of the photo. In an area of 100 x 80, a photo of 60 x 100 centred
// at (50, 40) spans 20 to 80 and -10 to 90, so the frame runs from 20 to 80 and 0 to 80. A photo
// wholly outside gets none.
void TRenderEngine::DrawFrame(QPainter& canvas, const TAreaDef& area, double scale, TColor color) {
    if (color == kRenderNoColor || !area.Photo) return;
    const TPhotoDef& photo = *area.Photo;
    const TDoubleRect picture{photo.ClientHCenter - photo.ClientHSize / 2, photo.ClientVCenter - photo.ClientVSize / 2,
                              photo.ClientHCenter + photo.ClientHSize / 2, photo.ClientVCenter + photo.ClientVSize / 2};
    TDoubleRect visible;
    if (!IntersectDoubleRects(visible, picture, TDoubleRect{0, 0, area.ClientHSize, area.ClientVSize})) return;
    std::array<QPoint, 4> corners;
    if (!GetRectCorners(3, scale, area, visible, corners)) return;
    // A polyline does not close itself, so the first corner is repeated.
    const QPoint line[5] = {corners[0], corners[1], corners[2], corners[3], corners[0]};
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(QPen(ToColor(color), 0));
    canvas.setBrush(Qt::NoBrush);
    canvas.drawPolyline(line, 5);
}

// Lays out each line at a fixed size in measuring units and shrinks it through the painter's
// transform. The line widths do not depend on the scale, so the text keeps its proportions at
// every zoom.
void TRenderEngine::DrawLabelText(QPainter& canvas, const TLabelDef& label, double scale) {
    const TColor color = label.Font.GetColor();
    if (color == kRenderNoColor) return;
    TMeasureFont measure{label.Font.GetName(), label.Font.GetStyle(), label.Font.GetSize() / 2.835};
    if (!(measure.EmSize > 0)) return;
    QFont font = MakeMeasureFont(measure);
    // The measuring font's size in device units whatever the canvas's resolution.
    const int dpi = canvas.device() ? canvas.device()->logicalDpiY() : 72;
    // A point size is turned into pixels by dpi / 72, and 72 / dpi cancels that: at 96 dpi the
    // points are three quarters of the units, which gives the units back as pixels.
    font.setPointSizeF(measure.EmSize * kMeasureUnitsPerMm * 72.0 / (dpi > 0 ? dpi : 72));
    const double down = scale / kMeasureUnitsPerMm;  // device pixels per measuring unit
    // The label's angle is in radians and counter-clockwise, the painter's in degrees and
    // clockwise: half of pi becomes -90.
    const double degrees = label.GetAngle() / -M_PI * 180;
    canvas.setFont(font);
    canvas.setPen(ToColor(color));
    canvas.setRenderHint(QPainter::TextAntialiasing, true);
    canvas.setRenderHint(QPainter::Antialiasing, true);
    const QFontMetricsF metrics(font, canvas.device());
    const QTransform base = canvas.worldTransform();
    for (size_t i = 0; i < label.Lines.size(); ++i) {
        const TDoublePoint anchor = label.GetLineAnchor(static_cast<int>(i));
        const QString text = QString::fromStdString(label.Lines[i]);
        double x = 0;
        const double advance = metrics.horizontalAdvance(text);
        // The anchor is the line's right end or middle for these alignments, so the text starts
        // its full or half width before it. x is in measuring units, along the turned line.
        if (label.GetAlignment() == taRightJustify)
            x = -advance;
        else if (label.GetAlignment() == taCenter)
            x = -advance / 2;
        // Every line starts from the saved transform, so the turns do not add up. The order
        // matters: the anchor is in canvas units, while everything after the scale is in measuring
        // units.
        QTransform t = base;
        t.translate(anchor.x * scale, anchor.y * scale);
        t.rotate(degrees);
        t.scale(down, down);
        canvas.setWorldTransform(t);
        // The line's top at the anchor, as a line box is laid out from its top.
        canvas.drawText(QPointF(x, metrics.ascent()), text);
    }
    canvas.setWorldTransform(base);
}

// ---- corners, text, masked copy --------------------------------------------------------------------

bool TRenderEngine::GetCorners(int count, double scale, const TSizeDef& def, std::array<QPoint, 4>& points) {
    return GetRectCorners(count, scale, def, TDoubleRect{0, 0, def.ClientHSize, def.ClientVSize}, points);
}

// Gives the corners from the top left by way of the right side, in the definition's own frame
// before it is turned. count must be at least 3, but four points are filled in whatever its value.
bool TRenderEngine::GetRectCorners(int count, double scale, const TSizeDef& def, const TDoubleRect& rect,
                                   std::array<QPoint, 4>& points) {
    if (count < 3 || !(scale > 0)) return false;
    // Moving the corners inwards by half a device pixel puts them on pixel centres. At scale 2 it
    // is 0.25, so the left edge 0 becomes 0.25 and, if the mapping leaves it there, 0.5 on the
    // device: an exact tie, which is why SnapNoise comes before the rounding.
    const double h = 1 / (2 * scale);  // half a device pixel
    const TDoublePoint own[4] = {{rect.left + h, rect.top + h},
                                 {rect.right - h, rect.top + h},
                                 {rect.right - h, rect.bottom - h},
                                 {rect.left + h, rect.bottom - h}};
    for (int i = 0; i < 4; ++i) {
        const TDoublePoint p = def.MapToClient(own[i]);
        points[static_cast<size_t>(i)] = QPoint(RoundToInt(SnapNoise(p.x * scale)), RoundToInt(SnapNoise(p.y * scale)));
    }
    return true;
}

// Centres the text along its baseline at the point and shifts it by a third of its height across
// the baseline, so that it sits roughly in the middle: at angle 0 and a height of 12 the baseline
// goes down by 4. The angle is first rounded to tenths of a degree, so half of pi gives 900 and a
// turn by -90.
void TRenderEngine::DrawRotatedText(QPainter& canvas, int x, int y, double angle, const std::string& text) {
    const double h = std::abs(QFontInfo(canvas.font()).pixelSize());
    const int tenths = RoundToInt(angle / M_PI * 1800);
    const QString s = QString::fromStdString(text);
    canvas.save();
    canvas.translate(x + RoundToInt(h * std::sin(angle) / 3), y + RoundToInt(h * std::cos(angle) / 3));
    canvas.rotate(-tenths / 10.0);  // escapement turns counter-clockwise
    const QFontMetricsF metrics(canvas.font(), canvas.device());
    canvas.drawText(QPointF(-metrics.horizontalAdvance(s) / 2, 0), s);  // baseline, centred
    canvas.restore();
}

void TRenderEngine::MaskedBlit(QImage& dest, int width, int height, const QImage& mask, const QImage& source) {
    MaskedBlit(dest, QPoint(0, 0), width, height, mask, QPoint(0, 0), source, QPoint(0, 0));
}

// Positions may be negative or reach past an image: each pixel is tested against all three images
// and skipped if it is outside any of them.
void TRenderEngine::MaskedBlit(QImage& dest, QPoint destPos, int width, int height, const QImage& mask,
                               QPoint maskPos, const QImage& sourceIn, QPoint sourcePos) {
    if (dest.isNull() || sourceIn.isNull() || mask.format() != QImage::Format_Mono) return;
    // Brought to the target's format first, so that whole pixels can be copied byte by byte. A
    // target with less than a byte per pixel is left alone.
    const QImage source = sourceIn.format() == dest.format() ? sourceIn : sourceIn.convertToFormat(dest.format());
    const int bpp = dest.depth() / 8;
    if (bpp < 1) return;
    // Source XOR, mask AND, source XOR: white mask bits keep the destination,
    // black ones show the source.
    for (int y = 0; y < height; ++y) {
        const int dy = destPos.y() + y, my = maskPos.y() + y, sy = sourcePos.y() + y;
        if (dy < 0 || dy >= dest.height() || my < 0 || my >= mask.height() || sy < 0 || sy >= source.height())
            continue;
        uchar* out = dest.scanLine(dy);
        const uchar* in = source.constScanLine(sy);
        for (int x = 0; x < width; ++x) {
            const int dx = destPos.x() + x, mx = maskPos.x() + x, sx = sourcePos.x() + x;
            if (dx < 0 || dx >= dest.width() || mx < 0 || mx >= mask.width() || sx < 0 || sx >= source.width())
                continue;
            // A white bit leaves the target pixel as it is, the same meaning as in the masks made
            // by MakeMaskBitmap.
            if (MaskBit(mask, mx, my)) continue;
            std::memcpy(out + dx * bpp, in + sx * bpp, static_cast<size_t>(bpp));
        }
    }
}
