// The control list: the grid of rows, its own pixel scrolling, insertion behind
// a row, closing the gap of a freed row and the empty list's hint.
#include "ui/ControlListView.h"

#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>

namespace {

// With two columns, n rows take ceil(n / 2) lines of 115 pixels, and the largest offset is that
// height minus 322, or zero if all fits. Every expected offset in the grid tests is worked out
// from these three numbers.
constexpr int kRowHeight = 115;
constexpr int kRowWidth = 180;
constexpr int kListHeight = 322;

// The list numbers its rows through this dynamic property. A widget without it also reads as 0, so
// a 0 alone does not prove that a row was numbered.
int TagOf(const QWidget* w) { return w->property("Tag").toInt(); }

class ControlListTest : public ::testing::Test {
protected:
    // The extra 40 pixels of width leave room for the vertical scroll bar beside two full columns.
    // The viewport must have the whole list height, as a frame or a horizontal bar would shift all
    // the offsets expected below.
    void SetUp() override {
        list = std::make_unique<TControlListView>();
        list->SetRowsPerLine(2);
        list->resize(2 * kRowWidth + 40, kListHeight);
        list->show();
        QApplication::processEvents();
        ASSERT_EQ(list->viewport()->height(), kListHeight);
    }

    // The row gets its size before it is added, as nothing else tells the list how large a grid
    // cell is. The default text counts from 0, since the row is not in the list yet.
    QWidget* AddRow(const QString& text = {}) {
        auto* row = new QLabel(text.isEmpty() ? QString("row %1").arg(list->ControlCount()) : text);
        row->resize(kRowWidth, kRowHeight);
        list->AddControl(row);
        return row;
    }
    // The result keeps the order of adding, so in a list that began empty rows[k] is the row with
    // index k until something is inserted or freed.
    std::vector<QWidget*> AddRows(int n) {
        std::vector<QWidget*> rows;
        for (int i = 0; i < n; ++i)
            rows.push_back(AddRow());
        return rows;
    }

    std::unique_ptr<TControlListView> list;
};

TEST_F(ControlListTest, TheScrollRangeFillsWholeRowsOfTheGrid) {
    struct Case {
        int rows;
        int maxOffset;
    };
    // Three rows take two lines (4 x 115 / 2 = 230 < 322); seven take four (460 - 322).
    for (const Case c : {Case{0, 0}, Case{3, 0}, Case{6, 23}, Case{7, 138}}) {
        SCOPED_TRACE(c.rows);
        // A fresh list for each case: the assignment in SetUp destroys the one before, so rows do
        // not add up. Six rows, for example, take three lines, and 3 x 115 - 322 = 23.
        SetUp();
        AddRows(c.rows);
        EXPECT_EQ(list->MaxScrollOffset(), c.maxOffset);
        // Each added row scrolls the list to its end.
        EXPECT_EQ(list->ScrollOffset(), c.maxOffset);
        EXPECT_EQ(list->verticalScrollBar()->maximum(), c.maxOffset);
    }
}

TEST_F(ControlListTest, RowsTakeTheirGridPlacesByIndex) {
    const auto rows = AddRows(5);
    // Adding five rows has scrolled the list by 23 pixels, and row positions are relative to the
    // view. Without going back to the top each y would be 23 too small.
    list->VScroll(lsTop);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(TagOf(rows[size_t(k)]), k);
        EXPECT_EQ(rows[size_t(k)]->pos(), QPoint((k % 2) * kRowWidth, (k / 2) * kRowHeight)) << k;
    }
    EXPECT_EQ(list->RowHeight(), kRowHeight);
    EXPECT_EQ(list->ColumnWidth(), kRowWidth);
}

TEST_F(ControlListTest, ScrollCodesMoveTheOffsetAsTheListDefinesThem) {
    AddRows(20);  // ten lines: 1150 - 322 = 828 at most
    ASSERT_EQ(list->MaxScrollOffset(), 828);
    struct Step {
        int code;
        int position;
        int offset;
    };
    // The steps build on each other, each starting from the offset the last one left. A page up is
    // 40 pixels longer than a page down: 604 - (322 + 20) = 262. A line is 20 pixels.
    const Step steps[] = {
        {lsTop, 0, 0},
        {lsPageDown, 0, 302},        // list height - 20
        {lsPageDown, 0, 604},
        {lsPageUp, 0, 262},          // list height + 20
        {lsLineDown, 0, 282},
        {lsLineUp, 0, 262},
        {lsThumbTrack, 500, 500},
        {lsThumbPosition, 5000, 828},  // clamped
        {lsPageDown, 0, 828},
        {lsLineUp, 0, 808},
        {lsEndScroll, 0, 808},
        {lsTop, 0, 0},
        {lsLineUp, 0, 0},
        {lsBottom, 0, 828},
    };
    for (const Step& s : steps) {
        list->VScroll(s.code, s.position);
        EXPECT_EQ(list->ScrollOffset(), s.offset) << "code " << s.code;
        EXPECT_EQ(list->verticalScrollBar()->value(), s.offset);
    }
    // The scroll bar's own buttons and page areas take the same steps.
    list->VScroll(lsTop);
    // triggerAction moves the bar as a user's click does, so these steps test the way from the bar
    // to the list. The page back from 322 would end at 322 - 342 = -20 and stops at 0.
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(list->ScrollOffset(), 302);
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(list->ScrollOffset(), 322);
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(list->ScrollOffset(), 0);
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(list->ScrollOffset(), 828);
}

TEST_F(ControlListTest, RowsFarOutsideTheViewStayHidden) {
    const auto rows = AddRows(20);
    list->VScroll(lsThumbPosition, 460);  // line 4 at the top
    for (int k = 0; k < 20; ++k) {
        const int y = (k / 2) * kRowHeight - 460;
        const bool near = y >= -2 * kRowHeight && y <= kListHeight + kRowHeight;
        EXPECT_EQ(rows[size_t(k)]->isVisible(), near) << k;
        // Only shown rows have a checked position; where a hidden row is left does not matter
        // here.
        if (near) {
            EXPECT_EQ(rows[size_t(k)]->y(), y) << k;
        }
    }
}

TEST_F(ControlListTest, TheWheelScrollsALinePerNotchAndKeysAreSwallowed) {
    AddRows(20);
    list->VScroll(lsThumbPosition, 100);
    // 120 is the angle of one wheel notch, and a negative delta scrolls down. The event goes to
    // the viewport, where the mouse would be, and is handled before sendEvent returns.
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(10, 10), QPointF(list->mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &event);
    };
    wheel(-120);
    EXPECT_EQ(list->ScrollOffset(), 120);
    wheel(120);
    EXPECT_EQ(list->ScrollOffset(), 100);
    wheel(-60);  // half a notch waits for the other half
    EXPECT_EQ(list->ScrollOffset(), 100);
    wheel(-60);
    EXPECT_EQ(list->ScrollOffset(), 120);
    for (int key : {Qt::Key_PageDown, Qt::Key_Down, Qt::Key_End}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(list.get(), &press);
        // An accepted key does not travel on to the parent widget, so neither the list nor
        // anything around it reacts to it.
        EXPECT_TRUE(press.isAccepted());
        EXPECT_EQ(list->ScrollOffset(), 120);
    }
}

TEST_F(ControlListTest, AnInsertionGoesBehindTheRowAndDoesNotScroll) {
    const auto rows = AddRows(8);
    list->VScroll(lsTop);
    // What a row's "further format" button sends to its list.
    platform::messages::SendMessage(list->Handle(), WM_InsertNextRow, 2);
    // The message names the row to insert behind, index 2, so the new row takes index 3.
    EXPECT_EQ(list->InsertionIndex(), 3);
    QWidget* inserted = AddRow("inserted");
    EXPECT_EQ(TagOf(inserted), 3);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(TagOf(rows[size_t(k)]), k < 3 ? k : k + 1) << k;
    EXPECT_EQ(inserted->pos(), QPoint(kRowWidth, kRowHeight));
    EXPECT_EQ(rows[3]->pos(), QPoint(0, 2 * kRowHeight));
    EXPECT_EQ(list->ScrollOffset(), 0);
    // One shot: the next row is appended and the list scrolls to it.
    QWidget* appended = AddRow();
    // Eight rows and the inserted one make nine, so the appended row gets index 9. This shows that
    // the insertion index was used up by the first row.
    EXPECT_EQ(TagOf(appended), 9);
    EXPECT_EQ(list->ScrollOffset(), list->MaxScrollOffset());
    EXPECT_EQ(TControlListView::ListOf(inserted), list.get());
}

TEST_F(ControlListTest, AnInsertionBehindTheLastRowIsAnAppend) {
    AddRows(3);
    // Row 7 does not exist in a list of three, so the place is cut back to the end, index 3, and
    // no empty places appear.
    list->InsertAfter(7);
    QWidget* row = AddRow();
    EXPECT_EQ(TagOf(row), 3);
    EXPECT_EQ(list->Positions().size(), 4u);
}

TEST_F(ControlListTest, AFreedRowLeavesNoGap) {
    auto rows = AddRows(4);
    list->VScroll(lsTop);
    // Nothing is called on the list afterwards: it has to notice the loss of the row itself. From
    // here on rows[1] is dangling and must not be used.
    delete rows[1];
    EXPECT_EQ(list->ControlCount(), 3);
    EXPECT_EQ(TagOf(rows[0]), 0);
    EXPECT_EQ(TagOf(rows[2]), 1);
    EXPECT_EQ(TagOf(rows[3]), 2);
    EXPECT_EQ(rows[2]->pos(), QPoint(kRowWidth, 0));
    EXPECT_EQ(rows[3]->pos(), QPoint(0, kRowHeight));
    // A row given to another parent leaves the list too.
    QWidget other;
    rows[0]->setParent(&other);
    EXPECT_EQ(list->ControlCount(), 2);
    EXPECT_EQ(TagOf(rows[2]), 0);
}

TEST_F(ControlListTest, FreeingRowsAtTheEndReclampsTheOffset) {
    auto rows = AddRows(9);
    ASSERT_EQ(list->ScrollOffset(), 253);  // 5 x 115 - 322
    // Freed from the end, so the rows left keep their indexes. Four rows remain in two lines, 230
    // < 322, and without a new clamp the first row would stay at y = -253.
    for (int k = 8; k >= 4; --k)
        delete rows[size_t(k)];
    EXPECT_EQ(list->MaxScrollOffset(), 0);
    EXPECT_EQ(list->ScrollOffset(), 0);
    EXPECT_EQ(rows[0]->pos(), QPoint(0, 0));
}

TEST_F(ControlListTest, BatchModeLaysOutOnceAtTheEnd) {
    // A tag other than 0 holds the layout back: rows are taken in but not shown, and as there is
    // no scroll range yet, scrolling to the bottom stays at 0.
    list->SetTag(1);
    const auto rows = AddRows(10);
    for (QWidget* row : rows)
        EXPECT_FALSE(row->isVisible());
    list->VScroll(lsBottom);
    EXPECT_EQ(list->ScrollOffset(), 0);
    list->SetTag(0);
    // The order matters: the tag must be 0 for the layout to run, and the layout gives the range
    // in which the list then scrolls to the end, 575 - 322 = 253.
    list->PlaceControls(true);
    list->ScrollForNewControl();
    EXPECT_EQ(list->ScrollOffset(), 5 * kRowHeight - kListHeight);
    EXPECT_TRUE(rows[9]->isVisible());
    EXPECT_EQ(rows[9]->pos(), QPoint(kRowWidth, 4 * kRowHeight - list->ScrollOffset()));
}

TEST_F(ControlListTest, AListMadeWithoutColumnsStartsWithOne) {
    TControlListView plain;
    EXPECT_EQ(plain.RowsPerLine(), 1);
    plain.SetRowsPerLine(0);
    EXPECT_EQ(plain.RowsPerLine(), 1);
    plain.resize(200, 100);
    plain.show();
    for (int i = 0; i < 3; ++i) {
        auto* row = new QLabel("x");
        row->resize(150, 40);
        plain.AddControl(row);
    }
    // One column of three rows is 3 x 40 = 120 high in a view of 100, which leaves 20 to scroll.
    EXPECT_EQ(plain.MaxScrollOffset(), 20);
    // Positions are places in the whole content, not in the view: the third row stays at 2 x 40 =
    // 80 although adding it has scrolled the list by 20.
    EXPECT_EQ(plain.Positions()[2].Top, 80);
    EXPECT_EQ(plain.Positions()[2].Left, 0);
}

TEST_F(ControlListTest, AnEmptyListPaintsItsHint100PixelsBelowTheTop) {
    list->SetEmptyControlHint("Ziehen Sie Ihre Bilder hierher, um Abzüge zu bestellen.");
    const QPoint at = list->HintPosition();
    EXPECT_EQ(at.y(), 100);
    const QImage shot = list->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb hint = qRgb(0x16, 0x17, 0x66);
    int above = 0, inBand = 0, minX = shot.width(), maxX = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            // Smoothed letter edges mix the text colour with the background, so each channel may
            // differ from it by less than 40.
            if (qAbs(qRed(c) - qRed(hint)) < 40 && qAbs(qGreen(c) - qGreen(hint)) < 40 &&
                qAbs(qBlue(c) - qBlue(hint)) < 40) {
                (y < 100 ? above : inBand)++;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    EXPECT_EQ(above, 0);
    EXPECT_GT(inBand, 20);
    // Centred: the text starts where the hint position says, the margins about equal.
    EXPECT_NEAR(minX, at.x(), 3);
    // The left margin is minX and the right one is what lies behind maxX. The slack of 8 allows
    // for glyphs that do not fill their advance width.
    EXPECT_NEAR(minX, shot.width() - 1 - maxX, 8);
    // A row hides the hint; freeing it brings it back.
    QWidget* row = AddRow();
    const QImage withRow = list->viewport()->grab().toImage();
    EXPECT_NE(withRow.pixel(at.x() + 2, 105), hint);
    delete row;
    EXPECT_EQ(list->ControlCount(), 0);
}

// With ALBARO_SCREENSHOT set: a scrolled list of five rows in two columns beside an empty one.
TEST_F(ControlListTest, Screenshot) {
    QWidget window;
    window.resize(860, 340);
    window.setStyleSheet("QLabel { background: #e8eef6; border: 1px solid #8aa; }");
    auto* rowsList = new TControlListView(&window);
    rowsList->SetRowsPerLine(2);
    rowsList->setGeometry(10, 10, 2 * 180 + 20, 200);
    auto* empty = new TControlListView(&window);
    empty->SetEmptyControlHint("Ziehen Sie Ihre Bilder hierher, um Abzüge zu bestellen.");
    empty->setGeometry(420, 10, 430, 320);
    window.show();
    for (int i = 0; i < 5; ++i) {
        auto* row = new QLabel(QString("  Abzug %1").arg(i + 1));
        row->resize(180, 115);
        rowsList->AddControl(row);
    }
    // Five rows take three lines, 345 pixels in a view of 200, so up to 145 can be scrolled and 60
    // is taken without clamping.
    rowsList->VScroll(lsThumbPosition, 60);
    QApplication::processEvents();
    EXPECT_EQ(rowsList->ScrollOffset(), 60);
    // The picture is only written on request; the check of the offset above runs in every test
    // run.
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT"))
        window.grab().save(QString::fromLocal8Bit(folder) + "/control-list-view.png");
}

}  // namespace
