#pragma once
// A text drawn into a picture as a person draws it in the editor: the text page,
// a rectangle dragged over the picture, "Text bearbeiten" with a text typed in
// red capitals at a size picked from the dialog's list, a look at it zoomed in,
// "Text speichern", and OK. Heights of the red ink are measured on the screen
// and in the pictures, against the capital height of the em they should have.
#include "pictures/editor/EditPictureDialog.h"
#include "pictures/editor/EditPictureTextDialog.h"
#include "pictures/editor/ZoomImage.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVSlider.h"
#include "ui/XVTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace textwalk {

// A camera's picture of one colour, quick to write and to read.
inline std::string FlatPhoto(const std::string& file, int w, int h) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(135, 206, 235));
    EXPECT_TRUE(platform::graphics::SaveJpeg(image, file, 90));
    return file;
}

// The height of the red ink inside the rectangle: the rows from the first to
// the last that hold a red pixel; 0 without one.
inline int RedInkHeight(const QImage& picture, const QRect& within) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const QRect r = within & rgb.rect();
    int top = -1, bottom = -1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* line = rgb.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            const uchar* p = line + 3 * x;
            if (p[0] > 180 && p[1] < 100 && p[2] < 100) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
        }
    }
    return top < 0 ? 0 : bottom - top + 1;
}

// The capital height of "Arial" for an em of `em` pixels.
inline double CapHeight(double em) {
    QFont font("Arial");
    font.setPixelSize(1000);
    return QFontMetricsF(font).capHeight() / 1000 * em;
}

// A measured capital height against the one the em gives, within antialiasing
// and the JPEG's blur.
inline bool CapOf(int measured, double em) {
    const double cap = CapHeight(em);
    return std::abs(measured - cap) <= std::max(2.0, 0.04 * cap);
}

// What the canvas shows in its viewport, in layer coordinates.
inline QRect VisibleLayerPart(TZoomImage& canvas) {
    TImageLayer* layer = canvas.GetLayer();
    return QRect(-layer->pos(), canvas.viewport()->size()) & layer->rect();
}

inline bool WaitIdle(const TZoomImage& canvas) {
    QElapsedTimer timer;
    timer.start();
    while (canvas.Busy() && timer.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return !canvas.Busy();
}

struct TTextWalk {
    int size = 0;          // the size picked in the text dialog's list
    int zoomLevel = 0;     // the zoom slider's position to look at the placed text
    double pictureEm = 0;  // the em the text should have in the picture
    int viewBefore = 0;    // ink heights of the placed text on the screen, at level 0 and zoomed
    int viewZoomed = 0;
    double zoomedEm = 0;
    int burnt = 0;         // in the edited picture, and on the screen after "Text speichern"
    int viewAfter = 0;
    QRect textRect;        // the text rectangle in the picture
};

// The person's part in the editor, as a modal answer to it. The text dialog and
// its colour dialog come through `other`, which it sets.
inline std::function<int(TEditPictureDialog_2&)> Walk(TTextWalk& walk, std::function<int(QDialog*)>& other) {
    return [&walk, &other](TEditPictureDialog_2& editor) {
        editor.show();
        QApplication::processEvents();
        TZoomImage& canvas = *editor.ZoomImage;
        editor.ImageEffectTextInsertButton->Click();
        EXPECT_EQ(editor.GetPage(), 2);
        // A rectangle dragged over the lower two thirds of the picture.
        TAreaSelect* selection = canvas.GetSelection();
        const QSize layer = canvas.GetLayer()->size();
        const QPoint from(layer.width() / 20, layer.height() * 3 / 10);
        const QPoint to(layer.width() * 19 / 20, layer.height() * 9 / 10);
        QTest::mousePress(selection, Qt::LeftButton, {}, from);
        QTest::mouseMove(selection, (from + to) / 2);
        QTest::mouseMove(selection, to);
        QTest::mouseRelease(selection, Qt::LeftButton, {}, to);
        EXPECT_TRUE(selection->GetHasSelection());

        other = [&walk](QDialog* dialog) {
            if (auto* colours = dynamic_cast<QColorDialog*>(dialog)) {
                colours->setCurrentColor(QColor(255, 0, 0));
                return int(QDialog::Accepted);
            }
            auto* text = dynamic_cast<TEditPictureTextDialog*>(dialog);
            if (!text)
                return 0;
            text->show();
            QApplication::processEvents();
            QTest::keyClicks(text->TextMemo, "HILFE");  // straight capitals: no overshoot
            const QString wanted = QString::number(walk.size);
            const auto items = text->FontSizeListBox->findItems(wanted, Qt::MatchExactly);
            EXPECT_EQ(items.size(), 1) << walk.size;
            if (items.size() == 1) {
                text->FontSizeListBox->scrollToItem(items[0]);
                const QRect cell = text->FontSizeListBox->visualItemRect(items[0]);
                QTest::mouseClick(text->FontSizeListBox->viewport(), Qt::LeftButton, {}, cell.center());
            }
            EXPECT_EQ(text->FontSizeEdit->text(), wanted);
            text->TextColorButton->Click();
            text->OKButton->Click();
            return text->result();
        };
        editor.TextInsertButton->Click();
        EXPECT_TRUE(canvas.HasText());

        const double pictureHeight = canvas.Picture().height();
        walk.pictureEm = walk.size * pictureHeight / canvas.GetLayer()->height();
        walk.textRect = canvas.SelectionRectInPicture();
        const auto textOnScreen = [&canvas] {
            const QRect visible = VisibleLayerPart(canvas);
            const QRect inner = canvas.GetSelection()->Calc().AxisRect().adjusted(3, 3, -3, -3);
            return RedInkHeight(canvas.GetLayer()->grab(visible).toImage(), inner.translated(-visible.topLeft()));
        };
        walk.viewBefore = textOnScreen();

        // Zoomed in, the rectangle's corner brought into view.
        editor.ZoomSlider->SetPosition(walk.zoomLevel);
        EXPECT_EQ(canvas.GetZoomLevel(), walk.zoomLevel);
        const QRect zoomedRect = selection->Calc().AxisRect();
        canvas.horizontalScrollBar()->setValue(zoomedRect.left() - 20);
        canvas.verticalScrollBar()->setValue(zoomedRect.top() - 20);
        QApplication::processEvents();
        walk.zoomedEm = canvas.DisplayTextSize();
        walk.viewZoomed = textOnScreen();
        editor.ZoomSlider->SetPosition(0);

        editor.TextInsertDoneButton->Click();
        EXPECT_TRUE(WaitIdle(canvas));
        walk.burnt = RedInkHeight(canvas.Picture(), walk.textRect);
        canvas.GetLayer()->repaint();
        const QRect visible = VisibleLayerPart(canvas);
        const QImage shown = canvas.GetLayer()->grab(visible).toImage();
        const double s = double(canvas.GetLayer()->height()) / pictureHeight;
        const QRect shownRect(QPoint(int(walk.textRect.left() * s), int(walk.textRect.top() * s)),
                              QPoint(int(walk.textRect.right() * s), int(walk.textRect.bottom() * s)));
        walk.viewAfter = RedInkHeight(shown, shownRect.translated(-visible.topLeft()));

        EXPECT_TRUE(editor.XVRadioButton1->isChecked());  // "Temporär für Bestellung"
        editor.OKButton->Click();
        EXPECT_TRUE(WaitIdle(canvas));
        return editor.result();
    };
}

// What the walk saw in the editor.
inline void ExpectWhole(const TTextWalk& walk) {
    EXPECT_PRED2(CapOf, walk.viewBefore, double(walk.size));
    EXPECT_DOUBLE_EQ(walk.zoomedEm, walk.size * (walk.zoomLevel + 1.0));
    EXPECT_PRED2(CapOf, walk.viewZoomed, walk.zoomedEm);
    EXPECT_PRED2(CapOf, walk.burnt, walk.pictureEm);
    EXPECT_PRED2(CapOf, walk.viewAfter, double(walk.size));
}

}  // namespace textwalk
