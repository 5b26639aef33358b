// The decoration of the page in the designer, drawn like an open book: a frame
// of bitmap pieces around the page, the binding picture at the spine, the page
// or cover overlay or, without overlays, a drawn spine line. The designer's
// drawing of the current page also becomes its thumbnail in the page strip.
#include "photobook/editor/PhotoBookBase.h"

#include "core/UVOErrors.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "platform/graphics/Resample.h"
#include "ui/XVResource.h"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <filesystem>

namespace {

constexpr int kThumbCopyDelay = 100;  // ms

// In the order of the frame's image list.
constexpr const char* kFramePieces[] = {
    "BackGrounds/Photobook_LTCorner.bmp", "BackGrounds/Photobook_RTCorner.bmp", "BackGrounds/Photobook_LBCorner.bmp",
    "BackGrounds/Photobook_RBCorner.bmp", "BackGrounds/Photobook_LBorder.bmp",  "BackGrounds/Photobook_RBorder.bmp",
    "BackGrounds/Photobook_TBorder.bmp",  "BackGrounds/Photobook_BBorder.bmp"};

QImage LoadResourceBitmap(const std::string& id) {
    try {
        const std::string data = ResourceManager().GetResourceStream(id);
        QImage image;
        image.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()));
        return image;
    } catch (...) {
        return {};
    }
}

QImage LoadOptionalPicture(const std::string& file) {
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec)) return {};
    return QImage(QString::fromStdString(file));
}

// The area's page area: itself, or the parent of a print area.
TPageArea* PageAreaOf(TWinArea* area) {
    if (auto* page = dynamic_cast<TPageArea*>(area)) return page;
    return area && area->Designer() ? area->Designer()->PageArea() : nullptr;
}

}  // namespace

void TPhotoBookBase::LoadPageFrameBitmaps() {
    PageFrame.clear();
    QSize size;
    for (const char* id : kFramePieces) {
        QImage piece = LoadResourceBitmap(id);
        // The list holds pieces of the first one's size.
        if (PageFrame.empty() && !piece.isNull()) size = piece.size();
        if (!piece.isNull() && !size.isEmpty() && piece.size() != size) piece = piece.copy(0, 0, size.width(), size.height());
        PageFrame.push_back(piece);
    }
    PageFrameTopMid = LoadResourceBitmap("BackGrounds/Photobook_TMid.bmp");
    PageFrameBottomMid = LoadResourceBitmap("BackGrounds/Photobook_BMid.bmp");
}

void TPhotoBookBase::LoadOverlays() {
    BookBinding = LoadOptionalPicture(BookBindingFile);
    PageOverlay = LoadOptionalPicture(PageOverlayFile);
    CoverOverlay = LoadOptionalPicture(CoverOverlayFile);
}

int TPhotoBookBase::PageFrameWidth() const {
    return PageFrame.empty() || PageFrame[0].isNull() ? 0 : PageFrame[0].width();
}

int TPhotoBookBase::PageFrameHeight() const {
    return PageFrame.empty() || PageFrame[0].isNull() ? 0 : PageFrame[0].height();
}

void TPhotoBookBase::DrawPageFrame(QPainter& canvas, const QRect& rect) const {
    const int cw = PageFrameWidth(), ch = PageFrameHeight();
    if (cw <= 0 || ch <= 0 || PageFrame.size() < 8) return;
    const int x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const QImage* piece = PageFrame.data();
    auto corner = [&](int index, int left, int top) {
        if (!piece[index].isNull()) canvas.drawImage(left, top, piece[index]);
    };
    corner(0, x, y);
    corner(1, x + w - cw, y);
    corner(2, x, y + h - ch);
    corner(3, x + w - cw, y + h - ch);
    // The borders are one row or column of their piece, stretched.
    auto row = [&](int index, int left) {
        if (!piece[index].isNull() && h > 2 * ch)
            canvas.drawImage(QRect(left, y + ch, piece[index].width(), h - 2 * ch), piece[index].copy(0, 0, piece[index].width(), 1));
    };
    auto column = [&](int index, int top) {
        if (!piece[index].isNull() && w > 2 * cw)
            canvas.drawImage(QRect(x + cw, top, w - 2 * cw, piece[index].height()), piece[index].copy(0, 0, 1, piece[index].height()));
    };
    row(4, x);
    row(5, x + w - cw);
    column(6, y);
    column(7, y + h - ch);
    if (!PageFrameTopMid.isNull())
        canvas.drawImage(x + cw + (w - 2 * cw - PageFrameTopMid.width()) / 2, y, PageFrameTopMid);
    if (!PageFrameBottomMid.isNull())
        canvas.drawImage(x + cw + (w - 2 * cw - PageFrameBottomMid.width()) / 2, y + h - ch, PageFrameBottomMid);
}

void TPhotoBookBase::DrawBinding(QPainter& canvas, int x, int height) const {
    if (BookBinding.isNull() || BookBinding.height() <= 0 || height <= 0) return;
    const double s = static_cast<double>(height) / BookBinding.height();
    const double width = BookBinding.width() * s;
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(QRectF(x - width / 2, 0, width, height), BookBinding);
    canvas.restore();
}

void TPhotoBookBase::DrawOverlay(QPainter& canvas, bool cover, int width, int height) const {
    const QImage& overlay = cover ? CoverOverlay : PageOverlay;
    if (overlay.isNull()) return;
    canvas.save();
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    canvas.drawImage(QRect(0, 0, width, height), overlay);
    canvas.restore();
}

void TPhotoBookBase::DrawSpine(QPainter& canvas, int x, int top, int height) {
    if (height <= 0) return;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, false);
    const int bottom = top + height - 1;  // the class library's lines end before their last point
    canvas.setPen(QPen(QColor(0x80, 0x80, 0x80), 0));
    canvas.drawLine(x - 1, top, x - 1, bottom);
    canvas.drawLine(x + 1, top, x + 1, bottom);
    canvas.setPen(QPen(QColor(0, 0, 0), 0));
    canvas.drawLine(x, top, x, bottom);
    canvas.restore();
}

void TPhotoBookBase::DesignerPaint(QObject* sender) {
    if (!Designer || sender != Designer.data() || copyingThumb_) return;
    TPageArea* pageArea = Designer->PageArea();
    QPainter* canvas = Designer->Canvas();
    if (!pageArea || !pageArea->Def() || !canvas) return;
    const int cw = PageFrameWidth(), ch = PageFrameHeight();
    const QRect bounds = pageArea->geometry();
    DrawPageFrame(*canvas, QRect(bounds.left() - cw, bounds.top() - ch, bounds.width() + 2 * cw, bounds.height() + 2 * ch));
}

void TPhotoBookBase::DesignerPaintArea(QObject* sender) {
    if (copyingThumb_) return;
    auto* area = dynamic_cast<TWinArea*>(sender);
    TPageArea* pageArea = PageAreaOf(area);
    if (!area || !pageArea || !area->Canvas()) return;
    QPainter& canvas = *area->Canvas();
    const bool cover = [&] {
        TPageDef* page = pageArea->GetPageDef();
        return page && (page->FirstPage || page->IsCover());
    }();
    const bool overlays = !PageOverlay.isNull() || !CoverOverlay.isNull();
    const int pageWidth = pageArea->width(), pageHeight = pageArea->height();
    if (auto* print = dynamic_cast<TPrintArea*>(area)) {
        UpdateThumbFromDesigner(print);
        // The overlay, the spine and the binding belong to the page: each print
        // shows its part of them, in the page's place (a print that covers one
        // side or the spread meets the spine at its edge or middle; a smaller
        // one, say a card on the cover, shows the spine only where it reaches).
        canvas.save();
        canvas.translate(-print->x(), -print->y());
        if (overlays)
            DrawOverlay(canvas, cover, pageWidth, pageHeight);
        else
            DrawSpine(canvas, pageWidth / 2, 0, pageHeight);
        DrawBinding(canvas, pageWidth / 2, pageHeight);
        canvas.restore();
    } else {
        UpdateThumbFromDesigner(pageArea);
        if (!overlays)
            DrawSpine(canvas, pageWidth / 2, 0, pageHeight);
        else if (cover)
            DrawOverlay(canvas, true, pageWidth, pageHeight);
        DrawBinding(canvas, pageWidth / 2, pageHeight);
    }
}

void TPhotoBookBase::UpdateThumbFromDesigner(TWinArea* area) {
    if (!area || copyingThumb_ || thumbCopyPending_ || !PageThumbView || !Book) return;
    if (CurrentPage < 0 || CurrentPage >= Book->Pages.Count()) return;
    // The areas of one page paint one after another, and a drag in the designer
    // paints many times a second: one copy of the whole page follows them.
    thumbCopyPending_ = true;
    QTimer::singleShot(kThumbCopyDelay, this, [this] { CopyDesignerToThumb(); });
}

void TPhotoBookBase::CopyDesignerToThumb() {
    thumbCopyPending_ = false;
    if (!Designer || !PageThumbView || !Book || CurrentPage < 0 || CurrentPage >= Book->Pages.Count()) return;
    TPageArea* pageArea = Designer->PageArea();
    TListItem* item = PageThumbView->Item(CurrentPage);
    if (!pageArea || !item || pageArea->GetPageDef() != Book->Pages[CurrentPage] || pageArea->width() <= 0 ||
        pageArea->height() <= 0 || PageThumbWidth <= 0 || PageThumbHeight <= 0)
        return;
    if (PageThumbView->ItemDef(item) != Book->Pages[CurrentPage]) return;
    QImage shot;
    {
        // The page as printed: no frames, no empty-field texts, no decoration.
        copyingThumb_ = true;
        const std::string pictureText = Designer->PictureArea_EmptyText, labelText = Designer->LabelArea_EmptyText;
        Designer->HideOverlays = true;
        Designer->PictureArea_EmptyText.clear();
        Designer->LabelArea_EmptyText.clear();
        try {
            shot = pageArea->grab().toImage();
        } catch (...) {
            TUVOError error;
            CurrentExceptionToError("Base_PhotoBook_2_0.TPhotoBookBase.UpdateThumbFromDesigner", error);
        }
        Designer->HideOverlays = false;
        Designer->PictureArea_EmptyText = pictureText;
        Designer->LabelArea_EmptyText = labelText;
        copyingThumb_ = false;
    }
    if (shot.isNull()) return;
    QImage scaled = platform::graphics::ResampleRGB(shot.convertToFormat(QImage::Format_RGB888), PageThumbWidth,
                                                    PageThumbHeight);
    TImageList& images = PageThumbView->LargeImages();
    if (scaled.isNull() || item->ImageIndex < 0 || item->ImageIndex >= images.Count()) return;
    QImage image = images.Image(item->ImageIndex).convertToFormat(QImage::Format_RGB888);
    {
        QPainter painter(&image);
        painter.drawImage(ThumbOffsetX, ThumbOffsetY, scaled);
    }
    images.Replace(item->ImageIndex, image);
    PageThumbView->viewport()->update();
}
