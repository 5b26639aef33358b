// The prints screen and its order rows offscreen, on a real cart with the
// sample catalogue and the program's part recorded: activation and the order
// list, apply to all, the price label, the cart buttons, drops and deleting a
// row; the rows' warnings, quantity controls, hint and further format.
#include "tests/ordering_screens/PrintsScreenSupport.h"

#include "app/AppUtils.h"
#include "photobook/PictureSource.h"
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/views/XVImageView.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

using namespace printstest;

namespace {

// EXPECT_TRUE does not end the test, so a disabled button is reported here and the click still
// follows. That way a failure names the disabled button instead of just the effect that stayed
// out.
TXVButton* Clickable(TXVButton* button) {
    EXPECT_TRUE(button->isEnabled());
    return button;
}

int OrderScrollBoxTag(const TFrameSetupPrints& screen) { return screen.OrderScrollBox->Tag(); }

// One notch of the mouse wheel over the middle of the widget, as the window system delivers
// it: what the widget leaves travels up to its parents.
void TurnWheel(QWidget* target, int notches) {
    // Local coordinates of the middle; the event also needs the same point on the screen, which
    // mapToGlobal supplies.
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // Qt counts a wheel notch as 120. Positive notches turn the wheel away from the person and
    // scroll up, which lowers a vertical scroll bar's value; negative ones scroll down.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // QApplication hands an unused wheel event on to the parents only when it is spontaneous.
    // Without the flag the event would end at the target and no scroll box around it could answer.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // notify is called directly because sendEvent would clear the spontaneous flag again.
    qApp->notify(target, &wheel);
}

// Sends one key press per character, with key code 0 and just the text filled in, so whatever
// filters the input has to go by the text. The events go straight to the target and there are no
// releases.
void Type(QWidget* target, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

}  // namespace

// Rows are compared by pointer, so equal lists mean that the very same widgets survived the second
// activation. Both activations leave an entry in builds, and its Rebuilt flag tells whether the
// rows were listed anew.
TEST_F(PrintsScreenTest, ActivatingTwiceWithoutCartChangeKeepsTheRows) {
    AddPrints(Pictures(3));
    Screen();
    const std::vector<TFrameItemPrints*> first = Rows();
    ASSERT_EQ(first.size(), 3u);
    Screen();
    EXPECT_EQ(Rows(), first);
    ASSERT_EQ(app->builds.size(), 2u);
    EXPECT_TRUE(app->builds[0].Rebuilt);
    EXPECT_FALSE(app->builds[1].Rebuilt);
    // Every activation attaches the shared folder tree and takes the price callback.
    EXPECT_EQ(app->treeAttached, 2);
    EXPECT_TRUE(bool(app->onCartChanged));
    // A new print is a cart change: the next activation lists the rows again.
    AddPrints(Pictures(1));
    Screen();
    EXPECT_EQ(Rows().size(), 4u);
}

// The cases sit on both sides of the bound: 5 items give no progress and 6 do, while mode 3 keeps
// even 6 items silent. A notice with code 4 is what counts as progress here.
TEST_F(PrintsScreenTest, TheRebuildShowsItsProgressFromSixItemsUnlessMode3) {
    struct Case {
        int items;
        uintptr_t mode;
        bool progress;
    } cases[] = {{5, 0, false}, {6, 0, true}, {6, 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items, mode " + std::to_string(c.mode));
        app->cart.Clear();
        // Reset together with the cart and the notices, so that a case does not start from what
        // the one before it left behind.
        app->builtOnce = false;
        app->notices.clear();
        AddPrints(Pictures(c.items));
        Screen(c.mode);
        EXPECT_EQ(app->builds.back().Quiet, c.mode == 3);
        bool shown = false;
        for (const auto& notice : app->notices)
            shown = shown || notice.Code == 4;
        EXPECT_EQ(shown, c.progress);
        EXPECT_EQ(Rows().size(), size_t(c.items));
    }
}

// Counts are taken after a first normal activation and compared as differences, because that
// activation has already logged a build and may have updated prices.
TEST_F(PrintsScreenTest, ModesOfTheActivation) {
    AddPrints(Pictures(2));
    Screen();
    ASSERT_EQ(Rows().size(), 2u);
    const int builds = int(app->builds.size());
    // 5: prices only.
    const int prices = app->priceUpdates;
    Screen(5);
    EXPECT_EQ(app->priceUpdates, prices + 1);
    // Mode 5 does not even add an entry to builds, unlike a repeated normal activation, which logs
    // one with Rebuilt false.
    EXPECT_EQ(int(app->builds.size()), builds);
    // 1: the order list is emptied; the cart stays.
    Screen(1);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(app->cart.GetCount(), 2);
}

TEST_F(PrintsScreenTest, IndexPrintControlsOnlyForAnIndexPrintGroup) {
    TProductItem* group = app->Find("prints");
    // The order false, true matters: the flag is still set after the loop, so the activation below
    // shows the caption edit that the typing needs.
    for (bool indexPrint : {false, true}) {
        SCOPED_TRACE(indexPrint);
        group->IndexPrint = indexPrint;
        // The flag is changed on the catalogue entry itself, so the screen has to be activated
        // again before its controls follow.
        TFrameSetupPrints& s = Screen();
        EXPECT_EQ(s.IndexCaptionLabel->isVisible(), indexPrint);
        EXPECT_EQ(s.IndexCaptionEdit->isVisible(), indexPrint);
        EXPECT_EQ(s.IndexCaptionInfoButton->isVisible(), indexPrint);
    }
    TFrameSetupPrints& s = Screen();
    EXPECT_EQ(s.IndexCaptionEdit->maxLength(), 60);
    s.IndexCaptionEdit->setFocus();
    QTest::keyClicks(s.IndexCaptionEdit, "Urlaub");
    EXPECT_EQ(app->indexText, "Urlaub");
    Clickable(s.IndexCaptionInfoButton)->Click();
    ASSERT_FALSE(app->boxes.empty());
    // The text carries the path of the help page, so this checks which page the button asks for,
    // and the next lines the size of its box.
    EXPECT_EQ(app->boxes.back().Text, "<p>Help/Index-Print.htm</p>");
    EXPECT_EQ(app->boxes.back().Width, 420);
    EXPECT_EQ(app->boxes.back().Height, 290);
}

TEST_F(PrintsScreenTest, TheFormatBoxStartsWithAnEmptyEntryAndTheGroupsFormats) {
    TFrameSetupPrints& s = Screen();
    // One empty entry and four formats. The empty entry shifts the formats by one against a row's
    // own box, which has just the four: 13x18 is entry 3 here and entry 2 in a row.
    ASSERT_EQ(s.ApplyFormatCombo->count(), 5);
    EXPECT_EQ(s.ApplyFormatCombo->itemText(0), "");
    // The null product is what marks the first entry as "no format chosen".
    EXPECT_EQ(FormatComboProduct(*s.ApplyFormatCombo, 0), nullptr);
    EXPECT_EQ(s.ApplyFormatCombo->itemText(1), "9x13");
    EXPECT_EQ(FormatComboProduct(*s.ApplyFormatCombo, 4), app->Find("prints.20x30"));
    EXPECT_EQ(s.ApplyQuantityEdit->text(), "1");
}

TEST_F(PrintsScreenTest, ApplyToAllPrints) {
    std::vector<TCartItemData*> items = AddPrints(Pictures(3));
    // A quantity other than 1 on one print tells "left alone" apart from "set back to 1" when 0 is
    // applied below.
    items[1]->Lines[0].Quantity = 4;
    for (TCartItemData* item : items)
        item->SaveInAlbum = true;
    // A photo product stays as it is.
    app->cart.AddItem(std::make_unique<TProductCartItemData>(app->Find("products.mug")));
    TCartItemData* mug = app->cart.GetItem(3);
    mug->SaveInAlbum = true;
    TFrameSetupPrints& s = Screen();

    // Quantity 0, no format, the box unchecked: only the album flags go off.
    s.ApplyQuantityEdit->setText("0");
    s.ApplyFormatCombo->setCurrentIndex(-1);
    s.ApplyArchiveCheckBox->setChecked(false);
    s.ApplyButton->Click();
    EXPECT_EQ(items[0]->Lines[0].Quantity, 1);
    EXPECT_EQ(items[1]->Lines[0].Quantity, 4);
    for (TCartItemData* item : items) {
        EXPECT_FALSE(item->SaveInAlbum);
        EXPECT_EQ(item->GetProductItem(), app->Find("prints.10x15.glossy"));
    }
    EXPECT_TRUE(mug->SaveInAlbum);
    // Applying puts the edit back to 1, whatever was entered before.
    EXPECT_EQ(s.ApplyQuantityEdit->text(), "1");

    // The empty first entry changes no format.
    s.ApplyFormatCombo->setCurrentIndex(0);
    s.ApplyQuantityEdit->setText("2");
    s.ApplyButton->Click();
    for (TCartItemData* item : items) {
        EXPECT_EQ(item->Lines[0].Quantity, 2);
        EXPECT_EQ(item->GetProductItem(), app->Find("prints.10x15.glossy"));
    }

    // A format goes to every print as its default variant, and the rows show it.
    s.ApplyFormatCombo->setCurrentIndex(3);
    s.ApplyArchiveCheckBox->setChecked(true);
    const int prices = app->priceUpdates;
    s.ApplyButton->Click();
    // Asks for more updates than before rather than an exact number, since one apply may refresh
    // the prices more than once.
    EXPECT_GT(app->priceUpdates, prices);
    for (TCartItemData* item : items) {
        EXPECT_EQ(item->GetProductItem(), app->Find("prints.13x18.glossy"));
        EXPECT_TRUE(item->SaveInAlbum);
    }
    EXPECT_EQ(mug->GetProductItem(), app->Find("products.mug"));
    // The choice is cleared after applying, so another click on the button does not set the same
    // format again.
    EXPECT_EQ(s.ApplyFormatCombo->currentIndex(), -1);
    for (TFrameItemPrints* row : Rows())
        EXPECT_EQ(row->FormatCombo->currentText(), "13x18");
}

// The quantity runs from 1 to 999, and the button that would leave this range is disabled: the
// minus at the start with "1", the plus once 998 has become 999.
TEST_F(PrintsScreenTest, TheApplyPanelsQuantityControls) {
    TFrameSetupPrints& s = Screen();
    EXPECT_FALSE(s.DecreaseButton->isEnabled());
    Clickable(s.IncreaseButton)->Click();
    EXPECT_EQ(s.ApplyQuantityEdit->text(), "2");
    EXPECT_TRUE(s.DecreaseButton->isEnabled());
    s.ApplyQuantityEdit->setText("998");
    EXPECT_TRUE(s.IncreaseButton->isEnabled());
    s.IncreaseButton->Click();
    EXPECT_EQ(s.ApplyQuantityEdit->text(), "999");
    EXPECT_FALSE(s.IncreaseButton->isEnabled());
    // An empty edit has no number to count down from; the minus button then gives the least
    // quantity, 1, not 0 or a negative one.
    s.ApplyQuantityEdit->setText("");
    s.DecreaseButton->Click();
    EXPECT_EQ(s.ApplyQuantityEdit->text(), "1");
    // Digits only, three at most; select all and typing replaces.
    s.ApplyQuantityEdit->setFocus();
    s.ApplyQuantityEdit->selectAll();
    // Traced key by key: 1 is taken, x refused, 2 and 3 taken, then 4 and 5 refused because three
    // digits are in place, which leaves 123.
    Type(s.ApplyQuantityEdit, "1x2345");
    EXPECT_EQ(s.ApplyQuantityEdit->text(), "123");
    // The edit is full with 123, so the 3 can get in only by replacing the selection. This fails
    // if the length check ignores selected text.
    QTest::keyClick(s.ApplyQuantityEdit, Qt::Key_A, Qt::ControlModifier);
    Type(s.ApplyQuantityEdit, "3");
    EXPECT_EQ(s.ApplyQuantityEdit->text(), "3");
}

TEST_F(PrintsScreenTest, ThePriceLabel) {
    struct Case {
        int prints;
        int quantityOfFirst;
        const char* text;
    } cases[] = {{0, 1, "Summe: 0 Abzüge  0.00 €"}, {1, 1, "Summe: 1 Abzug  0.19 €"}, {2, 3, "Summe: 4 Abzüge  0.76 €"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        app->cart.Clear();
        std::vector<TCartItemData*> items = AddPrints(Pictures(c.prints));
        // The first case has no prints, so there is no first item to set.
        if (!items.empty())
            items[0]->Lines[0].Quantity = c.quantityOfFirst;
        TFrameSetupPrints& s = Screen();
        EXPECT_EQ(s.PriceLabel->Caption(), c.text);
    }
}

TEST_F(PrintsScreenTest, TheCartButtons) {
    TFrameSetupPrints& s = Screen();
    // The order page unless a price advantage is offered first.
    app->upselling = false;
    s.CartButton->Click();
    EXPECT_TRUE(app->pages.empty());
    app->upselling = true;
    s.CartButton->Click();
    ASSERT_EQ(app->pages.size(), 1u);
    EXPECT_EQ(app->pages[0], "12 Main");
    s.SaveCartButton->Click();
    EXPECT_EQ(app->saves, 1);

    // A cart file without prints leaves the screen for page 2; one with prints lists them.
    app->pages.clear();
    // Takes the place of choosing and reading a cart file: the load button's click runs it, and it
    // must leave the cart filled and marked as loaded. This one holds a photo product and no
    // print.
    app->onOpen = [this] {
        app->cart.Clear();
        app->cart.AddItem(std::make_unique<TProductCartItemData>(app->Find("products.mug")));
        app->cart.Loaded = true;
    };
    s.LoadCartButton->Click();
    ASSERT_EQ(app->pages.size(), 1u);
    EXPECT_EQ(app->pages[0], "2");
    app->pages.clear();
    // Made before the click, so that the lambda finds the files ready and just has to put them
    // into the cart.
    const std::vector<std::string> files = Pictures(2);
    app->onOpen = [&] {
        app->cart.Clear();
        AddPrints(files);
        app->cart.Loaded = true;
    };
    s.LoadCartButton->Click();
    EXPECT_TRUE(app->pages.empty());
    // The rows are there without another activation, so loading has to list them itself.
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(PrintsScreenTest, LeavingAsksTheSaveQuestionAndTheAutoSaveSavesSilently) {
    TFrameSetupPrints& s = Screen();
    app->mayLeave = false;
    // The answer is reversed against mayLeave: 1 holds the customer on the screen, 0 lets go. With
    // 1 as the first parameter the screen lets go even though mayLeave is false.
    EXPECT_EQ(s.WndProc(WM_FrameCanLeave, 0, 0), 1);
    EXPECT_EQ(s.WndProc(WM_FrameCanLeave, 1, 0), 0);
    app->mayLeave = true;
    EXPECT_EQ(s.WndProc(WM_FrameCanLeave, 0, 0), 0);
    s.WndProc(WM_SaveSilently, 0, 0);
    EXPECT_EQ(app->silentSaves, 1);
}

// The prints are added behind the back of a screen that is already active; the message alone,
// without a second activation, has to bring their rows.
TEST_F(PrintsScreenTest, TheCommandLinesRebuildListsThePrintsAddedMeanwhile) {
    TFrameSetupPrints& s = Screen();
    ASSERT_TRUE(Rows().empty());
    AddPrints(Pictures(2));
    s.WndProc(WM_RebuildPrintsList, 0, 0);
    EXPECT_EQ(Rows().size(), 2u);
    // This rebuild is logged as not quiet, the way a normal activation is and unlike one in mode
    // 3.
    EXPECT_FALSE(app->builds.back().Quiet);
}

// Four pictures lie in the folder and just the second and fourth are dragged, so adding the whole
// folder or a run of neighbours would show at once.
TEST_F(PrintsScreenTest, ADropAddsOnlyTheDraggedFiles) {
    TFrameSetupPrints& s = Screen();
    const std::vector<std::string> files = Pictures(4);
    TPhotoFileDragObject drag;
    drag.AddFile(files[1], files[1]);
    drag.AddFile(files[3], files[3]);
    // Both flags start with the opposite of the expected answer, so DragOver has to write them in
    // either case; an untouched flag fails the test.
    bool accept = false;
    s.DragOver(&drag, {10, 10}, dsDragEnter, accept);
    EXPECT_TRUE(accept);
    // Only picture drags are taken.
    TDragObject other;
    bool otherAccepted = true;
    s.DragOver(&other, {10, 10}, dsDragEnter, otherAccepted);
    EXPECT_FALSE(otherAccepted);

    s.DragDrop(&drag, {10, 10});
    // The drop leaves its work to the event loop, so the cart is looked at once the pending events
    // have run.
    Pump();
    ASSERT_EQ(app->cart.GetCount(), 2);
    std::vector<std::string> inCart;
    for (const auto& item : app->cart)
        inCart.push_back(static_cast<TPrintCartItemData*>(item.get())->GetPictureDef()->Photo->FileName);
    // Compared without sorting: the files enter the cart in the order in which the drag lists
    // them.
    EXPECT_EQ(inCart, (std::vector<std::string>{files[1], files[3]}));
    ASSERT_EQ(Rows().size(), 2u);
    // Adding has ended by now, and no row may be left disabled by it.
    for (TFrameItemPrints* row : Rows())
        EXPECT_TRUE(row->isEnabled());
}

TEST_F(PrintsScreenTest, ARowDeletedThroughItsOwnButton) {
    std::vector<TCartItemData*> items = AddPrints(Pictures(3));
    Screen();
    std::vector<TFrameItemPrints*> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    // QPointer turns null when the widget is destroyed, so the test can ask whether the row still
    // lives without touching freed memory.
    QPointer<TFrameItemPrints> middle = rows[1];
    const int changes = app->cartChanged;
    middle->DeleteButton->Click();
    // The print has left the cart at once; the row goes once the click has run.
    EXPECT_EQ(app->cart.GetCount(), 2);
    EXPECT_EQ(app->cart.IndexOf(items[0]), 0);
    EXPECT_EQ(app->cart.IndexOf(items[2]), 1);
    EXPECT_GT(app->cartChanged, changes);
    // The row must outlive the click, since its own button is still handling it; destroying it
    // there would pull the object away from running code. Its item is already gone, so the row has
    // to drop that pointer at once.
    EXPECT_FALSE(middle.isNull());
    EXPECT_EQ(middle->Item(), nullptr);
    Pump();
    EXPECT_TRUE(middle.isNull());
    // Fetched again because the old vector still holds the pointer of the destroyed row.
    rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The tags are the rows' positions and have to close up after a deletion: the last row moves
    // from 2 to 1.
    EXPECT_EQ(GetControlTag(rows[0]), 0);
    EXPECT_EQ(GetControlTag(rows[1]), 1);
    EXPECT_EQ(rows[1]->Item(), items[2]);
}

TEST_F(PrintsScreenTest, ACartItemDeletedElsewhereTakesItsRowAlong) {
    std::vector<TCartItemData*> items = AddPrints(Pictures(2));
    Screen();
    ASSERT_EQ(Rows().size(), 2u);
    // The cart is changed directly, without a row's button or a call to the screen. items[0] must
    // not be used after this; its row follows when the events run.
    app->cart.DeleteItem(items[0]);
    Pump();
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0]->Item(), items[1]);
    app->cart.Clear();
    Pump();
    EXPECT_TRUE(Rows().empty());
}

// ---- the rows

TEST_F(PrintsScreenTest, TheCropWarning) {
    // Prints start in 10x15, whose sides stand 2 to 3. Thus 300x200 fits, and so does 200x300
    // turned upright, while 400x300 and 300x300 need cropping. A missing setting acts like "true",
    // and "false" hides the warning even where cropping is needed.
    struct Case {
        int width, height;
        const char* setting;
        bool shown;
    } cases[] = {{300, 200, "", false}, {200, 300, "", false}, {400, 300, "", true},
                 {300, 400, "true", true}, {400, 300, "false", false}, {300, 300, "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.setting);
        app->cart.Clear();
        // The empty string stands for "setting not there", so the key is removed instead of being
        // stored with an empty value. This also clears what the case before had set.
        if (*c.setting)
            app->settings["prints_show_aspect_ratio"] = c.setting;
        else
            app->settings.erase("prints_show_aspect_ratio");
        AddPrints({Picture("crop.jpg", c.width, c.height)});
        Screen();
        ASSERT_EQ(Rows().size(), 1u);
        EXPECT_EQ(Rows()[0]->FormatWarningButton->isVisible(), c.shown);
    }
}

TEST_F(PrintsScreenTest, TheCropButtonOpensTheEditorOnItsCropPage) {
    // 400x300 does not fit 10x15, which is what makes the crop button visible.
    AddPrints({Picture("q.jpg", 400, 300)});
    Screen();
    TFrameItemPrints* row = Rows().at(0);
    ASSERT_TRUE(row->FormatWarningButton->isVisible());
    app->editResult = true;
    row->FormatWarningButton->Click();
    ASSERT_EQ(app->edits.size(), 1u);
    EXPECT_EQ(app->edits[0].Pages, 16);
    EXPECT_EQ(app->edits[0].StartPage, 3);
    // The button has to be usable again after the editor has returned.
    EXPECT_TRUE(row->FormatWarningButton->isEnabled());
    // The thumbnail is clicked: the editor on its first page.
    QTest::mouseClick(row->ThumbPaintBox, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_EQ(app->edits.size(), 2u);
    EXPECT_EQ(app->edits[1].StartPage, 1);
}

TEST_F(PrintsScreenTest, TheQualityWarning) {
    // Levels 0 to 2 stay silent. 3 and 4 both show the button but differ in picture and hint, so a
    // check of visibility alone would not tell them apart.
    struct Case {
        int level;
        bool shown;
        const char* picture;
        const char* hint;
    } cases[] = {{0, false, "", ""},
                 {1, false, "", ""},
                 {2, false, "", ""},
                 {3, true, "PoorQuality", "Bildauflösung ausreichend für das gewählte Format/Produkt"},
                 {4, true, "PoorQuality2", "Bildauflösung ungenügend für das gewählte Format/Produkt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        app->cart.Clear();
        // The number beside the level is the picture's width: 320 matches the picture made on the
        // next line.
        app->quality = {{320, c.level}};
        AddPrints({Picture("quality.jpg", 320, 213)});
        Screen();
        TFrameItemPrints* row = Rows().at(0);
        EXPECT_EQ(row->QualityWarningButton->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_EQ(row->QualityWarningButton->IndivImageID(), c.picture);
            EXPECT_EQ(ControlHint(row->QualityWarningButton), c.hint);
        }
    }
}

// The warnings speak to the customer as every other text of the program does.
TEST_F(PrintsScreenTest, TheWarningsAddressTheCustomerFormally) {
    // Width 400 is rated at level 3, and 400x300 also misses the shape of 10x15, so a single
    // picture brings up both warnings.
    app->quality = {{400, 3}};
    AddPrints({Picture("warned.jpg", 400, 300)});
    Screen();
    TFrameItemPrints* row = Rows().at(0);
    ASSERT_TRUE(row->FormatWarningButton->isVisible());
    ASSERT_TRUE(row->QualityWarningButton->isVisible());
    EXPECT_EQ(row->FormatWarningButton->Caption(), "Ihr Bild muss zugeschnitten werden!");
    EXPECT_EQ(row->QualityWarningButton->Caption(), "Ihr Bild ist qualitativ nicht ausreichend!");
}

TEST_F(PrintsScreenTest, TheRowsQuantityControls) {
    AddPrints(Pictures(1));
    Screen();
    TFrameItemPrints* row = Rows().at(0);
    TCartItemData* item = row->Item();
    EXPECT_EQ(row->QuantityEdit->text(), "1");
    EXPECT_FALSE(row->DecreaseButton->isEnabled());
    Clickable(row->IncreaseButton)->Click();
    EXPECT_EQ(item->Lines[0].Quantity, 2);
    EXPECT_EQ(row->QuantityEdit->text(), "2");
    EXPECT_TRUE(row->DecreaseButton->isEnabled());

    // The minus button goes by the text, not the number: "1" disables it, while "01" leaves it
    // enabled although it also means 1. The plus button stops at the product's maximum.
    struct Case {
        const char* text;
        bool increase, decrease;
    } cases[] = {{"999", false, true}, {"998", true, true}, {"1", true, false}, {"01", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        row->QuantityEdit->setText(c.text);
        // Called by hand because the test sets the text from code; the states are to be checked
        // for exactly this text.
        row->UpdateUpDownButtons();
        EXPECT_EQ(row->IncreaseButton->isEnabled(), c.increase);
        EXPECT_EQ(row->DecreaseButton->isEnabled(), c.decrease);
    }
    // Within the product's maximum only.
    app->maxQuantity = 50;
    // 51 is already beyond the maximum of 50, so the plus button has to be off above the bound as
    // well as on it.
    row->QuantityEdit->setText("51");
    row->UpdateUpDownButtons();
    EXPECT_FALSE(row->IncreaseButton->isEnabled());
    // Put back before the typing below, which goes up to 120.
    app->maxQuantity = 999;

    // A fourth digit is refused; a selected digit may be replaced.
    row->QuantityEdit->setFocus();
    row->QuantityEdit->setText("1");
    // Moves the cursor behind the 1 without selecting it, so that 2 and 0 are appended and make
    // 120.
    row->QuantityEdit->end(false);
    Type(row->QuantityEdit, "20");
    EXPECT_EQ(row->QuantityEdit->text(), "120");
    EXPECT_EQ(item->Lines[0].Quantity, 120);
    Type(row->QuantityEdit, "4");
    EXPECT_EQ(row->QuantityEdit->text(), "120");
    // Selects the "20" of "120". The 7 takes its place and gives 17, which a plain count of three
    // digits would have refused.
    row->QuantityEdit->setSelection(1, 2);
    Type(row->QuantityEdit, "7");
    EXPECT_EQ(row->QuantityEdit->text(), "17");
    EXPECT_EQ(item->Lines[0].Quantity, 17);
    Type(row->QuantityEdit, "a");
    EXPECT_EQ(row->QuantityEdit->text(), "17");
    // Select all with the keyboard, then a digit: the quantity is that digit, not one more in front.
    QTest::keyClick(row->QuantityEdit, Qt::Key_A, Qt::ControlModifier);
    Type(row->QuantityEdit, "3");
    EXPECT_EQ(row->QuantityEdit->text(), "3");
    EXPECT_EQ(item->Lines[0].Quantity, 3);
    // 0 is no quantity: the least is 1.
    QTest::keyClick(row->QuantityEdit, Qt::Key_A, Qt::ControlModifier);
    Type(row->QuantityEdit, "0");
    EXPECT_EQ(row->QuantityEdit->text(), "1");
    EXPECT_EQ(item->Lines[0].Quantity, 1);
    // Gives the print 17 again through UpdateData, so that the next steps can tell a quantity left
    // alone from one set to 1.
    row->QuantityEdit->setText("17");
    row->UpdateData(row->QuantityEdit);

    // An emptied edit counts once it is left, as 1.
    row->QuantityEdit->selectAll();
    QTest::keyClick(row->QuantityEdit, Qt::Key_Backspace);
    // While the edit is empty the print keeps its last quantity; a person about to type a new
    // number has not ordered anything else yet.
    EXPECT_EQ(item->Lines[0].Quantity, 17);
    row->QuantityEditExit();
    EXPECT_EQ(row->QuantityEdit->text(), "1");
    EXPECT_EQ(item->Lines[0].Quantity, 1);
}

// The word about the bound comes once however many keys came meanwhile. A screen closed
// before its word was shown takes the word with it, not the word of the next screen: a fourth
// digit there is told.
TEST_F(PrintsScreenTest, AFourthDigitIsToldAgainAfterAScreenThatClosedBeforeItsWord) {
    const std::string bound = "Je Bild und Format können Sie höchstens 999 Abzüge bestellen.";
    // Starts from a full edit and types two digits, both refused. Two refused keys before the
    // events run are what makes "told once" a real check.
    auto typeAFourthDigit = [&] {
        TFrameItemPrints* row = Rows().at(0);
        row->QuantityEdit->setFocus();
        row->QuantityEdit->setText("120");
        row->QuantityEdit->end(false);
        Type(row->QuantityEdit, "45");
        EXPECT_EQ(row->QuantityEdit->text(), "120");
    };
    // Counts just the boxes with this exact text, so other messages do not disturb the numbers.
    auto toldBound = [&] {
        return std::count_if(app->boxes.begin(), app->boxes.end(), [&](const TBox& box) { return box.Text == bound; });
    };
    AddPrints(Pictures(1));
    Screen();
    typeAFourthDigit();
    // Closed before the word came up.
    screen.reset();
    Pump();
    EXPECT_EQ(toldBound(), 0);

    // The cart has not changed since the first screen, and an unchanged cart keeps the list from
    // being built again. The reset makes the new screen list its row.
    app->builtOnce = false;
    Screen();
    ASSERT_EQ(Rows().size(), 1u);
    typeAFourthDigit();
    Pump();
    EXPECT_EQ(toldBound(), 1) << "the next screen's fourth digit is told, once for both keys";
    typeAFourthDigit();
    Pump();
    // The boxes are not cleared in between, so the count goes on from 1 to 2.
    EXPECT_EQ(toldBound(), 2) << "and again for a later fourth digit";
}

TEST_F(PrintsScreenTest, ARowOfACutOffPictureShowsTheDamageWarning) {
    std::vector<std::string> files = Pictures(2, 600, 400);
    const std::string bytes = testsupport::ReadFile(files[1]);
    // Without its last 40 bytes the picture still begins as it should and just breaks off. That is
    // a different case from a file that holds no picture at all.
    testsupport::WriteFile(files[1], bytes.substr(0, bytes.size() - 40));
    AddPrints(files);
    Screen();
    ASSERT_EQ(Rows().size(), 2u);
    TFrameItemPrints* whole = Rows()[0];
    TFrameItemPrints* cut = Rows()[1];
    // isHidden asks for the button's own state, whereas isVisible would also be false if a parent
    // were not shown.
    EXPECT_TRUE(whole->DamagedWarningButton->isHidden());
    EXPECT_FALSE(cut->DamagedWarningButton->isHidden());
    EXPECT_NE(ControlHint(cut->DamagedWarningButton).find("beschädigt oder unvollständig"), std::string::npos);
    // A click tells what it means.
    app->boxes.clear();
    cut->DamagedWarningButton->Click();
    ASSERT_EQ(app->boxes.size(), 1u);
    EXPECT_NE(app->boxes[0].Text.find("nur ihren lesbaren Teil"), std::string::npos);
}

TEST_F(PrintsScreenTest, TheFormatBoxOfARow) {
    std::vector<TCartItemData*> items = AddPrints(Pictures(1));
    Screen();
    TFrameItemPrints* row = Rows().at(0);
    ASSERT_EQ(row->FormatCombo->count(), 4);
    EXPECT_EQ(row->FormatCombo->currentText(), "10x15");
    row->FormatCombo->setCurrentIndex(2);
    // Qt emits activated for a person's choice and not for setCurrentIndex, so the test emits it
    // itself. The print changes to the default variant of the format, glossy.
    emit row->FormatCombo->activated(2);
    EXPECT_EQ(items[0]->GetProductItem(), app->Find("prints.13x18.glossy"));
}

// The customer scrolls the rows with the wheel while the mouse passes over the rows' format
// boxes: the list scrolls and every print keeps its format; a box clicked into takes the wheel.
TEST_F(PrintsScreenTest, TheWheelOverARowsFormatBoxScrollsTheRowsAndKeepsTheFormat) {
    std::vector<TCartItemData*> items = AddPrints(Pictures(10));
    Screen();
    ASSERT_EQ(Rows().size(), 10u);
    QScrollBar& bar = *screen->OrderScrollBox->verticalScrollBar();
    // Without room to scroll, the wheel checks below could not show any movement.
    ASSERT_GT(bar.maximum(), 0) << "ten rows are more than the list shows";
    // The format box of a row the list shows, for the wheel over it.
    auto shownBox = [&]() -> TXVComboBox* {
        for (TFrameItemPrints* row : Rows())
            if (row->FormatCombo->isVisible())
                return row->FormatCombo;
        return nullptr;
    };
    // Set to zero after the rows were built, so that a later count can come just from the wheel.
    app->cartChanged = 0;
    // Starts at the bottom, so that the upward turns have somewhere to go.
    bar.setValue(bar.maximum());
    for (int turn = 0; turn < 3; ++turn) {
        TXVComboBox* box = shownBox();
        ASSERT_NE(box, nullptr);
        TurnWheel(box, 1);
    }
    EXPECT_LT(bar.value(), bar.maximum()) << "the wheel over a format box scrolls the rows";
    const int scrolled = bar.value();
    TurnWheel(shownBox(), -1);
    EXPECT_GT(bar.value(), scrolled);
    TProductItem* standard = app->Find("prints.10x15.glossy");
    for (TFrameItemPrints* row : Rows())
        EXPECT_EQ(row->FormatCombo->currentText(), "10x15");
    for (TCartItemData* item : items)
        EXPECT_EQ(item->GetProductItem(), standard);
    EXPECT_EQ(app->cartChanged, 0) << "no print changed";

    // Clicked into, the box takes the wheel: the next format.
    TXVComboBox* box = shownBox();
    // The box is known but not its row, and the row is needed for the print it shows.
    TFrameItemPrints* row = nullptr;
    for (TFrameItemPrints* candidate : Rows())
        if (candidate->FormatCombo == box)
            row = candidate;
    ASSERT_NE(row, nullptr);
    // A widget has the focus only in the active window; offscreen nobody activates it, so the test
    // does. The focus reason is the one a mouse click would give.
    QApplication::setActiveWindow(screen.get());
    box->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(box->hasFocus());
    const int before = bar.value();
    // One notch down moves from 10x15 to the next entry, 13x18. The bar must stay where it is,
    // which shows that the box kept the event instead of passing it up.
    TurnWheel(box, -1);
    EXPECT_EQ(box->currentText(), "13x18");
    EXPECT_EQ(row->Item()->GetProductItem(), app->Find("prints.13x18.glossy"));
    EXPECT_EQ(bar.value(), before);
}

TEST_F(PrintsScreenTest, TheHintWithPriceSteps) {
    app->settings["printcart_show_extended_hint"] = "true";
    std::vector<TCartItemData*> items = AddPrints(Pictures(2));
    TCartItemLine& graduated = items[0]->Lines[0];
    // The second number of a step is the count from which it holds, the third its price. The
    // hint's "bis 99" comes from the next step: 100 less 1. Steps and flags are set before the
    // screen lists the rows, as the hints are read straight afterwards.
    graduated.PriceSteps = {{0, 0, 0.19f}, {1, 100, 0.15f}, {2, 500, 0.12f}};
    graduated.Graduated = true;
    TCartItemLine& sortPure = items[1]->Lines[0];
    sortPure.SortPureCheaper = true;
    Screen();
    const std::vector<TFrameItemPrints*> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(ControlHint(rows[0]->ThumbPaintBox),
              "Mit einem Klick können Sie dieses Bild bearbeiten\n\r1 Abzug kostet 0.19 €\n\rPreisstaffelung:"
              "\n\rbis 99 Abzüge: 0.19 € pro Abzug\n\rab 100 Abzüge: 0.15 € pro Abzug\n\rab 500 Abzüge: 0.12 € pro Abzug");
    EXPECT_EQ(ControlHint(rows[1]->ThumbPaintBox),
              "Mit einem Klick können Sie dieses Bild bearbeiten\n\r1 Abzug kostet 0.19 €\n\rBitte beachten, dass Sie "
              "bei sortenreinen Bestellungen niedrigere Preise erhalten können.");
    // Changing the setting does not touch a hint already made; UpdateHint builds it again, now
    // with the first sentence alone.
    app->settings.erase("printcart_show_extended_hint");
    rows[0]->UpdateHint();
    EXPECT_EQ(ControlHint(rows[0]->ThumbPaintBox), "Mit einem Klick können Sie dieses Bild bearbeiten");
}

TEST_F(PrintsScreenTest, AFurtherFormatOnTheThirdRowInsertsTheFourthRow) {
    const std::vector<std::string> files = Pictures(5);
    AddPrints(files);
    Screen();
    ASSERT_EQ(Rows().size(), 5u);
    TFrameItemPrints* third = Rows()[2];
    ASSERT_EQ(GetControlTag(third), 2);
    third->AddFormatButton->Click();
    Pump();
    const std::vector<TFrameItemPrints*> rows = Rows();
    ASSERT_EQ(rows.size(), 6u);
    // The existing row is kept, not replaced: the same pointer still stands third, and the new row
    // for the same picture follows it.
    EXPECT_EQ(rows[2], third);
    EXPECT_EQ(rows[3]->PictureFile(), files[2]);
    EXPECT_EQ(rows[4]->PictureFile(), files[3]);
    EXPECT_EQ(app->cart.GetCount(), 6);
    // Rows and cart differ in order here: the new print is appended to the cart at index 5 while
    // its row stands at 3. A row's position is therefore no index into the cart.
    EXPECT_EQ(app->cart.GetItem(5), rows[3]->Item());
    EXPECT_EQ(rows[3]->Item()->Lines[0].Quantity, 1);
}

TEST_F(PrintsScreenTest, AnUnreadableOrVanishedPictureGetsAPlaceholder) {
    const std::vector<std::string> files = Pictures(3);
    const std::string broken = (testsupport::TempFolder() / "Bilder" / "kaputt.jpg").string();
    testsupport::WriteFile(broken, "no picture at all");
    std::vector<TCartItemData*> items = AddPrints({files[0], broken, files[1], files[2]});
    // Removed after the print was added, so the cart holds a print whose file has gone in the
    // meantime.
    fs::remove(files[2]);
    Screen();
    std::vector<TFrameItemPrints*> rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    for (TFrameItemPrints* row : rows)
        row->ThumbPaintBox->grab();  // paints, and so asks for the thumbnail
    Pump();
    EXPECT_FALSE(rows[0]->Thumbnail().isNull());
    EXPECT_TRUE(rows[1]->Thumbnail().isNull());
    EXPECT_FALSE(rows[2]->Thumbnail().isNull());
    EXPECT_TRUE(rows[3]->Thumbnail().isNull());
    // The rest of the row and of the screen keeps working.
    Clickable(rows[1]->IncreaseButton)->Click();
    EXPECT_EQ(items[1]->Lines[0].Quantity, 2);
    rows[3]->DeleteButton->Click();
    Pump();
    EXPECT_EQ(Rows().size(), 3u);
    // Quantities are 1, 2, 1 and 1 after the click on plus; deleting the last row leaves 4, and 4
    // times 0.19 is 0.76. The unreadable picture still counts as an ordered print.
    EXPECT_EQ(screen->PriceLabel->Caption(), "Summe: 4 Abzüge  0.76 €");
}

TEST_F(PrintsScreenTest, AFailingAddIsShownAndTheScreenGoesOn) {
    TFrameSetupPrints& s = Screen();
    const std::vector<std::string> files = Pictures(2);
    TPhotoFileDragObject drag;
    drag.AddFile(files[0], files[0]);
    // No print format can be found: the prints routines raise.
    PrintOrderInfos().PrintsProduct = nullptr;
    // The error must not leave DragDrop; it is kept until the events run and then shown.
    s.DragDrop(&drag, {5, 5});
    // The box comes once the drop has ended, never while the drag still holds the mouse.
    EXPECT_TRUE(app->boxes.empty()) << "no box inside the drop";
    Pump();
    ASSERT_FALSE(app->boxes.empty());
    EXPECT_EQ(app->boxes.back().Text, "No print article found");
    EXPECT_EQ(app->cart.GetCount(), 0);
    // The product is shared program state, so it is put back. The same drag then succeeds, which
    // shows that the failure left nothing behind that blocks a later drop.
    PrintOrderInfos().PrintsProduct = app->Find("prints");
    s.DragDrop(&drag, {5, 5});
    Pump();
    EXPECT_EQ(app->cart.GetCount(), 1);
    EXPECT_EQ(Rows().size(), 1u);
}

namespace {

// A picture source that never has a picture at hand: it records the requests and decodes on demand.
class LaterPictureSource : public TPictureSource {
public:
    QImage GetBitmapSync(const std::string& fileName, int32_t size) override {
        // Counted so that a test can prove that painting did not decode anything itself.
        ++syncCalls;
        return TDecodingPictureSource().GetBitmapSync(fileName, size);
    }
    QImage GetBitmapOrNotify(const std::string& fileName, int32_t, bool force, const TPictureRequest& request) override {
        // The request is kept with its requester and tags, so that a test can answer it later, at
        // a moment and with a tag of its choosing. The null image returned means "not at hand
        // yet".
        requests.push_back({fileName, request, force});
        return {};
    }
    struct Asked {
        std::string File;
        TPictureRequest Request;
        bool Force;
    };
    std::vector<Asked> requests;
    int syncCalls = 0;
};

// "Computer" chosen in the tree after a folder of pictures: the view shows none of that
// folder's pictures, "Ordner in Warenkorb" is off, and its menu command says why it
// adds nothing.
TEST_F(PrintsScreenTest, ComputerChosenAfterAFolderShowsNoPicturesAndTheFolderCommandSaysWhy) {
    Pictures(3);
    TFrameSetupPrints& s = Screen();
    s.TreeView->SetRoot("rfDesktop");
    s.SelectFolder((testsupport::TempFolder() / "Bilder").string());
    QElapsedTimer timer;
    timer.start();
    // The folder is listed while events run, so the test waits for the three pictures but gives up
    // after 8 seconds; the ASSERT that follows reports a timeout.
    while (timer.elapsed() < 8000 && s.ThumbImageView->Count() < 3)
        Pump(1);
    ASSERT_EQ(s.ThumbImageView->Count(), 3);
    TShellTreeNode* computer = nullptr;
    for (int i = 0; s.TreeView->TopNode() && i < s.TreeView->TopNode()->Count(); ++i)
        if (s.TreeView->TopNode()->Item(i)->Text() == "Computer")
            computer = s.TreeView->TopNode()->Item(i);
    ASSERT_NE(computer, nullptr);
    // Clicked, as a person chooses it.
    const QModelIndex index = s.TreeView->Model()->IndexOf(computer);
    // The click needs a point inside the viewport, and visualRect gives one just for an entry that
    // has been scrolled into view.
    s.TreeView->scrollTo(index);
    QTest::mouseClick(s.TreeView->viewport(), Qt::LeftButton, {}, s.TreeView->visualRect(index).center());
    Pump();
    ASSERT_EQ(s.TreeView->Selected(), computer);
    timer.restart();
    while (timer.elapsed() < 8000 && s.ThumbImageView->Count() > 0)
        Pump(1);
    EXPECT_EQ(s.ThumbImageView->Count(), 0) << "no pictures of the folder before";
    EXPECT_FALSE(s.AddDirButton->isEnabled());
    app->boxes.clear();
    // Called directly, as the button is disabled and could not be clicked. The call must explain
    // itself in one box instead of adding nothing in silence.
    s.AddFolderExecute(false);
    Pump();
    EXPECT_EQ(app->cart.GetCount(), 0);
    ASSERT_EQ(app->boxes.size(), 1u);
    EXPECT_NE(app->boxes[0].Text.find("In \"Computer\" sind keine Bilder"), std::string::npos) << app->boxes[0].Text;
}

}  // namespace

TEST_F(PrintsScreenTest, TheThumbnailComesLaterAndAPlaceholderShowsMeanwhile) {
    auto source = std::make_shared<LaterPictureSource>();
    // Set before the screen is made, so that the first painting already asks this source.
    SetPictureSource(source);
    const std::string good = Picture("gut.jpg", 300, 200);
    const std::string broken = (testsupport::TempFolder() / "Bilder" / "kaputt.jpg").string();
    testsupport::WriteFile(broken, "no picture");
    AddPrints({good, broken});
    Screen();
    std::vector<TFrameItemPrints*> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    for (TFrameItemPrints* row : rows)
        row->ThumbPaintBox->grab();
    // Painting decodes nothing: it asks, without forcing, and draws the placeholder.
    ASSERT_EQ(source->requests.size(), 2u);
    EXPECT_FALSE(source->requests[0].Force);
    EXPECT_EQ(source->syncCalls, 0);
    EXPECT_TRUE(rows[0]->Thumbnail().isNull());
    EXPECT_FALSE(rows[0]->ThumbnailFailed());
    // Painting again asks no second time.
    rows[0]->ThumbPaintBox->grab();
    EXPECT_EQ(source->requests.size(), 2u);

    // Plays the source's part when a picture has become ready: first asks the row whether it still
    // wants it, then tells it. No picture is handed over. A shifted tag stands for an outdated
    // request; the row must answer false and also ignore the notice that follows anyway.
    auto tell = [&](size_t index, int32_t tagShift) {
        const TPictureRequest& request = source->requests[index].Request;
        auto requester = request.Requester.lock();
        // Inside the lambda a failed ASSERT leaves just the lambda, not the test.
        ASSERT_TRUE(requester);
        EXPECT_EQ(requester->QueryImageNeed(request.ItemId, request.Tag + tagShift, true), tagShift == 0);
        requester->ImagePainted(request.ItemId, request.Tag + tagShift);
    };
    tell(0, -1);  // an answer of an earlier generation is dropped
    EXPECT_TRUE(rows[0]->Thumbnail().isNull());
    tell(0, 0);
    EXPECT_FALSE(rows[0]->Thumbnail().isNull());
    // The second file cannot be decoded. The row remembers this as failed, so that painting it
    // again does not ask for the same picture over and over.
    tell(1, 0);
    EXPECT_TRUE(rows[1]->Thumbnail().isNull());
    EXPECT_TRUE(rows[1]->ThumbnailFailed());
    rows[1]->ThumbPaintBox->grab();
    EXPECT_EQ(source->requests.size(), 2u);
    // A row that is gone is not told.
    std::weak_ptr<IPictureRequester> weak = source->requests[0].Request.Requester;
    rows[0]->DeleteButton->Click();
    Pump();
    EXPECT_TRUE(weak.expired());
    // The source is set for the whole program, so it is taken out again before the next test.
    SetPictureSource(nullptr);
}

// F5 in the folder tree lists its folders again, as its menu's "Aktualisieren" does.
TEST_F(PrintsScreenTest, F5InTheFolderTreeListsItsFoldersAgain) {
    const fs::path root = testsupport::TempFolder() / "Wurzel";
    fs::create_directories(root / "Alt");
    TFrameSetupPrints& s = Screen();
    s.TreeView->SetRoot(root.string());
    auto child = [&](const std::string& name) -> TShellTreeNode* {
        TShellTreeNode* top = s.TreeView->TopNode();
        for (int i = 0; top && i < top->Count(); ++i)
            if (top->Item(i)->Text() == name)
                return top->Item(i);
        return nullptr;
    };
    QElapsedTimer timer;
    timer.start();
    // The first listing comes in while events run, hence the wait. "Neu" is created after it, so
    // just a fresh listing can bring it in.
    while (timer.elapsed() < 60000 && !child("Alt"))
        Pump(1);
    ASSERT_NE(child("Alt"), nullptr);
    s.activateWindow();
    // The key works through the tree's focus, which takes an active window; offscreen the test has
    // to provide both.
    QApplication::setActiveWindow(&s);
    s.TreeView->setFocus();
    Pump();
    ASSERT_TRUE(s.TreeView->hasFocus());

    fs::create_directories(root / "Neu");
    QTest::keyClick(s.TreeView, Qt::Key_F5);  // through the shortcuts, as a key press comes
    // Checked without running events in between: the new listing has to be complete when the key
    // press returns.
    EXPECT_NE(child("Neu"), nullptr);

    // Left for another page and back.
    s.hide();
    Pump();
    // Hiding and activating again must leave the key working; a third folder is needed because
    // "Neu" is listed already.
    Screen();
    s.activateWindow();
    QApplication::setActiveWindow(&s);
    s.TreeView->setFocus();
    Pump();
    ASSERT_TRUE(s.TreeView->hasFocus());
    fs::create_directories(root / "Neuer");
    QTest::keyClick(s.TreeView, Qt::Key_F5);
    EXPECT_NE(child("Neuer"), nullptr);
}

TEST_F(PrintsScreenTest, TheFolderButtonAddsThePicturesOfTheSelectedFolder) {
    const std::vector<std::string> files = Pictures(3);
    // A text file among the pictures; the count of 3 shows that the view leaves it out, and the
    // cart must do the same.
    testsupport::WriteFile(testsupport::TempFolder() / "Bilder" / "notiz.txt", "no picture");
    TFrameSetupPrints& s = Screen();
    s.TreeView->SetRoot(testsupport::TempFolder().string());
    s.SelectFolder((testsupport::TempFolder() / "Bilder").string());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000 && s.ThumbImageView->Count() < 3)
        Pump(1);
    ASSERT_EQ(s.ThumbImageView->Count(), 3);
    ASSERT_TRUE(s.AddDirButton->isEnabled());
    s.AddDirButton->Click();
    Pump();
    ASSERT_EQ(app->cart.GetCount(), 3);
    const std::vector<TFrameItemPrints*> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> shown;
    for (TFrameItemPrints* row : rows)
        shown.push_back(row->PictureFile());
    // Sorted before comparing, since this test is about which files were added and not about their
    // order.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, files);
    // The tag has to be back at 0 once the folder has been added.
    EXPECT_EQ(OrderScrollBoxTag(s), 0);
}
