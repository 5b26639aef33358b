// The order page (page 12) on the sample catalogue, without prices from a
// server: the empty cart, the order types the settings allow, the shipping
// preselection, the quantity buttons, the rows of a print summary, deleting a
// photo book with and without its file, and the checks before going on.
#include "ordering/screens/OrderMainFrame.h"

#include "core/RegConfiguration.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/CartItems.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "photobook/ProductItem.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Drives the order page through its window messages and controls, and checks its rows, labels and
// the order it fills. The tests put items into the application's cart and entries into the order's
// shipping choices, then call Activate, which makes the page read both again. Questions the page
// asks do not open a window: they land in asked and are answered from answers, while page changes
// are collected in Pages.
class OrderMainFrameTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        // No prices from a server: the shipping entries are the test's own.
        App().OrderInterface.reset();
        frame = std::make_unique<TFrameOrderMain>();
        // Each call takes the first entry off answers: std::exchange stores the rest and hands
        // back the old list, whose front is returned. With {7} the call returns 7 and leaves the
        // list empty; with nothing queued it returns 0. The answers must therefore be set before
        // the click that asks.
        frame->MessageBox = [this](const std::string& title, const std::string& text,
                                   const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t) {
            asked.push_back(title + ": " + text);
            return answers.empty() ? 0 : std::exchange(answers, {answers.begin() + 1, answers.end()}).front();
        };
        MakeCurrent(frame.get());
    }
    TProductItem* Product(const std::string& id) {
        TProductItem* product = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and fits only void
        // functions. An unknown id is reported by name and the null pointer goes back to the
        // caller.
        EXPECT_TRUE(App().Products->FindById(id, product)) << id;
        return product;
    }
    TPrintCartItemData* AddPrint(const std::string& productId, int quantity) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(Product(productId));
        item->Lines[0].Quantity = quantity;
        // Taken before the move, after which item is empty. The cart owns the object, so the
        // returned pointer holds only while the item stays in the cart.
        auto* raw = item.get();
        App().Cart->AddItem(std::move(item));
        return raw;
    }
    TPhotoBookRefCartItemData* AddBook(const std::string& file) {
        auto item = std::make_unique<TPhotoBookRefCartItemData>();
        item->SetProductItem(Product("books.a4.hardcover"));
        item->BookFile = file;
        item->PageCount = 24;
        auto* raw = item.get();
        App().Cart->AddItem(std::move(item));
        return raw;
    }
    void Activate() { platform::messages::SendMessage(frame->Handle(), WM_FrameActivate, 0); }
    // The cast is unchecked, so the tag has to be that of a button; labels such as Quantity and
    // Product go through RowChild with a cast of their own.
    TXVButton* Button(int row, int32_t tag) { return static_cast<TXVButton*>(frame->RowChild(row, tag)); }
    // The first price belongs to the postal delivery and any further one to pickup: {4.90, 3.90}
    // is post at 4.90 and pickup at 3.90. Only the order's choices change here; the page shows
    // them after Activate or FillShippingBox.
    void SetShipping(std::initializer_list<float> prices) {
        App().Order.ShippingChoices.clear();
        int i = 0;
        for (float price : prices) {
            TUVOShippingCharges choice;
            choice.DeliveryType = i++ == 0 ? TDeliveryType::dtPostalDelivery : TDeliveryType::dtPickupAtStore;
            choice.Price = price;
            App().Order.ShippingChoices.push_back(choice);
        }
    }

    std::unique_ptr<TFrameOrderMain> frame;
    std::vector<std::string> asked;
    std::vector<int> answers;
};

TEST_F(OrderMainFrameTest, AnEmptyCartHasNoRowsAndNoWayOn) {
    Activate();
    EXPECT_EQ(frame->RowCount(), 0);
    EXPECT_FALSE(frame->NextButton->isEnabled());
    EXPECT_FALSE(frame->ShippingCombo->isEnabled());

    AddPrint("prints.9x13", 2);
    // Adding to the cart does not by itself refresh the page in this test; the row and the Next
    // button are checked after a new activation.
    Activate();
    EXPECT_EQ(frame->RowCount(), 1);
    EXPECT_TRUE(frame->NextButton->isEnabled());
}

// The shipping price keeps its title "Versandkosten:" with one shipping type and
// with a choice of them, which then comes as a row of its own.
TEST_F(OrderMainFrameTest, TheShippingCostsKeepTheirTitleWithItemsInTheCart) {
    AddPrint("prints.9x13", 2);
    struct Case {
        std::initializer_list<float> prices;
        bool choice;
    };
    for (const Case& c : {Case{{4.90f}, false}, Case{{4.90f, 0.0f}, true}}) {
        SCOPED_TRACE(c.prices.size());
        SetShipping(c.prices);
        Activate();
        EXPECT_FALSE(frame->ShippingCostsLabel->isHidden());
        EXPECT_EQ(frame->ShippingCostsLabel->Caption(), "Versandkosten:");
        EXPECT_FALSE(frame->ShippingPriceLabel->isHidden());
        EXPECT_FALSE(frame->ShippingPriceLabel->Caption().empty());
        // With one entry there is nothing to choose, so the type label and the combo box stay
        // hidden while the price is still shown. Two entries bring both out.
        EXPECT_EQ(!frame->ShippingTypeLabel->isHidden(), c.choice);
        EXPECT_EQ(!frame->ShippingCombo->isHidden(), c.choice);
    }
}

TEST_F(OrderMainFrameTest, TheSettingsDecideWhichOrderTypesAreOffered) {
    struct Case {
        const char* online;
        const char* cd;
        bool radiosShown;
        bool onlineChecked;
        bool jpeg2000Shown;
    } cases[] = {
        {"true", "true", true, true, true},
        {"true", "false", false, true, true},
        {"false", "true", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.online) + "/" + c.cd);
        App().Settings->SetValue("support_online_order", c.online);
        App().Settings->SetValue("support_cd_order", c.cd);
        // A page of its own for each case, built after the settings are written, so that nothing
        // checked or hidden in the case before can carry over.
        TFrameOrderMain page;
        platform::messages::SendMessage(page.Handle(), WM_FrameActivate, 1);
        // The two radio buttons appear only when both order types are allowed. With one type they
        // are hidden but still hold the answer: for true/false the online button is checked, for
        // false/true the CD button, and the JPEG 2000 controls go with the online order.
        EXPECT_EQ(!page.OnlineOrderRadio->isHidden(), c.radiosShown);
        EXPECT_EQ(!page.CDBurnAndSendRadio->isHidden(), c.radiosShown);
        EXPECT_EQ(page.OnlineOrderRadio->isChecked(), c.onlineChecked);
        EXPECT_EQ(page.CDBurnAndSendRadio->isChecked(), !c.onlineChecked);
        EXPECT_EQ(!page.JPG2000CheckBox->isHidden(), c.jpeg2000Shown);
        EXPECT_EQ(!page.JPG2000InfoButton->isHidden(), c.jpeg2000Shown);
        // The program's name stands without an article.
        EXPECT_EQ(page.JPG2000Description->Caption().rfind("Vantogo kann Ihre Bilder", 0), 0u)
            << page.JPG2000Description->Caption();
    }
}

TEST_F(OrderMainFrameTest, TheShippingAfterTheLastPriceDropIsPreselected) {
    AddPrint("prints.9x13", 1);
    struct Case {
        std::initializer_list<float> prices;
        int selected;
    } cases[] = {{{4.90f, 3.90f, 5.90f}, 1}, {{3.90f, 4.90f}, 0}, {{5.0f, 4.0f, 3.0f}, 2}};
    // The entry taken is the last one cheaper than the one before it. In 4.90, 3.90, 5.90 the only
    // drop is at index 1; 3.90, 4.90 has none and stays at 0; 5, 4, 3 drops twice and ends at 2.
    for (const auto& c : cases) {
        // Each case needs a fresh preselection, and a shipping entry marked as chosen could be
        // kept from the case before.
        App().Order.ShippingChosen = false;  // a new order
        SetShipping(c.prices);
        frame->FillShippingBox();
        EXPECT_EQ(frame->ShippingCombo->currentIndex(), c.selected);
        // Comparing the floats exactly is fine here, since both sides come from the same stored
        // price and no arithmetic lies between.
        EXPECT_EQ(App().Order.ShippingCharges.Price, App().Order.ShippingChoices[size_t(c.selected)].Price);
    }
    EXPECT_EQ(frame->ShippingCombo->itemText(0).toStdString(), "Post");
    EXPECT_EQ(frame->ShippingCombo->itemText(1).toStdString(), "Filialabholung");
}

// The page is filled each time it is shown: the entry chosen stays while it is offered,
// and the preselection comes back only when it is not.
TEST_F(OrderMainFrameTest, TheChosenShippingStaysWhileItIsOffered) {
    AddPrint("prints.9x13", 1);
    SetShipping({4.90f, 0.0f});
    Activate();
    ASSERT_EQ(frame->ShippingCombo->currentIndex(), 1) << "the pickup after the price drop";
    frame->ShippingCombo->setCurrentIndex(0);
    // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the signal is
    // sent by hand to stand for the user's choice.
    emit frame->ShippingCombo->activated(0);
    ASSERT_EQ(App().Order.DeliveryType, TDeliveryType::dtPostalDelivery);

    struct Case {
        const char* name;
        std::vector<std::pair<TDeliveryType, float>> offered;
        int selected;
        TDeliveryType type;
        const char* price;
    } cases[] = {
        {"shown again", {{TDeliveryType::dtPostalDelivery, 4.90f}, {TDeliveryType::dtPickupAtStore, 0.0f}}, 0,
         TDeliveryType::dtPostalDelivery, "490"},
        {"the post after the pickup", {{TDeliveryType::dtPickupAtStore, 0.0f}, {TDeliveryType::dtPostalDelivery, 5.90f}},
         1, TDeliveryType::dtPostalDelivery, "590"},
        {"the post no longer offered", {{TDeliveryType::dtPickupAtStore, 1.0f}, {TDeliveryType::dtPickupAtStore, 0.0f}},
         1, TDeliveryType::dtPickupAtStore, "000"},
    };
    // The cases build on each other, as the chosen type stays in the order. In the second the post
    // has moved to index 1 and costs 5.90, so the choice must be found by its type and its price
    // renewed. In the third the post is gone and the price drop from 1.00 to 0.00 selects index 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App().Order.ShippingChoices.clear();
        for (const auto& [type, price] : c.offered) {
            TUVOShippingCharges choice;
            choice.DeliveryType = type;
            choice.Price = price;
            App().Order.ShippingChoices.push_back(choice);
        }
        Activate();
        EXPECT_EQ(frame->ShippingCombo->currentIndex(), c.selected);
        EXPECT_EQ(App().Order.DeliveryType, c.type);
        std::string digits;  // the price without the locale's decimal point
        // Keeps the digits only: a price of 4.90 gives "490" whether the locale writes a comma or
        // a point, and a free pickup gives "000".
        for (char ch : frame->ShippingPriceLabel->Caption())
            if (ch >= '0' && ch <= '9')
                digits += ch;
        EXPECT_EQ(digits, c.price) << frame->ShippingPriceLabel->Caption();
    }
}

TEST_F(OrderMainFrameTest, PostalDeliveryLeavesOnlyTheOnlineOrder) {
    AddPrint("prints.9x13", 1);
    SetShipping({3.90f, 4.90f});
    frame->FillShippingBox();
    frame->ShippingCombo->setCurrentIndex(1);
    // Called directly because setting the index from code does not count as a user's choice. Index
    // 1 is the pickup, which leaves the CD order open.
    frame->ShippingComboChange();
    EXPECT_TRUE(frame->CDBurnAndSendRadio->isEnabled());
    frame->CDBurnAndSendRadio->setChecked(true);
    EXPECT_FALSE(frame->JPG2000CheckBox->isEnabled()) << "a CD order is not compressed";
    EXPECT_EQ(App().Order.DeliveryType, TDeliveryType::dtPickupAtStore);

    // Back to the post while the CD order is still checked: only from this state can the test show
    // that the page itself moves the choice to the online order and frees the JPEG 2000 box again.
    frame->ShippingCombo->setCurrentIndex(0);
    frame->ShippingComboChange();
    EXPECT_FALSE(frame->CDBurnAndSendRadio->isEnabled());
    EXPECT_TRUE(frame->OnlineOrderRadio->isChecked());
    EXPECT_TRUE(frame->JPG2000CheckBox->isEnabled());
    EXPECT_EQ(frame->Label1->Caption().find("auf dem Postweg") != std::string::npos, true);
}

// Two books of one format with different covers are told apart on the cart page, as
// the lab's price list names them, in every kind of summary the settings choose.
TEST_F(OrderMainFrameTest, TwoA4BooksAreNamedByTheirCovers) {
    // The two products differ in cover and in the suffix of their id, while both items get 24
    // pages. The test writes no book file at these paths; the names checked below have to come
    // without one.
    for (const char* product : {"books.a4.hardcover.s24", "books.a4.softcover.s32"}) {
        auto item = std::make_unique<TPhotoBookRefCartItemData>();
        item->SetProductItem(Product(product));
        item->BookFile = (testsupport::TempFolder() / (std::string(product) + ".pbf")).string();
        item->PageCount = 24;
        App().Cart->AddItem(std::move(item));
    }
    for (const char* kind : {"0", "2"}) {
        SCOPED_TRACE(std::string("cart_summary_type ") + kind);
        App().Settings->SetValue("cart_summary_type", kind);
        Activate();
        // Two rows in both summary types: books with different covers must not be merged into one.
        ASSERT_EQ(frame->RowCount(), 2);
        EXPECT_EQ(static_cast<TXVLabel*>(frame->RowChild(0, ordertags::Product))->Caption(), "Fotobuch A4 Hardcover");
        EXPECT_EQ(static_cast<TXVLabel*>(frame->RowChild(1, ordertags::Product))->Caption(), "Fotobuch A4 Softcover");
    }
    // Two of one cover: the plural of the format, with the cover.
    App().Cart->GetItem(0)->Lines[0].Quantity = 2;
    // The quantity was changed in the cart item behind the page's back, so the row has to be
    // filled again before its name can turn to the plural.
    Activate();
    EXPECT_EQ(static_cast<TXVLabel*>(frame->RowChild(0, ordertags::Product))->Caption(), "Fotobücher A4 Hardcover");
}

TEST_F(OrderMainFrameTest, TheQuantityButtonsStopAt1And99) {
    // With this setting the print's row has quantity buttons to click. The print summary test,
    // which leaves the setting alone, finds them hidden.
    App().Settings->SetValue("cart_summary_type", "1");
    // Starting at 98, a single click reaches the upper limit of 99 and must switch off the button
    // that was clicked.
    TPrintCartItemData* item = AddPrint("prints.9x13", 98);
    Activate();
    ASSERT_EQ(frame->RowCount(), 1);
    EXPECT_TRUE(Button(0, ordertags::Increase)->isEnabled());
    Button(0, ordertags::Increase)->Click();
    EXPECT_EQ(item->Lines[0].Quantity, 99);
    EXPECT_FALSE(Button(0, ordertags::Increase)->isEnabled());
    EXPECT_EQ(static_cast<TXVLabel*>(frame->RowChild(0, ordertags::Quantity))->Caption(), "99");
    EXPECT_TRUE(App().CartModified);

    item->Lines[0].Quantity = 2;
    Activate();
    EXPECT_TRUE(Button(0, ordertags::Decrease)->isEnabled());
    // From 2 one click leads to the lower limit of 1. The buttons are checked without another
    // Activate, so the click itself has to refresh them.
    Button(0, ordertags::Decrease)->Click();
    EXPECT_EQ(item->Lines[0].Quantity, 1);
    EXPECT_FALSE(Button(0, ordertags::Decrease)->isEnabled());
    EXPECT_TRUE(Button(0, ordertags::Increase)->isEnabled());
}

TEST_F(OrderMainFrameTest, APrintSummaryRowHasOnlyItsEditButtonWhichOpensThePrintsScreen) {
    AddPrint("prints.9x13", 2);
    AddPrint("prints.9x13", 3);
    Activate();
    ASSERT_EQ(frame->RowCount(), 1) << "one row per print format";
    // The quantities 2 and 3 add up to 5 in the one row. Since the row stands for two cart items
    // it points to neither, which is why code reading CartItem must expect null.
    EXPECT_EQ(frame->RowData(0).Quantity, 5);
    EXPECT_EQ(frame->RowData(0).CartItem, nullptr);
    for (int32_t tag : {ordertags::Delete, ordertags::Increase, ordertags::Decrease})
        EXPECT_TRUE(frame->RowChild(0, tag)->isHidden()) << tag;
    EXPECT_FALSE(frame->RowChild(0, ordertags::Edit)->isHidden());
    Button(0, ordertags::Edit)->Click();
    // The page number is followed by the product id, so the prints screen is told which format to
    // open.
    EXPECT_EQ(Pages, (std::vector<std::string>{"4 prints.9x13"}));
}

TEST_F(OrderMainFrameTest, DeletingABookWithNoRemovesItsFileAndFolderAndCancelKeepsIt) {
    const fs::path folder = testsupport::SandboxFolder() / "books";
    fs::create_directories(folder / "Reise-Dateien");
    auto write = [](const fs::path& file) { std::ofstream(file) << "x"; };
    write(folder / "Reise.pbf");
    write(folder / "Reise-Dateien" / "a.jpg");
    // A read-only picture must not keep the folder from being removed.
    fs::permissions(folder / "Reise-Dateien" / "a.jpg", fs::perms::owner_read);
    // What a link in the picture folder points to stays.
    write(folder / "elsewhere.jpg");
    // The link goes with the folder, but its target lies outside and must survive. Removal that
    // followed links would take elsewhere.jpg along.
    fs::create_symlink(folder / "elsewhere.jpg", folder / "Reise-Dateien" / "link.jpg");
    AddBook((folder / "Reise.pbf").string());
    Activate();
    ASSERT_EQ(frame->RowCount(), 1);

    answers = {2};  // Cancel
    Button(0, ordertags::Delete)->Click();
    EXPECT_EQ(App().Cart->GetCount(), 1);
    ASSERT_EQ(asked.size(), 1u);
    // The question names the book by its file name alone, without folder and extension.
    EXPECT_EQ(asked[0], "Löschen: Wollen Sie die Fotobuchdatei 'Reise' mit den zugehörigen Dateien behalten?");

    answers = {7};  // No: the book goes with its pictures
    Button(0, ordertags::Delete)->Click();
    // Cancel left the item in the cart, so the same row can be deleted a second time, now with the
    // other answer.
    EXPECT_EQ(App().Cart->GetCount(), 0);
    EXPECT_EQ(frame->RowCount(), 0);
    EXPECT_FALSE(fs::exists(folder / "Reise.pbf"));
    EXPECT_FALSE(fs::exists(folder / "Reise-Dateien"));
    EXPECT_TRUE(fs::exists(folder / "elsewhere.jpg"));

    // A book reference to anything but a photo-book file deletes nothing.
    write(folder / "notes.txt");
    AddBook((folder / "notes.txt").string());
    Activate();
    answers = {7};
    Button(0, ordertags::Delete)->Click();
    EXPECT_EQ(App().Cart->GetCount(), 0);
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST_F(OrderMainFrameTest, AUsedCouponStopsNextAndTheOrderTypeDecidesTheWayOn) {
    AddPrint("prints.9x13", 1);
    // Marks the code as redeemed before the page sees it, so that typing the same code into the
    // coupon field has to stop the order.
    App().Configuration->AddUsedActionCode("SPRING");
    Activate();
    frame->CouponEdit->setText("SPRING");
    frame->NextButton->Click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Informationen: Es wurde schon ein Gutschein eingelöst.");
    EXPECT_TRUE(Pages.empty());

    // Without a coupon the online order goes on to the login.
    frame->CouponEdit->clear();
    frame->JPG2000CheckBox->setChecked(true);
    frame->NextButton->Click();
    EXPECT_EQ(Pages, (std::vector<std::string>{"13"}));
    EXPECT_TRUE(App().Order.OnlineOrder);
    EXPECT_TRUE(App().Order.JPEG2000);

    // The CD order leads to the delivery address, without JPEG 2000.
    Pages.clear();
    // Pickup must become the selected shipping, as the postal delivery disables the CD order. The
    // second price is lower than the first, so the preselection lands on index 1, the pickup.
    SetShipping({4.90f, 3.90f});
    frame->FillShippingBox();
    frame->ShippingComboChange();
    frame->CDBurnAndSendRadio->setChecked(true);
    frame->NextButton->Click();
    EXPECT_EQ(Pages, (std::vector<std::string>{"42"}));
    EXPECT_FALSE(App().Order.OnlineOrder);
    // The JPEG 2000 box was checked for the online order above, yet the CD order has to be
    // recorded without it.
    EXPECT_FALSE(App().Order.JPEG2000);
}

TEST_F(OrderMainFrameTest, AnErrorRequestShowsInThePage) {
    TErrorMsgParams params;
    params.Text = "Der Server antwortet nicht.";
    // The result 1 tells the sender that the page has shown the error itself. The pointer to the
    // local params is good for this call because SendMessage returns only after the page has dealt
    // with it.
    EXPECT_EQ(platform::messages::SendMessage(frame->Handle(), WM_ShowErrorDialog, 40,
                                              reinterpret_cast<intptr_t>(&params)),
              1);
    EXPECT_FALSE(frame->ErrorLabel->isHidden());
    EXPECT_EQ(frame->ErrorLabel->Caption(), "Der Server antwortet nicht.");
}

}  // namespace

TEST_F(OrderMainFrameTest, ABookWhosePictureIsGoneStopsNextAndNamesThePicture) {
    // The sample book saved with its pictures, then one copy deleted.
    std::unique_ptr<TPhotoBookDef> sample =
        LoadPhotoBookDef((testsupport::SourceFolder() / "data" / "Samples" / "Fotobuch.pbf").string());
    ASSERT_TRUE(sample);
    // The umlaut in the folder name takes saving, loading and the picture check through a path
    // that is not plain ASCII.
    const fs::path folder = testsupport::SandboxFolder() / "Bücher";
    fs::create_directories(folder);
    const std::string bookFile = (folder / "Reise.pbf").string();
    SavePhotoBookDef(sample.get(), bookFile);
    // Loaded again from the saved file so that the picture paths are those of the copies. Deleting
    // by the paths in sample would hit the sample's own pictures.
    std::unique_ptr<TPhotoBookDef> saved = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(saved);
    // Points into saved, which therefore has to live to the end of the test. The loops keep the
    // first picture field that really has a picture.
    const TPhotoDef* gone = nullptr;
    for (const auto& page : saved->Pages)
        for (const auto& print : page->Prints)
            for (const auto& field : print->Pictures)
                if (!gone && field->Photo->HasPicture()) gone = field->Photo.get();
    ASSERT_TRUE(gone);
    // The message is expected to name the picture as the user knew it; the stored file name stands
    // in only where no original name was kept.
    const std::string name = gone->OriginalFileName.empty() ? gone->FileName : gone->OriginalFileName;
    AddBook(bookFile);
    Activate();
    // Whole, the book goes on to the login.
    frame->NextButton->Click();
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_EQ(Pages, (std::vector<std::string>{"13"}));

    Pages.clear();
    // remove returns false when there was no such file, so the ASSERT makes sure that a picture
    // really went missing.
    ASSERT_TRUE(fs::remove(gone->FileName));
    // Clicked without a new Activate: the pictures have to be looked for at the moment of going
    // on, not when the page was filled.
    frame->NextButton->Click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("nicht gefunden"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find(name), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("Reise.pbf"), std::string::npos) << asked[0];
    EXPECT_TRUE(Pages.empty()) << "the order does not go on";
}
