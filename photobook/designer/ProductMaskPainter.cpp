/*
 * Paints a product design's mask picture over page and print areas, adds month names above a
 * calendar's prints, and swaps the colour word in a calendar's picture file names. Paint gets its
 * design from UseDesign, which keeps the decoded mask of the design last seen, so repeated paint
 * events for one page do not read the file again. The colour change has its own state, the item id
 * remembered last, and does not touch the mask.
 */
#include "photobook/designer/ProductMaskPainter.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "platform/files/Files.h"
#include "photobook/ProductItem.h"
#include "photobook/designer/ProductDesigner.h"

#include <QPainter>

#include <algorithm>

TProductMaskPainter::TProductMaskPainter(QObject* owner) : QObject(owner) {}

TProductMaskPainter::~TProductMaskPainter() = default;

TProductPageDef* TProductMaskPainter::UseDesign(TPageDef* pageDef) {
    if (pageDef != pageDef_) {
        mask_ = QImage();
        pageDef_ = nullptr;
    }
    if (!pageDef_) {
        auto* design = dynamic_cast<TProductPageDef*>(pageDef);
        if (!design) return nullptr;
        // Set before the file is read, so a mask that fails to load is tried and reported once per
        // design and not on every paint event.
        pageDef_ = design;
        if (!design->MaskFile.empty()) {
            const std::string file = platform::files::FromDataPath(ExpandPathPlaceholder(design->MaskFile));
            QImage picture;
            // A missing or broken mask draws nothing; the design works without it.
            if (picture.load(QString::fromStdString(file)))
                mask_ = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            else
                WriteReport("ProductMask.TProductMaskPainter.Paint: mask not readable: " + file);
        }
    }
    return pageDef_;
}

void TProductMaskPainter::Paint(QObject* sender, TProductItem* item, TPageDef* pageDef) {
    (void)item;
    auto* area = dynamic_cast<TWinArea*>(sender);
    if (!area || (!dynamic_cast<TPageArea*>(area) && !dynamic_cast<TPrintArea*>(area))) return;
    TProductPageDef* design = UseDesign(pageDef);
    if (!design) return;
    QPainter* canvas = area->Canvas();
    if (!canvas) return;
    TPageArea* pageArea = area->Designer() ? area->Designer()->PageArea() : nullptr;
    const double scale = area->Designer() ? area->Designer()->Scale() : 1.0;
    if (!mask_.isNull()) {
        // The offset is the page's; each area between the sender and the page moves it.
        QPoint origin(0, 0);
        // For a print area at (30, 20) on the page, MaskX 10 and scale 2, the target starts at 20
        // - 30 = -10, so the part of the mask over this area lines up with the rest. For the page
        // area itself the loop adds nothing.
        for (QWidget* w = area; w && w != pageArea; w = w->parentWidget()) origin += w->pos();
        const QRectF target(design->MaskX * scale - origin.x(), design->MaskY * scale - origin.y(),
                            mask_.width() * scale, mask_.height() * scale);
        canvas->save();
        canvas->setRenderHint(QPainter::SmoothPixmapTransform, true);
        canvas->drawImage(target, mask_);
        canvas->restore();
    }
    if (!design->Calendar || area != pageArea) return;
    canvas->save();
    canvas->setPen(Qt::black);
    canvas->setFont(area->font());
    for (TPrintArea* print : pageArea->PrintAreas()) {
        const TPrintDef* printDef = print->GetPrintDef();
        if (!printDef) continue;
        // The last two digits of Tag give the month: 203 is March, while 200 gives 0 and gets no
        // name.
        const int month = printDef->Tag % 100;
        if (month < 1 || month > 12) continue;
        const QString name = Locale.standaloneMonthName(month, QLocale::LongFormat);
        const QPoint at = print->mapTo(pageArea, QPoint(0, 0));
        canvas->drawText(QRect(at.x(), at.y() - 16, std::max(print->width(), 1), 16),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
    }
    canvas->restore();
}

void TProductMaskPainter::ApplyColourVariant(TProductItem* item, TPageDef* pageDef) {
    auto* design = dynamic_cast<TProductPageDef*>(pageDef);
    if (!item || !design || !design->Calendar || design->DefBgColor.empty()) return;
    const std::string& id = item->Id;
    if (lastItemId_.empty()) {
        lastItemId_ = id;
        return;
    }
    if (id == lastItemId_) return;
    for (const auto& print : design->Prints) {
        if (!print || !print->Photo) continue;
        TPhotoDef& photo = *print->Photo;
        if (photo.FileName.empty() || photo.FileName.find(id) != std::string::npos) continue;
        std::string renamed = photo.FileName;
        // With default word "white", a file "cal_white.png" becomes "cal_red.png" for id "red". On
        // a later change to "blue" the word "white" is gone, so the remembered "red" is replaced
        // instead.
        size_t at = renamed.find(design->DefBgColor);
        size_t length = design->DefBgColor.size();
        if (at == std::string::npos) {
            // Named after the variant chosen before: that colour gives way.
            at = renamed.find(lastItemId_);
            length = lastItemId_.size();
        }
        if (at == std::string::npos) continue;
        renamed.replace(at, length, id);
        TPhotoDef::TPhotoSource source;
        source.FileName = renamed;
        source.OriginalFileName = renamed;
        source.IsTemp = photo.IsTemp;
        source.PosAlign = paOutsideDefault;
        photo.SetPhoto(source);
    }
    // Remembered only after the loop, which still needs the former id to find names changed
    // earlier.
    lastItemId_ = id;
}
