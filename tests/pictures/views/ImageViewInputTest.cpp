/*
 * Drives a shown image view with synthesized key, mouse and wheel events and checks what they
 * change: the selection, the current cell, the scroll offset, the tool tip and the callbacks.
 * Apart from the focus test, each test builds its own TGrid, which loads a generated list, focuses
 * the view and paints it, so no view state passes from one test to the next. Expected results are
 * mostly picture indices, counted row by row from 0. Checks follow the events directly, except
 * where scrolling goes on while the mouse is held, which needs the event loop to run.
 */
#include "pictures/views/ImageView.h"

#include "tests/pictures/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWheelEvent>

namespace {

using namespace viewtest;

// A key pressed while Shift is held down (no Shift press or release of its own).
void ShiftKey(QWidget* widget, Qt::Key key) {
    // QTest::keyClick with a Shift modifier would also press and release the Shift key itself, and
    // that release ends a range selection. Bare events that merely carry the modifier let several
    // calls in a row extend one range.
    QKeyEvent press(QEvent::KeyPress, key, Qt::ShiftModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::ShiftModifier);
    QApplication::sendEvent(widget, &release);
}

struct TGrid {
    // Picture 0 is the current one once this is done, and several tests count their moves from it.
    TGrid(int pictures, int columns, int width = 900, int height = 700) : list(MakeList(pictures)) {
        view = ShownView(width, height);
        view->SetColumnCount(columns);
        view->LoadImages(list.get());
        view->setFocus();
        PaintNow(*view);
    }
    // Cells are (column, row) pairs. With three columns, cell (1, 1) is index 4.
    int CurrentIndex() const { return view->IndexOfCell(view->Current()); }
    QPoint Picture(int index) const { return PictureCentre(*view, view->CellOfIndex(index)); }
    // Members are destroyed in reverse order, so the view goes before the list whose raw pointer
    // it was given.
    std::unique_ptr<TAbstractImageList> list;
    std::unique_ptr<TImageView> view;
};

TEST(ImageViewInput, ArrowKeysMoveWithinTheGrid) {
    TGrid g(10, 3);
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    // Ten pictures in three columns give the rows 0-2, 3-5, 6-8 and 9. Down from 8 would reach
    // index 11, which holds no picture, so it ends at 9. Left and Right do not wrap: 2 stays at 2
    // although 3 exists.
    const Case cases[] = {
        {6, Qt::Key_Down, 9},   // into the partly filled last row
        {9, Qt::Key_End, 9},    // its last column holding a picture
        {8, Qt::Key_Down, 9},   // beyond the last picture: the row's last one
        {4, Qt::Key_Home, 3},   {3, Qt::Key_End, 5},  {0, Qt::Key_Left, 0},
        {0, Qt::Key_Up, 0},     {2, Qt::Key_Right, 2}, {5, Qt::Key_Up, 2},
    };
    for (const Case& c : cases) {
        // Each case sets its own starting cell, so the order of the table does not matter.
        g.view->FocusCell(g.view->CellOfIndex(c.from));
        QTest::keyClick(g.view.get(), c.key);
        EXPECT_EQ(g.CurrentIndex(), c.to) << c.from << " key " << c.key;
        // A key without Shift leaves just the target selected, also when the current cell could
        // not move.
        EXPECT_EQ(SelectedIndices(*g.view), std::vector<int>{c.to});
    }
}

TEST(ImageViewInput, PageKeysMoveByTheFullyVisibleRows) {
    TGrid g(60, 6, 900, 400);  // rows of 96 + 10: three whole rows in the client
    // Taken from the geometry rather than written as 3, because the client height depends on what
    // the widget's frame leaves of the 400 pixels.
    const int rows = g.view->Geometry().Rows.FullyInside(0, g.view->ClientHeight());
    // With a single whole row, Page Down could not be told from the Down key.
    ASSERT_GE(rows, 2);
    // From row 0 with three whole rows this lands on row 3, the first one that was not fully
    // visible.
    QTest::keyClick(g.view.get(), Qt::Key_PageDown);
    EXPECT_EQ(g.view->Current(), (TGridCell{0, rows}));
    // The new row was scrolled into view: its bottom gap ends at the client bottom.
    const auto& axis = g.view->Geometry().Rows;
    EXPECT_EQ(g.view->ScrollY(), axis.CellEnd(rows) + axis.Gap() - g.view->ClientHeight());
    QTest::keyClick(g.view.get(), Qt::Key_PageUp);
    EXPECT_EQ(g.view->Current(), (TGridCell{0, 0}));
    // Back at offset 0 the gap above the first row shows again, not just the row itself.
    EXPECT_EQ(g.view->ScrollY(), 0);
}

TEST(ImageViewInput, ShiftArrowsSelectARangeUntilShiftIsReleased) {
    TGrid g(12, 6);
    int notices = 0;
    // Set after the grid is built, so notices from loading and focusing are not counted.
    g.view->OnSelectionChanged = [&](TImageView*) { ++notices; };
    ShiftKey(g.view.get(), Qt::Key_Right);
    ShiftKey(g.view.get(), Qt::Key_Right);
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{0, 1, 2}));
    // The mode is 1 while a Shift range is open, 2 while a rubber band is drawn and 0 otherwise.
    EXPECT_EQ(g.view->SelectMode(), 1);
    EXPECT_EQ(notices, 2);  // one per key
    QTest::keyRelease(g.view.get(), Qt::Key_Shift);
    EXPECT_EQ(g.view->SelectMode(), 0);
    // With the range closed, this moves from 2 to 3, drops the old selection and makes 3 the next
    // anchor.
    QTest::keyClick(g.view.get(), Qt::Key_Right);
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{3}));
    // A range reaches back over the anchor.
    ShiftKey(g.view.get(), Qt::Key_Down);
    // The range follows the reading order, not a block of columns: Down from 3 in a grid six wide
    // reaches 9, and everything between is taken, across the row end.
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{3, 4, 5, 6, 7, 8, 9}));
}

TEST(ImageViewInput, WithoutMultiSelectShiftOnlyMoves) {
    TGrid g(12, 6);
    g.view->SetMultiSelect(false);
    ShiftKey(g.view.get(), Qt::Key_Right);
    ShiftKey(g.view.get(), Qt::Key_Right);
    // Both keys still move the current cell, 0 to 1 to 2, but the selection follows it instead of
    // growing.
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{2}));
}

TEST(ImageViewInput, ClicksSelect) {
    TGrid g(10, 3);
    QTest::mouseClick(g.view.get(), Qt::LeftButton, {}, g.Picture(4));
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{4}));
    EXPECT_EQ(g.CurrentIndex(), 4);
    QTest::mouseClick(g.view.get(), Qt::LeftButton, Qt::ControlModifier, g.Picture(7));
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{4, 7}));
    // Ctrl+click on a selected picture deselects it.
    QTest::mouseClick(g.view.get(), Qt::LeftButton, Qt::ControlModifier, g.Picture(4));
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{7}));
    // The last Ctrl+click made 4 the anchor even though it deselected that picture. The Shift
    // range replaces the selection, so 7 drops out.
    QTest::mouseClick(g.view.get(), Qt::LeftButton, Qt::ShiftModifier, g.Picture(1));
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{1, 2, 3, 4}));  // from the anchor 4
    // A right click on a selected picture keeps the selection.
    QTest::mouseClick(g.view.get(), Qt::RightButton, {}, g.Picture(2));
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{1, 2, 3, 4}));
    // On an unselected one it selects only that one.
    QTest::mouseClick(g.view.get(), Qt::RightButton, {}, g.Picture(9));
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{9}));
}

TEST(ImageViewInput, AClickBesideThePicturesClearsTheSelectionAndKeepsTheCurrentCell) {
    TGrid g(10, 3);
    QTest::mouseClick(g.view.get(), Qt::LeftButton, {}, g.Picture(4));
    // Beside a picture: in the gap before it, which belongs to its cell.
    const QPoint beside = g.view->ClientRect().topLeft() + g.view->CellRect(g.view->CellOfIndex(5)).topLeft() +
                          QPoint(-4, 40);
    // CellAt takes client coordinates, hence no client origin here, while the mouse events need it
    // added. The check makes sure that the point really lies in cell 5, so that the click tests a
    // hit on a cell but not on its picture.
    ASSERT_EQ(g.view->CellAt(g.view->CellRect(g.view->CellOfIndex(5)).topLeft() + QPoint(-4, 40)),
              g.view->CellOfIndex(5));
    QTest::mouseClick(g.view.get(), Qt::LeftButton, {}, beside);
    EXPECT_TRUE(g.view->Selection().Empty());
    // The click fell into cell 5, yet the current cell is still 4.
    EXPECT_EQ(g.CurrentIndex(), 4);
    // Beyond the grid.
    QTest::mouseClick(g.view.get(), Qt::LeftButton, {}, g.Picture(4));
    // Picture 4 was selected again just before, so the empty selection below comes from this
    // click.
    QTest::mouseClick(g.view.get(), Qt::LeftButton, {}, QPoint(800, 650));
    EXPECT_TRUE(g.view->Selection().Empty());
    EXPECT_EQ(g.CurrentIndex(), 4);
}

TEST(ImageViewInput, ShiftClickAfterAClickBesideThePartlyFilledRow) {
    TGrid g(10, 3);
    // The empty cell (2, 3) beside the last picture.
    QTest::mouseClick(g.view.get(), Qt::LeftButton, {}, CellCentre(*g.view, {2, 3}));
    QTest::mouseClick(g.view.get(), Qt::LeftButton, Qt::ShiftModifier, g.Picture(5));
    // The clicked cell would be index 11, so the range from 5 is cut at the last picture, 9. An
    // anchor left at picture 0 would give 0 to 5 instead.
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{5, 6, 7, 8, 9}));
}

TEST(ImageViewInput, RubberBandSelectsThePicturesItTouches) {
    TGrid g(20, 5);
    const QPoint origin = g.view->ClientRect().topLeft();
    // From the gap left of picture 0 to the middle of picture 6.
    const QPoint start = origin + QPoint(3, 3);
    // A press in a gap starts a band; on a picture it would select that picture.
    QTest::mousePress(g.view.get(), Qt::LeftButton, {}, start);
    QTest::mouseMove(g.view.get(), start + QPoint(40, 40));
    EXPECT_EQ(g.view->SelectMode(), 2);
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{0}));
    // Picture 6 is at column 1, row 1 of five columns, so the band covers columns 0-1 and rows
    // 0-1: 0, 1, 5 and 6, but not 2 to 4.
    QTest::mouseMove(g.view.get(), g.Picture(6));
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{0, 1, 5, 6}));
    // Grabbed before the release, while the band is still on show.
    const QImage shown = g.view->grab().toImage();
    QTest::mouseRelease(g.view.get(), Qt::LeftButton, {}, g.Picture(6));
    EXPECT_EQ(g.view->SelectMode(), 0);
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{0, 1, 5, 6}));
    // The band was drawn dotted and inverted over the white background.
    int dark = 0;
    // Runs down the band's left edge, which lies in the white gap, where an inverted pixel is
    // black. Asking for more than 10 of the 55 pixels leaves the exact dot pattern open.
    for (int y = 5; y < 60; ++y)
        dark += shown.pixelColor(start + QPoint(0, y)) == QColor(0, 0, 0);
    EXPECT_GT(dark, 10);
}

TEST(ImageViewInput, RubberBandScrollsToKeepItsCornerVisible) {
    TGrid g(60, 5, 900, 400);
    const QPoint origin = g.view->ClientRect().topLeft();
    QTest::mousePress(g.view.get(), Qt::LeftButton, {}, origin + QPoint(3, 3));
    QTest::mouseMove(g.view.get(), origin + QPoint(100, 200));
    // A move inside the client does not scroll, so the 30 checked next comes wholly from the
    // overshoot of the following move.
    ASSERT_EQ(g.view->ScrollY(), 0);
    QTest::mouseMove(g.view.get(), origin + QPoint(100, g.view->ClientHeight() + 30));
    EXPECT_EQ(g.view->ScrollY(), 30);
    // Held below the view, it goes on scrolling.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return g.view->ScrollY() > 30; }, 30000));
    QTest::mouseRelease(g.view.get(), Qt::LeftButton, {}, origin + QPoint(100, g.view->ClientHeight() + 30));
    // Read after the release, so any later scrolling would show as a difference.
    const int32_t after = g.view->ScrollY();
    // Let go, nothing scrolls it on.
    EXPECT_FALSE(g.view->AutoScrolling());
    ASSERT_TRUE(testsupport::Settle());
    EXPECT_EQ(g.view->ScrollY(), after);
    // Column 0 down to the corner.
    const std::vector<int> selected = SelectedIndices(*g.view);
    // The band spans x from 3 to 100 and stays in column 0, so in five columns the indices are
    // multiples of 5. At least four rows must have been reached: 0, 5, 10 and 15.
    EXPECT_GE(selected.size(), 4u);
    for (int i : selected)
        EXPECT_EQ(i % 5, 0) << i;
}

TEST(ImageViewInput, DoubleClickReportsTheCurrentPicture) {
    TGrid g(10, 3);
    const TImageInfo* clicked = nullptr;
    int plain = 0;
    g.view->OnImageDblClick = [&](TImageView*, TImageInfo* item) { clicked = item; };
    g.view->OnDblClick = [&](TImageView*) { ++plain; };
    QTest::mouseDClick(g.view.get(), Qt::LeftButton, {}, g.Picture(8));
    // Picture 0 was current before, so the reported item must come from the place of the double
    // click.
    EXPECT_EQ(clicked, g.view->Items()[8]);
    // The general handler runs as well when a picture was hit; the picture handler does not
    // replace it.
    EXPECT_EQ(plain, 1);
}

TEST(ImageViewInput, ADragStartsOnlyPastTheThreshold) {
    TGrid g(10, 3);
    g.view->SetDragMode(TViewDragMode::Automatic);
    std::vector<int> dragged;
    int ended = 0;
    // The selection is copied inside the handler to show what a drag would carry at its start.
    // Returning false finishes the drag there, so the end handler has already run when the mouse
    // move is checked.
    g.view->OnStartDrag = [&](TImageView* view) {
        dragged = SelectedIndices(*view);
        EXPECT_TRUE(view->Dragging());
        return false;  // done at once
    };
    g.view->OnEndDrag = [&](TImageView*) { ++ended; };
    QTest::mouseClick(g.view.get(), Qt::LeftButton, {}, g.Picture(1));
    QTest::mouseClick(g.view.get(), Qt::LeftButton, Qt::ControlModifier, g.Picture(2));
    // Pressing a selected picture keeps the whole selection for the drag.
    const QPoint at = g.Picture(2);
    QTest::mousePress(g.view.get(), Qt::LeftButton, {}, at);
    QTest::mouseMove(g.view.get(), at + QPoint(1, 1));
    EXPECT_TRUE(dragged.empty());
    // Two pixels past the platform's drag distance, whatever that is set to; the move before it by
    // one pixel each way stays below.
    QTest::mouseMove(g.view.get(), at + QPoint(QApplication::startDragDistance() + 2, 0));
    EXPECT_EQ(dragged, (std::vector<int>{1, 2}));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(g.view->Dragging());
    // After a drag the release leaves the selection as it was. Without a drag, the release is what
    // narrows it to one picture, as the last click shows.
    QTest::mouseRelease(g.view.get(), Qt::LeftButton, {}, at);
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{1, 2}));
    // A press on a selected picture released without moving leaves it alone selected.
    QTest::mouseClick(g.view.get(), Qt::LeftButton, {}, g.Picture(1));
    EXPECT_EQ(SelectedIndices(*g.view), (std::vector<int>{1}));
    EXPECT_EQ(g.CurrentIndex(), 1);
}

TEST(ImageViewInput, HintsFollowThePictureUnderTheMouse) {
    TGrid g(6, 3);
    g.view->SetShowHint(true);
    // The handler fills in the hint of the item under the mouse, and that text then appears as the
    // tool tip.
    g.view->OnGetImageHint = [](TImageView*, TImageInfo* item) { item->Hint = "Picture " + item->Caption; };
    QTest::mouseMove(g.view.get(), g.Picture(4));
    EXPECT_EQ(g.view->toolTip().toStdString(), "Picture pic004.jpg");
    // No picture lies here, so the earlier hint must be cleared rather than stay.
    QTest::mouseMove(g.view.get(), QPoint(850, 650));
    EXPECT_TRUE(g.view->toolTip().isEmpty());
}

TEST(ImageViewInput, GainingFocusSelectsTheCurrentPicture) {
    auto list = MakeList(6);
    QWidget window;
    // Holds the focus while the list is loaded. A TGrid would not do, since it focuses its view
    // during setup.
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    // Owned by the window, which is destroyed before the list declared above it.
    auto* view = new TImageView(&window);
    view->setGeometry(0, 20, 800, 600);
    window.resize(800, 620);
    window.show();
    window.activateWindow();
    // Focus is given to widgets of the active window only, so the test cannot go on before
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(testsupport::WaitBound().count())));
    other->setFocus();
    view->LoadImages(list.get());
    // Loading without the focus selects nothing, so the later selection is due to the focus
    // change.
    ASSERT_TRUE(view->Selection().Empty());
    view->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(view->hasFocus());
    EXPECT_EQ(SelectedIndices(*view), std::vector<int>{0});
}

TEST(ImageViewInput, TheWheelScrollsTwentyPixelsPerNotch) {
    TGrid g(60, 6);
    // An angle delta of 120 is one wheel notch, and a negative one scrolls down. The pixel delta
    // is left empty, so the angle is all the view has to go by.
    QWheelEvent down(QPointF(100, 100), g.view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.view.get(), &down);
    EXPECT_EQ(g.view->ScrollY(), 20);
    // Two notches up would be 40 pixels from an offset of 20; the offset stops at 0 instead of
    // reaching -20.
    QWheelEvent up(QPointF(100, 100), g.view->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 240),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.view.get(), &up);
    EXPECT_EQ(g.view->ScrollY(), 0);
}

}  // namespace
