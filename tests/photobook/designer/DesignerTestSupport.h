#pragma once
// What the designer tests share: a page with prints, pictures and labels in
// millimetres, real JPEG files, the designer shown offscreen, and mouse, key
// and wheel events sent to its widgets as the user's hand would.
#include "photobook/ProductDef.h"
#include "photobook/TempFileManager.h"
#include "photobook/designer/ProductDesigner.h"
#include "pictures/dragdrop/DragObjects.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace designertest {

inline const bool resetState = testsupport::AddStateReset([] {
    if (DragManagerExists()) GetDragManager().CancelDrag();
    SetScreenCursor(crDefault);
    ClearDragCursor();
    SetPictureSource(nullptr);
    SetPBPreventOverlapp(true);
});

// A real JPEG of one colour in the test's temporary folder.
inline std::string MakeJpeg(const std::string& name, int w, int h, QColor color) {
    const std::filesystem::path file = testsupport::TempFolder() / name;
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(color);
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 95));
    return file.string();
}

inline void PutPhoto(TAreaDef& area, const std::string& file, bool temp = false, TPosAlign mode = paOutsideDefault) {
    TPhotoDef::TPhotoSource source;
    source.FileName = file;
    source.OriginalFileName = temp ? file + ".orig" : file;
    source.IsTemp = temp;
    source.UneditedFileName = temp ? file + ".unedited" : "";
    source.PosAlign = mode;
    area.Photo->SetPhoto(source);
}

inline QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Mouse events on a widget at its own pixel coordinates.
inline void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, keys);
    QApplication::sendEvent(w, &event);
}
inline void Press(QWidget* w, QPoint pos, Qt::KeyboardModifiers keys = Qt::NoModifier,
                  Qt::MouseButton button = Qt::LeftButton) {
    Mouse(w, QEvent::MouseButtonPress, pos, button, button, keys);
}
inline void MoveHeld(QWidget* w, QPoint pos, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    Mouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, keys);
}
inline void Hover(QWidget* w, QPoint pos) { Mouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton); }
inline void Release(QWidget* w, QPoint pos, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    Mouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, keys);
}
inline void DoubleClick(QWidget* w, QPoint pos) {
    Mouse(w, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton);
}
inline void KeyPress(QWidget* w, Qt::Key key, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, keys);
    QApplication::sendEvent(w, &event);
}
// The wheel over a widget: the event the designer gets once the areas let it through.
inline bool Wheel(QWidget* designer, QWidget* w, QPoint pos, int delta, Qt::KeyboardModifiers keys = Qt::NoModifier) {
    const QPoint global = w->mapToGlobal(pos);
    QWheelEvent event(QPointF(designer->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, delta),
                      Qt::NoButton, keys, Qt::NoScrollPhase, false);
    event.ignore();
    QApplication::sendEvent(designer, &event);
    return event.isAccepted();
}

// A page of w x h mm with prints side by side (each its width and the page's height).
struct TPageBuilder {
    explicit TPageBuilder(double w = 200, double h = 100) : page(std::make_unique<TPageDef>(nullptr)) {
        SetRect(*page, w / 2, h / 2, w, h);
    }
    TPrintDef* AddPrint(double left, double width) {
        auto print = std::make_unique<TPrintDef>(page.get());
        SetRect(*print, left + width / 2, page->ClientVSize / 2, width, page->ClientVSize);
        TPrintDef* result = print.get();
        page->AddPrint(std::move(print), -1);
        return result;
    }
    static TPictureDef* AddPicture(TPrintDef* print, double cx, double cy, double w, double h, double angle = 0) {
        auto picture = std::make_unique<TPictureDef>(print);
        SetRect(*picture, cx, cy, w, h);
        picture->SetAngle(angle);
        TPictureDef* result = picture.get();
        print->AddPicture(std::move(picture), -1);
        return result;
    }
    static TLabelDef* AddLabel(TPrintDef* print, double cx, double cy, double w, double h, const std::string& text) {
        auto label = std::make_unique<TLabelDef>(print);
        SetRect(*label, cx, cy, w, h);
        TLabelDef* result = label.get();
        print->AddLabel(std::move(label), -1);
        if (!text.empty()) result->Paragraphs.Add(text);
        return result;
    }
    std::unique_ptr<TPageDef> page;
};

struct TDesignerFixture : ::testing::Test {
    // The page outlives the designer (declared first, freed last).
    FixedMeasurer measurer;
    TPageBuilder book;
    std::unique_ptr<TProductDesigner> designer;
    std::vector<std::string> events;

    void SetUp() override {
        designer = std::make_unique<TProductDesigner>();
        designer->OnChange = [this](QObject*) { events.push_back("change"); };
        designer->OnSelect = [this](QObject*) { events.push_back("select"); };
    }
    void TearDown() override { designer.reset(); }

    // Shows the page at the given designer size (a 200 x 100 page in 400 x 200: 2 px per mm).
    void Show(int w = 400, int h = 200) {
        designer->resize(w, h);
        designer->show();
        designer->SetPageDef(book.page.get());
        QApplication::processEvents();
    }
    TPrintArea* Print(int i = 0) const { return designer->PageArea()->PrintArea(i); }
    TPictureArea* Picture(int print, int i) const { return Print(print)->PictureArea(i); }
    TLabelArea* Label(int print, int i) const { return Print(print)->LabelArea(i); }
    // The print-area pixel of a point in the print's millimetres.
    QPoint At(int print, double x, double y) const {
        const double s = designer->Scale();
        return QPoint(static_cast<int>(std::floor(x * s)), static_cast<int>(std::floor(y * s)));
    }
    QImage Grab() {
        QApplication::processEvents();
        return designer->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // A pixel of the designer's picture at a print-area pixel.
    QRgb PixelAt(const QImage& shot, int print, QPoint p) const {
        const QPoint d = Print(print)->mapTo(designer.get(), p);
        return shot.pixel(d);
    }
    int Count(const std::string& name) const { return static_cast<int>(std::count(events.begin(), events.end(), name)); }
};

}  // namespace designertest
