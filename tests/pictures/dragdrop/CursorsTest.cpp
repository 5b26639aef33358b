// The screen's cursor table with the program's cursors, and the screen and
// drag cursors shown above every control.
#include "pictures/dragdrop/Cursors.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <cstdlib>

namespace {

// Checks the cursor table, which maps numbers to bitmap resources or Qt shapes, and the two
// settings, screen cursor and drag cursor, that together decide Qt's application-wide override
// cursor. Both settings are process-wide and outlive a test, so the reset registered here during
// static initialisation puts them back. The override test depends on that: it starts by asserting
// that no override is installed.
const bool resetCursors = testsupport::AddStateReset([] {
    SetScreenCursor(crDefault);
    ClearDragCursor();
});

TEST(Cursors, TheProgramsCursorsAreRegisteredFromTheirResources) {
    // Each pair is the resource number, then the cursor index. The two don't run in step: resource
    // 501 belongs to index 27, between 503 at 26 and 507 at 30.
    const std::pair<int, TCursor> table[] = {
        {502, 25}, {503, 26}, {501, 27}, {507, 30}, {504, 31}, {506, 32}, {505, 33}, {511, 34},
        {509, 35}, {508, 36}, {510, 37}, {512, 38}, {513, 39}, {514, 40}, {515, 41},
    };
    RegisterPictureCursors();
    RegisterPictureCursors();  // once is enough; again changes nothing
    for (auto [resource, index] : table) {
        SCOPED_TRACE(index);
        EXPECT_EQ(CursorResourceOf(index), resource);
        EXPECT_TRUE(IsCursorRegistered(index));
        QPoint hotSpot;
        const QPixmap pixmap = LoadCursorResource(resource, hotSpot);
        // A failed load ends the whole test here, so later rows are not checked either.
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(32, 32));
        const QCursor cursor = ScreenCursor(index);
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
        EXPECT_EQ(cursor.hotSpot(), hotSpot);
    }
    // 28 and 29 are gaps inside the table, 24 and 42 lie just outside its ends, 25 and 41. An
    // unregistered index gives the arrow, not an error.
    for (TCursor free : {28, 29, 24, 42}) {
        EXPECT_FALSE(IsCursorRegistered(free)) << free;
        EXPECT_EQ(ScreenCursor(free).shape(), Qt::ArrowCursor);
    }
    QPoint hotSpot;
    EXPECT_TRUE(LoadCursorResource(500, hotSpot).isNull());
    // Every sizing arrow is its own picture.
    EXPECT_NE(LoadCursorResource(507, hotSpot).toImage(), LoadCursorResource(504, hotSpot).toImage());
    EXPECT_NE(LoadCursorResource(511, hotSpot).toImage(), LoadCursorResource(509, hotSpot).toImage());

    // With ALBARO_SCREENSHOT set to a folder, a sheet of the fifteen cursors is saved there.
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
        // Fifteen cells of 40 pixels make 600. Starting at 4, each 32-pixel cursor keeps a margin
        // of 4 on both sides, and the last one spans 564 to 596.
        QImage sheet(15 * 40, 40, QImage::Format_RGB888);
        sheet.fill(QColor(170, 190, 210));
        QPainter p(&sheet);
        int x = 4;
        for (auto [resource, index] : table) {
            p.drawPixmap(x, 4, LoadCursorResource(resource, hotSpot));
            x += 40;
        }
        p.end();
        sheet.save(QString::fromUtf8(folder) + "/cursors.png");
    }
}

TEST(Cursors, TheLibrarysCursorsHaveTheirShapes) {
    const std::pair<TCursor, Qt::CursorShape> table[] = {
        {crDefault, Qt::ArrowCursor},       {crHandPoint, Qt::PointingHandCursor}, {crHourGlass, Qt::WaitCursor},
        {crDrag, Qt::DragMoveCursor},       {crNoDrop, Qt::ForbiddenCursor},       {crSizeWE, Qt::SizeHorCursor},
        {crSizeNS, Qt::SizeVerCursor},      {crSizeAll, Qt::SizeAllCursor},        {crIBeam, Qt::IBeamCursor},
    };
    for (auto [index, shape] : table) {
        EXPECT_TRUE(IsCursorRegistered(index));
        EXPECT_EQ(ScreenCursor(index).shape(), shape) << index;
    }
    QWidget window;
    auto* widget = new QWidget(&window);
    SetControlCursor(widget, crPictureImage);
    EXPECT_EQ(widget->cursor(), ScreenCursor(crPictureImage));
    SetControlCursor(widget, crDefault);  // the parent's again
    // Qt sets this attribute for a widget with a cursor of its own, so a clear flag tells
    // inheriting from an arrow set explicitly.
    EXPECT_FALSE(widget->testAttribute(Qt::WA_SetCursor));
}

TEST(Cursors, ScreenAndDragCursorsOverrideEveryControl) {
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    SetScreenCursor(crPictureImageMove);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(*QGuiApplication::overrideCursor(), ScreenCursor(crPictureImageMove));
    // A drag shows its cursor above the screen cursor, and only one entry of ours is kept.
    SetDragCursor(crDragCopy);
    EXPECT_EQ(*QGuiApplication::overrideCursor(), ScreenCursor(crDragCopy));
    SetDragCursor(crDefault);
    // crDefault given as a drag cursor still counts as one: it resolves to crArrow and hides
    // crPictureImageMove until ClearDragCursor.
    EXPECT_EQ(EffectiveScreenCursor(), crArrow);
    ClearDragCursor();
    EXPECT_EQ(*QGuiApplication::overrideCursor(), ScreenCursor(crPictureImageMove));
    SetScreenCursor(crDefault);
    // Qt keeps overrides on a stack and returns the top one, so null here proves that the calls
    // above left no entry behind.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        // The guard holds the wait cursor for this block; its destructor brings back crDefault.
        TScreenCursorGuard wait(crHourGlass);
        EXPECT_EQ(GetScreenCursor(), crHourGlass);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(GetScreenCursor(), crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
