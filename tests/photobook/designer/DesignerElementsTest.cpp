// Picture and label areas: placement, hit tests of turned elements, the
// placeholder text, the frame each shows, panning, cursors, warning icons and
// the picture drags with their outcomes.
#include "tests/photobook/designer/DesignerTestSupport.h"

#include <QDropEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <cmath>

namespace {

using namespace designertest;
namespace fs = std::filesystem;

// Stands in for the control a drag starts from. The count shows that a drag ends once rather than
// twice or not at all, and the target shows where the drop went.
struct TRecordingSource : IDragSource {
    void EndDrag(IDragTarget* t, QPoint) override {
        ++ended;
        target = t;
    }
    int ended = 0;
    IDragTarget* target = nullptr;
};

// The print's own selection stays off here, so a test that wants a press on the bare print to
// select it has to switch PrintArea_CanSelect on itself.
struct DesignerElements : TDesignerFixture {
    // The base set-up has to run first, because the lines after it already use the designer and
    // the book.
    void SetUp() override {
        TDesignerFixture::SetUp();
        designer->PictureArea_CanSelect = true;
        designer->LabelArea_CanSelect = true;
        print = book.AddPrint(0, 200);
    }
    // Owned by the book. The tests add their elements to it, and Picture(0, n) and Label(0, n)
    // then follow the order of adding.
    TPrintDef* print = nullptr;
};

TEST_F(DesignerElements, OnlyTheTurnedElementTakesTheMouse) {
    TPageBuilder::AddPicture(print, 100, 50, 40, 40, M_PI / 4);
    // Without this a press beside the turned element would select nothing, and the test could not
    // tell a press that reached the print from one that was lost.
    designer->PrintArea_CanSelect = true;
    Show();
    TPictureArea* area = Picture(0, 0);
    // A 40 mm square turned by 45 degrees needs a box of 40 * 1.414 = 56.6 mm, which is 113 px at
    // 2 px per mm.
    const QRect box = area->BoundsRect();  // the 45-degree box: about 56.6 mm, 113 px
    EXPECT_NEAR(box.width(), 113, 1);
    EXPECT_TRUE(area->ContainsPoint(box.width() / 2, box.height() / 2));
    EXPECT_FALSE(area->ContainsPoint(3, 3));  // the box's corner lies outside the element
    // Points are relative to the box, so valid x values run from 0 to width - 1. Both -1 here and
    // width on the next line are the first values outside.
    EXPECT_FALSE(area->ContainsPoint(-1, box.height() / 2));
    EXPECT_FALSE(area->ContainsPoint(box.width(), box.height() / 2));
    // A press there reaches the print below.
    Press(Print(), box.topLeft() + QPoint(3, 3));
    Release(Print(), box.topLeft() + QPoint(3, 3));
    EXPECT_EQ(designer->GetSelected(), Print());
    // The same widget gets this press too. The print receives the mouse for its elements and picks
    // the one under the point, here the turned picture.
    Press(Print(), box.center());
    Release(Print(), box.center());
    EXPECT_EQ(designer->GetSelected(), area);
}

TEST_F(DesignerElements, ThePlaceholderTextIsDrawnOnlyWhereItFits) {
    designer->PictureArea_EmptyText = "Drop a picture here";
    designer->setFont(QFont("DejaVu Sans", 9));
    const QFontMetricsF metrics(designer->font());
    const double text = metrics.horizontalAdvance("Drop a picture here");
    // The width in pixels at which the text just fits: 8 px of margin on either side, the text
    // itself and 2 px more. Dividing by 2 below turns pixels into the millimetres AddPicture
    // takes, so the first area has 4 px to spare and the second is 2 px short.
    const double needed = 2 * 8 + text + 2;  // pixels, at 2 px per mm
    TPageBuilder::AddPicture(print, 50, 50, (needed + 4) / 2, 40);  // fits
    TPageBuilder::AddPicture(print, 150, 50, (needed - 2) / 2, 40);  // a little too narrow
    Show();
    // Counts pixels darker than middle grey inside an area's box. QRect's bottom and right are the
    // last pixels inside, hence the <= in both loops.
    auto darkPixels = [&](const QImage& shot, TPictureArea* area) {
        int dark = 0;
        const QRect r = area->BoundsRect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(PixelAt(shot, 0, QPoint(x, y))) < 128) ++dark;
        return dark;
    };
    QImage shot = Grab();
    // Antialiased glyphs give no exact count, so a low threshold is enough to prove that text was
    // drawn. The narrow area must have no dark pixel at all, which also rules out clipped text.
    EXPECT_GT(darkPixels(shot, Picture(0, 0)), 20);
    EXPECT_EQ(darkPixels(shot, Picture(0, 1)), 0);
    // A photo in the area: no placeholder.
    PutPhoto(*print->Pictures[0], MakeJpeg("white.jpg", 64, 64, Qt::white));
    // The photo is plain white, so a dark pixel in this second grab could only be leftover
    // placeholder text.
    shot = Grab();
    EXPECT_EQ(darkPixels(shot, Picture(0, 0)), 0);
}

TEST_F(DesignerElements, EachAreaShowsTheFrameItsStateAsksFor) {
    // The rows fix the precedence: switched-off frames beat everything, selection beats hovering,
    // and a selected picture on a collage gets the edit frame unless its position is fixed, which
    // brings it back to the select frame.
    struct Case {
        const char* name;
        bool collage, fixedPos, framesOff, select, hover;
        const char* frame;
    };
    const Case cases[] = {
        {"selected", false, false, false, true, false, "select"},
        {"selected on a collage", true, false, false, true, false, "edit"},
        {"fixed position on a collage", true, true, false, true, false, "select"},
        {"hovered", false, false, false, false, true, "highlight"},
        {"selected and hovered", true, false, false, true, true, "edit"},
        {"neither", false, false, false, false, false, "none"},
        {"frames switched off", true, false, true, true, true, "none"},
    };
    TPictureDef* def = TPageBuilder::AddPicture(print, 50, 50, 40, 30);
    Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selection and hover from the previous row are dropped before the flags change, so no
        // frame is carried over from one case to the next.
        designer->SetSelected(nullptr);
        designer->SetHovered(nullptr);
        book.page->Collage = c.collage;
        def->FixedPos = c.fixedPos;
        designer->Frame_BorderColor = c.framesOff ? kRenderNoColor : 0;
        TPictureArea* area = Picture(0, 0);
        // Hover comes before Select, so the row with both also checks that selecting replaces a
        // highlight that is already there.
        if (c.hover) area->Hover(true);
        if (c.select) area->Select(true);
        TGraphicFrame* frame = area->Frame();
        // The first cast that succeeds names the frame, so a frame class derived from another must
        // be tested before its base.
        const std::string kind = !frame                                 ? "none"
                                 : dynamic_cast<TEditFrame*>(frame)      ? "edit"
                                 : dynamic_cast<TSelectFrame*>(frame)    ? "select"
                                 : dynamic_cast<THighlightFrame*>(frame) ? "highlight"
                                                                         : "?";
        EXPECT_EQ(kind, c.frame);
    }
    // Moving the hover frees the old highlight frame.
    designer->Frame_BorderColor = 0;
    // The last row left the page a collage with the area selected. Both are undone, since a
    // selected area would not show the highlight frame checked below.
    book.page->Collage = false;
    designer->SetSelected(nullptr);
    TPageBuilder::AddPicture(print, 150, 50, 40, 30);
    Picture(0, 0)->Hover(true);
    ASSERT_NE(Picture(0, 0)->Frame(), nullptr);
    Picture(0, 1)->Hover(true);
    EXPECT_EQ(Picture(0, 0)->Frame(), nullptr);
    EXPECT_NE(dynamic_cast<THighlightFrame*>(Picture(0, 1)->Frame()), nullptr);
}

// The order of steps matters: each hover starts from the state the one before left, so the checks
// cover moving from picture to label and then off to nothing.
TEST_F(DesignerElements, TheMouseHoversAndSelectsUnderTheirConditions) {
    TPictureDef* fixed = TPageBuilder::AddPicture(print, 50, 50, 40, 30);
    fixed->Fixed = true;
    TPageBuilder::AddPicture(print, 150, 50, 40, 30);
    TPageBuilder::AddLabel(print, 100, 90, 60, 10, "label");
    Show();
    Hover(Print(), At(0, 150, 50));
    EXPECT_EQ(designer->Hovered(), Picture(0, 1));
    Hover(Print(), At(0, 100, 90));
    EXPECT_EQ(designer->Hovered(), Label(0, 0));
    EXPECT_NE(dynamic_cast<THighlightFrame*>(Label(0, 0)->Frame()), nullptr);
    Hover(Print(), At(0, 100, 20));  // the print is not selectable
    EXPECT_EQ(designer->Hovered(), nullptr);
    // Leaving the label must also take its frame away, not just clear the designer's hovered
    // element.
    EXPECT_EQ(Label(0, 0)->Frame(), nullptr);
    Hover(Print(), At(0, 50, 50));  // a fixed element is neither hovered nor selected
    EXPECT_EQ(designer->Hovered(), nullptr);
    Press(Print(), At(0, 150, 50));
    Release(Print(), At(0, 150, 50));
    EXPECT_EQ(designer->GetSelected(), Picture(0, 1));
    // One click gives one selection event. The hovering before it must not have added to the
    // count.
    EXPECT_EQ(Count("select"), 1);
    // A press on a fixed element does more than fail to select it: it clears the selection the
    // other picture had.
    Press(Print(), At(0, 50, 50));
    Release(Print(), At(0, 50, 50));
    EXPECT_EQ(designer->GetSelected(), nullptr);
    // Switching the flag off after Show must take effect at once, so the press on the label leaves
    // the selection empty.
    designer->LabelArea_CanSelect = false;
    Press(Print(), At(0, 100, 90));
    EXPECT_EQ(designer->GetSelected(), nullptr);
}

TEST_F(DesignerElements, CursorsOverPhotosAndWhilePanning) {
    TPictureDef* full = TPageBuilder::AddPicture(print, 50, 50, 40, 30);
    TPageBuilder::AddPicture(print, 150, 50, 40, 30);
    Show();
    PutPhoto(*full, MakeJpeg("a.jpg", 100, 50, Qt::red));
    Hover(Print(), At(0, 50, 50));
    EXPECT_EQ(Print()->cursor(), ScreenCursor(crPictureImage));
    Hover(Print(), At(0, 150, 50));
    EXPECT_EQ(Print()->cursor().shape(), Qt::PointingHandCursor);
    Press(Print(), At(0, 50, 50));
    // The closed hand is set as the application-wide override cursor, not on the print, so it
    // stays while the pointer leaves the widget during a pan.
    EXPECT_EQ(GetScreenCursor(), crPictureImageMove);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(*QGuiApplication::overrideCursor(), ScreenCursor(crPictureImageMove));
    Release(Print(), At(0, 50, 50));
    EXPECT_EQ(GetScreenCursor(), crDefault);
    // The override has to be removed again on release. A leftover one would hide the cursors of
    // every widget in the application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // An empty area does not take the closed hand.
    Press(Print(), At(0, 150, 50));
    EXPECT_EQ(GetScreenCursor(), crDefault);
    Release(Print(), At(0, 150, 50));
}

TEST_F(DesignerElements, PanningFollowsTheMouseInTheElementsAxes) {
    struct Case {
        double angle;
        QPoint drag;            // pixels, 2 per mm
        // For a mouse move (x, y) in mm these are x cos a - y sin a and x sin a + y cos a. With a
        // quarter turn, 6 px down is (0, 3) mm and gives (-3, 0).
        double dx, dy;          // the photo's move in the element's own axes (mm)
    };
    const Case cases[] = {
        {0, QPoint(8, 0), 4, 0},
        {0, QPoint(0, -6), 0, -3},
        {M_PI / 2, QPoint(8, 0), 0, 4},  // turned a quarter: the mouse's right is the element's down
        {M_PI / 2, QPoint(0, 6), -3, 0},
    };
    const std::string jpeg = MakeJpeg("a.jpg", 100, 100, Qt::red);
    TPictureDef* def = TPageBuilder::AddPicture(print, 100, 50, 40, 40);
    Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        def->SetAngle(c.angle);
        PutPhoto(*def, jpeg);
        def->Photo->Zoom({20, 20}, paFree, 2);  // 80 x 80 on the 40 x 40 area: room to move
        // The pan is measured as a difference from here, so the photo's starting position does not
        // matter.
        const double cx = def->Photo->ClientHCenter, cy = def->Photo->ClientVCenter;
        const QPoint start = At(0, 100, 50);
        Press(Print(), start);
        // The way is split into two moves. The photo must end up moved by the whole distance once,
        // so a pan that added the full offset from the press at each move would fail.
        MoveHeld(Print(), start + c.drag / 2);
        MoveHeld(Print(), start + c.drag);
        Release(Print(), start + c.drag);
        // The tolerance takes up rounding: the cosine of M_PI / 2 is about 6e-17 rather than zero.
        EXPECT_NEAR(def->Photo->ClientHCenter - cx, c.dx, 1e-9);
        EXPECT_NEAR(def->Photo->ClientVCenter - cy, c.dy, 1e-9);
        EXPECT_DOUBLE_EQ(def->ClientHCenter, 100);  // the element stays
        // The pointer stays within the area the whole time, so the pan must not have turned into a
        // picture drag.
        EXPECT_FALSE(GetDragManager().Dragging());
    }
}

TEST_F(DesignerElements, LabelsShowTheirWarningIconClampedInsideThePrint) {
    QImage icon(12, 12, QImage::Format_ARGB32);
    icon.fill(QColor(255, 200, 0));
    designer->LabelArea_WarningPng = icon;
    designer->LabelArea_WarningHint = "The text does not fit";
    // At the print's right edge, far too small for its text.
    TLabelDef* label = TPageBuilder::AddLabel(print, 192, 50, 25, 6, "a text that is far too long for this field");
    TLabelDef* fits = TPageBuilder::AddLabel(print, 60, 20, 60, 10, "ok");
    // The rest of the test relies on one label overflowing and the other not, so it stops here if
    // the font makes that untrue.
    ASSERT_TRUE(label->Overflow);
    ASSERT_FALSE(fits->Overflow);
    Show();
    EXPECT_TRUE(Label(0, 0)->ShowHint);
    EXPECT_EQ(Label(0, 0)->Hint, "The text does not fit");
    EXPECT_FALSE(Label(0, 1)->ShowHint);
    EXPECT_TRUE(Print()->WarningIconRect(Label(0, 1)).isEmpty());
    // The point 0.625 icon widths in from the bottom right, clamped into the print.
    const QRect r = Print()->WarningIconRect(Label(0, 0));
    EXPECT_EQ(r.right(), Print()->width() - 1);
    const double s = designer->Scale();
    // The label is 6 mm high and 0.625 * 12 px is 7.5 px or 3.75 mm, so the point lies 2.25 mm or
    // 4.5 px below its top. nearbyint rounds that half to the even 4, where std::round would give
    // 5 and put the expected value one pixel off.
    const int y = static_cast<int>(std::nearbyint((label->ClientVSize - 0.625 * 12 / s) * s)) + Label(0, 0)->Top();
    // The 12 px icon is centred on the point, so its top is 6 px higher. Only the horizontal
    // position is clamped here.
    EXPECT_EQ(r.top(), y - 6);
    const QImage shot = Grab();
    EXPECT_EQ(PixelAt(shot, 0, r.center()), qRgb(255, 200, 0));
    // The text shortened: no icon, no hint.
    label->Paragraphs.SetItems({"ok"});
    EXPECT_FALSE(label->Overflow);
    EXPECT_FALSE(Label(0, 0)->ShowHint);
    EXPECT_TRUE(Print()->WarningIconRect(Label(0, 0)).isEmpty());
}

// ---- picture drags --------------------------------------------------------------------------------

struct PictureDrags : DesignerElements {
    // The two 40 mm pictures cover 20 to 60 and 140 to 180 mm across and 30 to 70 mm down, which
    // leaves (100, 50) and (100, 90) as points on the bare print.
    void SetUp() override {
        DesignerElements::SetUp();
        a = TPageBuilder::AddPicture(print, 40, 50, 40, 40);
        b = TPageBuilder::AddPicture(print, 160, 50, 40, 40);
        // Records which object each drop is reported for and how many files the drag object still
        // holds at that moment. The value -1 marks a drag object of another kind.
        designer->OnDragDrop = [this](QObject* sender, TDragObject* source, int, int) {
            drops.push_back(sender);
            auto* files = dynamic_cast<TPhotoFileDragObject*>(source);
            dropFiles = files ? files->FileCount() : -1;
        };
        fileA = MakeJpeg("a.jpg", 80, 60, Qt::red);
        fileB = MakeJpeg("b.jpg", 60, 80, Qt::blue);
    }
    // Presses in A, pans a little and drags the photo out to a print pixel.
    void DragOutOfA(QPoint to) {
        const QPoint start = At(0, 40, 50);
        Press(Print(), start);
        // The 2 px move stays inside the area and so pans the photo. Only the next move, which
        // leaves the area, can turn the pan into a drag.
        MoveHeld(Print(), start + QPoint(2, 0));
        MoveHeld(Print(), to);
    }
    TPictureDef* a = nullptr;
    TPictureDef* b = nullptr;
    std::string fileA, fileB;
    std::vector<QObject*> drops;
    int dropFiles = 0;
};

TEST_F(PictureDrags, OutcomesOfDraggingAPhotoOutOfItsArea) {
    // With where 0 the photos change places and the host hears nothing. With 1 the host gets the
    // drop and the source area ends up empty. With 2 the photo stays where it was.
    struct Case {
        const char* name;
        bool bHasPhoto;
        int where;       // 0 the other picture, 1 the print (accepting), 2 the print (refusing)
        std::string a, b;  // the photos afterwards ("A", "B" or "")
        int drops;
    };
    const Case cases[] = {
        {"swap", true, 0, "B", "A", 0},
        {"move to an empty area", false, 0, "", "A", 0},
        {"onto a control that accepts", false, 1, "", "", 1},
        {"onto a control that refuses", false, 2, "A", "", 0},
    };
    Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutPhoto(*a, fileA);
        if (c.bHasPhoto)
            PutPhoto(*b, fileB);
        else
            b->ClearPicture();
        drops.clear();
        // For the picture target this also answers false, yet the rows expect the photo to move
        // there. A picture area therefore takes a picture dragged from another area without the
        // host's consent.
        designer->OnDragOver = [&](QObject*, TDragObject*, int, int, TDragState, bool& accept) {
            accept = c.where == 1;
        };
        const QPoint target = c.where == 0 ? At(0, 160, 50) : At(0, 100, 90);
        DragOutOfA(target);
        // All checks up to the release look at the drag in progress, since the drag object belongs
        // to the manager and must not be used once the drag is over.
        ASSERT_TRUE(GetDragManager().Dragging());
        auto* object = dynamic_cast<TPhotoFileDragObject*>(GetDragManager().DragObject());
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->FromPictureArea);
        ASSERT_EQ(object->FileCount(), 1);
        EXPECT_EQ(object->Files.Items(0)->Flag, 1);
        EXPECT_EQ(object->FileNameAt(0), fileA);
        if (c.where == 0) {
            EXPECT_EQ(designer->Hovered(), Picture(0, 1));
        }
        EXPECT_EQ(GetDragCursorShown(), c.where == 2 ? crDragNoDrop : crDrag);
        Release(Print(), target);
        EXPECT_FALSE(GetDragManager().Dragging());
        // Gives an empty string for an area without a photo, and for any file other than the two.
        auto name = [&](TPictureDef* p) {
            return p->Photo->FileName == fileA ? "A" : p->Photo->FileName == fileB ? "B" : "";
        };
        EXPECT_EQ(name(a), c.a);
        EXPECT_EQ(name(b), c.b);
        EXPECT_EQ(static_cast<int>(drops.size()), c.drops);
        if (c.where == 0) {
            EXPECT_EQ(designer->GetSelected(), Picture(0, 1));
        }
        // A capture left behind would send later mouse moves to the source area, which the hover
        // below would show as a pan.
        EXPECT_EQ(Print()->MouseCaptureChild(), nullptr);
        // The mouse is the designer's again: hovering does not pan.
        const double cx = a->Photo->ClientHCenter;
        Hover(Print(), At(0, 42, 50));
        EXPECT_DOUBLE_EQ(a->Photo->ClientHCenter, cx);
    }
}

TEST_F(PictureDrags, SwappingTemporaryPhotosKeepsBothFiles) {
    Show();
    const std::string tempA = MakeJpeg("edit-a.jpg", 80, 60, Qt::red);
    const std::string tempB = MakeJpeg("edit-b.jpg", 60, 80, Qt::blue);
    PutPhoto(*a, tempA, true);
    PutPhoto(*b, tempB, true);
    // Each temporary file has one holder before the swap. If the swap let go of one before the
    // other area took it, the count would fall to zero and the file would be deleted.
    ASSERT_EQ(GetTempFileManager().RefCount(tempA), 1);
    ASSERT_EQ(GetTempFileManager().RefCount(tempB), 1);
    DragOutOfA(At(0, 160, 50));
    Release(Print(), At(0, 160, 50));
    // Runs whatever the drop has queued, so a late deletion would show in the checks below.
    QApplication::processEvents();
    EXPECT_EQ(a->Photo->FileName, tempB);
    EXPECT_TRUE(a->Photo->IsTemp);
    EXPECT_EQ(a->Photo->OriginalFileName, tempB + ".orig");
    EXPECT_EQ(a->Photo->UneditedFileName, tempB + ".unedited");
    EXPECT_EQ(b->Photo->FileName, tempA);
    EXPECT_EQ(b->Photo->UneditedFileName, tempA + ".unedited");
    EXPECT_TRUE(fs::exists(tempA));
    EXPECT_TRUE(fs::exists(tempB));
    EXPECT_TRUE(a->Photo->HasFile);
    // Still one each: a lower count would mean a lost file, a higher one a file that is never
    // deleted.
    EXPECT_EQ(GetTempFileManager().RefCount(tempA), 1);
    EXPECT_EQ(GetTempFileManager().RefCount(tempB), 1);
    // Each file goes with its last holder.
    a->ClearPicture();
    // After the swap area a holds tempB, so clearing it removes that file and leaves the one b
    // holds.
    EXPECT_FALSE(fs::exists(tempB));
    EXPECT_TRUE(fs::exists(tempA));
}

TEST_F(PictureDrags, DraggedBackIntoItsAreaThePhotoPansOn) {
    Show();
    PutPhoto(*a, fileA);
    // Enlarges the photo beyond its area, so it has room to pan after coming back.
    a->Photo->Zoom({20, 20}, paFree, 2);
    DragOutOfA(At(0, 100, 50));
    ASSERT_TRUE(GetDragManager().Dragging());
    MoveHeld(Print(), At(0, 40, 50));  // back in: the drag ends without a drop
    EXPECT_FALSE(GetDragManager().Dragging());
    // The source area holds the mouse again as it did before the drag, with the button down
    // throughout, so no new press is needed.
    EXPECT_EQ(Print()->MouseCaptureChild(), Picture(0, 0));
    EXPECT_EQ(GetScreenCursor(), crPictureImageMove);
    // The photo follows the hand from where it last panned (2 px right of the press).
    const double cx = a->Photo->ClientHCenter;
    MoveHeld(Print(), At(0, 43, 50));
    // From 40 to 43 mm is 6 px. The pan had stopped at 2 px, so 4 px or 2 mm remain. Had the
    // return to 40 mm itself moved the photo, the difference would be 3 mm.
    EXPECT_NEAR(a->Photo->ClientHCenter - cx, (At(0, 43, 50).x() - At(0, 40, 50).x() - 2) / designer->Scale(), 1e-9);
    Release(Print(), At(0, 43, 50));
    EXPECT_EQ(a->Photo->FileName, fileA);
    EXPECT_TRUE(drops.empty());
    EXPECT_EQ(GetScreenCursor(), crDefault);
}

TEST_F(PictureDrags, SeveralDroppedFilesFillTheAreaWithTheFirst) {
    Show();
    const std::string c = MakeJpeg("c.jpg", 50, 50, Qt::green);
    // The drag manager is given a plain pointer to this, so it has to live until the release below
    // has ended the drag.
    TRecordingSource source;
    auto object = std::make_unique<TPhotoFileDragObject>();
    object->AddFile(fileA, fileA);
    object->AddFile(fileB, fileB);
    object->AddFile(c, c);
    const QPoint over = Print()->mapToGlobal(At(0, 160, 50));
    ASSERT_TRUE(GetDragManager().BeginDrag(&source, std::move(object), over));
    // The cursor is already right without any mouse move, so starting the drag must itself find
    // the target under the given screen position.
    EXPECT_EQ(GetDragCursorShown(), crDrag);
    Release(Print(), At(0, 160, 50));
    EXPECT_EQ(b->Photo->FileName, fileA);
    EXPECT_EQ(b->Photo->OriginalFileName, fileA);
    EXPECT_EQ(designer->GetSelected(), Picture(0, 1));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], Picture(0, 1));
    // The area has taken the first of the three files out of the object, and the host is told of
    // the remaining two, with the area as sender.
    EXPECT_EQ(dropFiles, 2);
    EXPECT_EQ(source.ended, 1);
    EXPECT_EQ(source.target, Picture(0, 1));
}

TEST_F(PictureDrags, AFilledCollageAreaLeavesBrowserDropsToTheHost) {
    book.page->Collage = true;
    Show();
    PutPhoto(*b, fileB);
    // The order matters because b is filled only once: the first round must leave fileB in place
    // for the second round to replace it.
    for (bool fromArea : {false, true}) {
        SCOPED_TRACE(fromArea);
        drops.clear();
        TRecordingSource source;
        auto object = std::make_unique<TPhotoFileDragObject>();
        object->AddFile(fileA, fileA);
        object->FromPictureArea = fromArea;
        GetDragManager().BeginDrag(&source, std::move(object), Print()->mapToGlobal(At(0, 160, 50)));
        Release(Print(), At(0, 160, 50));
        // A photo from another picture area replaces the one here without telling the host. Files
        // from elsewhere leave the photo alone and are reported, so the host can decide.
        if (fromArea) {
            EXPECT_EQ(b->Photo->FileName, fileA);
            EXPECT_TRUE(drops.empty());
        } else {
            EXPECT_EQ(b->Photo->FileName, fileB);
            ASSERT_EQ(drops.size(), 1u);
            EXPECT_EQ(drops[0], Picture(0, 1));
        }
    }
}

TEST_F(PictureDrags, ADragWhoseSourceAreaGoesEndsWithIt) {
    book.page->Collage = true;
    Show();
    PutPhoto(*a, fileA);
    DragOutOfA(At(0, 100, 50));
    ASSERT_TRUE(GetDragManager().Dragging());
    // From here on the pointer a refers to a deleted element and must not be used.
    print->DeletePicture(0);  // the source's element and area go mid-drag
    EXPECT_FALSE(GetDragManager().Dragging());
    EXPECT_EQ(GetDragCursorShown(), crDefault);
    // The button is still down from the drag. Its release now finds no drag and no source area,
    // and must do nothing.
    Release(Print(), At(0, 100, 50));
    // A new picture drag may start.
    PutPhoto(*print->Pictures[0], fileB);
    // With the first picture deleted, Pictures[0] is the one formerly second, which lies at 160
    // mm.
    const QPoint start = At(0, 160, 50);
    Press(Print(), start);
    MoveHeld(Print(), At(0, 100, 50));
    EXPECT_TRUE(GetDragManager().Dragging());
    Release(Print(), At(0, 100, 50));
}

TEST_F(PictureDrags, WithoutAutoStartDragThePhotoOnlyPans) {
    // The pointer goes 60 mm to the right and leaves the area, which would start a drag with the
    // setting on. With it off the area keeps the mouse and goes on panning.
    designer->PictureArea_AutoStartDrag = false;
    Show();
    PutPhoto(*a, fileA);
    a->Photo->Zoom({20, 20}, paFree, 2);
    const double cx = a->Photo->ClientHCenter;
    DragOutOfA(At(0, 100, 50));
    EXPECT_FALSE(GetDragManager().Dragging());
    EXPECT_GT(a->Photo->ClientHCenter, cx);  // panned as far as the area lets it
    Release(Print(), At(0, 100, 50));
}

TEST_F(PictureDrags, FilesFromAnotherProgramFillAnArea) {
    Show();
    // The events hold only a pointer to the mime data, so it has to outlive all three of them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(fileA)), QUrl::fromLocalFile(QString::fromStdString(fileB))});
    const QPoint at = At(0, 160, 50);
    // Enter, move and drop are sent in the order Qt delivers them in a real drag. sendEvent
    // returns after the handler has run, so the accepted state can be read from each event
    // straight away.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Print(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Print(), &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Print(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The local URL has to be turned back into the same path that MakeJpeg returned.
    EXPECT_EQ(b->Photo->FileName, fileA);
    ASSERT_EQ(drops.size(), 1u);  // the second file goes to the host
    EXPECT_EQ(dropFiles, 1);
}

}  // namespace
