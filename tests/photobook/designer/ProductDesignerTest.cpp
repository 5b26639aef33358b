// The designer: its defaults, the tree that follows the model, the layout,
// selection and hover, the designer-wide operations, Delete, the wheel, the
// grid, the print's overlay and the popup menus.
#include "tests/photobook/designer/DesignerTestSupport.h"

#include <QMenu>

#include <cmath>

namespace {

using namespace designertest;

// Builds a designer of its own instead of using the fixture, whose SetUp fills OnChange and
// OnSelect. No page is set and nothing is shown, so the values are those the constructor leaves,
// and the callback check at the end can expect empty handlers.
TEST(ProductDesigner, DefaultsOfThePublishedProperties) {
    TProductDesigner d;
    EXPECT_FALSE(d.AlwaysSelectPicture);
    EXPECT_EQ(d.ExtraSpace(), 0);
    EXPECT_EQ(d.GetSelected(), nullptr);
    EXPECT_EQ(d.Hovered(), nullptr);
    EXPECT_EQ(d.Frame_Color, 0);
    // Colours keep red in the low byte, as the Rgb helper unpacks them, so 0xFF is pure red and
    // 0xFF0000 would be blue.
    EXPECT_EQ(d.Frame_CornerColor, 0xFF);
    EXPECT_EQ(d.Frame_BorderColor, 0);
    EXPECT_EQ(d.Frame_Width, 8);
    EXPECT_EQ(d.Common_PopupMenu, nullptr);
    EXPECT_EQ(d.Common_PopupMenuCollage, nullptr);
    EXPECT_EQ(d.PageArea(), nullptr);
    EXPECT_EQ(d.GetPageDef(), nullptr);
    EXPECT_EQ(d.PageArea_Color, 0xFFFFFF);
    EXPECT_FALSE(d.PrintArea_CanEdit);
    EXPECT_FALSE(d.PrintArea_CanSelect);
    EXPECT_EQ(d.PrintArea_Color, 0xFFFFFF);
    EXPECT_EQ(d.PrintArea_PosAlign, paOutside);
    EXPECT_EQ(d.PrintArea_Cursor, crDefault);
    EXPECT_FALSE(d.PictureArea_CanEdit);
    EXPECT_FALSE(d.PictureArea_CanRotate);
    EXPECT_FALSE(d.PictureArea_CanSelect);
    EXPECT_EQ(d.PictureArea_Color, 0xFFFFFF);
    EXPECT_EQ(d.PictureArea_FrameColor, kRenderNoColor);
    EXPECT_EQ(d.PictureArea_PosAlign, paOutside);
    EXPECT_EQ(d.PictureArea_EmptyText, "");
    EXPECT_TRUE(d.PictureArea_AutoDragDrop);
    EXPECT_TRUE(d.PictureArea_AutoStartDrag);
    EXPECT_EQ(d.PictureArea_Cursor, crHandPoint);
    EXPECT_EQ(d.PictureArea_CursorImage, 25);
    EXPECT_EQ(d.PictureArea_CursorImageMove, 26);
    EXPECT_FALSE(d.LabelArea_CanEdit);
    EXPECT_FALSE(d.LabelArea_CanSelect);
    EXPECT_FALSE(d.LabelArea_CanRotate);
    EXPECT_EQ(d.LabelArea_Color, 0xFFFFFF);
    EXPECT_TRUE(d.LabelArea_WarningPng.isNull());
    EXPECT_EQ(d.LabelArea_WarningHint, "");
    EXPECT_EQ(d.LabelArea_Cursor, crHandPoint);
    EXPECT_EQ(d.GridDistance(), 10);
    EXPECT_FALSE(d.PaintGrid());
    EXPECT_EQ(d.GridColor(), 0);
    EXPECT_FALSE(d.OnChange || d.OnDblClick || d.OnDragOver || d.OnDragDrop || d.OnPaint || d.OnPaintEx ||
                 d.OnSelect || d.OnShowPopupMenu);
}

using ProductDesignerTree = TDesignerFixture;

// Fills two prints before Show, so the area tree is built in one go when the page is set. The
// lookups then go both ways: FindArea from a model object to its area, and GraphicDef from an area
// back to its model object.
TEST_F(ProductDesignerTree, MirrorsTheModel) {
    TPrintDef* left = book.AddPrint(0, 100);
    TPrintDef* right = book.AddPrint(100, 100);
    TPictureDef* a = TPageBuilder::AddPicture(left, 50, 50, 40, 30);
    TPictureDef* b = TPageBuilder::AddPicture(right, 30, 30, 20, 20);
    TPictureDef* c = TPageBuilder::AddPicture(right, 70, 70, 20, 20);
    TLabelDef* t = TPageBuilder::AddLabel(right, 50, 90, 60, 10, "Hi");
    Show();
    ASSERT_NE(designer->PageArea(), nullptr);
    EXPECT_EQ(designer->GetPageDef(), book.page.get());
    EXPECT_EQ(designer->PageArea()->Tag, 1);
    ASSERT_EQ(designer->PageArea()->PrintAreas().size(), 2u);
    EXPECT_EQ(Print(0)->PictureAreas().size(), 1u);
    EXPECT_EQ(Print(1)->PictureAreas().size(), 2u);
    EXPECT_EQ(Print(1)->LabelAreas().size(), 1u);
    EXPECT_EQ(designer->FindArea(book.page.get()), designer->PageArea());
    EXPECT_EQ(designer->FindArea(right), Print(1));
    EXPECT_EQ(designer->FindArea(a), Picture(0, 0));
    EXPECT_EQ(designer->FindArea(c), Picture(1, 1));
    EXPECT_EQ(designer->FindArea(t), Label(1, 0));
    // A picture definition that belongs to no print of the page has no area, so the lookup must
    // answer null and not a near match.
    TPictureDef stranger(nullptr);
    EXPECT_EQ(designer->FindArea(&stranger), nullptr);
    EXPECT_EQ(Picture(1, 0)->GraphicDef(), b);
    // Picture areas lie beneath the label areas, in list order.
    const auto& stack = Print(1)->GraphicChildren();
    // Index 0 is the bottom of the stack. The label was appended to the same print as the two
    // pictures and has to come out above both.
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0], Picture(1, 0));
    EXPECT_EQ(stack[1], Picture(1, 1));
    EXPECT_EQ(stack[2], Label(1, 0));
}

// The page takes the smaller of the two possible scales inside a 400 x 200 designer, less the
// extra space on both sides, and is centred along the other direction. For 200 x 50 mm with 10 px
// of extra space the width gives (400 - 20) / 200 = 1.9 px per mm, a height of 95 px and a top of
// (200 - 95) / 2 = 52 after dropping the half.
TEST_F(ProductDesignerTree, FitsThePageToTheWidthOrTheHeight) {
    struct Case {
        double pageW, pageH;
        int extra;
        QRect page;
    };
    const Case cases[] = {
        // Wider than the designer: fitted to the width, centred vertically.
        {200, 50, 0, QRect(0, 50, 400, 100)},
        {200, 50, 10, QRect(10, 52, 380, 95)},
        // Taller: fitted to the height, centred horizontally.
        {100, 100, 0, QRect(100, 0, 200, 200)},
        {100, 100, 20, QRect(120, 20, 160, 160)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageW);
        // The designer must let go of the old page first: assigning a new builder to book destroys
        // the page the areas still refer to.
        designer->SetPageDef(nullptr);
        book = TPageBuilder(c.pageW, c.pageH);
        book.AddPrint(0, c.pageW);
        designer->SetExtraSpace(c.extra);
        Show();
        EXPECT_EQ(designer->PageArea()->geometry(), c.page);
        EXPECT_DOUBLE_EQ(designer->Scale(), c.page.width() / c.pageW);
        // A print's geometry is relative to its page area, so it starts at (0, 0) whatever the
        // centring did to the page.
        EXPECT_EQ(Print(0)->geometry(), QRect(0, 0, c.page.width(), c.page.height()));
    }
    // A resize lays the page out again.
    designer->resize(800, 400);
    // The last case is still in force here: 100 x 100 mm with 20 px of extra space. The height
    // gives 400 - 40 = 360 px, and the left edge is (800 - 360) / 2 = 220.
    QApplication::processEvents();
    EXPECT_EQ(designer->PageArea()->geometry(), QRect(220, 20, 360, 360));
}

// Areas are held by pointer all over the designer, so a repeated SetPageDef must not rebuild the
// tree. The unchanged page area pointer and the empty event list show that it returns early.
TEST_F(ProductDesignerTree, SettingTheSamePageDoesNothing) {
    book.AddPrint(0, 200);
    Show();
    TPageArea* area = designer->PageArea();
    // Events from the first showing are dropped, so that what is counted afterwards comes from the
    // second call alone.
    events.clear();
    designer->SetPageDef(book.page.get());
    EXPECT_EQ(designer->PageArea(), area);
    EXPECT_TRUE(events.empty());
}

// Edits the model while the designer is showing it and checks that the areas keep the order of the
// model's lists, with one change event for a label added and one for a label deleted.
TEST_F(ProductDesignerTree, ListChangesOfTheModelReachTheAreas) {
    TPrintDef* print = book.AddPrint(0, 200);
    TPageBuilder::AddPicture(print, 50, 50, 40, 30);
    TPageBuilder::AddLabel(print, 100, 20, 60, 10, "a");
    TPageBuilder::AddLabel(print, 100, 40, 60, 10, "b");
    Show();
    events.clear();
    // A label inserted at index 1 lands at position 1 of the label areas.
    auto label = std::make_unique<TLabelDef>(print);
    SetRect(*label, 100, 60, 60, 10);
    TLabelDef* inserted = label.get();
    print->AddLabel(std::move(label), 1);
    ASSERT_EQ(Print()->LabelAreas().size(), 3u);
    EXPECT_EQ(Print()->LabelArea(1)->GraphicDef(), inserted);
    EXPECT_EQ(Count("change"), 1);
    // A null picture still adds one: the print supplies the definition itself, which is why the
    // area is compared with Pictures[0]. Inserted at index 0, its area must also go to the bottom
    // of the drawing stack, not on top of the older picture.
    print->AddPicture(nullptr, 0);
    EXPECT_EQ(Print()->PictureAreas().size(), 2u);
    EXPECT_EQ(Print()->PictureArea(0)->GraphicDef(), print->Pictures[0]);
    EXPECT_EQ(Print()->GraphicChildren().front(), Print()->PictureArea(0));
    events.clear();
    // The labels are now a, the inserted one, and b. Removing a shifts the inserted label from
    // position 1 to 0.
    print->DeleteLabel(0);
    EXPECT_EQ(Print()->LabelAreas().size(), 2u);
    EXPECT_EQ(Print()->LabelArea(0)->GraphicDef(), inserted);
    EXPECT_EQ(Count("change"), 1);
    // A print added and deleted.
    auto extra = std::make_unique<TPrintDef>(book.page.get());
    SetRect(*extra, 150, 50, 100, 100);
    book.page->AddPrint(std::move(extra), -1);
    EXPECT_EQ(designer->PageArea()->PrintAreas().size(), 2u);
    // This removes the print that the variable print points to, so from here on the remaining one
    // is reached through the page's list.
    book.page->DeletePrint(0);
    ASSERT_EQ(designer->PageArea()->PrintAreas().size(), 1u);
    EXPECT_EQ(Print()->GetPrintDef(), book.page->Prints[0]);
}

TEST_F(ProductDesignerTree, AModelChangeMovesTheArea) {
    TPrintDef* print = book.AddPrint(0, 200);
    TPictureDef* picture = TPageBuilder::AddPicture(print, 50, 50, 40, 30);
    Show();
    // At 2 px per mm the left edge is (50 - 20) * 2 = 60 and the top is (50 - 15) * 2 = 70. Moving
    // the centre by 10 mm below shifts the box by 20 px.
    EXPECT_EQ(Picture(0, 0)->BoundsRect(), QRect(60, 70, 80, 60));
    events.clear();
    picture->SetClientHCenter(60);
    EXPECT_EQ(Picture(0, 0)->BoundsRect(), QRect(80, 70, 80, 60));
    EXPECT_EQ(Count("change"), 1);
    // A rotated element is placed by its bounding box.
    picture->SetAngle(M_PI / 2);
    // A quarter turn swaps the sides to 30 x 40 mm about the same centre (60, 50): left (60 - 15)
    // * 2 = 90, top (50 - 20) * 2 = 60.
    EXPECT_EQ(Picture(0, 0)->BoundsRect(), QRect(90, 60, 60, 80));
}

// With the flag on, SetSelected and SetHovered refuse labels, and SetSelected refuses prints too.
// The CanSelect switches are not the reason: they are off in other tests here that select a label
// through SetSelected with success.
TEST_F(ProductDesignerTree, AlwaysSelectPictureAllowsOnlyPictureAreas) {
    TPrintDef* print = book.AddPrint(0, 200);
    TPageBuilder::AddLabel(print, 100, 20, 60, 10, "a");
    Show();
    designer->AlwaysSelectPicture = true;
    // No picture areas: nothing to pick.
    EXPECT_EQ(designer->GetSelected(), nullptr);
    designer->SetSelected(Label(0, 0));
    EXPECT_EQ(designer->GetSelected(), nullptr);
    designer->SetSelected(Print(0));
    EXPECT_EQ(designer->GetSelected(), nullptr);
    designer->SetHovered(Label(0, 0));
    EXPECT_EQ(designer->Hovered(), nullptr);
    // Both pictures are appended while the page is shown, so the one centred at 50 mm is first in
    // the list and is the one picked below.
    TPageBuilder::AddPicture(print, 50, 50, 40, 30);
    TPageBuilder::AddPicture(print, 150, 50, 40, 30);
    events.clear();
    // Reading the selection picks the first picture area, without events.
    EXPECT_EQ(designer->GetSelected(), Picture(0, 0));
    EXPECT_TRUE(events.empty());
    // The refused label does not empty the selection either; the picture is still what a reader
    // gets.
    designer->SetSelected(Label(0, 0));
    EXPECT_EQ(designer->GetSelected(), Picture(0, 0));
}

TEST_F(ProductDesignerTree, ThePageChangeClearsSelectionAndHover) {
    TPrintDef* print = book.AddPrint(0, 200);
    TPageBuilder::AddPicture(print, 50, 50, 40, 30);
    Show();
    designer->SetSelected(Picture(0, 0));
    designer->SetHovered(Print(0));
    EXPECT_EQ(Count("select"), 1);
    TPageBuilder other;
    other.AddPrint(0, 200);
    designer->SetPageDef(other.page.get());
    // SelectedArea reports the stored selection as it is, while GetSelected may pick a picture
    // when AlwaysSelectPicture is on. Losing the selection through a page change counts as one
    // more select event.
    EXPECT_EQ(designer->SelectedArea(), nullptr);
    EXPECT_EQ(designer->Hovered(), nullptr);
    EXPECT_EQ(Count("select"), 2);
    // Needed for lifetime as well as for the checks: other is local and is destroyed when the test
    // body ends, before TearDown frees the designer.
    designer->SetPageDef(nullptr);
    EXPECT_EQ(designer->PageArea(), nullptr);
    EXPECT_EQ(designer->GetPageDef(), nullptr);
}

// NextPictureTarget prefers a selected picture area that is empty, then the first empty one in
// print and list order, then the selected picture area even though it is full. It gives null when
// no area is empty and the selection is not a picture.
TEST_F(ProductDesignerTree, PictureTargetsAndTheFirstAreas) {
    const std::string jpeg = MakeJpeg("a.jpg", 64, 48, Qt::red);
    TPrintDef* left = book.AddPrint(0, 100);
    TPrintDef* right = book.AddPrint(100, 100);
    TPictureDef* a = TPageBuilder::AddPicture(left, 50, 50, 40, 30);
    TPageBuilder::AddPicture(right, 50, 30, 40, 30);
    TPictureDef* c = TPageBuilder::AddPicture(right, 50, 70, 40, 30);
    TPageBuilder::AddLabel(right, 50, 90, 60, 10, "x");
    Show();
    // Only the left picture is filled, which leaves both pictures of the right print empty and
    // makes Picture(1, 0) the first free one.
    PutPhoto(*a, jpeg);
    EXPECT_EQ(designer->FirstPictureArea(), Picture(0, 0));
    EXPECT_EQ(designer->FirstEmptyPictureArea(), Picture(1, 0));
    struct Case {
        QObject* selected;
        QObject* target;
    };
    const Case cases[] = {
        {Picture(0, 0), Picture(1, 0)},  // a full selection: the first empty one
        {Picture(1, 1), Picture(1, 1)},  // an empty selection: itself
        {Label(1, 0), Picture(1, 0)},    // not a picture: the first empty one
        {nullptr, Picture(1, 0)},
    };
    for (const Case& k : cases) {
        designer->SetSelected(k.selected);
        EXPECT_EQ(designer->NextPictureTarget(), k.target);
    }
    PutPhoto(*right->Pictures[0], jpeg);
    PutPhoto(*c, jpeg);
    EXPECT_EQ(designer->FirstEmptyPictureArea(), nullptr);
    designer->SetSelected(Picture(0, 0));
    EXPECT_EQ(designer->NextPictureTarget(), Picture(0, 0));  // all full: the selection
    designer->SetSelected(Label(1, 0));
    EXPECT_EQ(designer->NextPictureTarget(), nullptr);
}

// A 200 x 100 pixel photo covers a 40 x 40 mm area at 80 x 40 mm, so it overhangs by 20 mm on the
// left and right and not at all above and below. That decides the answers: it can move sideways
// but not up or down, and it cannot shrink without uncovering the area.
TEST_F(ProductDesignerTree, MoveAndZoomThePhotoOfTheSelection) {
    const std::string jpeg = MakeJpeg("wide.jpg", 200, 100, Qt::blue);
    TPrintDef* print = book.AddPrint(0, 200);
    TPictureDef* picture = TPageBuilder::AddPicture(print, 50, 50, 40, 40);
    TLabelDef* label = TPageBuilder::AddLabel(print, 150, 50, 60, 10, "x");
    Show();
    // Nothing happens and nothing can be done without a photo or a picture selection.
    designer->SetSelected(Picture(0, 0));
    EXPECT_FALSE(designer->CanMovePhotoLeft() || designer->CanMovePhotoRight() || designer->CanZoomPhotoIn() ||
                 designer->CanZoomPhotoOut());
    // Without a photo both calls must simply return. The photo put in afterwards starts at its
    // default size and centre.
    designer->MovePhoto(5, 0);
    designer->ZoomPhoto(1.1);
    PutPhoto(*picture, jpeg);  // 80 x 40 covering the 40 x 40 area, centred
    const TPhotoDef& photo = *picture->Photo;
    EXPECT_DOUBLE_EQ(photo.ClientHSize, 80);
    EXPECT_TRUE(designer->CanMovePhotoLeft());
    EXPECT_TRUE(designer->CanMovePhotoRight());
    EXPECT_FALSE(designer->CanMovePhotoUp());
    EXPECT_FALSE(designer->CanMovePhotoDown());
    EXPECT_TRUE(designer->CanZoomPhotoIn());
    EXPECT_FALSE(designer->CanZoomPhotoOut());
    designer->MovePhoto(5, 0);
    // The photo's centre is measured within its area, so it starts at 20 mm, and 5 mm to the right
    // fits into the 20 mm of overhang.
    EXPECT_DOUBLE_EQ(photo.ClientHCenter, 25);
    designer->ZoomPhoto(2);
    EXPECT_DOUBLE_EQ(photo.ClientHSize, 160);
    EXPECT_DOUBLE_EQ(photo.ClientVSize, 80);
    // The photo is still there and could be zoomed, so the refusals below come from the label
    // being selected.
    designer->SetSelected(Label(0, 0));
    EXPECT_FALSE(designer->CanMovePhotoLeft() || designer->CanZoomPhotoIn());
    designer->ZoomPhoto(2);
    EXPECT_DOUBLE_EQ(photo.ClientHSize, 160);
    (void)label;
}

// Delete on a collage page takes the element out of the print; elsewhere the layout is fixed and
// just the content goes, the photo of a picture or the text of a label. Both kinds of page run
// through the same steps.
TEST_F(ProductDesignerTree, DeleteRemovesOnCollagePagesAndClearsElsewhere) {
    const std::string jpeg = MakeJpeg("a.jpg", 64, 48, Qt::red);
    for (bool collage : {false, true}) {
        SCOPED_TRACE(collage);
        // Detached before book is replaced, since the page of the previous round is freed by the
        // assignment.
        designer->SetPageDef(nullptr);
        book = TPageBuilder();
        book.page->Collage = collage;
        TPrintDef* print = book.AddPrint(0, 200);
        TPictureDef* picture = TPageBuilder::AddPicture(print, 50, 50, 40, 30);
        TPageBuilder::AddPicture(print, 150, 50, 40, 30);
        TLabelDef* label = TPageBuilder::AddLabel(print, 100, 90, 60, 10, "text");
        Show();
        PutPhoto(*picture, jpeg);
        designer->AlwaysSelectPicture = true;
        designer->SetSelected(Picture(0, 0));
        events.clear();
        KeyPress(designer.get(), Qt::Key_Delete);
        if (collage) {
            EXPECT_EQ(print->Pictures.Count(), 1);
            EXPECT_EQ(Print()->PictureAreas().size(), 1u);
            // Read through SelectedArea on purpose: GetSelected would pick a new picture at once,
            // as AlwaysSelectPicture is on, and hide that the deletion cleared the selection.
            EXPECT_EQ(designer->SelectedArea(), nullptr);
            EXPECT_EQ(Count("change"), 1);
            // The next read picks the first picture area again.
            EXPECT_EQ(designer->GetSelected(), Picture(0, 0));
        } else {
            EXPECT_EQ(print->Pictures.Count(), 2);
            EXPECT_FALSE(picture->Photo->HasFile);
            EXPECT_EQ(designer->GetSelected(), Picture(0, 0));
        }
        // Must be off before a label can be selected.
        designer->AlwaysSelectPicture = false;
        designer->SetSelected(Label(0, 0));
        KeyPress(designer.get(), Qt::Key_Backspace);  // another key does nothing
        EXPECT_EQ(print->Labels.Count(), 1);
        // Shift makes no difference to Delete. On a collage page the label definition is gone
        // after this, so that branch looks at the count and leaves the label pointer alone.
        KeyPress(designer.get(), Qt::Key_Delete, Qt::ShiftModifier);
        if (collage) {
            EXPECT_EQ(print->Labels.Count(), 0);
        } else {
            ASSERT_EQ(print->Labels.Count(), 1);
            EXPECT_EQ(label->Paragraphs.Count(), 0);
        }
    }
}

// Wheel sends the event straight to the designer and returns whether it was accepted. An unhandled
// turn has to stay ignored, so the refusals are tested as strictly as the zooms.
TEST_F(ProductDesignerTree, TheWheelZoomsTheSelectedPhotoAboutTheMouse) {
    const std::string jpeg = MakeJpeg("a.jpg", 100, 100, Qt::red);
    TPrintDef* print = book.AddPrint(0, 200);
    TPictureDef* picture = TPageBuilder::AddPicture(print, 50, 50, 40, 40);
    TPageBuilder::AddLabel(print, 150, 50, 60, 10, "x");
    Show();
    const QPoint inPicture = At(0, 50, 50);
    // No selection, an empty picture area, a label: not handled.
    EXPECT_FALSE(Wheel(designer.get(), Print(), inPicture, 120));
    designer->SetSelected(Picture(0, 0));
    EXPECT_FALSE(Wheel(designer.get(), Print(), inPicture, 120));
    designer->SetSelected(Label(0, 0));
    // The photo is added while the label is selected, so the next refusal is due to the label and
    // not to an empty picture.
    PutPhoto(*picture, jpeg);
    EXPECT_FALSE(Wheel(designer.get(), Print(), inPicture, 120));
    designer->SetSelected(Picture(0, 0));
    struct Case {
        int delta;
        Qt::KeyboardModifiers keys;
        double factor;
    };
    // Turning back uses the reciprocal, so one notch up and one down cancel out. Ctrl gives the
    // fine step: ten of those notches, 1.0353 to the tenth power, come to about one plain notch of
    // 1.41.
    const Case cases[] = {{120, Qt::NoModifier, 1.41},
                          {-120, Qt::NoModifier, 1 / 1.41},
                          {120, Qt::ControlModifier, 1.0353},
                          {-120, Qt::ControlModifier, 1 / 1.0353}};
    for (const Case& c : cases) {
        PutPhoto(*picture, jpeg);
        // The fresh photo is 40 mm wide and is doubled to 80. A plain notch out gives 80 / 1.41,
        // about 56.7 mm, still more than the 40 mm the area needs, so the exact factor is not cut
        // short by the covering limit.
        picture->Photo->Zoom({20, 20}, paFree, 2);  // room to zoom out as well
        const double before = picture->Photo->ClientHSize;
        EXPECT_TRUE(Wheel(designer.get(), Print(), inPicture, c.delta, c.keys));
        EXPECT_NEAR(picture->Photo->ClientHSize, before * c.factor, 1e-9) << c.delta << " " << int(c.keys);
    }
}

// Three things must come together for a print to show its grid: PaintGrid is on, the page is a
// collage, and the selection lies on that print. The state is followed through changes of
// selection.
TEST_F(ProductDesignerTree, TheGridShowsOnThePrintOfTheSelectionOnCollagePages) {
    book.page->Collage = true;
    TPrintDef* left = book.AddPrint(0, 100);
    TPrintDef* right = book.AddPrint(100, 100);
    TPageBuilder::AddPicture(left, 50, 50, 40, 30);
    TPageBuilder::AddPicture(right, 50, 50, 40, 30);
    Show();
    designer->SetGridColor(0x00FF00);
    designer->SetGridDistance(0);  // ignored
    designer->SetGridDistance(-3);
    EXPECT_EQ(designer->GridDistance(), 10);
    designer->SetGridDistance(8);
    designer->SetSelected(Picture(0, 0));
    EXPECT_FALSE(Print(0)->ShowGrid);  // no grid unless asked for
    // Clearing the selection makes the next SetSelected a real change, which then takes up the new
    // grid setting.
    designer->SetSelected(nullptr);
    designer->SetPaintGrid(true);
    designer->SetSelected(Picture(0, 0));
    EXPECT_TRUE(Print(0)->ShowGrid);
    EXPECT_EQ(Print(0)->GridSpacing, 8);
    EXPECT_EQ(Print(0)->GridColor, 0x00FF00);
    QImage shot = Grab();
    // The spacing is in pixels, not millimetres: lines fall at 8 and 16 although the scale is 2 px
    // per mm. Row 3 lies between two horizontal lines and above the picture, which starts at row
    // 70, so just the vertical lines can colour it.
    EXPECT_EQ(PixelAt(shot, 0, QPoint(8, 3)), qRgb(0, 255, 0));
    EXPECT_EQ(PixelAt(shot, 0, QPoint(16, 3)), qRgb(0, 255, 0));
    EXPECT_EQ(PixelAt(shot, 0, QPoint(12, 3)), qRgb(255, 255, 255));
    designer->SetSelected(Picture(1, 0));
    EXPECT_FALSE(Print(0)->ShowGrid);
    EXPECT_TRUE(Print(1)->ShowGrid);
    designer->SetSelected(nullptr);
    EXPECT_FALSE(Print(1)->ShowGrid);
    // Not on other pages.
    book.page->Collage = false;
    designer->SetSelected(Picture(0, 0));
    EXPECT_FALSE(Print(0)->ShowGrid);
}

// Selects one print by a click and hovers the other, so that both overlays can be compared in a
// single picture. Selection and hover are kept apart: hovering the second print leaves the first
// selected.
TEST_F(ProductDesignerTree, ASelectedPrintShowsItsOutlineAndHandles) {
    book.AddPrint(0, 100);
    book.AddPrint(100, 100);
    // Off by default, as the defaults test shows, and the click below relies on it.
    designer->PrintArea_CanSelect = true;
    designer->Frame_BorderColor = 0x0000FF;    // red
    designer->Frame_CornerColor = 0x00FF00;    // green
    Show();
    Press(Print(0), QPoint(100, 100));
    Release(Print(0), QPoint(100, 100));
    EXPECT_EQ(designer->GetSelected(), Print(0));
    Hover(Print(1), QPoint(50, 50));
    EXPECT_EQ(designer->Hovered(), Print(1));
    const QImage shot = Grab();
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), white = qRgb(255, 255, 255);
    // Selected: outline and eight squares of 8 px at the corners and the middles.
    EXPECT_EQ(PixelAt(shot, 0, QPoint(50, 0)), red);
    EXPECT_EQ(PixelAt(shot, 0, QPoint(0, 50)), red);
    EXPECT_EQ(PixelAt(shot, 0, QPoint(3, 3)), green);
    // This pixel is in the rows of the corner square but shows the outline, so the outline wins
    // along the print's edge.
    EXPECT_EQ(PixelAt(shot, 0, QPoint(0, 3)), red);
    EXPECT_EQ(PixelAt(shot, 0, QPoint(98, 3)), green);  // the top middle: (200 - 8) / 2 = 96
    // The print is 200 px square, so its last corner square covers 192 to 199 in both directions.
    EXPECT_EQ(PixelAt(shot, 0, QPoint(196, 196)), green);
    EXPECT_EQ(PixelAt(shot, 0, QPoint(3, 98)), green);
    EXPECT_EQ(PixelAt(shot, 0, QPoint(50, 50)), white);
    // Hovered: the outline only.
    EXPECT_EQ(PixelAt(shot, 1, QPoint(199, 50)), red);
    EXPECT_EQ(PixelAt(shot, 1, QPoint(3, 3)), white);
    // Leaving the print ends its hover.
    QEvent leave(QEvent::Leave);
    // Sent by hand because the synthetic mouse moves do not make Qt produce a leave event.
    QApplication::sendEvent(Print(1), &leave);
    EXPECT_EQ(designer->Hovered(), nullptr);
}

// MergePopupMenus fills the menu it is given with copies of the sources' items, puts a separator
// between sources that have items, and leaves the pointer null when there is no source at all.
TEST(MergePopupMenus, CopiesTheItemsOfEverySourceInOrder) {
    std::unique_ptr<QMenu> menu;
    MergePopupMenus(menu, {nullptr, nullptr});
    EXPECT_EQ(menu, nullptr);
    QMenu first, second, empty;
    int clicked = 0;
    QAction* cut = first.addAction("Cut");
    // Connected to the source action, so the count shows whether triggering the copy reaches the
    // original.
    QObject::connect(cut, &QAction::triggered, [&] { ++clicked; });
    cut->setData(7);
    QAction* check = first.addAction("Grid");
    check->setCheckable(true);
    check->setChecked(true);
    QAction* sub = second.addAction("More");
    sub->setMenu(new QMenu(&second));
    sub->menu()->addAction("Hidden below");
    QAction* off = second.addAction("Off");
    off->setEnabled(false);
    off->setVisible(false);
    // The empty menu and the null between the two real ones must add neither items nor a second
    // separator: two items, one separator and two items make five.
    MergePopupMenus(menu, {&first, &empty, nullptr, &second});
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), "Cut");
    EXPECT_EQ(items[0]->data().toInt(), 7);
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_TRUE(items[2]->text().isEmpty()) << "a separator with a caption is drawn as a heading";
    EXPECT_EQ(items[3]->text(), "More");
    EXPECT_EQ(items[3]->menu(), nullptr);  // sub-items are not copied
    EXPECT_FALSE(items[4]->isEnabled());
    EXPECT_FALSE(items[4]->isVisible());
    items[0]->trigger();
    EXPECT_EQ(clicked, 1);
    // Composed again, the menu reflects the sources as they are now.
    check->setChecked(false);
    MergePopupMenus(menu, {&first});
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_FALSE(menu->actions()[1]->isChecked());
    // With no source left, a menu composed earlier is dropped too, not kept with its old items.
    MergePopupMenus(menu, {nullptr});
    EXPECT_EQ(menu, nullptr);
}

// An area's menu is put together on each request from its own menu, the collage menu on collage
// pages, and the common one. Switching Collage between two requests is therefore enough to change
// the result.
TEST_F(ProductDesignerTree, PopupMenusAreComposedWhenAsked) {
    QMenu pictureMenu, collageMenu, commonMenu, printMenu, pageMenu;
    pictureMenu.addAction("Picture");
    collageMenu.addAction("Collage");
    commonMenu.addAction("Common");
    printMenu.addAction("Print");
    pageMenu.addAction("Page");
    designer->PictureArea_PopupMenu = &pictureMenu;
    designer->PictureArea_PopupMenuCollage = &collageMenu;
    designer->Common_PopupMenu = &commonMenu;
    designer->PrintArea_PopupMenu = &printMenu;
    designer->PageArea_PopupMenu = &pageMenu;
    std::vector<QObject*> asked;
    designer->OnShowPopupMenu = [&](QObject* sender) { asked.push_back(sender); };
    TPrintDef* print = book.AddPrint(0, 200);
    TPageBuilder::AddPicture(print, 50, 50, 40, 30);
    Show();
    // A separator becomes a bar only if it has no caption; a captioned one would appear by its
    // text and break the comparison.
    auto texts = [](QMenu* menu) {
        std::vector<std::string> result;
        for (QAction* a : menu->actions())
            result.push_back(a->isSeparator() && a->text().isEmpty() ? std::string("|") : a->text().toStdString());
        return result;
    };
    QMenu* menu = Picture(0, 0)->RequestPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"Picture", "|", "Common"}));
    book.page->Collage = true;
    menu = Picture(0, 0)->RequestPopupMenu();
    EXPECT_EQ(texts(menu), (std::vector<std::string>{"Picture", "|", "Collage", "|", "Common"}));
    EXPECT_EQ(texts(Print()->RequestPopupMenu()), (std::vector<std::string>{"Print", "|", "Common"}));
    // The page area hands out the assigned menu itself, without a merged copy and without the
    // common items.
    EXPECT_EQ(designer->PageArea()->RequestPopupMenu(), &pageMenu);
    // OnShowPopupMenu runs once per request with the area asked, so two requests for the picture
    // give two entries.
    EXPECT_EQ(asked, (std::vector<QObject*>{Picture(0, 0), Picture(0, 0), Print(), designer->PageArea()}));
}

TEST_F(ProductDesignerTree, DoubleClicksAndPaintsReportTheirArea) {
    // The print covers half the page, the page not the whole designer: each paints.
    TPrintDef* print = book.AddPrint(0, 100);
    TPageBuilder::AddPicture(print, 50, 50, 40, 30);
    std::vector<QObject*> clicks;
    std::vector<QObject*> painted;
    designer->OnDblClick = [&](QObject* sender) { clicks.push_back(sender); };
    designer->OnPaint = [&](QObject* sender) { painted.push_back(sender); };
    int paintEx = 0;
    designer->OnPaintEx = [&](QObject*) { ++paintEx; };
    // At 500 px wide the height still limits the scale to 2 px per mm. The page takes 400 px and
    // leaves a strip of 50 px on either side, where the designer paints its own background.
    Show(500, 200);
    Grab();
    DoubleClick(Print(), At(0, 50, 50));
    // The picture reaches from 30 to 70 mm, so 90 mm hits the bare print. Both clicks go to the
    // print widget, which passes on the picture area when one lies under the mouse.
    DoubleClick(Print(), At(0, 90, 50));
    EXPECT_EQ(clicks, (std::vector<QObject*>{Picture(0, 0), Print()}));
    // The casts give the list one element type. Repaints may come more than once and in varying
    // order, so the check is just that each area turns up.
    for (QObject* area : {static_cast<QObject*>(designer.get()), static_cast<QObject*>(designer->PageArea()),
                          static_cast<QObject*>(Print()), static_cast<QObject*>(Picture(0, 0))})
        EXPECT_NE(std::find(painted.begin(), painted.end(), area), painted.end());
    EXPECT_GE(paintEx, 2);  // the page's and the print's overlay pass
}

}  // namespace
