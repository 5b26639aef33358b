// The photo-products screen offscreen with the cart and the catalogue of the
// fixture: the order list and the active row, the variant levels, quantity,
// deletion, leaving, pictures and texts into the design, quality, thumbnails.
#include "tests/photobook_screens/ProductsScreenSupport.h"

#include "core/AppSettings.h"
#include "photobook/designer/ProductMaskPainter.h"
#include "photobook/screens/EditTextDialog.h"
#include "app/AppUtils.h"
#include "pictures/views/ImageInfo.h"
#include "pictures/views/XVImageView.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVTable.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

using namespace productstest;

namespace {

// Writes a w x h test picture into the temp folder and returns its full path. A second call with
// the same name overwrites the first file, so pictures used together need different names. A
// failed save is reported, but the path is returned all the same.
std::string MakeJpeg(const std::string& name, int w, int h) {
    const fs::path file = testsupport::TempFolder() / name;
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(70, 120, 200));
    // The painter is a temporary: it ends at the semicolon, so painting is finished before the
    // image is saved. For 600 x 400 the inner rectangle starts at (150, 100) and measures 300 x
    // 200.
    QPainter(&image).fillRect(w / 4, h / 4, w / 2, h / 2, QColor(240, 200, 60));
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 90));
    return file.string();
}

// Fills a picture area without going through the screen or the designer. No signal or paint is
// asked for here, so a test that needs the screen to notice must trigger that itself.
void PutPhoto(TPictureDef& picture, const std::string& file) {
    TPhotoDef::TPhotoSource source;
    source.FileName = source.OriginalFileName = file;
    picture.Photo->SetPhoto(source);
}

void Type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        // The key code is 0, so the character travels in the event's text alone. sendEvent
        // delivers at once, which lets the tests check the quantity right after Type without
        // pumping events.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// Answers the next text dialog once it is up: fill runs on it, then OK (fill true) or Cancel.
void AnswerTextDialog(const std::function<bool(TEditTextDialog&)>& fill) {
    // The call returns at once and the timer waits for an event loop, so it must be started before
    // the click that opens the dialog. It lives on the heap because it outlasts this function.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // fill is captured by copy, since the argument may be gone when the timer fires. What fill
    // itself refers to must still live then; the tests manage this by clicking the edit button in
    // the scope that holds those variables.
    QObject::connect(timer, &QTimer::timeout, [timer, fill] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<TEditTextDialog*>(window);
            if (!dialog || !dialog->isVisible()) continue;
            // The timer stops before fill and the click run, so the dialog is answered a single
            // time even if those process events. deleteLater is needed because the timer is still
            // emitting timeout: deleting it here would destroy the running lambda as well.
            timer->stop();
            timer->deleteLater();
            if (fill(*dialog))
                dialog->OKButton->Click();
            else
                dialog->CancelButton->Click();
            return;
        }
    });
    timer->start();
}

}  // namespace

TEST_F(ProductsScreenTest, TheGroupsItemsAreListedAndTheFirstBecomesActive) {
    TProductCartItemData* mug = Add("products.mug");
    Add("products.shirt.s", 2);
    // A print of another group is not listed.
    auto print = std::make_unique<TPrintCartItemData>();
    // The print gets a full line with product and quantity, so it is a real cart item and can be
    // left out of the list for no other reason than its group.
    print->SetLineCount(1);
    print->Lines[0].Product = Node("prints.10x15");
    print->Lines[0].Quantity = 1;
    app->Cart->AddItem(std::move(print));
    Open();
    const auto rows = screen->Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->ProductLabel->Caption(), "Fototasse");
    EXPECT_EQ(rows[1]->ProductLabel->Caption(), "T-Shirt") << "the name of the product below the group";
    EXPECT_EQ(rows[1]->QuantityLabel->Caption(), "2");
    EXPECT_EQ(screen->ActiveRow(), rows[0]);
    EXPECT_EQ(screen->CurrentItem(), mug);
    EXPECT_TRUE(rows[0]->SelectionFrame->isVisibleTo(rows[0]));
    EXPECT_FALSE(rows[1]->SelectionFrame->isVisibleTo(rows[1]));
    EXPECT_EQ(screen->ProductDesigner->GetPageDef(), mug->GetPageDef());
    EXPECT_EQ(screen->ParamLevelCount(), 0) << "a product right below its group has no variant level";
    EXPECT_EQ(ProductOrderInfo().ProductsScreen, screen->Handle());

    // A press on the other row makes it the active one; the first row's design becomes its thumbnail.
    rows[1]->OnSelect(rows[1]);
    // The change of rows is checked after the pending events have run; the lines below rely on the
    // old row having been released and its thumbnail made by then.
    Pump();
    EXPECT_EQ(screen->ActiveRow(), rows[1]);
    EXPECT_TRUE(rows[0]->Inactive());
    ASSERT_TRUE(mug->GetPreview());
    EXPECT_LE(mug->GetPreview()->width(), 500);
    EXPECT_LE(mug->GetPreview()->height(), 80);
    EXPECT_FALSE(rows[0]->ThumbImage->Picture().isNull());
    EXPECT_EQ(screen->ParamLevelCount(), 1);
    EXPECT_EQ(screen->ParamLabelAt(0)->Caption(), "Größe:");
    EXPECT_EQ(ComboTexts(0), (std::vector<std::string>{"S", "M"}));
    EXPECT_EQ(screen->ParamComboAt(0)->currentIndex(), 0);
    EXPECT_EQ(screen->QuantityCombo->currentText(), "2");

    // A message naming a row that is gone changes nothing.
    const platform::WindowHandle gone = rows[0]->Handle();
    // The handle was read before this call because the row does not survive it. The vector rows is
    // a copy and still holds the old first pointer, so rows[0] must not be used from here on.
    mug->FreeRowFrame();
    Send(WM_FrameSelectItem, gone);
    EXPECT_EQ(screen->ActiveRow(), rows[1]);
}

TEST_F(ProductsScreenTest, AVariantWithADeeperTreeAddsALevelAndGoingBackRemovesIt) {
    TProductCartItemData* shirt = Add("products.shirt.s");
    Open();
    ASSERT_EQ(screen->ParamLevelCount(), 1);
    screen->ParamComboAt(0)->setCurrentIndex(1);  // "M": its default colour is red
    Pump();
    EXPECT_EQ(shirt->GetProductItem(), Node("products.shirt.m.red"));
    // An assertion rather than an expectation: the label and combo of level 1 are dereferenced
    // next and would not exist if the level were missing.
    ASSERT_EQ(screen->ParamLevelCount(), 2);
    EXPECT_EQ(screen->ParamLabelAt(1)->Caption(), "Farbe:");
    EXPECT_EQ(ComboTexts(1), (std::vector<std::string>{"Rot", "Blau"}));
    EXPECT_EQ(GetControlTag(screen->ParamComboAt(1)), 3) << "the combo of level i has Tag i + 1";
    EXPECT_GT(screen->ParamComboAt(1)->parentWidget()->x(), screen->ParamPanel->x()) << "to the right";
    EXPECT_EQ(screen->ProductDesigner->GetPageDef(), shirt->GetPageDef());
    screen->ParamComboAt(1)->setCurrentIndex(1);
    Pump();
    EXPECT_EQ(shirt->GetProductItem(), Node("products.shirt.m.blue"));
    // Back from "M", blue, to "S", which has no colours below it. The second level must go, and
    // asking for its combo then gives null instead of a leftover control.
    screen->ParamComboAt(0)->setCurrentIndex(0);
    Pump();
    EXPECT_EQ(shirt->GetProductItem(), Node("products.shirt.s"));
    EXPECT_EQ(screen->ParamLevelCount(), 1);
    EXPECT_EQ(screen->ParamComboAt(1), nullptr);
    EXPECT_TRUE(app->CartModified);
}

TEST_F(ProductsScreenTest, TheQuantityTakesTwoDigitsAndTheGroupsLimit) {
    TProductCartItemData* mug = Add("products.mug", 3);
    Open();
    QLineEdit* edit = screen->QuantityCombo->lineEdit();
    edit->selectAll();
    // The whole text is selected first. The refused "x" leaves that selection in place, so "7"
    // replaces the old 3 instead of following it.
    Type(edit, "x7");
    EXPECT_EQ(edit->text().toStdString(), "7") << "only digits";
    EXPECT_EQ(mug->Lines[0].Quantity, 7);
    Type(edit, "1");
    EXPECT_EQ(mug->Lines[0].Quantity, 7) << "71 is over the group's 10: the old quantity again";
    EXPECT_EQ(edit->text().toStdString(), "7");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].Text.find("maximal nur 10 Stück"), std::string::npos) << boxes[0].Text;
    edit->selectAll();
    // Traced by key: "1" replaces the selected 7, "0" makes 10, and the third character no longer
    // fits. 10 is the limit itself and is allowed, so no further message appears.
    Type(edit, "100");
    EXPECT_EQ(edit->text().toStdString(), "10") << "at most two characters";
    EXPECT_EQ(mug->Lines[0].Quantity, 10);
    EXPECT_EQ(boxes.size(), 1u);
    // Set in code because typing cannot send an empty text. The quantity reacts to the change of
    // text, not to the keys.
    edit->setText("");
    EXPECT_EQ(mug->Lines[0].Quantity, 1) << "no number counts as 0 and becomes 1";
    EXPECT_EQ(screen->ActiveRow()->QuantityLabel->Caption(), "1");
}

TEST_F(ProductsScreenTest, DeletingAsksOnceWhenClickedTwiceAndTheEmptyGroupShowsItsProductPage) {
    app->Settings->SetValue("confirm_cart_item_deletion", "1");
    Add("products.mug");
    TProductCartItemData* second = Add("products.collage");
    Open();
    Activate(screen->Rows()[1]);
    ASSERT_EQ(screen->CurrentItem(), second);
    // Two confirming answers are queued although one question is expected. A wrong second question
    // would thus be answered too and show up in the count of boxes.
    answers = {6, 6};
    // Both clicks come before events are pumped, so two delete requests for the same item are
    // waiting when the first is carried out.
    screen->DeleteButton->Click();
    screen->DeleteButton->Click();
    Pump();
    EXPECT_EQ(boxes.size(), 1u) << "the second message names an item that is gone";
    EXPECT_EQ(app->Cart->GetCount(), 1);
    ASSERT_EQ(screen->Rows().size(), 1u);
    EXPECT_EQ(screen->ActiveRow(), screen->Rows()[0]) << "the last row becomes active";
    EXPECT_TRUE(pages.empty());

    answers = {6, 6};
    boxes.clear();
    screen->DeleteButton->Click();
    Pump();
    EXPECT_TRUE(app->Cart->IsEmpty());
    EXPECT_TRUE(screen->Rows().empty());
    // With the last item gone the designer must not keep showing that item's design.
    EXPECT_EQ(screen->ProductDesigner->GetPageDef(), nullptr);
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back(), "2 {Data}\\Info\\Fotogeschenke.htm");

    // Cancel keeps the item.
    Add("products.mug");
    Open();
    answers = {2};
    boxes.clear();
    screen->DeleteButton->Click();
    Pump();
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(app->Cart->GetCount(), 1);
}

TEST_F(ProductsScreenTest, LeavingWithAnEmptyPictureInWarnModeShowsTheItemAndAsks) {
    app->Settings->SetValue("allow_empty_products_in_cart", "Warn");
    TProductCartItemData* full = Add("products.mug");
    PutPhoto(*full->GetPageDef()->Prints[0]->Pictures[0], MakeJpeg("full.jpg", 300, 200));
    TProductCartItemData* empty = Add("products.shirt.s");
    Open();
    ASSERT_EQ(screen->CurrentItem(), full);
    answers = {7};
    // A result of 1 means the screen refuses to be left, 0 that it lets go. The complete item is
    // active beforehand, so the switch to the other row shows that the check looks at the whole
    // list and not just at the active item.
    EXPECT_EQ(Send(WM_FrameCanLeave, 0), 1) << "No keeps the user here";
    EXPECT_EQ(screen->CurrentItem(), empty) << "the incomplete item's row is the active one";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Title, "Informationen");
    EXPECT_NE(boxes[0].Text.find("Wollen Sie dennoch fortfahren?"), std::string::npos);
    answers = {6};
    boxes.clear();
    EXPECT_EQ(Send(WM_FrameCanLeave, 0), 0);
    // No answer is queued for this call. The count of boxes stays at the one from the call before,
    // which proves that nothing was asked.
    EXPECT_EQ(Send(WM_FrameCanLeave, 1), 0) << "closing the program does not ask";
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ProductsScreenTest, PicturesGoIntoTheEmptyAreasAndTheSelectedOneIsRated) {
    TProductCartItemData* collage = Add("products.collage");
    const fs::path folder = testsupport::SandboxFolder() / "Bilder";
    fs::create_directories(folder);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        const std::string file = MakeJpeg(name, 600, 400);
        // copy_file throws when the target exists, so the folder must not already hold these
        // names.
        fs::copy_file(file, folder / name);
    }
    Open();
    screen->SelectFolder(folder.string());
    screen->ThumbImageView->SetFolder(folder.string());
    // The view fills its list while events run, so the items can't be selected before all three
    // have arrived.
    ASSERT_TRUE(PumpUntil([&] { return screen->ThumbImageView->Count() == 3; }));
    for (int i = 0; i < 3; ++i) screen->ThumbImageView->Selection().Add(screen->ThumbImageView->Items()[i]);
    // The selection was filled directly, so the buttons are brought up to date by hand.
    screen->UpdateAddPictureControls();
    EXPECT_TRUE(screen->AddImageButton->isEnabled());
    // A drop on the first area: the area takes the first picture, the screen the other two.
    TPrintDef& print = *collage->GetPageDef()->Prints[0];
    const std::string first = screen->ThumbImageView->Selection().GetItem(0)->FileName();
    PutPhoto(*print.Pictures[1], first);
    screen->AddPicturesToDesign(true);
    std::vector<std::string> files;
    for (const auto& picture : print.Pictures) files.push_back(fs::path(picture->Photo->FileName).filename().string());
    EXPECT_EQ(files[1], fs::path(first).filename().string());
    // Which of the two remaining pictures lands in which area is left open: the test asks that
    // both areas are filled and that they differ.
    EXPECT_FALSE(files[0].empty());
    EXPECT_FALSE(files[2].empty());
    EXPECT_NE(files[0], files[2]);
    EXPECT_FALSE(collage->IsIncomplete());

    // The quality of the selected picture: a format of 100 x 100 mm at 10 dots per mm.
    static TProductArticle article;
    article.Width = 100;
    article.Height = 100;
    // 100 mm at 10 dots per mm gives 1000 x 1000 dots, while the test pictures have 600 x 400.
    article.DotsPerMM = 10;
    // The node keeps a plain pointer. The article is static so that the pointer stays valid even
    // if the assertion below ends the test before it is set back to null.
    Node("products.collage")->Article = &article;
    TPageArea* pageArea = screen->ProductDesigner->PageArea();
    ASSERT_TRUE(pageArea);
    screen->ProductDesigner->SetSelected(pageArea->PrintArea(0)->PictureArea(0));
    screen->SelectionFeedback();
    // rfind with start position 0 tests for a prefix. The grade itself is not fixed here, just
    // that there is one.
    EXPECT_EQ(screen->QualityImage->ResourceID().rfind("Quality/", 0), 0u);
    EXPECT_NE(screen->QualityImage->ResourceID(), "Quality/Disabled.png");
    EXPECT_TRUE(screen->ResetButton->isEnabled());
    EXPECT_TRUE(screen->EditButton->isEnabled());
    // Without a print format there is nothing to rate.
    Node("products.collage")->Article = nullptr;
    screen->SelectionFeedback();
    EXPECT_EQ(screen->QualityImage->ResourceID(), "Quality/Disabled.png");
    EXPECT_FALSE(screen->ResetButton->isEnabled());
}

TEST_F(ProductsScreenTest, ATextFieldIsWrittenThroughTheTextDialog) {
    TProductCartItemData* sign = Add("products.sign");
    Open();
    std::vector<TLabelDef*> edited;
    // This editor takes the place of the dialog; returning true stands for OK.
    SetProductLabelEditor([&](QWidget*, TLabelDef* label) {
        edited.push_back(label);
        label->Paragraphs.SetItems({"Alles Gute", "zum Geburtstag"});
        return true;
    });
    TPageArea* pageArea = screen->ProductDesigner->PageArea();
    ASSERT_TRUE(pageArea);
    screen->ProductDesigner->SetSelected(pageArea->PrintArea(0)->LabelArea(0));
    screen->SelectionFeedback();
    EXPECT_TRUE(screen->EditButton->isEnabled()) << "a selected text field can be edited";
    EXPECT_FALSE(screen->ResetButton->isEnabled());
    // Cleared after the product was added, so that a set flag at the end can come from the edit
    // alone.
    app->CartModified = false;
    screen->EditButton->Click();
    ASSERT_EQ(edited.size(), 1u);
    TLabelDef& label = *sign->GetPageDef()->Prints[0]->Labels[0];
    // Comparing addresses shows that the editor works on the cart item's own field and not on a
    // copy.
    EXPECT_EQ(edited[0], &label);
    EXPECT_EQ(label.Paragraphs.Items(), (std::vector<std::string>{"Alles Gute", "zum Geburtstag"}));
    EXPECT_TRUE(app->CartModified);
}

TEST_F(ProductsScreenTest, OnePendingThumbnailRefreshRendersWhenTheDesignerIsQuiet) {
    TProductCartItemData* mug = Add("products.mug");
    Open();
    ASSERT_EQ(screen->CurrentItem(), mug);
    mug->Preview.reset();
    // repaint paints at once and the loop runs no events, so five paints in a row find the refresh
    // still waiting. A refresh done straight from the paint would make a preview here.
    for (int i = 0; i < 5; ++i) {
        screen->ProductDesigner->PageArea()->repaint();
        EXPECT_TRUE(screen->ThumbnailPending());
    }
    EXPECT_FALSE(mug->GetPreview()) << "nothing renders while the designer paints";
    ASSERT_TRUE(PumpUntil([&] { return mug->GetPreview() != nullptr; }, 30000));
    Pump();
    EXPECT_FALSE(screen->ThumbnailPending()) << "the rendering's own paint asks for none";
    EXPECT_EQ(screen->ActiveRow()->ThumbImage->Picture().size(), mug->GetPreview()->size());
}

TEST_F(ProductsScreenTest, TheItemFromTheOrderPageBecomesActiveAndRowsFollowTheListsHeight) {
    Add("products.mug");
    TProductCartItemData* second = Add("products.collage");
    CurrentProductCartItem() = second;
    Open();
    EXPECT_EQ(screen->CurrentItem(), second);
    // The choice is used up by the visit, so a later one does not jump back to this item.
    EXPECT_EQ(CurrentProductCartItem(), nullptr);
    for (int height : {300, 600}) {
        screen->OrderScrollBox->resize(screen->OrderScrollBox->width(), height);
        Pump();
        const int h = screen->OrderScrollBox->viewport()->height();
        // With h = 300 the limit is max(300, 240) = 300, with h = 600 it is max(400, 480) = 480.
        // Low lists give a row their full height, between 400 and 500 it stays at 400, and above
        // that it is four fifths.
        EXPECT_EQ(screen->RowHeightLimit(), std::max(std::min(400, h), h * 4 / 5));
        for (TFrameItemProducts* row : screen->Rows()) EXPECT_EQ(row->MaxHeight(), screen->RowHeightLimit());
    }
}

TEST_F(ProductsScreenTest, AProductPutIntoTheCartFromItsPageIsTheActiveRow) {
    Open();
    EXPECT_TRUE(screen->Rows().empty());
    TProductCartItemData* added = screen->AddProduct(Node("products.mug"));
    ASSERT_TRUE(added);
    Pump();
    EXPECT_EQ(app->Cart->GetCount(), 1);
    EXPECT_EQ(screen->CurrentItem(), added);
    EXPECT_EQ(screen->ProductDesigner->GetPageDef(), added->GetPageDef());
}

TEST_F(ProductsScreenTest, ActivatingAgainKeepsTheRowsUntilTheCartLosesAnItem) {
    Add("products.mug");
    TProductCartItemData* collage = Add("products.collage");
    Open();
    ASSERT_EQ(screen->Rows().size(), 2u);
    // A QPointer turns null when its object is destroyed. Comparing plain addresses could miss a
    // rebuild if a new row happened to get the old address.
    const QPointer<TFrameItemProducts> first = screen->Rows()[0];
    Open();
    EXPECT_EQ(screen->Rows().size(), 2u);
    EXPECT_EQ(screen->Rows()[0], first.data()) << "neither the cart nor the group changed: no rebuild";
    // The order page deletes an item: the next visit lists the cart anew.
    app->DeleteCartItem(collage);
    Open();
    ASSERT_EQ(screen->Rows().size(), 1u);
    // This is the row of the mug, which stayed in the cart: after a loss all rows are replaced, so
    // a row pointer must not be kept across visits.
    EXPECT_TRUE(first.isNull()) << "the rows were made anew";
    EXPECT_EQ(screen->Rows()[0]->Item()->GetProductItem(), Node("products.mug"));
}

TEST_F(ProductsScreenTest, PageThreesProductGetsItsRowInTheProgramsStartUpOrder) {
    // The program registers the screens before it makes the application object.
    app.reset();
    // Emptied so that the service found further down must come from the registration and start-up
    // that follow.
    PageServices().AddProductToCart = nullptr;
    // No application object exists at this point, so registering must not touch the cart or the
    // settings.
    RegisterPhotobookScreens();
    MakeApp();
    Open();
    ASSERT_TRUE(PageServices().AddProductToCart);
    PageServices().AddProductToCart(Node("products.collage"));
    Pump();
    ASSERT_EQ(app->Cart->GetCount(), 1);
    ASSERT_EQ(screen->Rows().size(), 1u) << "the screen lists what page 3 put into the cart";
    EXPECT_EQ(screen->CurrentItem(), app->Cart->GetItem(0));
    EXPECT_EQ(screen->ProductDesigner->GetPageDef(), screen->CurrentItem()->GetPageDef());
    // The group's limit holds on this road as well.
    for (int i = 0; i < 12; ++i) PageServices().AddProductToCart(Node("products.mug"));
    Pump();
    // The collage counts as one, so nine of the twelve mugs fit and the last three are refused.
    EXPECT_EQ(app->Cart->GetCount(), 10);
}

TEST_F(ProductsScreenTest, ALabelIsWrittenThroughTheTextDialogWithThePhotoBookFonts) {
    TProductCartItemData* sign = Add("products.sign");
    Open();
    TLabelDef& label = *sign->GetPageDef()->Prints[0]->Labels[0];
    TPageArea* pageArea = screen->ProductDesigner->PageArea();
    ASSERT_TRUE(pageArea);
    screen->ProductDesigner->SetSelected(pageArea->PrintArea(0)->LabelArea(0));
    screen->SelectionFeedback();

    // Cancel leaves the field as it was.
    label.Paragraphs.SetItems({"Alt"});
    // Cleared before the click, so the check after Cancel sees what the dialog did and nothing
    // earlier.
    app->CartModified = false;
    std::vector<std::string> fontNames;
    std::string shown;
    AnswerTextDialog([&](TEditTextDialog& dialog) {
        for (int i = 0; i < dialog.FontNameListBox->count(); ++i)
            fontNames.push_back(dialog.FontNameListBox->item(i)->text().toStdString());
        shown = dialog.Text();
        // The text is changed before Cancel, so there is something to throw away.
        dialog.TextMemo->setPlainText("Neu");
        return false;
    });
    screen->EditButton->Click();
    EXPECT_EQ(shown, "Alt");
    ASSERT_FALSE(fontNames.empty()) << "the fonts of the photo books";
    EXPECT_EQ(fontNames[0], "Liberation Sans");
    EXPECT_EQ(label.Paragraphs.Items(), (std::vector<std::string>{"Alt"}));
    EXPECT_FALSE(app->CartModified);

    // OK writes text, font and alignment into the field.
    AnswerTextDialog([&](TEditTextDialog& dialog) {
        // Choosing a row in code is not a click, so the handler is called by hand afterwards.
        dialog.FontNameListBox->setCurrentRow(1);
        dialog.FontNameListBoxClick();
        dialog.RightAlBtn->SetDown(true);
        dialog.BoldBtnClick();
        // The line break separates two paragraphs; the field gets them as two items without the
        // break.
        dialog.TextMemo->setPlainText("Alles Gute\nzum Geburtstag");
        return true;
    });
    screen->EditButton->Click();
    EXPECT_EQ(label.Paragraphs.Items(), (std::vector<std::string>{"Alles Gute", "zum Geburtstag"}));
    EXPECT_EQ(label.Font.GetName(), fontNames[1]);
    EXPECT_EQ(label.GetAlignment(), taRightJustify);
    EXPECT_TRUE(app->CartModified);
}
