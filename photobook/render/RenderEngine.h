#pragma once
// The render engine: draws a page, a print, a picture field or a text field
// onto any painter at any scale (device pixels per millimetre).
//
// Pages fill the canvas's clip rectangle and draw their prints, prints their
// pictures and then their labels; each child is drawn with the origin moved to
// its bounding box and the clip narrowed to it. Pictures come from the picture
// source reduced to the longest side of their size on the canvas; a rotated
// picture is turned with bilinear sampling and copied through a coverage mask.
//
// An engine is used by one thread at a time. Only an engine with a repaint
// control asks for pictures that may come later, and only on the main thread.
#include "core/UVOErrors.h"
#include "photobook/DefTypes.h"
#include "photobook/PictureSource.h"
#include "platform/base/Types.h"
#include "platform/graphics/Color.h"

#include <QImage>
#include <QRect>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class TSizeDef;
class TAreaDef;
class TGraphicDef;
class TLabelDef;
class TPhotoDef;

// "No colour": nothing is filled or framed.
constexpr TColor kRenderNoColor = platform::graphics::clNone;

// What to draw for each kind of element.
struct TRenderInfo {
    TColor PictureColor = kRenderNoColor;       // fill of an empty picture area
    std::string PictureFN;                      // placeholder picture of an empty picture area
    bool PictureStretch = false;                // placeholder stretched exactly into the area
    TColor PictureFrameColor = kRenderNoColor;  // outline round the visible part of a placed picture
    TColor TextColor = kRenderNoColor;          // fill of an empty text area
    std::string TextFN;                         // placeholder picture of an empty text area
    bool TextStretch = false;
    TColor PrintColor = kRenderNoColor;  // fill of a print's rectangle
    TColor PageColor = kRenderNoColor;   // fill of a page's rectangle
    bool operator==(const TRenderInfo&) const = default;
};

// The photo-book preview: grey frames round placed pictures on white prints and pages.
inline const TRenderInfo RenderInfoPhotoBookPreview = [] {
    TRenderInfo info;
    info.PictureFrameColor = 0xC0C0C0;
    info.PrintColor = 0xFFFFFF;
    info.PageColor = 0xFFFFFF;
    return info;
}();
// The cart's book preview: white pages, nothing else but the pictures and texts.
inline const TRenderInfo RenderInfoCartPreview = [] {
    TRenderInfo info;
    info.PageColor = 0xFFFFFF;
    return info;
}();

// A table of scanline addresses of a bitmap (row 0 at the top).
class TFastBmpAccess {
public:
    explicit TFastBmpAccess(QImage& bitmap) { Attach(bitmap); }
    void Attach(QImage& bitmap);
    uint8_t* Row(int y) const { return rows_[static_cast<size_t>(y)]; }

    QImage* Bitmap = nullptr;
    int Height = 0;
    int Width = 0;
    uint8_t* LastLine = nullptr;  // the bottom scanline
    int BytesPerLine = 0;         // bits per pixel times width, rounded up to 32 bits

private:
    std::vector<uint8_t*> rows_;
};

// A 1-bit mask in the form the engine uses: index 0 black (covered), 1 white.
QImage MakeMaskBitmap(int width, int height);

// Turns source by angle (radians, counter-clockwise on screen) about the
// centres, scaled by factor, into dest with bilinear sampling in 1/256 steps.
// Pixels that no source point reaches keep their value; where mask is a 1-bit
// bitmap of dest's size it is first filled white and every written pixel's bit
// is cleared. dest must be 24-bit (else nothing happens); a source of another
// format is converted first.
void RotateBitmapBilinear(QImage& dest, QImage* mask, const QImage& source, double angle, double factor);
// The same for the pixels of region only (dest coordinates); the others keep
// their value and stay uncovered in the mask.
void RotateBitmapBilinear(QImage& dest, QImage* mask, const QImage& source, double angle, double factor,
                          const QRect& region);

class TRenderEngine {
public:
    TRenderEngine();
    ~TRenderEngine();
    TRenderEngine(const TRenderEngine&) = delete;
    TRenderEngine& operator=(const TRenderEngine&) = delete;

    // Draws def and everything in it: a TPageDef, TPrintDef, TPictureDef or
    // TLabelDef; anything else draws nothing. No exception leaves it: an element
    // that cannot be drawn stays empty and the failure is recorded.
    void RenderDef(QPainter& canvas, TSizeDef* def, double scale, const TRenderInfo& info);
    // One element without its children, in the given colours.
    void DrawDef(QPainter& canvas, TSizeDef* def, double scale, TColor fillColor, const std::string& placeholderFile,
                 bool stretch, TColor frameColor);

    // The designer clears it whenever the element changes its picture.
    void SetCacheValid(bool value) { cacheValid_ = value; }
    bool CacheValid() const { return cacheValid_; }
    // While set, a picture that is not in the cache at its size is drawn as a
    // quick bilinear draft of the part the clip shows and not kept (while the
    // user drags the element's size); the next paint after the draft is the full one.
    void SetDraft(bool value) { draft_ = value; }
    bool Draft() const { return draft_; }

    // The four corners of the element (Count 3 is the last index; fewer is
    // refused), inset by half a device pixel, in the element's client frame at
    // scale, rounded ties-to-even: top-left, top-right, bottom-right, bottom-left.
    static bool GetCorners(int count, double scale, const TSizeDef& def, std::array<QPoint, 4>& points);
    // The same for a rectangle in the element's own frame; true when given.
    static bool GetRectCorners(int count, double scale, const TSizeDef& def, const TDoubleRect& rect,
                               std::array<QPoint, 4>& points);
    // Text in the painter's font turned by angle (radians), centred on the
    // baseline at (x, y) moved by a third of the font height along the turn.
    static void DrawRotatedText(QPainter& canvas, int x, int y, double angle, const std::string& text);
    // dest shows source where mask is black and stays where it is white, over
    // width x height from position 0, 0 of each.
    static void MaskedBlit(QImage& dest, int width, int height, const QImage& mask, const QImage& source);
    static void MaskedBlit(QImage& dest, QPoint destPos, int width, int height, const QImage& mask, QPoint maskPos,
                           const QImage& source, QPoint sourcePos);

    // Keep the work bitmap between paints (an engine per designer area).
    bool KeepCache = false;
    // Threads a large picture is scaled on, the drawing thread among them: more
    // than one for an engine that draws alone and has cores to spare (one page
    // at print size), one where several engines share the cores.
    int ScaleThreads = 1;
    // When set, pictures are asked for without waiting and the control is
    // repainted when one arrives. Not owned; a new control starts a new
    // generation of requests, so answers meant for the old one are dropped.
    void SetRepaintControl(QWidget* control);
    QWidget* RepaintControl() const { return repaintControl_.data(); }
    // When set, a picture that arrives later calls this instead of repainting
    // the whole control (a windowless element repaints only its own part).
    std::function<void()> OnRepaint;

    const QImage& WorkBitmap() const { return work_; }
    const QImage& MaskBitmap() const { return mask_; }
    // The notify window: 0 until the first request that may be answered later.
    platform::WindowHandle NotifyWindow() const { return notifyWindow_; }
    // What the requests of the present generation carry.
    int32_t Generation() const { return generation_; }
    // The last failure a paint recorded (code 0: none since the engine was made).
    const TUVOError& LastError() const { return lastError_; }

    // The two questions of the picture source; answers of another generation
    // are dropped. Public for the notify window's and the requester's sake.
    bool QueryImageNeed(int32_t tag);
    void ImagePainted(int32_t tag);

private:
    struct TShape;
    class TRequester;

    void RenderChild(QPainter& canvas, TSizeDef* child, double scale, const TRenderInfo& info);
    void DrawElement(QPainter& canvas, TSizeDef* def, double scale, TColor fillColor,
                     const std::string& placeholderFile, bool stretch, TColor frameColor);
    void DrawShape(QPainter& canvas, const TShape& shape, double scale, TColor missingColor);
    void DrawPlain(QPainter& canvas, const TShape& shape, double scale, TColor missingColor);
    void DrawRotated(QPainter& canvas, const TShape& shape, double scale, TColor missingColor);
    void DrawPlaceholder(QPainter& canvas, TAreaDef& area, double scale, const std::string& file, bool stretch);
    void FillElement(QPainter& canvas, const TSizeDef& def, double scale, TColor color);
    void DrawFrame(QPainter& canvas, const TAreaDef& area, double scale, TColor color);
    void DrawLabelText(QPainter& canvas, const TLabelDef& label, double scale);
    QImage FetchSource(const TShape& shape, int32_t size);
    void MissingSource(const TShape& shape);
    void SizeWork(int width, int height, TColor fill);
    void EmptyBitmaps();
    void RecordFailure(const std::exception* e);

    bool cacheValid_ = false;
    bool draft_ = false;
    std::vector<uchar> draftBuffer_;  // the last draft's pixels (grows only)
    QImage draftImage_;               // over draftBuffer_
    QImage work_;  // 24-bit
    QImage mask_;  // 1-bit coverage of the rotated picture
    platform::WindowHandle notifyWindow_ = 0;
    QPointer<QWidget> repaintControl_;
    std::shared_ptr<TRequester> requester_;
    int32_t generation_ = 1;
    TUVOError lastError_;
};
