#pragma once
// What a product's page design adds over the plain page in the designer: the
// mask picture (a PNG with transparency, the outline of a mug, a calendar's
// frame), the colour variant of a calendar's background pictures and the month
// names above a calendar's month prints. Main thread only.
#include <QImage>
#include <QLocale>
#include <QObject>

#include <memory>
#include <string>

class TPageDef;
class TProductItem;
class TProductPageDef;

class TProductMaskPainter : public QObject {
public:
    explicit TProductMaskPainter(QObject* owner = nullptr);
    ~TProductMaskPainter() override;

    // Draws over the page or print area sender (the designer's paint-ex event):
    // the mask at the design's offset, wherever the area lies on the page, and
    // on the page area the month names. Other senders are left alone. Only draws.
    void Paint(QObject* sender, TProductItem* item, TPageDef* pageDef);

    // A calendar's colour variant: the first call remembers the item's id; when
    // the id differs from the one remembered, the background pictures of the
    // design that lack the id get the default word, or else the id remembered
    // last, replaced by it. Called when the chosen variant may have changed.
    void ApplyColourVariant(TProductItem* item, TPageDef* pageDef);

    // The month names' language (the installation's language code).
    QLocale Locale{QLocale::German};

    const QImage& MaskPicture() const { return mask_; }
    const std::string& LastItemId() const { return lastItemId_; }

private:
    // Loads the mask when the design changed; the design, or null when it is no product design.
    TProductPageDef* UseDesign(TPageDef* pageDef);

    QImage mask_;
    TProductPageDef* pageDef_ = nullptr;  // not owned
    std::string lastItemId_;
};
