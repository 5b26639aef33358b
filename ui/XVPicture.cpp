/*
 * Decodes skin pictures with Qt and paints them. The first bytes of the data decide which graphic
 * class is built, and that object then decodes the whole block itself. Drawing goes to a painter,
 * which composes alpha on its own, or to a memory canvas, where an unstretched PNG with an alpha
 * channel is blended separately.
 */
#include "ui/XVPicture.h"

#include <iterator>
#include <string>

void TGraphic::LoadFromData(std::string_view data) {
    const char* format = Kind == TGraphicKind::Jpeg ? "JPEG" : Kind == TGraphicKind::Png ? "PNG" : "BMP";
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(data.data()), int(data.size()), format))
        image = QImage();
    // Runs after a failure too, so an old image does not outlive a bad load.
    Image = std::move(image);
}

void TGraphic::Draw(QPainter& painter, const QRect& dest) const {
    if (!Empty())
        painter.drawImage(dest, Image);
}

void TGraphic::Draw(TMemCanvas& canvas, const QRect& dest) const {
    if (!Empty())
        canvas.Painter().drawImage(dest, Image);
}

void TPNGObjectEx::LoadFromData(std::string_view data) {
    TGraphic::LoadFromData(data);
    // Other alpha layouts, such as a palette with transparency, become ARGB32 so that BlendAlpha
    // gets one pixel format.
    partialTransparency_ = !Image.isNull() && Image.hasAlphaChannel();
    if (partialTransparency_ && Image.format() != QImage::Format_ARGB32)
        Image = Image.convertToFormat(QImage::Format_ARGB32);
}

void TPNGObjectEx::DrawAlphaToCanvas(TMemCanvas& canvas, const QRect& dest, int srcY, int srcX) const {
    if (Empty())
        return;
    if (partialTransparency_) {
        platform::graphics::BlendAlpha(Image, canvas, dest, srcX, srcY);
        return;
    }
    canvas.Painter().drawImage(dest.topLeft(), Image, QRect(srcX, srcY, dest.width(), dest.height()));
}

void TPNGObjectEx::DrawAlphaToDC(QPainter& painter, const QRect& dest, int srcY, int srcX) const {
    if (Empty())
        return;
    // A painter composes the alpha itself (source over).
    painter.drawImage(dest.topLeft(), Image, QRect(srcX, srcY, dest.width(), dest.height()));
}

void TPNGObjectEx::Draw(QPainter& painter, const QRect& dest) const { TGraphic::Draw(painter, dest); }

void TPNGObjectEx::Draw(TMemCanvas& canvas, const QRect& dest) const {
    if (Empty())
        return;
    // The blend works at 1:1 only: a 20x20 picture for a 40x20 dest goes to the painter.
    if (!partialTransparency_ || dest.size() != Image.size()) {
        // A stretched picture composes through the painter.
        TGraphic::Draw(canvas, dest);
        return;
    }
    DrawAlphaToCanvas(canvas, dest, 0, 0);
}

void TXVPicture::LoadFromStream(std::istream& stream) {
    std::string data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    LoadFromData(data);
}

void TXVPicture::LoadFromData(std::string_view data) {
    // Positions past the end read as 0, so empty data becomes a bitmap graphic that fails to
    // decode.
    auto byte = [&](size_t i) { return i < data.size() ? uint8_t(data[i]) : uint8_t(0); };
    std::unique_ptr<TGraphic> graphic;
    if (byte(0) == 0xFF && byte(1) == 0xD8)
        graphic = std::make_unique<TGraphic>(TGraphicKind::Jpeg);
    else if ((byte(0) == 0x89 && data.substr(1, 3) == "PNG") || data.substr(0, 3) == "PNG")
        graphic = std::make_unique<TPNGObjectEx>();
    else
        graphic = std::make_unique<TGraphic>(TGraphicKind::Bitmap);
    graphic->LoadFromData(data);
    // Frees the old graphic, so pointers taken from Graphic() before a load are dead after it.
    graphic_ = std::move(graphic);
    if (OnChange)
        OnChange();
}
