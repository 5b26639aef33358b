#pragma once
// The graphics classes the skinned controls paint with: the 24-bit memory
// canvas, the PNG picture drawn with per-pixel alpha, and the skin picture that
// picks its graphic class from the first bytes of its data.
#include "platform/graphics/MemCanvas.h"

#include <QImage>
#include <QPainter>
#include <QRect>

#include <functional>
#include <istream>
#include <memory>
#include <string_view>

using TMemCanvas = platform::graphics::MemCanvas;

enum class TGraphicKind { Bitmap, Jpeg, Png };

// One decoded graphic of a skin picture.
class TGraphic {
public:
    explicit TGraphic(TGraphicKind kind) : Kind(kind) {}
    virtual ~TGraphic() = default;

    // Decodes the data; a damaged stream leaves an empty graphic, never an error.
    virtual void LoadFromData(std::string_view data);
    bool Empty() const { return Image.isNull() || Image.width() == 0 || Image.height() == 0; }
    int Width() const { return Image.width(); }
    int Height() const { return Image.height(); }
    // Draws the whole graphic stretched into dest.
    virtual void Draw(QPainter& painter, const QRect& dest) const;
    virtual void Draw(TMemCanvas& canvas, const QRect& dest) const;

    const TGraphicKind Kind;
    QImage Image;
};

// A PNG picture. With an alpha channel it is blended pixel by pixel; without one
// it is copied.
class TPNGObjectEx : public TGraphic {
public:
    TPNGObjectEx() : TGraphic(TGraphicKind::Png) {}

    void LoadFromData(std::string_view data) override;
    bool HasPartialTransparency() const { return partialTransparency_; }

    // Draws the region of dest's size from source position (srcX, srcY) to dest's top left.
    void DrawAlphaToCanvas(TMemCanvas& canvas, const QRect& dest, int srcY, int srcX) const;
    void DrawAlphaToDC(QPainter& painter, const QRect& dest, int srcY, int srcX) const;

    void Draw(QPainter& painter, const QRect& dest) const override;
    void Draw(TMemCanvas& canvas, const QRect& dest) const override;

private:
    bool partialTransparency_ = false;
};

// The picture of every skin picture resource.
class TXVPicture {
public:
    // Reads the whole stream and decodes it: JPEG for FF D8, PNG for 89 "PNG" or
    // "PNG", a bitmap for anything else. A damaged stream gives an empty graphic.
    void LoadFromStream(std::istream& stream);
    void LoadFromData(std::string_view data);

    // Nothing before the first load.
    const TGraphic* Graphic() const { return graphic_.get(); }
    bool Empty() const { return !graphic_ || graphic_->Empty(); }
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    // Called after every load.
    std::function<void()> OnChange;

private:
    std::unique_ptr<TGraphic> graphic_;
};
