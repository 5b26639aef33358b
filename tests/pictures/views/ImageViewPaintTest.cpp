/*
 * Checks how the image view lays out and paints its pictures, frames, shadows and captions, and
 * when it renders them. A test sets properties, loads a list and, where it looks at painted
 * results, forces a paint before reading them. Results come from several places: the rectangles
 * and captions stored in the items, the back buffer with the pictures, their frames and shadows,
 * and a grab of the widget, which adds selection and focus frames. Counters tell fast renders from
 * quality ones, and the last test compares scrolled pixels with a full repaint.
 */
#include "pictures/views/ImageView.h"

#include "tests/pictures/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QScreen>
#include <QTest>

namespace {

using namespace viewtest;

QColor At(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

TEST(ImageViewPaint, PicturesLieOnTheirCellsEdges) {
    auto view = ShownView(800, 600);
    TAbstractImageList list;
    AddPicture(list, "/p/wide.jpg", 400, 300);
    AddPicture(list, "/p/tall.jpg", 300, 400);
    view->SetColumnCount(2);
    view->LoadImages(&list);
    PaintNow(*view);
    // A 300 x 400 picture in a cell 128 pixels wide and high becomes 96 x 128 and is centred with
    // (128 - 96) / 2 = 16 pixels on either side. The second column starts at 10 + 128 + 10 = 148.
    struct Case {
        int index;
        QRect drawn;  // client coordinates
    };
    // Sorted by name: tall, wide. The row holds a portrait picture, so it keeps 128 pixels.
    const Case cases[] = {{0, QRect(10 + 16, 10, 96, 128)}, {1, QRect(148, 10 + 16, 128, 96)}};
    for (const Case& c : cases) {
        const TImageInfo* item = view->Items()[c.index];
        EXPECT_EQ(QRect(item->DrawX, item->DrawY, item->DrawW, item->DrawH), c.drawn) << c.index;
        // PictureRect is relative to its cell, while the Draw fields and CellRect are in client
        // coordinates.
        EXPECT_EQ(item->PictureRect.translated(item->CellRect.topLeft()), c.drawn) << c.index;
        EXPECT_FLOAT_EQ(item->CenterX, c.drawn.x() + c.drawn.width() / 2);
    }
}

TEST(ImageViewPaint, APictureNeverLeavesItsCell) {
    auto view = ShownView(800, 600);
    TAbstractImageList list;
    AddPicture(list, "/p/tall.jpg", 300, 400);
    AddPicture(list, "/p/wide.jpg", 400, 300);
    view->SetColumnCount(2);
    view->LoadImages(&list);
    view->SetRowHeight(64);  // lower than the cells are wide
    PaintNow(*view);
    for (const auto& item : view->Items()) {
        const QRect drawn(item->DrawX, item->DrawY, item->DrawW, item->DrawH);
        EXPECT_TRUE(item->CellRect.contains(drawn)) << item->Caption;
        // The height limits both pictures, also the wide one, which would be 96 high if only the
        // width counted.
        EXPECT_EQ(item->DrawH, 64) << item->Caption;
    }
    // 300 x 400 fitted into 64 pixels of height is 64 * 3 / 4 = 48 wide, and (128 - 48) / 2 = 40
    // pixels stay free on its left.
    EXPECT_EQ(view->Items()[0]->DrawW, 48);
    EXPECT_EQ(view->Items()[0]->DrawX, 10 + 40);
}

TEST(ImageViewPaint, FrameHalfWidthRoundsHalvesToEven) {
    // Half of 3 is 1.5 and goes to 2, half of 5 is 2.5 and also goes to 2, half of 7 is 3.5 and
    // goes to 4. Width 1 is the exception: 0.5 would round to 0, but the result is at least 1.
    const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {7, 4}};
    for (const auto& [width, half] : cases)
        EXPECT_EQ(TImageView::FrameHalfWidth(width), half) << width;
}

TEST(ImageViewPaint, AFrameOfWidthThreeLiesOnThePictureEdges) {
    auto view = ShownView(800, 600);
    TAbstractImageList list;
    AddPicture(list, "/p/tall.jpg", 300, 400);
    view->LoadImages(&list);
    view->SetFrameEnabled(true);
    // Colours hold red in the lowest byte and blue in the highest, the reverse of the usual RGB
    // notation.
    view->SetFrameColor(0x0000FF);  // red
    view->SetFrameWidth(3);
    PaintNow(*view);
    const TImageInfo* item = view->Items()[0];
    const QImage& buffer = view->BackBuffer();
    const QColor red(255, 0, 0), white(255, 255, 255);
    // The picture is 96 x 128, so the probes 40 pixels in from an edge stay clear of the corners
    // and meet one side's line at a time.
    const int x = item->DrawX, y = item->DrawY, r = x + item->DrawW - 2, b = y + item->DrawH - 2;
    // The lines run at x, y, right - 2 and bottom - 2, three pixels thick.
    for (int dx : {-1, 0, 1})
        EXPECT_EQ(At(buffer, x + dx, y + 40), red) << dx;
    for (int dx : {-1, 0, 1})
        EXPECT_EQ(At(buffer, r + dx, y + 40), red) << dx;
    // r + 1 is the picture's last column, so r + 2 is the first pixel outside. The frame must not
    // spill over on this side, though on the left it begins one pixel before the picture.
    EXPECT_EQ(At(buffer, r + 2, y + 40), white);
    EXPECT_EQ(At(buffer, x + 40, b + 1), red);
    EXPECT_EQ(At(buffer, x + 40, b + 2), white);
    EXPECT_NE(At(buffer, x + 40, y + 40), red);  // the picture inside
}

TEST(ImageViewPaint, ShadowLiesBehindThePictureOnlyWithABlur) {
    for (double blur : {0.0, 3.0}) {
        auto view = ShownView(800, 600);
        TAbstractImageList list;
        AddPicture(list, "/p/tall.jpg", 300, 400);
        view->LoadImages(&list);
        view->SetShadowColor(0x000000);
        view->SetShadowOffsetX(4);
        view->SetShadowOffsetY(4);
        // A blur of 0 turns the shadow off, even when it is enabled and has an offset.
        view->SetShadowBlur(blur);
        view->SetShadowEnabled(true);
        PaintNow(*view);
        const TImageInfo* item = view->Items()[0];
        const QImage& buffer = view->BackBuffer();
        // Just outside the picture's corner but within a shadow moved by 4 pixels, so only the
        // shadow can darken it.
        const QColor belowRight = At(buffer, item->DrawX + item->DrawW + 1, item->DrawY + item->DrawH + 1);
        // 40 pixels to the right is more than the offset of 4 and the blur of 3 can reach.
        const QColor farAway = At(buffer, item->DrawX + item->DrawW + 40, item->DrawY + 40);
        EXPECT_EQ(farAway, QColor(Qt::white));
        if (blur == 0)
            EXPECT_EQ(belowRight, QColor(Qt::white));
        else
            EXPECT_LT(belowRight.red(), 200);
    }
}

TEST(ImageViewPaint, ZoomStretchesTheShadowForSmallChanges) {
    auto view = ShownView(800, 600);
    auto list = MakeList(4);
    view->LoadImages(list.get());
    view->SetImageSize(150);
    view->SetShadowBlur(2);
    view->SetShadowEnabled(true);
    EXPECT_EQ(view->LastShadowRebuild(), TShadowRebuild::Blurred);
    view->SetViewScale(154.0f / 150);
    // Makes sure the float scale gave 154 and not a neighbouring size, since one pixel decides the
    // next checks.
    EXPECT_EQ(view->ColumnWidth(), 154);
    EXPECT_EQ(view->LastShadowRebuild(), TShadowRebuild::Stretched);
    view->SetViewScale(155.0f / 150);
    // The size is compared with the one last blurred, 150, and not with the previous 154: a step
    // of one pixel would otherwise be stretched again. 4 pixels from 150 are still stretched, 5
    // are not.
    EXPECT_EQ(view->LastShadowRebuild(), TShadowRebuild::Blurred);
}

TEST(ImageViewPaint, CaptionsAreShortenedToTheCell) {
    const QFont font("DejaVu Sans", 9);
    const QFontMetrics metrics(font);
    struct Case {
        QString text;
        int width;
        bool shortened;
    };
    const Case cases[] = {
        {"short.jpg", 128, false},
        {"a very long file name of a holiday picture.jpg", 128, true},
        {"abcdef", 5, false},  // not even one letter and "..." fit: left whole
    };
    for (const Case& c : cases) {
        int centre = 0;
        // Returns the text to draw and passes its measured width out through the last argument.
        const QString fitted = TImageView::FitCaption(c.text, c.width, metrics, &centre);
        if (c.shortened) {
            EXPECT_TRUE(fitted.endsWith("...")) << fitted.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(fitted), c.width);
            // The fitted text is n letters and three dots, so size - 2 is n + 1 letters. One
            // letter more must be too wide, which proves that no more was cut than needed.
            EXPECT_GT(metrics.horizontalAdvance(c.text.left(fitted.size() - 2) + "..."), c.width);
        } else {
            EXPECT_EQ(fitted, c.text);
        }
    }
    int centre = 0;
    TImageView::FitCaption("abcdef", 5, metrics, &centre);
    // Even when the text is left whole, the value passed out is that of the last shortened try,
    // one letter and the dots, not the width of "abcdef".
    EXPECT_EQ(centre, metrics.horizontalAdvance("a..."));
}

TEST(ImageViewPaint, CaptionsNeedAGapOfEighteenPixels) {
    // 17 and 18 lie on either side of the limit; 25 shows that a larger gap changes nothing.
    for (int gap : {17, 18, 25}) {
        auto view = ShownView(800, 600);
        TAbstractImageList list;
        AddPicture(list, "/p/a rather long name for a caption.jpg", 400, 300);
        view->LoadImages(&list);
        view->SetShowCaptions(true);
        view->SetImageSpacingY(gap);
        PaintNow(*view);
        // Holds what the paint really drew, so it is empty when the gap is too small, although
        // captions are switched on.
        const std::string& caption = view->Items()[0]->DrawnCaption;
        if (gap < 18) {
            EXPECT_TRUE(caption.empty()) << gap;
        } else {
            EXPECT_TRUE(QString::fromStdString(caption).endsWith("...")) << gap;
            EXPECT_LE(view->fontMetrics().horizontalAdvance(QString::fromStdString(caption)), 128);
        }
    }
}

TEST(ImageViewPaint, MovingPaintsFastAndIdlePaintsOnceInQuality) {
    auto view = ShownView(800, 600);
    auto list = MakeList(60);
    view->SetColumnCount(6);
    view->LoadImages(list.get());
    PaintNow(*view);
    // Let the first idle pass run.
    ASSERT_TRUE(SettleIdle(*view));
    // Must come after the idle pass, or that pass's quality scaling would be counted below.
    view->ResetPaintStats();

    view->ScrollVert(150);
    FlushPaint();
    // The scroll is painted at once by a fast render; the quality render waits until the view is
    // idle.
    EXPECT_EQ(view->PaintStats().Renders, 1);
    EXPECT_TRUE(view->PaintStats().LastFast);
    EXPECT_GT(view->PaintStats().FastScales, 0);
    EXPECT_EQ(view->PaintStats().QualityScales, 0);
    // Kept to compare with the quality pass, which should redo exactly this many pictures.
    const int64_t fast = view->PaintStats().FastScales;

    ASSERT_TRUE(SettleIdle(*view));
    EXPECT_EQ(view->PaintStats().Renders, 2);
    EXPECT_FALSE(view->PaintStats().LastFast);
    EXPECT_EQ(view->PaintStats().QualityScales, fast);  // the fast ones again, nothing else
    // No quality pass is still to come: none renders again.
    ASSERT_TRUE(testsupport::PumpUntil([] { return !TImageView::IdlePassPending(); }));
    FlushPaint();
    EXPECT_EQ(view->PaintStats().Renders, 2);  // only once

    // A selection change draws frames over the copy and renders no cell.
    const int64_t passes = view->PaintStats().Passes;
    view->SelectAll();
    FlushPaint();
    EXPECT_EQ(view->PaintStats().Renders, 2);
    // Passes counts paints of the view and Renders counts redrawing of the back buffer, so this
    // paint raises just the first.
    EXPECT_EQ(view->PaintStats().Passes, passes + 1);
}

TEST(ImageViewPaint, SelectionAndFocusFramesAreDrawnOverThePictures) {
    auto view = ShownView(800, 600);
    auto list = MakeList(6);
    view->LoadImages(list.get());
    view->SetSelectionFrameColor(0x00FF00);
    // One pixel wide, so the lines lie exactly on the picture's first and last rows, where the
    // probes look.
    view->SetSelectionFrameWidth(1);
    view->Selection().Add(view->Items()[2]);
    view->setFocus();
    PaintNow(*view);
    const QImage shown = view->grab().toImage();
    // The grab covers the whole widget, so the client origin is added to item positions. The back
    // buffer starts at the client corner and takes them as they are.
    const QPoint origin = view->ClientRect().topLeft();
    const TImageInfo* selected = view->Items()[2];
    const TImageInfo* current = view->Items()[0];
    EXPECT_EQ(shown.pixelColor(origin + QPoint(selected->DrawX + 20, selected->DrawY)), QColor(0, 255, 0));
    EXPECT_EQ(shown.pixelColor(origin + QPoint(selected->DrawX + 20, selected->DrawY + selected->DrawH - 1)),
              QColor(0, 255, 0));
    // $FF0000 is blue.
    EXPECT_EQ(shown.pixelColor(origin + QPoint(current->DrawX, current->DrawY + 20)), QColor(0, 0, 255));
    // The back buffer holds only the pictures.
    EXPECT_NE(view->BackBuffer().pixelColor(selected->DrawX + 20, selected->DrawY), QColor(0, 255, 0));
}

}  // namespace

namespace {

// What the window shows, as the platform holds it (not a fresh paint).
QImage OnScreen(QWidget& widget) {
    // Both images to be compared get the same format without alpha, so pixel values differ only
    // where colours do.
    return widget.screen()->grabWindow(widget.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ImageViewPaint, ScrolledPixelsMatchAFullRender) {
    struct Case {
        int dx, dy;
    };
    // Covers small and large steps down, a step up, a purely horizontal step and a diagonal one.
    // Each case starts with a new view, so differences cannot add up.
    for (const Case c : {Case{0, 37}, Case{0, 120}, Case{0, -58}, Case{0, 3}, Case{25, 0}, Case{-7, 11}}) {
        auto list = MakeList(60, {3, 8, 14, 15, 27});
        auto view = ShownView(800, 600);
        view->SetColumnCount(6);
        view->SetShowCaptions(true);
        // Above the 18 pixels captions need, so captions, like the shadows, are drawn in the gaps,
        // where moved pixels meet newly painted ones.
        view->SetImageSpacingY(22);
        view->SetShadowBlur(2);
        view->SetShadowOffsetX(3);
        view->SetShadowOffsetY(3);
        view->SetShadowEnabled(true);
        view->LoadImages(list.get());
        view->Selection().Add(view->Items()[13]);
        // Starting at 10, 100 leaves room for the negative steps, 10 - 7 = 3 and 100 - 58 = 42, so
        // they are not cut off at 0.
        view->ScrollVert(100);
        view->ScrollHorz(10);
        // Puts pixels on the screen that the next scroll can move; without it there would be
        // nothing to reuse.
        PaintNow(*view);
        // Both directions are scrolled before paints are flushed, so the diagonal case tests the
        // two offsets together.
        view->ScrollHorz(c.dx);
        view->ScrollVert(c.dy);
        FlushPaint();
        const QImage scrolled = OnScreen(*view);
        // Discards what scrolling left behind, so the second image is rendered afresh at the same
        // offset.
        view->Invalidate();
        view->repaint();
        FlushPaint();
        const QImage full = OnScreen(*view);
        ASSERT_EQ(scrolled.size(), full.size());
        const QRect client = view->ClientRect();
        int differing = 0;
        // Limited to the client area, which leaves out the widget's border. QRect's bottom and
        // right are the last pixels inside, hence the <=.
        for (int y = client.top(); y <= client.bottom(); ++y)
            for (int x = client.left(); x <= client.right(); ++x)
                differing += scrolled.pixel(x, y) != full.pixel(x, y);
        // A frame cut by the client edge may set one corner pixel otherwise.
        EXPECT_LE(differing, 2) << c.dx << "," << c.dy;
    }
}

}  // namespace
