// The application object's cart contents, prices and payment on the sample data
// folder: print items for pictures, the order lists, totals, the order summary,
// card data, payment boxes and the prints routines' services.
#include "app/Application.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/OrderGlobals.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/CartTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QWidget>

#include <ctime>

namespace fs = std::filesystem;

namespace {

// Builds a whole application for each test on a copy of the data folder, so settings, products and
// cart can be changed freely. SetUp patches the copied files first, then constructs the
// application, whose message boxes are answered from a list instead of a user. Tests fill the cart
// through AddItem or InitPrintItem and read totals, summaries or list rows back. Part of the state
// lives in globals outside the application, so TearDown resets these too, or one test's preset
// would reach the next.
class AppCartContents : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder = testsupport::SandboxFolder() / "program";
        fs::create_directories(programFolder);
        fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data", fs::copy_options::recursive);
        std::string settings = testsupport::ReadFile(programFolder / "Data" / "AppIni.dat");
        // Searches from the start on each pass. It ends because the replacement no longer contains
        // the text searched for; 14 is that text's length.
        for (size_t at = settings.find("127.0.0.1:8411"); at != std::string::npos; at = settings.find("127.0.0.1:8411"))
            settings.replace(at, 14, "127.0.0.1:1");
        testsupport::WriteFile(programFolder / "Data" / "AppIni.dat", settings);
        // The print routines' variant paths need print surfaces, which the sample's lab does not offer.
        testsupport::WriteFile(programFolder / "Data" / "Products.dat",
                               carttest::WithPrintSurfaces(
                                   testsupport::ReadFile(programFolder / "Data" / "Products.dat")));
        args.ShortName = "qmv";
        args.ProgramFolder = programFolder;
        // The message box callback is set in here because GetApp() needs an application, and none
        // exists yet while args is being filled.
        args.MainFormClass = [this] {
            GetApp()->MessageBoxCallback = [this](const std::string& title, const std::string& text, uint8_t,
                                                  uint8_t, const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t,
                                                  int32_t, bool) {
                asked.push_back(title + ": " + text);
                // Answers are used up from the front, one per question; with none left the result
                // is 0.
                const int result = answers.empty() ? 0 : answers.front();
                if (!answers.empty())
                    answers.erase(answers.begin());
                return result;
            };
            return TMainFormRef{&form, 0};
        };
        app = std::make_unique<TUVOApp>(args);
        ASSERT_FALSE(app->Terminated);
        // Has to follow the construction, as Product looks the id up in app->Products.
        PrintOrderInfos().PrintsProduct = Product("prints");
    }
    void TearDown() override {
        // Does nothing when a test has already released the application itself, as the last one
        // does.
        app.reset();
        ClearOrderGlobals();
        GlobalCartPref() = {};
        SetDebugSwitches({});
        ClearPathPlaceholders();
    }
    // An unknown id marks the test as failed but does not stop it. The item returned is the
    // catalogue's own, so a change made through it, such as a new DispName, shows up in what the
    // application prints.
    TProductItem* Product(const std::string& id) {
        TProductItem* item = nullptr;
        EXPECT_TRUE(app->Products && app->Products->FindById(id, item)) << id;
        return item;
    }
    TCartItemData* AddItem(const std::string& productId, int quantity, float unitPrice) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(Product(productId));
        item->Lines[0].Quantity = quantity;
        item->Lines[0].UnitPrice = unitPrice;
        // Taken before the move, after which the cart owns the item. The pointer is good until the
        // cart deletes the item.
        TCartItemData* raw = item.get();
        app->Cart->AddItem(std::move(item));
        return raw;
    }

    fs::path programFolder;
    TUVOAppArgs args;
    QWidget form;
    std::vector<std::string> asked;
    std::vector<int> answers;
    // Declared last and so destroyed first: the callbacks reach the form and both lists through
    // this fixture.
    std::unique_ptr<TUVOApp> app;
};

TEST_F(AppCartContents, CardDataAreCheckedFieldByFieldAndTheExpiryByYearAndMonth) {
    std::tm now {};
    const std::time_t t = std::time(nullptr);
    localtime_r(&t, &now);
    // tm_year counts from 1900 and tm_mon from 0. Hence 1901 gives next year, and tm_mon without
    // the 1 is last month's number.
    const std::string thisYear = std::to_string(now.tm_year + 1900);
    const std::string nextYear = std::to_string(now.tm_year + 1901);
    const std::string thisMonth = std::to_string(now.tm_mon + 1);
    const std::string lastMonth = std::to_string(now.tm_mon);  // "0" in January: still before
    struct Case {
        std::string number, month, year, code;
        // 0 means accepted. In the rows below 153 is an empty number or code, 150 a number of the
        // wrong length, 151 a date that has passed and 152 a code that is too short. Two-digit
        // years below 50 get 2000 added, which also turns the -1 of an unreadable year into 1999.
        // The month matters in the current year: "xx" is refused there but passes with next year.
        int32_t expected;
    } cases[] = {
        {"4111111111111111", "12", nextYear, "123", 0},
        {"", "12", nextYear, "123", 153},
        {"4111111111111111", "12", nextYear, "", 153},
        {"41111111111111", "12", nextYear, "123", 150},   // 14 characters
        {"411111111111111", "12", nextYear, "123", 0},    // 15
        {"4111111111111111", "12", "07", "123", 151},     // 2007
        {"4111111111111111", "12", "49", "123", 0},       // 2049
        {"4111111111111111", "12", "50", "123", 151},     // the year 50
        {"4111111111111111", thisMonth, thisYear, "123", 0},
        {"4111111111111111", lastMonth, thisYear, "123", 151},
        {"4111111111111111", "xx", thisYear, "123", 151},  // no month counts as -1
        {"4111111111111111", "xx", nextYear, "123", 0},
        {"4111111111111111", "12", "yy", "123", 151},      // no year: -1, then 1999
        {"4111111111111111", "12", nextYear, "12", 152},
    };
    for (const Case& c : cases) {
        TUVOCreditCardData card{"VISA", "Erika Muster", c.number, c.month, c.year, c.code};
        EXPECT_EQ(app->CheckCreditCardData(card), c.expected) << c.number << " " << c.month << "/" << c.year;
    }
}

TEST_F(AppCartContents, ThePaymentBoxShowsWhatTheDeliveryAllowsAndTypesAreFoundByName) {
    using D = TDeliveryType;
    // The last two fields are the payment type and the deliveries it is offered for. Being offered
    // is not enough to appear in the box: Lastschrift (1) allows postal delivery and Barzahlung
    // (3) allows pickup, yet neither is in the expected rows. Rechnung stands here twice, once per
    // delivery, and shows up once in each case.
    app->PaymentInfoList = {
        {"1", "Kreditkarte", 0, {D::dtPostalDelivery, D::dtPickupAtStore}},
        {"2", "Lastschrift", 1, {D::dtPostalDelivery}},
        {"3", "Rechnung", 2, {D::dtPostalDelivery}},
        {"4", "Barzahlung", 3, {D::dtPickupAtStore}},
        {"5", "Rechnung", 2, {D::dtPickupAtStore}},
    };
    struct Case {
        TDeliveryType delivery;
        QStringList names;
        std::vector<std::string> types;
    } cases[] = {
        {D::dtPostalDelivery, {"Kreditkarte", "Rechnung"}, {"0", "2"}},
        {D::dtPickupAtStore, {"Kreditkarte", "Rechnung"}, {"0", "2"}},
        {D::dtUndefined, {}, {}},
    };
    QComboBox box;
    for (const Case& c : cases) {
        // A leftover entry, so that a box which is not emptied first fails the comparison.
        box.addItem("alt");
        app->Order.DeliveryType = c.delivery;
        app->FillPaymentTypeCombo(&box);
        QStringList names;
        for (int i = 0; i < box.count(); ++i)
            names << box.itemText(i);
        EXPECT_EQ(names, c.names);
        // PaymentTypes runs parallel to the box: entry i holds the type of row i, as text.
        EXPECT_EQ(app->PaymentTypes, c.types);
        EXPECT_EQ(box.currentIndex(), c.names.isEmpty() ? -1 : 0);
    }
    // The lookup by name ignores upper and lower case and also finds types that the box leaves
    // out. An unknown name gives 0, the same number that Kreditkarte has.
    EXPECT_EQ(app->GetPaymentType("lastschrift"), 1);
    EXPECT_EQ(app->GetPaymentType("BARZAHLUNG"), 3);
    EXPECT_EQ(app->GetPaymentType("Scheck"), 0);
    app->PaymentInfoList.push_back({"6", "kreditkarte", 3, {}});
    EXPECT_EQ(app->GetPaymentType("Kreditkarte"), 3) << "the last one wins";
}

TEST_F(AppCartContents, TheEmptyProductsModeFollowsItsSetting) {
    // Upper and lower case do not matter. Text that is not recognised, the empty one included,
    // gives 1 just as "Warn" does.
    const std::pair<std::string, uint8_t> cases[] = {{"False", 2}, {"delete", 2}, {"Warn", 1}, {"ALLOW", 0},
                                                     {"", 1},      {"ja", 1}};
    for (const auto& [value, mode] : cases) {
        app->Settings->SetValue("allow_empty_products_in_cart", value);
        EXPECT_EQ(app->GetEmptyProductsMode(), mode) << value;
    }
}

TEST_F(AppCartContents, TheCartTotalTellsWhetherItChanged) {
    // Starts at -1 so that the 0 below proves the total is written even when the call returns
    // false.
    float total = -1;
    EXPECT_FALSE(app->GetCartTotal(total, false)) << "an empty cart totals the 0 it started with";
    EXPECT_EQ(total, 0);
    AddItem("prints.10x15.glossy", 10, 0.25f);
    EXPECT_TRUE(app->GetCartTotal(total, false));
    EXPECT_FLOAT_EQ(total, 2.5f);
    EXPECT_FALSE(app->GetCartTotal(total, false));
    app->Order.ShippingCharges.Price = 3.9f;
    app->Order.Coupon.Value = -1.0f;
    // The flag adds shipping and coupon: 2.5 + 3.9 - 1.0 = 5.4. With the coupon at -100 the sum
    // would be -93.6 and is cut to 0, which still counts as a change from 5.4.
    EXPECT_TRUE(app->GetCartTotal(total, true));
    EXPECT_FLOAT_EQ(total, 5.4f);
    app->Order.Coupon.Value = -100.0f;
    EXPECT_TRUE(app->GetCartTotal(total, true));
    EXPECT_EQ(total, 0) << "never below 0";
    // A failure: 0 and false, and the last total stays.
    app->Order.Coupon.Value = 0;
    // Leaves app->Cart null, which makes the calculation fail. The remembered total is the 0 from
    // the cut sum, so the 2.5 counts as changed again once the cart is back.
    auto cart = std::move(app->Cart);
    EXPECT_FALSE(app->GetCartTotal(total, false));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(app->LastCartTotal, 0);
    app->Cart = std::move(cart);
    EXPECT_TRUE(app->GetCartTotal(total, false));
}

TEST_F(AppCartContents, TheOrderSummaryListsEveryOrderedFormatWithShippingAndCoupon) {
    // Characters with a meaning in HTML, to show that names are escaped in the summary.
    Product("prints.13x18")->DispName = "13x18 <Profi> & mehr";
    // Rows are grouped by format, not by surface. Both 10x15 items become 4 pieces at 0.25,
    // together 1.00. The 13x18 ones become 3 pieces for 2 x 0.5 + 0.75 = 1.75.
    AddItem("prints.10x15.glossy", 3, 0.25f);
    AddItem("prints.10x15.matt", 1, 0.25f);
    AddItem("prints.13x18.glossy", 2, 0.5f);
    AddItem("prints.13x18.matt", 1, 0.75f);  // mixed unit prices: no price per piece
    app->Order.ShippingCharges.Price = 3.9f;
    // An id of blanks counts as no coupon, so the expected rows have no coupon line.
    app->Order.Coupon.CouponId = "  ";
    std::string html;
    app->GetOrderSummaryHTML(false, html);
    // The prices in the program's language, German: a decimal comma and the euro sign.
    const std::string rows =
        "<html><body><p>Ihre Bestellung umfasst:</p><table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
        "width=\"100%\">"
        "<tr><td>4 mal 10x15 zu je 0,25&nbsp;&euro;:</td><td align=\"right\">1,00&nbsp;&euro;</td></tr>"
        "<tr><td>3 mal 13x18 &lt;Profi&gt; &amp; mehr:</td><td align=\"right\">1,75&nbsp;&euro;</td></tr>"
        "<tr><td>Versandkosten:</td><td align=\"right\">3,90&nbsp;&euro;</td></tr>";
    EXPECT_EQ(html, rows + "</table></body></html>");

    app->Order.Coupon.CouponId = "SOMMER<1>";
    app->Order.Coupon.Value = -2.0f;
    // Adds the closing sentence about orders of a single kind, while the true passed below puts
    // the price change notice in front.
    app->Cart->SortPureLevel = 1;
    app->GetOrderSummaryHTML(true, html);
    // rfind with position 0 can match at the very start and nowhere else, so this tests how the
    // text begins.
    EXPECT_EQ(html.rfind("<html><body><p><b>ACHTUNG:</b> Aufgrund von Preisänderungen", 0), 0u) << html;
    EXPECT_NE(html.find("wählen Sie bitte unten \"Zurück\".</p><p>Ihre Bestellung umfasst:"), std::string::npos);
    EXPECT_NE(html.find("<tr><td>Gutschein:</td><td align=\"right\">-2,00&nbsp;&euro;</td></tr></table>"
                        "<p>Sie erhalten den reduzierten Preis für sortenreine Bestellungen.</p></body></html>"),
              std::string::npos)
        << html;
}

TEST_F(AppCartContents, APrintItemTakesItsFormatFromThePresetTheCurrentFormatOrTheRegistry) {
    const std::string picture = carttest::MakeJpeg("p.jpg");
    // The order of precedence: an active preset decides alone, and without a format of its own it
    // leads to prints.10x15.glossy even though a current format is set. Otherwise the current
    // format goes before the stored StdFormatID, which counts if it names a known format of the
    // prints group. A suffix picks the variant below the format found: prints.13x18 with "matt"
    // becomes prints.13x18.matt.
    struct Case {
        const char* name;
        bool presetActive;
        std::string presetFormat;
        std::string printFormatId;
        std::string stdFormatId;
        std::string suffix;
        std::string expected;
        int32_t quantity;
    } cases[] = {
        {"preset with format", true, "prints.13x18.matt", "prints.9x13", "prints.20x30", "", "prints.13x18.matt", 7},
        {"preset without format", true, "", "prints.9x13", "", "", "prints.10x15.glossy", 7},
        {"current format", false, "", "prints.9x13.matt", "prints.20x30", "", "prints.9x13.matt", 2},
        {"registry format", false, "", "", "prints.20x30.matt", "", "prints.20x30.matt", 2},
        {"registry format of another group", false, "", "", "products.mug", "", "prints.10x15.glossy", 2},
        {"nothing known", false, "", "", "prints.nix", "", "prints.10x15.glossy", 2},
        {"format suffix", false, "", "prints.13x18", "", "matt", "prints.13x18.matt", 2},
    };
    app->Configuration->WriteElement("StdQuantity", "2");
    for (const Case& c : cases) {
        GlobalCartPref() = {};
        GlobalCartPref().Active = c.presetActive;
        // Set in inactive cases too, so the expected 2 there proves that the quantity then comes
        // from StdQuantity.
        GlobalCartPref().Quantity = 7;
        GlobalCartPref().FormatId = c.presetFormat;
        PrintOrderInfos().PrintFormatId = c.printFormatId;
        app->Configuration->WriteElement("StdFormatID", c.stdFormatId);
        std::unique_ptr<TPrintCartItemData> item;
        // With false the new item is handed back to the caller and the cart stays untouched, as
        // the check after the loop confirms. With true, further down, it goes into the cart and
        // the caller's pointer stays empty.
        ASSERT_TRUE(app->InitPrintItem(item, picture, nullptr, false, c.suffix)) << c.name;
        ASSERT_TRUE(item && item->Lines[0].Product) << c.name;
        EXPECT_EQ(item->Lines[0].Product->GetFullId(), c.expected) << c.name;
        EXPECT_EQ(item->Lines[0].Quantity, c.quantity) << c.name;
        EXPECT_EQ(item->GroupId, "prints") << c.name;
        EXPECT_EQ(item->GetPictureDef()->Photo->FileName, picture) << c.name;
        EXPECT_EQ(item->GetPictureDef()->Photo->OriginalFileName, picture) << c.name;
    }
    EXPECT_TRUE(app->Cart->IsEmpty());

    // Into the cart, with the 3:4 flag of the format; a picture definition gives the files.
    GlobalCartPref() = {};
    PrintOrderInfos().PrintFormatId = "prints.13x18.glossy";
    TPictureDef source(nullptr);
    // The file name differs from the original name and the photo is marked as temporary. The
    // checks below find both on the new item, so they come from this definition and not from the
    // path passed beside it.
    source.Photo->SetPhoto({picture, "/anderswo/original.jpg", true, "", paOutsideDefault});
    std::unique_ptr<TPrintCartItemData> item;
    ASSERT_TRUE(app->InitPrintItem(item, "/unbenutzt.jpg", &source, true, ""));
    EXPECT_FALSE(item);
    ASSERT_EQ(app->Cart->GetCount(), 1);
    auto* added = dynamic_cast<TPrintCartItemData*>(app->Cart->GetItem(0));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->Ratio34);
    EXPECT_FALSE(added->Ratio23);
    EXPECT_EQ(added->GetPictureDef()->Photo->OriginalFileName, "/anderswo/original.jpg");
    EXPECT_TRUE(added->GetPictureDef()->Photo->IsTemp);

    // Without a prints group and a format nothing can be printed.
    PrintOrderInfos() = {};
    app->Configuration->WriteElement("StdFormatID", std::string());
    std::unique_ptr<TPrintCartItemData> none;
    // Caught by hand because the message text is compared as well, not just the fact that
    // something is thrown.
    try {
        app->InitPrintItem(none, picture, nullptr, false, "");
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No print article found");
    }
}

TEST_F(AppCartContents, TheOrderListIsRebuiltOnlyWhenTheCartOrTheGroupChanged) {
    struct Call {
        TCartItemData* item;
        bool isFirst, isLast, hourglass;
    };
    std::vector<Call> calls;
    // Stands in for the code that builds a row: it creates no widget and records the call. The
    // cursor is looked at in here because it is already restored when BuildOrderList returns.
    const auto rowProc = [&](QWidget*, int kind, TCartItemData* item, QWidget*& row, bool isFirst, bool isLast) {
        EXPECT_EQ(kind, 0);
        row = nullptr;
        calls.push_back({item, isFirst, isLast, QApplication::overrideCursor() != nullptr});
    };
    TCartItemData* first = AddItem("prints.10x15.glossy", 1, 0);
    // Placed between the two prints to show that items of another group get no row and that
    // isFirst and isLast refer to the rows shown, not to positions in the cart.
    auto product = std::make_unique<TProductCartItemData>(Product("products.mug"));
    app->Cart->AddItem(std::move(product));
    TCartItemData* second = AddItem("prints.9x13.glossy", 1, 0);
    TProductItem* prints = Product("prints");

    QWidget box;
    EXPECT_TRUE(app->BuildOrderList(&box, prints, false, rowProc, nullptr));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].item, first);
    EXPECT_TRUE(calls[0].isFirst);
    EXPECT_FALSE(calls[0].isLast);
    EXPECT_EQ(calls[1].item, second);
    EXPECT_FALSE(calls[1].isFirst);
    EXPECT_TRUE(calls[1].isLast);
    EXPECT_FALSE(calls[0].hourglass) << "3 items show no progress";

    // The same group and an unchanged cart: nothing is rebuilt.
    calls.clear();
    app->CartModified = true;  // the save question's flag does not rebuild
    EXPECT_FALSE(app->BuildOrderList(&box, prints, false, rowProc, nullptr));
    EXPECT_TRUE(calls.empty());
    // Another group is.
    EXPECT_TRUE(app->BuildOrderList(&box, Product("products"), false, rowProc, nullptr));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].isFirst && calls[0].isLast);

    // Progress with 6 items, not with 5, never when quiet.
    struct Case {
        int count;
        bool quiet;
        bool hourglass;
    } cases[] = {{5, false, false}, {6, true, false}, {6, false, true}};
    for (const Case& c : cases) {
        // The count covers the whole cart, the mug included, so 6 items make 5 rows of prints. The
        // third case adds nothing, as the second has already filled the cart to 6.
        while (app->Cart->GetCount() < c.count)
            AddItem("prints.10x15.matt", 1, 0);
        calls.clear();
        // Forces the rebuild. In the third case cart and group are as before, so without this no
        // row would be built and calls would stay empty.
        app->Cart->SetModified(true);
        app->BuildOrderList(&box, prints, c.quiet, rowProc, nullptr);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().hourglass, c.hourglass) << c.count << " quiet " << c.quiet;
        EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is restored";
    }
}

TEST_F(AppCartContents, ItemsAreDeletedByTheirIdAndAChangeReachesTheScreens) {
    TCartItemData* item = AddItem("prints.10x15.glossy", 1, 0);
    // Read while the item exists, since the pointer is dead after the deletion and the later calls
    // need the number.
    const int64_t id = item->GetItemId();
    app->WMDeleteCartItem(id + 1000);
    EXPECT_EQ(app->Cart->GetCount(), 1) << "an unknown id is ignored";
    app->WMDeleteCartItem(id);
    EXPECT_TRUE(app->Cart->IsEmpty());
    app->WMDeleteCartItem(id);
    EXPECT_TRUE(app->Cart->IsEmpty()) << "a gone item is ignored";

    int changed = 0, shown = 0, proc = 0;
    app->OnCartChanged = [&] { ++changed; };
    app->OnPriceDisplay = [&] { ++shown; };
    // Cleared first, so that the true below can come from CartChanged alone.
    app->CartModified = false;
    // The procedure receives the screen passed as second argument. proc rises just for that form,
    // so 1 means one call with the right widget.
    app->CartChanged([&](QWidget* screen) { proc += screen == &form; }, &form);
    EXPECT_TRUE(app->CartModified);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(proc, 1);

    // The deletion question only with "confirm_cart_item_deletion" 1.
    EXPECT_TRUE(app->ConfirmCartItemDeletion());
    EXPECT_TRUE(asked.empty());
    app->Settings->SetValue("confirm_cart_item_deletion", "1");
    // One answer per call: 2 refuses the deletion, 6 confirms it.
    answers = {2, 6};
    EXPECT_FALSE(app->ConfirmCartItemDeletion());
    EXPECT_TRUE(app->ConfirmCartItemDeletion());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Löschen: Wollen Sie diesen Artikel wirklich löschen?");
}

TEST_F(AppCartContents, ThePrintsRoutinesReachTheCartThroughTheApplication) {
    TPrintsAppServices* services = GetPrintsAppServices();
    ASSERT_NE(services, nullptr);
    // No stored format, so the item falls back to prints.10x15.glossy, which already names a
    // surface.
    app->Configuration->WriteElement("StdFormatID", std::string());
    EXPECT_EQ(services->Cart(), app->Cart.get());
    std::unique_ptr<TPrintCartItemData> item;
    ASSERT_TRUE(services->InitPrintItem(item, carttest::MakeJpeg("s.jpg"), "matt", true));
    ASSERT_EQ(app->Cart->GetCount(), 1);
    EXPECT_EQ(app->Cart->GetItem(0)->Lines[0].Product->GetFullId(), "prints.10x15.glossy")
        << "a leaf has no variant of the suffix";
    // The services keep no flag of their own: the value set here is read back from the
    // application, and it is still set after CancelAddPrints.
    services->SetCancelRequested(true);
    EXPECT_TRUE(app->CancelRequested);
    services->CancelAddPrints();
    EXPECT_TRUE(services->CancelRequested());
    // Ends the life of what services points to. From here on the pointer has to be fetched again,
    // and it is then null.
    app.reset();
    EXPECT_EQ(GetPrintsAppServices(), nullptr);
}

}  // namespace
