// The editor's actions on a book shown in the designer: the enabled rules by
// state, the element actions on the selection (stacking order, fit, reset,
// edit), text and picture fields from the popup, drops that the designer
// hands to the editor, page navigation and the shortcuts; and a screenshot of
// the picture area's popup menu on a fixed-layout page.
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/EditorDragObjects.h"
#include "photobook/editor/EditorPictureViews.h"
#include "photobook/editor/EditorThumbViews.h"
#include "photobook/editor/PageThumbView.h"
#include "pictures/dragdrop/DragObjects.h"
#include "tests/common/Waits.h"
#include "tests/photobook/editor/BookEditorSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>
#include <map>

using namespace booktest;
namespace fs = std::filesystem;

namespace {

// The bool has no use of its own: its initialiser registers the reset while static data is set up,
// before any test body runs. The lambda asks whether a drag manager exists first, so the cancel is
// skipped when there is none.
const bool resetEditorActions = testsupport::AddStateReset([] {
    if (DragManagerExists()) GetDragManager().CancelDrag();
});

// Writes the picture once per name and returns its path. A file that already exists is returned as
// it is, so width, height and colour count only on the first call; a test that needs another size
// or colour needs another name. EXPECT_TRUE does not stop the test, so the path comes back even
// when saving failed.
std::string Jpeg(const std::string& name, int w, int h, QColor color = Qt::darkYellow) {
    const std::string file = (testsupport::TempFolder() / name).string();
    if (!fs::exists(file)) {
        QImage image(w, h, QImage::Format_RGB888);
        image.fill(color);
        EXPECT_TRUE(image.save(QString::fromStdString(file)));
    }
    return file;
}

// Fixture with a book, a visible designer and an editor wired to it. The editor works with
// references to host and designer, so both must outlive it: host is declared before the editor and
// is destroyed after it, and TearDown drops the editor before the designer.
class EditorActionsTest : public ::testing::Test {
protected:
    // The order matters: the global product is set before the book is made, and the designer is
    // assigned before ConnectViews, which hooks up the views the editor has at that moment. A test
    // that adds another view has to call ConnectViews again.
    void SetUp() override {
        PhotoBookData() = TPhotoBookData();
        PhotoBookData().Product = family.product;
        picture = Jpeg("p30x20.jpg", 30, 20);
        designer = std::make_unique<TProductDesigner>();
        // Pictures and text fields are both made selectable, because the element actions work on
        // the designer's selection.
        designer->PictureArea_CanSelect = true;
        designer->LabelArea_CanSelect = true;
        designer->resize(600, 360);
        editor = std::make_unique<TPhotoBookBase>(host);
        editor->PriceListFunction = family.Prices();
        editor->Book = MakeBook(24);
        // Only a raw pointer is handed over; the fixture's unique_ptr stays the owner.
        editor->Designer = designer.get();
        editor->ConnectViews();
        designer->show();
    }
    void TearDown() override {
        // The editor goes first, while the designer it points to still exists.
        editor.reset();
        designer.reset();
        // The product data is global, so it is put back to the default and the next test does not
        // start with this family's product.
        PhotoBookData() = TPhotoBookData();
    }
    // Sets the placement mode on the page first and then selects the page, so the designer shows
    // the page with the mode already in place. The ASSERT leaves only this helper when it fails;
    // the calling test goes on.
    void Show(int page, bool free) {
        editor->Book->Pages[page]->Collage = free;
        editor->PageThumbViewSelect(page);
        ASSERT_EQ(designer->GetPageDef(), editor->Book->Pages[page]);
    }
    // The areas are looked up anew on each call instead of being kept. Applying a layout replaces
    // prints, and an area pointer taken before that need not belong to the print now shown.
    TPrintArea* PrintArea(int index) { return designer->PageArea()->PrintArea(index); }
    TPictureArea* PictureArea(int print, int index) { return PrintArea(print)->PictureArea(index); }

    BookFamily family;
    RecordingHost host;
    std::string picture;
    std::unique_ptr<TProductDesigner> designer;
    std::unique_ptr<TPhotoBookBase> editor;
};

TEST_F(EditorActionsTest, ListHoldsTheActionsWithCaptionsShortcutsAndHints) {
    // An ASSERT, because front() and back() below need a list that is not empty.
    ASSERT_EQ(editor->ActionList1.size(), 44u);
    EXPECT_EQ(editor->ActionList1.front(), editor->ActionLayoutFree);
    EXPECT_EQ(editor->ActionList1.back(), editor->ActionPictureAreaInsertFromPopup);
    EXPECT_EQ(editor->ActionTVShowPreview->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
    // Two actions carry F5. They can share it because each is added to the widget it serves, and
    // the focus decides which one runs; the test of the key events shows this.
    EXPECT_EQ(editor->ActionRefreshThumbs->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(editor->ActionRefreshFileSystemViews->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_EQ(editor->ActionSelectAllThumbs->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
    EXPECT_EQ(editor->ActionPictureLevelDown->text().toStdString(), "Eine Ebene nach hinten");
    // The ampersand is Qt's mark for the mnemonic letter and is part of what text() returns, so a
    // comparison of captions must include it.
    EXPECT_EQ(editor->ActionRefreshThumbs->text().toStdString(), "A&ktualisieren");
    EXPECT_EQ(editor->ActionTextInsert->toolTip().toStdString(),
              "Bei 'freier Platzierung' können Sie hier Textfelder hinzufügen");
    // The data holds the signed number of steps in the stacking order. 1000 is far more than the
    // fields of a print here and so means "all the way to the front", while -1 is one place back.
    EXPECT_EQ(editor->ActionPictureToFront->data().toInt(), 1000);
    EXPECT_EQ(editor->ActionPictureLevelDown->data().toInt(), -1);
}

// Runs a table of page, mode and selection through one editor. Only the actions named in a row are
// checked, so a new rule needs an entry in the rows it concerns. The rows share the book: page 2
// is still filled from the fixed row when the free row shows it.
TEST_F(EditorActionsTest, EnabledRulesByState) {
    struct Case {
        const char* name;
        int page;
        bool free;
        bool selectPicture;
        // Pointers to members rather than actions, so a row names an action without an editor; the
        // loop resolves them with editor.get()->*action.
        std::vector<std::pair<QAction* TPhotoBookBase::*, bool>> enabled;
    };
    using B = TPhotoBookBase;
    const Case cases[] = {
        {"cover", 0, false, false,
         {{&B::ActionLayoutFree, false}, {&B::ActionLayoutFixed, false}, {&B::ActionPageAdd, false},
          {&B::ActionTransferPicToBkGnd, false}, {&B::ActionTransferPicToBkGndToAll, false},
          {&B::ActionPagePrevious, false}, {&B::ActionPageNext, true}, {&B::ActionPageRemove, false}}},
        {"fixed", 2, false, true,
         {{&B::ActionLayoutFree, true}, {&B::ActionLayoutFixed, true}, {&B::ActionGraphicRemove, false},
          {&B::ActionPictureToFront, false}, {&B::ActionPictureToBack, false}, {&B::ActionPictureLevelUp, false},
          {&B::ActionPictureLevelDown, false}, {&B::ActionTextInsert, false}, {&B::ActionTextInsertFromPopup, false},
          {&B::ActionPictureAreaInsertFromPopup, false}, {&B::ActionGraphicEdit, true},
          {&B::ActionPictureEmpty, true}, {&B::ActionPictureReset, true}, {&B::ActionPictureFitToPhoto, false},
          {&B::ActionPagePrevious, true}, {&B::ActionPageNext, true}, {&B::ActionTransferPicToBkGnd, true}}},
        {"free", 2, true, true,
         {{&B::ActionGraphicRemove, true}, {&B::ActionPictureToFront, true}, {&B::ActionPictureToBack, true},
          {&B::ActionPictureLevelUp, true}, {&B::ActionPictureLevelDown, true}, {&B::ActionTextInsert, true},
          {&B::ActionTextInsertFromPopup, true}, {&B::ActionPictureAreaInsertFromPopup, true},
          {&B::ActionGraphicEdit, true}, {&B::ActionPictureFitToPhoto, true}}},
        {"free, nothing selected", 3, true, false,
         {{&B::ActionGraphicEdit, false}, {&B::ActionPictureEmpty, false}, {&B::ActionPictureReset, false},
          {&B::ActionPictureFitToPhoto, false}, {&B::ActionGraphicRemove, true}}},
    };
    for (const Case& c : cases) {
        Show(c.page, c.free);
        if (c.selectPicture) {
            // The print gets its picture before the area is selected and the rules are worked out,
            // since emptying, resetting and fitting are expected to be enabled for a field with a
            // picture.
            FillPrint(*editor->Book->Pages[c.page]->Prints[0], picture);
            designer->SetSelected(PictureArea(0, 0));
        } else {
            designer->SetSelected(nullptr);
        }
        // The enabled states are worked out in this call. It is made directly, so the test does
        // not depend on the event loop becoming idle.
        editor->ActionList1Update();
        for (const auto& [action, enabled] : c.enabled)
            EXPECT_EQ((editor.get()->*action)->isEnabled(), enabled)
                << c.name << ": " << (editor.get()->*action)->objectName().toStdString();
        // The cover is left out of the checked marks, as both layout actions are disabled there.
        // On the other pages exactly one of the two is checked, following Collage.
        if (c.page > 0) {
            EXPECT_EQ(editor->ActionLayoutFree->isChecked(), c.free) << c.name;
            EXPECT_EQ(editor->ActionLayoutFixed->isChecked(), !c.free) << c.name;
        }
    }
}

// The page count can drop between two idle updates while CurrentPage keeps its old value. With the
// last page deleted, that value equals the new count, one past the last valid index, and the
// update must treat it as no page instead of reading the list there.
TEST_F(EditorActionsTest, IdleUpdateWithThePageGoneCountsAsNoPage) {
    const int last = editor->Book->Pages.Count() - 1;
    Show(last, true);
    editor->ActionList1Update();
    EXPECT_TRUE(editor->ActionTextInsert->isEnabled());
    // The designer lets go of the page before the book deletes it, otherwise it would still hold a
    // pointer to the deleted page.
    designer->SetPageDef(nullptr);
    editor->Book->DeletePage(last);  // the current page is past the end now
    editor->ActionList1Update();
    for (QAction* action : {editor->ActionLayoutFree, editor->ActionLayoutFixed, editor->ActionTextInsert,
                            editor->ActionPageNext, editor->ActionPagePrevious, editor->ActionPageAdd,
                            editor->ActionPageRemove, editor->ActionTransferPicToBkGnd})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    editor->ActionLayoutModusExecute();  // no page: nothing happens
    editor->ActionTextInsertExecute();
}

TEST_F(EditorActionsTest, LayoutModeTogglesTheCurrentPageAndKeepsTheSelection) {
    Show(2, false);
    designer->SetSelected(PictureArea(1, 0));
    editor->Modified = false;
    // Triggering "fixed" on a page that is already fixed makes it free: both layout actions switch
    // the mode over, they do not set the mode in their name. The trigger of "free" further down
    // switches back in the same way.
    editor->ActionLayoutFixed->trigger();
    EXPECT_TRUE(editor->Book->Pages[2]->Collage);
    EXPECT_TRUE(editor->ActionLayoutFree->isChecked());
    // The same area object must still be selected, so changing the mode may not rebuild the areas
    // or drop the selection.
    EXPECT_EQ(designer->SelectedArea(), PictureArea(1, 0));
    EXPECT_TRUE(editor->Modified);
    editor->ActionLayoutFree->trigger();
    EXPECT_FALSE(editor->Book->Pages[2]->Collage);
}

// The order of the list is the stacking order, index 0 at the back. One field is followed through
// it: down from 0 stays 0, +1000 ends at 2, up from 2 stays 2, one down gives 1, to the back gives
// 0. Steps beyond either end are cut off.
TEST_F(EditorActionsTest, StackingOrderOnlyInFreePlacement) {
    Show(2, true);
    TPrintDef& print = *editor->Book->Pages[2]->Prints[0];
    // The index -1 appends. With two fields already there the third gives a middle place, so that
    // "one level" and "all the way" have different results.
    print.AddPicture(nullptr, -1);  // three fields
    TPictureDef* first = print.Pictures[0];
    designer->SetSelected(PictureArea(0, 0));
    editor->ActionPictureLevelDown->trigger();
    EXPECT_EQ(print.Pictures[0], first) << "the first field stays at the back";
    editor->ActionPictureToFront->trigger();
    EXPECT_EQ(print.Pictures[2], first) << "to the front: appended";
    EXPECT_EQ(PrintArea(0)->PictureArea(2)->GetGraphicDef(), first) << "the areas follow the list";
    editor->ActionPictureLevelUp->trigger();
    EXPECT_EQ(print.Pictures[2], first);
    editor->ActionPictureLevelDown->trigger();
    EXPECT_EQ(print.Pictures[1], first);
    editor->ActionPictureToBack->trigger();
    EXPECT_EQ(print.Pictures[0], first);

    editor->Book->Pages[2]->Collage = false;
    designer->SetSelected(PictureArea(0, 0));
    // Called directly and not through the action, so the refusal must come from the method itself
    // and not from a disabled action.
    editor->ActionPictureStackExecute(1000);
    EXPECT_EQ(print.Pictures[0], first) << "a fixed layout keeps its order";
}

// A new text field is 50 x 20 and is kept 5 away from the edges of the 200 x 200 print. At x = 190
// the left edge moves to 200 - 5 - 50 = 145, centre 170; at y = 190 the top moves to 200 - 5 - 20
// = 175, centre 185. Negative or zero positions become 5, giving the centres 30 and 15, and (40,
// 50) is kept, giving 65 and 60.
TEST_F(EditorActionsTest, TextFieldsStayFiveInsideThePrint) {
    Show(2, true);
    TPrintDef& print = *editor->Book->Pages[2]->Prints[1];  // 200 x 200
    struct Case {
        double x, y, centreX, centreY;
    } cases[] = {{190, 0, 170, 15}, {0, 190, 30, 185}, {40, 50, 65, 60}, {-30, -30, 30, 15}};
    for (const Case& c : cases) {
        editor->Modified = false;
        // The vertical position comes before the horizontal one, which is why y is passed first.
        // AddPictureFields takes them the other way round.
        TLabelDef* label = editor->AddTextField(print, c.y, c.x);
        EXPECT_DOUBLE_EQ(label->ClientHCenter, c.centreX) << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(label->ClientVCenter, c.centreY);
        EXPECT_DOUBLE_EQ(label->ClientHSize, 50);
        EXPECT_DOUBLE_EQ(label->ClientVSize, 20);
        EXPECT_EQ(label->Font.GetSize(), 12);
        EXPECT_TRUE(label->GetWordWrap());
        // The new field is the last in the list and becomes the selection, so an edit that follows
        // concerns it.
        EXPECT_EQ(print.Labels[print.Labels.Count() - 1], label);
        EXPECT_EQ(designer->SelectedArea(), designer->FindArea(label));
        EXPECT_TRUE(editor->Modified);
    }
    // "Text einfügen" without a selection: the first print of the page, at (0, 0).
    designer->SetSelected(nullptr);
    const int before = editor->Book->Pages[2]->Prints[0]->Labels.Count();
    // The cases above added their fields to the second print, so a count that rises in the first
    // one shows where a text goes when nothing is selected.
    editor->ActionTextInsert->trigger();
    EXPECT_EQ(editor->Book->Pages[2]->Prints[0]->Labels.Count(), before + 1);
}

// Reset has two stages. While the photo still names an unedited file, that file comes back and the
// temporary mark goes; once there is none, the reset puts the picture back in the centre of its
// field.
TEST_F(EditorActionsTest, ResetBringsBackTheUneditedPictureOrRecentres) {
    Show(2, false);
    const std::string edited = Jpeg("edited.jpg", 30, 20, Qt::red);
    TPictureDef& field = *editor->Book->Pages[2]->Prints[0]->Pictures[0];
    // The edited file is a temporary copy, and the fourth value is the unedited file it came from.
    // The reset must return that one and leave the original name as it was.
    field.Photo->SetPhoto({edited, "/user/orig.jpg", true, picture, paOutsideDefault});
    designer->SetSelected(PictureArea(0, 0));
    editor->ActionPictureReset->trigger();
    EXPECT_EQ(field.Photo->FileName, picture);
    EXPECT_EQ(field.Photo->OriginalFileName, "/user/orig.jpg");
    EXPECT_FALSE(field.Photo->IsTemp);

    // Taken after the first reset, so these are the centred values that the second reset has to
    // restore.
    const double centreX = field.Photo->ClientHCenter;
    const double centreY = field.Photo->ClientVCenter;
    // One step along each axis, so both centre coordinates are put to the test.
    field.Photo->Pan(paOutsideDefault, 0, 10);
    field.Photo->Pan(paOutsideDefault, 10, 0);
    editor->ActionPictureReset->trigger();
    EXPECT_EQ(field.Photo->FileName, picture);
    EXPECT_DOUBLE_EQ(field.Photo->ClientHCenter, centreX);
    EXPECT_DOUBLE_EQ(field.Photo->ClientVCenter, centreY);
}

TEST_F(EditorActionsTest, FitEmptyEditAndRemoveTheSelection) {
    Show(2, true);
    TPrintDef& print = *editor->Book->Pages[2]->Prints[0];
    TPictureDef& field = *print.Pictures[0];  // 160 x 60
    field.Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
    designer->SetSelected(PictureArea(0, 0));
    // The height of 60 is kept and the width follows from the picture: 60 * 30 / 20 = 90, down
    // from 160.
    editor->ActionPictureFitToPhoto->trigger();
    EXPECT_DOUBLE_EQ(field.ClientHSize, 90) << "the width shrinks to the picture's 3:2";
    EXPECT_DOUBLE_EQ(field.ClientVSize, 60);

    TPhotoDef* edited = nullptr;
    // The callback only notes which photo it was given. The variable is set back to nullptr before
    // the second try, so a call that should not happen would show.
    editor->OnEditPicture = [&](TPhotoDef* p) { edited = p; };
    editor->ActionGraphicEdit->trigger();
    EXPECT_EQ(edited, field.Photo.get());

    // Only the picture goes; the field stays in the print and stays selected for the steps that
    // follow.
    editor->ActionPictureEmpty->trigger();
    EXPECT_FALSE(field.Photo->HasPicture());
    edited = nullptr;
    editor->ActionGraphicEdit->trigger();
    EXPECT_EQ(edited, nullptr) << "an empty field is not edited";

    // The count is taken before the removal. The reference `field` names the selected element, so
    // it is not used any more after the trigger.
    const int fields = print.Pictures.Count();
    editor->ActionGraphicRemove->trigger();
    EXPECT_EQ(print.Pictures.Count(), fields - 1);
    EXPECT_EQ(PrintArea(0)->PictureAreas().size(), static_cast<size_t>(fields - 1));

    // AddTextField also selects the new field. That is why the same edit action now leads to
    // OnEditText and not to OnEditPicture.
    TLabelDef* label = editor->AddTextField(print, 10, 10);
    label->Paragraphs.Add("Hallo");
    TLabelDef* texted = nullptr;
    editor->OnEditText = [&](TLabelDef* l) { texted = l; };
    editor->ActionGraphicEdit->trigger();
    EXPECT_EQ(texted, label);
    // The rules are brought up to date first, because trigger() does nothing on a disabled QAction
    // and the label has only now become the selection.
    editor->ActionList1Update();
    EXPECT_TRUE(editor->ActionTextEmpty->isEnabled());
    editor->ActionTextEmpty->trigger();
    EXPECT_EQ(label->Paragraphs.Count(), 0);
}

// The popup actions take their place from PopupArea and PopupPoint, not from the selection. The
// point is global, is mapped back into the area and scaled from pixels to the print's 200 units: a
// quarter of the width gives a left edge of about 50.
TEST_F(EditorActionsTest, PopupInsertsAtThePopupPoint) {
    Show(2, true);
    TPrintArea* area = PrintArea(1);
    TPrintDef& print = *area->GetPrintDef();
    editor->PopupArea = area;
    // At a quarter of the area the new fields lie well inside: 50 + 120 = 170 and 50 + 80 = 130,
    // both under 195. The margin rule does not move them, and the position can be compared with
    // the popup point directly.
    const QPoint at(area->width() / 4, area->height() / 4);
    editor->PopupPoint = area->mapToGlobal(at);
    const int pictures = print.Pictures.Count();
    editor->ActionPictureAreaInsertFromPopup->trigger();
    ASSERT_EQ(print.Pictures.Count(), pictures + 1);
    const TPictureDef& field = *print.Pictures[pictures];
    // 120 x 80 is the size of a new field that has no picture to take its proportions from.
    EXPECT_DOUBLE_EQ(field.ClientHSize, 120);
    EXPECT_DOUBLE_EQ(field.ClientVSize, 80);
    EXPECT_NEAR(field.GetClientLeft(), 200.0 * at.x() / area->width(), 1e-9);
    EXPECT_NEAR(field.GetClientTop(), 200.0 * at.y() / area->height(), 1e-9);
    EXPECT_EQ(designer->SelectedArea(), area->PictureAreas().back());

    const int labels = print.Labels.Count();
    editor->ActionTextInsertFromPopup->trigger();
    ASSERT_EQ(print.Labels.Count(), labels + 1);
    EXPECT_NEAR(print.Labels[labels]->GetClientLeft(), 200.0 * at.x() / area->width(), 1e-9);

    editor->PopupArea = nullptr;
    editor->ActionTextInsertFromPopup->trigger();
    EXPECT_EQ(print.Labels.Count(), labels + 1) << "no area: nothing";
}

// Calls the handlers directly with hand-made drag objects, always DragOver for the decision and
// DragDrop for the effect. The steps build on each other, as the page keeps what earlier drops
// have done.
TEST_F(EditorActionsTest, DesignerDropsAndRefusals) {
    Show(2, false);
    TPrintArea* area = PrintArea(1);
    TPageDef& page = *editor->Book->Pages[2];
    // Starts as true, so the first refusal has to be written by the handler and cannot be a value
    // left over.
    bool accept = true;

    // A drag object of another kind is refused everywhere and changes nothing.
    TPageDragObject pageDrag(nullptr, editor->Book->Pages[3], 3);
    editor->Modified = false;
    editor->DesignerDragOver(area, &pageDrag, 10, 10, accept);
    EXPECT_FALSE(accept);
    editor->DesignerDragOver(PictureArea(1, 0), &pageDrag, 1, 1, accept);
    EXPECT_FALSE(accept);
    editor->DesignerDragDrop(area, &pageDrag, 10, 10);
    EXPECT_FALSE(editor->Modified);
    EXPECT_EQ(page.Prints.Count(), 2);

    // A picture file that is gone gives an empty field.
    TPhotoFileDragObject gone;
    gone.AddFile((testsupport::TempFolder() / "gone.jpg").string(), "/user/gone.jpg");
    editor->DesignerDragOver(area, &gone, 10, 10, accept);
    EXPECT_TRUE(accept);
    editor->DesignerDragDrop(area, &gone, 10, 10);
    EXPECT_FALSE(page.Prints[1]->Pictures[0]->Photo->HasPicture());
    // On a fixed layout a dropped picture goes into a field that exists; the number of fields
    // stays at two.
    EXPECT_EQ(page.Prints[1]->Pictures.Count(), 2);

    // Backgrounds: a file, then "0.jpg" removes it.
    const std::string background = Jpeg("bg.jpg", 60, 30);
    TBackGndFileDragObject file(nullptr, background);
    editor->DesignerDragOver(PictureArea(1, 0), &file, 1, 1, accept);
    EXPECT_TRUE(accept) << "a graphic area passes to its print area";
    // Dropped on a picture field, the background still goes to the print's own photo and not into
    // the field.
    editor->DesignerDragDrop(PictureArea(1, 0), &file, 1, 1);
    EXPECT_EQ(page.Prints[1]->Photo->FileName, background);
    editor->ActionList1Update();
    // A background file that is gone: no background, the fields stay as they are.
    TBackGndFileDragObject goneBackground(nullptr, (testsupport::TempFolder() / "gone-bg.jpg").string());
    editor->DesignerDragDrop(area, &goneBackground, 0, 0);
    EXPECT_FALSE(page.Prints[1]->Photo->HasPicture());
    EXPECT_EQ(page.Prints[1]->Pictures.Count(), 2);
    TBackGndFileDragObject zero(nullptr, (testsupport::TempFolder() / "0.jpg").string());
    editor->DesignerDragDrop(area, &zero, 0, 0);
    EXPECT_FALSE(page.Prints[1]->Photo->HasPicture());
    EXPECT_TRUE(page.Prints[1]->Photo->FileName.empty());

    // A one-side layout over the right half: accepted there, applied to the right print.
    auto layout = std::make_unique<TPrintDef>(nullptr);
    // Both side bits are set, so the layout fits either half, and the place of the drop decides
    // which one it takes.
    layout->Tag = tagLeftSide | tagRightSide;
    layout->ClientHSize = layout->ClientVSize = 200;
    layout->AddPicture(nullptr, -1);
    // The drag object gets a plain pointer. The layout is used again further down with another
    // tag, so the unique_ptr must keep it for the whole test.
    TLayoutDragObject layoutDrag(nullptr, layout.get());
    TPageArea* pageArea = designer->PageArea();
    // Three quarters of the width is the middle of the right half, well away from the fold.
    const int right = pageArea->width() * 3 / 4;
    editor->DesignerDragOver(pageArea, &layoutDrag, right, 10, accept);
    EXPECT_TRUE(accept);
    // Keeping the pointer proves more than comparing contents: the left print must be the very
    // same object after the drop.
    TPrintDef* left = page.Prints[0];
    editor->Modified = false;
    editor->DesignerDragDrop(pageArea, &layoutDrag, right, 10);
    EXPECT_TRUE(editor->Modified);
    ASSERT_EQ(page.Prints.Count(), 2);
    EXPECT_EQ(page.Prints[0], left);
    EXPECT_EQ(page.Prints[1]->Pictures.Count(), 1);
    EXPECT_EQ(designer->SelectedArea(), PictureArea(1, 0)) << "the new print's first picture";

    // A layout for a side the page has not: refused.
    editor->PageThumbViewSelect(1);  // page 1: right side only
    // With only the left bit set there is no print on page 1 that the layout could replace.
    layout->Tag = tagLeftSide;
    editor->DesignerDragOver(designer->PageArea(), &layoutDrag, 1, 10, accept);
    EXPECT_FALSE(accept);
}

// The list works on the filtered copies, so both the drag and the double click must refer to an
// entry of FilteredLayouts. The second entry has three fields, which tells it from the first with
// one and from the book's own prints with two.
TEST_F(EditorActionsTest, LayoutListDragsAndDoubleClicksTheSelectedLayout) {
    TLayoutThumbView view;
    view.resize(200, 400);
    editor->LayoutView = &view;
    for (int fields : {1, 3}) {
        auto layout = std::make_unique<TPrintDef>(nullptr);
        layout->Tag = tagLeftSide | tagRightSide;
        layout->ClientHSize = layout->ClientVSize = 200;
        for (int k = 0; k < fields; ++k) layout->AddPicture(nullptr, -1);
        editor->Layouts.push_back(std::move(layout));
    }
    // The connection made in SetUp came before this view was set, so it is made again to give the
    // view its handlers.
    editor->ConnectViews();
    // The filter entries are filled before the filter is applied, since applying it without a
    // combo takes the first entry.
    editor->FillLayoutFilter();
    editor->ApplyLayoutFilter();
    ASSERT_EQ(view.Count(), 2);
    ASSERT_TRUE(view.OnStartDrag);
    auto dragged = view.OnStartDrag(1);
    auto* layoutDrag = dynamic_cast<TLayoutDragObject*>(dragged.get());
    ASSERT_NE(layoutDrag, nullptr);
    EXPECT_EQ(layoutDrag->Layout, editor->FilteredLayouts[1].get());

    Show(2, false);
    view.SetSelectedIndex(1);
    EXPECT_EQ(editor->SelectedLayout(), editor->FilteredLayouts[1].get());
    designer->SetSelected(PictureArea(1, 0));  // the right side decides
    TPrintDef* left = editor->Book->Pages[2]->Prints[0];
    // ImageRect is in the coordinates of the scrolled content; taking off the scroll offset gives
    // the viewport position that a mouse event needs.
    const QPoint item = view.ImageRect(view.Item(1)).center() - view.ScrollOffset();
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(item), QPointF(view.viewport()->mapToGlobal(item)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once and to the viewport, where a scrolling view receives its mouse
    // events, so the result can be checked on the next line.
    QApplication::sendEvent(view.viewport(), &click);
    ASSERT_EQ(editor->Book->Pages[2]->Prints.Count(), 2);
    EXPECT_EQ(editor->Book->Pages[2]->Prints[0], left);
    EXPECT_EQ(editor->Book->Pages[2]->Prints[1]->Pictures.Count(), 3);
    EXPECT_TRUE(editor->Modified);
    // The view lives on the stack and is gone before TearDown, so its handlers are taken off while
    // it still exists.
    editor->DisconnectViews();
    EXPECT_FALSE(view.OnStartDrag);
}

// Both actions for many pages ask first. The layout goes to the shown page and those after it, the
// background to all pages but the cover. Three fields in the layout tell a changed print from the
// book's own with two.
TEST_F(EditorActionsTest, ForAllPagesAsksFirstAndBackgroundsGoWhereNoneIs) {
    TLayoutThumbView layouts;
    editor->LayoutView = &layouts;
    auto layout = std::make_unique<TPrintDef>(nullptr);
    layout->Tag = tagLeftSide | tagRightSide;
    layout->ClientHSize = layout->ClientVSize = 200;
    for (int k = 0; k < 3; ++k) layout->AddPicture(nullptr, -1);
    editor->Layouts.push_back(std::move(layout));
    editor->FillLayoutFilter();
    editor->ApplyLayoutFilter();
    layouts.SetSelectedIndex(0);
    TEditorThumbView backgrounds;
    editor->BackgroundThumbView = &backgrounds;
    const std::string background = Jpeg("bg-all.jpg", 60, 30);
    TListItem* item = backgrounds.AddItem();
    item->SubItems = {background};
    backgrounds.SetItemSelected(item, true);
    Show(2, false);
    TPrintDef* before = editor->Book->Pages[3]->Prints[0];

    // One answer is queued for each question, in the order in which the actions are triggered.
    host.answers = {TBookAnswer::Cancel, TBookAnswer::Cancel};
    editor->ActionTransferLayoutToAll->trigger();
    editor->ActionTransferBkGndToAll->trigger();
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_NE(host.messages[0].find("ab der angezeigten Doppelseite"), std::string::npos);
    EXPECT_NE(host.messages[1].find("für alle Seiten Ihres Fotobuchs"), std::string::npos);
    EXPECT_EQ(host.headers[0], TBookHeader::Confirm);
    // Compares the pointer, so even a replacement by an equal print would be noticed.
    EXPECT_EQ(editor->Book->Pages[3]->Prints[0], before) << "Cancel changes nothing";
    EXPECT_FALSE(editor->Book->Pages[3]->Prints[0]->Photo->HasPicture());

    host.answers = {TBookAnswer::Ok, TBookAnswer::Ok};
    editor->ActionTransferLayoutToAll->trigger();
    editor->ActionTransferBkGndToAll->trigger();
    EXPECT_EQ(editor->Book->Pages[1]->Prints[0]->Pictures.Count(), 2) << "pages before the shown one stay";
    for (int i = 2; i < editor->Book->Pages.Count(); ++i)
        for (const auto& print : editor->Book->Pages[i]->Prints) EXPECT_EQ(print->Pictures.Count(), 3) << i;
    for (int i = 1; i < editor->Book->Pages.Count(); ++i)
        for (const auto& print : editor->Book->Pages[i]->Prints) EXPECT_EQ(print->Photo->FileName, background);
    EXPECT_FALSE(editor->Book->Pages[0]->Prints[0]->Photo->HasPicture());

    // One background: the selected field's print has one, so the first print without one takes it.
    designer->SetPageDef(nullptr);
    // The designer has already let go of its page, so it does not keep a pointer into the book
    // that is exchanged here.
    editor->Book = MakeBook(24);
    Show(2, false);
    editor->SetPrintBackgroundFile(*editor->Book->Pages[2]->Prints[0], background);
    designer->SetSelected(PictureArea(0, 0));
    const std::string other = Jpeg("bg-one.jpg", 60, 30);
    // The list item stays selected and only its file changes, so the next transfer takes the new
    // file.
    item->SubItems = {other};
    editor->ActionTransferBkGnd->trigger();
    EXPECT_EQ(editor->Book->Pages[2]->Prints[0]->Photo->FileName, background);
    EXPECT_EQ(editor->Book->Pages[2]->Prints[1]->Photo->FileName, other);
    // Both views are local to the test. The editor's pointers are cleared before they go out of
    // scope, because the editor lives on until TearDown.
    editor->LayoutView = nullptr;
    editor->BackgroundThumbView = nullptr;
}

// The next page after the last is the cover, and the one before the cover is the last. The third
// step, from the last page to the one before it, shows that an ordinary step works right after a
// wrap.
TEST_F(EditorActionsTest, PageNavigationWraps) {
    const int items = editor->Book->Pages.Count();
    Show(items - 1, false);
    editor->ActionPageNext->trigger();
    EXPECT_EQ(editor->CurrentPage, 0);
    editor->ActionPagePrevious->trigger();
    EXPECT_EQ(editor->CurrentPage, items - 1);
    editor->ActionPagePrevious->trigger();
    EXPECT_EQ(editor->CurrentPage, items - 2);
    EXPECT_EQ(designer->GetPageDef(), editor->Book->Pages[items - 2]);
    // Qt keeps override cursors on a stack, so nullptr means that each cursor set during the page
    // changes was also taken back.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the hourglass is gone";
}

TEST_F(EditorActionsTest, ShortcutsReachTheActionsThroughKeyEvents) {
    QWidget window;
    window.resize(200, 100);
    window.addAction(editor->ActionSelectAllThumbs);
    window.addAction(editor->ActionTVShowPreview);
    window.show();
    window.activateWindow();
    // Qt gives shortcuts to the active window only, so the keys are sent once the window is
    // active, and the wait has an upper bound.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, int(testsupport::WaitBound().count())));
    QSignalSpy selectAll(editor->ActionSelectAllThumbs, &QAction::triggered);
    QSignalSpy preview(editor->ActionTVShowPreview, &QAction::triggered);
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(selectAll.count(), 1);
    EXPECT_EQ(preview.count(), 1);

    // F5 refreshes the view that has the focus: pictures or folders.
    QWidget pictures(&window), folders(&window);
    pictures.setFocusPolicy(Qt::StrongFocus);
    folders.setFocusPolicy(Qt::StrongFocus);
    // Each F5 action is added to its own widget. On a common widget the two equal shortcuts would
    // compete for the key.
    pictures.addAction(editor->ActionRefreshThumbs);
    folders.addAction(editor->ActionRefreshFileSystemViews);
    // Children created after their window was shown stay hidden until they are shown themselves,
    // and a hidden widget does not get the focus.
    pictures.show();
    folders.show();
    int refreshed = 0;
    editor->OnRefreshFileSystemViews = [&] { ++refreshed; };
    QSignalSpy thumbs(editor->ActionRefreshThumbs, &QAction::triggered);
    pictures.setFocus();
    QTest::keyClick(&pictures, Qt::Key_F5);
    EXPECT_EQ(thumbs.count(), 1);
    EXPECT_EQ(refreshed, 0);
    folders.setFocus();
    QTest::keyClick(&folders, Qt::Key_F5);
    // The count must still be 1: the second F5 reached only the folders' action.
    EXPECT_EQ(thumbs.count(), 1);
    EXPECT_EQ(refreshed, 1);
}

TEST_F(EditorActionsTest, ScreenshotOfThePictureAreaPopupOnAFixedLayout) {
    Show(2, false);
    FillPrint(*editor->Book->Pages[2]->Prints[0], Jpeg("sky.jpg", 300, 200, QColor(90, 140, 210)));
    QMenu menu;
    for (QAction* action : {editor->ActionGraphicEdit, editor->ActionPictureReset, editor->ActionPictureEmpty,
                            editor->ActionPictureFitToPhoto, editor->ActionGraphicRemove})
        menu.addAction(action);
    menu.addSeparator();
    for (QAction* action : {editor->ActionPictureToFront, editor->ActionPictureToBack, editor->ActionPictureLevelUp,
                            editor->ActionPictureLevelDown})
        menu.addAction(action);
    // The designer gets a pointer to the menu; the test owns it and keeps it on the stack.
    designer->PictureArea_PopupMenu = &menu;
    TPictureArea* target = PictureArea(0, 0);
    designer->SetSelected(target);
    // Brings the rules up to date for the new selection before the menu is asked for, as the popup
    // shows the actions' current state.
    editor->ActionList1Update();
    // Requesting the menu also notes the area in PopupArea, which the insert actions rely on
    // later.
    QMenu* popup = target->RequestPopupMenu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(editor->PopupArea.data(), target);
    const QPoint at = PrintArea(0)->mapTo(designer.get(), target->BoundsRect().center());
    // popup() returns at once, unlike exec(), so the test can go on; the event loop is then run
    // once to let the menu appear.
    popup->popup(designer->mapToGlobal(at));
    QApplication::processEvents();
    std::map<std::string, bool> shown;
    for (QAction* action : popup->actions())
        if (!action->isSeparator()) shown[action->text().toStdString()] = action->isEnabled();
    EXPECT_TRUE(shown["Bearbeiten"]);
    EXPECT_TRUE(shown["Zurücksetzen"]);
    EXPECT_TRUE(shown["Inhalt löschen"]);
    EXPECT_FALSE(shown["Größe anpassen"]);
    EXPECT_FALSE(shown["Entfernen"]);
    EXPECT_FALSE(shown["In den Vordergrund"]);
    EXPECT_FALSE(shown["Eine Ebene nach hinten"]);

    // The menu is a window of its own and is missing from the designer's grab, so it is grabbed
    // separately and painted in at the point where it opened.
    QImage shot = designer->grab().toImage().convertToFormat(QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is used further, as an image should
        // not be saved while a painter is active on it.
        QPainter painter(&shot);
        painter.drawImage(at, popup->grab().toImage());
    }
    popup->hide();
    EXPECT_FALSE(shot.isNull());
    // The picture is written only if the environment names a folder; without it the test just
    // checks the menu.
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT"))
        shot.save(QString::fromStdString((fs::path(folder) / "editor-picture-popup.png").string()));
}

}  // namespace
