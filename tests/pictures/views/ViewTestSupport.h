#pragma once
// What the grid tests share: pictures whose thumbnails the test hands out when
// it wants (at once, later, or never because the decode fails), and a view
// shown offscreen at a given size.
#include "pictures/imageserver/AbstractImage.h"
#include "pictures/views/ImageView.h"
#include "tests/common/EventWaits.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace viewtest {

enum class TDelivery { AtOnce, Later, Failing };

// The stand-in every fake picture answers while its thumbnail is not there.
inline const QImage& Placeholder() {
    static const QImage image = [] {
        QImage p(16, 16, QImage::Format_RGB888);
        p.fill(QColor(200, 200, 200));
        return p;
    }();
    return image;
}

struct TRequestRecord {
    int32_t Size;
    TImageRequest Request;
};

class TFakeImage : public TAbstractImage {
public:
    TFakeImage(const std::string& name, int w, int h, QColor color, TDelivery delivery = TDelivery::AtOnce)
        : color_(color), delivery_(delivery) {
        SetFileName(name);
        Width = w;
        Height = h;
        BitDepth = 24;
    }

    QImage GetBitmap(int32_t size) override { return Cached(size); }
    // The same picture each time, as a cache hands it out.
    QImage Cached(int32_t size) {
        QImage& slot = size <= 96 ? small_ : large_;
        if (slot.isNull())
            slot = Make(size);
        return slot;
    }
    QImage GetBitmapAvailable(int32_t size, const TImageRequest& request) override {
        ++asks;
        if (delivery_ == TDelivery::AtOnce || cached_)
            return Cached(size);
        pending.push_back({size, request});
        return Placeholder();
    }
    void Preload(int32_t size, const TImageRequest& request) override { preloads.push_back({size, request}); }
    bool IsPlaceholder(const QImage& bitmap) const override {
        return !bitmap.isNull() && bitmap.cacheKey() == Placeholder().cacheKey();
    }
    std::unique_ptr<TAbstractImage> Clone() const override {
        auto copy = std::make_unique<TFakeImage>(FileName, Width, Height, color_, delivery_);
        copy->CopyFields(*this);
        return copy;
    }

    // Answers the waiting requests as a preload worker would: asks whether
    // each is still wanted, then tells the ones that were.
    int Deliver() {
        auto waiting = std::move(pending);
        pending.clear();
        int told = 0;
        for (const auto& r : waiting) {
            auto requester = r.Request.Requester.lock();
            if (!requester || !requester->QueryImageNeed(r.Request.ItemId, r.Request.Tag, true))
                continue;
            if (delivery_ != TDelivery::Failing)
                cached_ = true;
            requester->ImagePainted(r.Request.ItemId, r.Request.Tag);
            ++told;
        }
        return told;
    }

    // As the image server's caches answer: fitted into a box of 96 or of 384.
    QImage Make(int32_t size) const {
        const int box = size <= 96 ? 96 : 384;
        const double f = std::min(1.0, static_cast<double>(box) / std::max(Width, Height));
        QImage image(std::max(1, static_cast<int>(Width * f)), std::max(1, static_cast<int>(Height * f)),
                     QImage::Format_RGB888);
        image.fill(color_);
        return image;
    }

    int asks = 0;
    std::vector<TRequestRecord> pending;
    std::vector<TRequestRecord> preloads;

private:
    QColor color_;
    TDelivery delivery_;
    bool cached_ = false;
    QImage small_, large_;
};

// n pictures named pic000.jpg ... in one folder; landscape (4:3) unless a
// portrait index is listed.
inline std::unique_ptr<TAbstractImageList> MakeList(int n, const std::vector<int>& portrait = {},
                                                    TDelivery delivery = TDelivery::AtOnce) {
    auto list = std::make_unique<TAbstractImageList>();
    for (int i = 0; i < n; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/pictures/pic%03d.jpg", i);
        const bool upright = std::find(portrait.begin(), portrait.end(), i) != portrait.end();
        const QColor color = QColor::fromHsv((i * 37) % 360, 160, 200);
        auto image = std::make_unique<TFakeImage>(name, upright ? 300 : 400, upright ? 400 : 300, color, delivery);
        image->SetFileDate(45000 + i);
        list->Add(std::move(image));
    }
    return list;
}

inline TFakeImage* AddPicture(TAbstractImageList& list, const std::string& name, int w, int h,
                              TDelivery delivery = TDelivery::AtOnce, double date = 45000) {
    auto image = std::make_unique<TFakeImage>(name, w, h, QColor(40, 90, 160), delivery);
    image->SetFileDate(date);
    TFakeImage* raw = image.get();
    list.Add(std::move(image));
    return raw;
}

inline TFakeImage* Fake(const TAbstractImageList& list, int i) { return static_cast<TFakeImage*>(list.Items(i)); }

// A view of the given outer size, shown (offscreen) and laid out.
inline std::unique_ptr<TImageView> ShownView(int width, int height, TImageViewBorder border = TImageViewBorder::None) {
    auto view = std::make_unique<TImageView>();
    view->SetBorderStyle(border);
    view->resize(width, height);
    view->show();
    QApplication::processEvents();
    return view;
}

// Paints the whole view now (the paint event goes through the real back buffer).
inline void PaintNow(QWidget& view) {
    view.repaint();
    QApplication::processEvents();
}

// Delivers the paints the view asked for itself, with their own regions.
inline void FlushPaint() { QApplication::processEvents(); }

// Lets the idle quality pass run, however late a loaded machine fires its timer.
inline bool SettleIdle(TImageView& view) {
    const bool settled = testsupport::PumpUntil([&] { return !view.FastPaintPending(); }, 30000);
    QApplication::processEvents();
    return settled;
}

// The content point at the centre of a cell of the view, in widget coordinates.
inline QPoint CellCentre(const TImageView& view, TGridCell cell) {
    return view.CellRect(cell).center() + view.ClientRect().topLeft();
}

inline QPoint PictureCentre(const TImageView& view, TGridCell cell) {
    const TImageInfo* item = view.ItemAt(cell);
    const QRect picture = item->PictureRect.translated(view.CellRect(cell).topLeft());
    return picture.center() + view.ClientRect().topLeft();
}

inline std::vector<int> SelectedIndices(TImageView& view) {
    std::vector<int> indices;
    for (int i = 0; i < view.Count(); ++i)
        if (view.Items()[i]->Selected)
            indices.push_back(i);
    return indices;
}

}  // namespace viewtest
