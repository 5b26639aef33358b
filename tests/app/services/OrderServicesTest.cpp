// The application object's order interface on the sample data folder: its start
// with the price data, the offers when they are broken or old, the expo mode,
// the cart priced through it and the price lists.
#include "app/Application.h"

#include "app/AppUtils.h"
#include "core/DataFiles.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/UVOErrors.h"
#include "ordering/OrderInterface.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/ProductItem.h"
#include "tests/app/OrderData.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <utime.h>

namespace fs = std::filesystem;

namespace {

// What one message box call passed on, kept so that a test can check it after the constructor has
// returned. The first string, the first byte and the last two arguments are dropped.
struct TOrderAsked {
    std::string Text;
    uint8_t Kind = 0;
    std::vector<TAppMsgDlgBtn> Buttons;
    int32_t Width = 0;
    int32_t Height = 0;
};

// Gives each test its own copy of the sample data and the arguments for an application, but starts
// none. A test can therefore damage or age the files first and then construct the application,
// whose constructor does the work under test.
class AppOrderServices : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder = testsupport::SandboxFolder() / "program";
        fs::create_directories(programFolder);
        fs::copy(testsupport::SourceFolder() / "data", Data(), fs::copy_options::recursive);
        // No server of the demo run is ever asked: its addresses go to a port nobody listens on.
        std::string settings = testsupport::ReadFile(Data() / "AppIni.dat");
        for (size_t at = settings.find("127.0.0.1:8411"); at != std::string::npos; at = settings.find("127.0.0.1:8411"))
            settings.replace(at, 14, "127.0.0.1:1");
        testsupport::WriteFile(Data() / "AppIni.dat", settings);
        args.ShortName = "qmv";
        args.ProgramFolder = programFolder;
        // The box callback is installed from here because GetApp() has to return the application
        // already, and the boxes of its start come before the constructor returns. Setting it
        // after construction would miss them.
        args.MainFormClass = [this] {
            GetApp()->MessageBoxCallback = [this](const std::string&, const std::string& text, uint8_t, uint8_t kind,
                                                  const std::vector<TAppMsgDlgBtn>& buttons, int32_t width,
                                                  int32_t height, int32_t, bool) {
                asked.push_back({text, kind, buttons, width, height});
                // Read when the box is raised, so a test sets the answer before it constructs the
                // application.
                return answer;
            };
            return TMainFormRef{&form, 0};
        };
    }
    void TearDown() override {
        SetDebugSwitches({});
        ClearPathPlaceholders();
    }
    fs::path Data() const { return programFolder / "Data"; }
    // An unknown id records a failure but does not stop the test, and the result is then null.
    // Callers that go on to use the product need their own ASSERT_NE.
    TProductItem* Product(TUVOApp& app, const std::string& id) {
        TProductItem* item = nullptr;
        EXPECT_TRUE(app.Products && app.Products->FindById(id, item)) << id;
        return item;
    }

    fs::path programFolder;
    TUVOAppArgs args;
    QWidget form;
    std::vector<TOrderAsked> asked;
    // In these tests 13 declines an offered update and ends the start, while 6 accepts it.
    int answer = 13;
};

TEST_F(AppOrderServices, TheSampleDataStartWithTheirOrderInterfaceAndPrices) {
    TUVOApp app(args);
    ASSERT_FALSE(app.Terminated);
    EXPECT_TRUE(asked.empty());
    ASSERT_NE(app.OrderInterface, nullptr);
    ASSERT_TRUE(dynamic_cast<TXTCI*>(&app.OrderInterface->Protocol()));
    // Every product of the sample catalogue is offered, with the lab's sizes.
    TProductItem* print = Product(app, "prints.10x15");
    ASSERT_NE(print, nullptr);
    EXPECT_FLOAT_EQ(print->GetFormatWidth(), 102);
    EXPECT_FLOAT_EQ(print->GetDotsPerMM(), 12);
    TProductItem* book = Product(app, "books.a4.hardcover.s24");
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->GetMinBookPages(), 24);
    EXPECT_NE(Product(app, "products.calendar"), nullptr);
    EXPECT_GT(app.OrderInterface->GetPriceListDate(), 0);

    TPriceList prices;
    app.GetPriceList(print, prices);
    // The list holds falling prices by quantity. The cart below lands on the second one: 30 prints
    // cost 0.19 each, not 0.25.
    EXPECT_EQ(prices, (TPriceList{0.25f, 0.19f, 0.15f}));
    std::string text;
    GetProductPriceText("books.square", text);
    EXPECT_NE(text.find("24"), std::string::npos) << text;

    // The cart, priced locally.
    app.LocalPricing = true;
    auto item = std::make_unique<TPrintCartItemData>();
    item->SetProductItem(print);
    item->Lines[0].Quantity = 30;
    // The cart takes ownership of the item, so the line is read back through the pointer found at
    // the returned index; the moved-from item is null by now.
    TCartItemData* added = app.Cart->GetItem(app.Cart->AddItem(std::move(item)).Index);
    // LocalPricing has to be set before this call, which fills in the unit price and also the
    // order record checked below.
    app.UpdateCartPrices(true);
    EXPECT_FLOAT_EQ(added->Lines[0].UnitPrice, 0.19f);
    EXPECT_EQ(app.Cart->SortPureLevel, 1);
    // The order record only points at the application's cart; the application keeps owning it.
    EXPECT_EQ(app.Order.Cart, app.Cart.get());
    EXPECT_EQ(app.Order.ItemQuantity, 30);
    EXPECT_EQ(app.Order.DeliveryType, TDeliveryType::dtPostalDelivery);
    EXPECT_FLOAT_EQ(app.Order.ShippingCharges.Price, 4.95f);

    std::string html;
    app.GetHTMLPriceList(600, html);
    EXPECT_NE(html.find("<th valign=\"top\">Format</th>"), std::string::npos) << html;
    EXPECT_NE(html.find("Versandkosten pro Auftrag"), std::string::npos);
    EXPECT_NE(html.find("Fotobuch A4"), std::string::npos);
}

TEST_F(AppOrderServices, ABrokenPriceListOffersThePriceDataUpdate) {
    // The text breaks off inside a closing tag, so it is not well-formed XML. It is written once
    // and has to stay broken for both passes.
    testsupport::WriteFile(Data() / "al1.dat", "<articlelist_response><head><errorcode>0</er");
    for (int reply : {13, 6}) {
        SCOPED_TRACE(reply);
        asked.clear();
        answer = reply;
        TUVOApp app(args);
        // Agreed, the price-data update starts; without a server its connection check says so.
        ASSERT_EQ(asked.size(), reply == 6 ? 2u : 1u);
        if (reply == 6) {
            EXPECT_EQ(asked[1].Text, ErrorCodeToText(46));
        }
        // rfind with start position 0 is a prefix test: it gives 0 only if the text begins this
        // way, and whatever follows is left unchecked.
        EXPECT_EQ(asked[0].Text.rfind("Schwerwiegender Fehler! Die Preisdaten sind ungültig.", 0), 0u);
        EXPECT_EQ(asked[0].Kind, 1);
        EXPECT_EQ(asked[0].Buttons, (std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bUpdate, TAppMsgDlgBtn::bClose}));
        EXPECT_EQ(asked[0].Width, 360);
        EXPECT_EQ(asked[0].Height, 300);
        EXPECT_EQ(app.Terminated, reply != 6);
        // Declined, the order interface's failure is the last error; agreed, the
        // connection check's message above tells what happened.
        if (reply != 6) {
            EXPECT_EQ(GetLastErrorRecord().Location, "UVO_Cls_2_0.TUVOApp.InitializeOrderInterface");
        }
        // Each pass builds an application of its own, while TearDown runs only once after the
        // last, so the placeholders are cleared here too.
        ClearPathPlaceholders();
    }
}

TEST_F(AppOrderServices, OldPricesAreOfferedAnUpdateWhenTheSettingsAskForAPriceCheck) {
    // Ten days back, 864000 seconds. That is past the limit of 7 days but within 30, and a limit
    // of 0 turns the check off, so only the last case asks.
    const std::time_t old = std::time(nullptr) - 10 * 86400;
    const utimbuf times{old, old};
    // The age of the prices is taken from the modification time of this file, so the test ages the
    // file without touching its contents.
    ASSERT_EQ(::utime((Data() / "tl2.dat").c_str(), &times), 0);
    struct Case {
        const char* days;
        bool asks;
    };
    for (const Case& c : {Case{"0", false}, Case{"30", false}, Case{"7", true}}) {
        SCOPED_TRACE(c.days);
        // Each pass starts from the source settings, so the element of the pass before does not
        // pile up. The 6 characters replaced are "</ini>", which the new text puts back after the
        // added element.
        testsupport::WriteFile(Data() / "AppIni.dat",
                               testsupport::ReadFile(testsupport::SourceFolder() / "data" / "AppIni.dat")
                                   .replace(testsupport::ReadFile(testsupport::SourceFolder() / "data" / "AppIni.dat")
                                                .find("</ini>"),
                                            6, std::string("<prices_check_after_x_days>") + c.days +
                                                   "</prices_check_after_x_days></ini>"));
        // The list belongs to the fixture and would otherwise still hold the boxes of the pass
        // before.
        asked.clear();
        answer = 16;  // skip
        TUVOApp app(args);
        EXPECT_FALSE(app.Terminated);
        ASSERT_EQ(asked.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(asked[0].Text,
                      "Die Preisinformationen sind möglicherweise veraltet. Möchten Sie die Preise jetzt online "
                      "aktualisieren?");
            EXPECT_EQ(asked[0].Kind, 2);
            EXPECT_EQ(asked[0].Buttons, (std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bUpdate, TAppMsgDlgBtn::bSkip}));
        }
        ClearPathPlaceholders();
    }
}

TEST_F(AppOrderServices, ExpoModeNeedsAWritableFolder) {
    const fs::path expo = testsupport::TempFolder() / "expo";
    fs::create_directories(expo);
    struct Case {
        fs::perms permissions;
        bool on;
    };
    // Read and execute without write lets the folder be entered but not written to, which has to
    // leave expo mode off.
    for (const Case& c : {Case{fs::perms::owner_read | fs::perms::owner_exec, false}, Case{fs::perms::owner_all, true}}) {
        SCOPED_TRACE(c.on);
        fs::permissions(expo, c.permissions);
        testsupport::WriteFile(Data() / "ExpoMode.dat", expo.string() + "\n");
        TUVOApp app(args);
        ASSERT_NE(app.OrderInterface, nullptr);
        // The reference form of dynamic_cast throws std::bad_cast if the protocol is of another
        // type, so no null check is needed.
        auto& protocol = dynamic_cast<TXTCI&>(app.OrderInterface->Protocol());
        // The folder comes back with a slash added to the path in the file, or as an empty string
        // when expo mode is off.
        EXPECT_EQ(protocol.GetExpoModeFolder(), c.on ? expo.string() + "/" : std::string());
        ClearPathPlaceholders();
    }
    fs::permissions(expo, fs::perms::owner_all);
}

TEST_F(AppOrderServices, AnInvalidCatalogueStillStartsTheOrderInterfaceForTheUpdate) {
    // Well-formed XML with the root element but no products, so this tests the catalogue's content
    // and not its parsing.
    testsupport::WriteFile(Data() / "Products.dat", "<productsdef version=\"2.0\"/>");
    answer = 6;
    TUVOApp app(args);
    // The price data are fine; the update then started finds no connection and says so.
    // Its product update has the empty catalogue to work on: no error of its own.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].Text, ErrorCodeToText(46));
    EXPECT_EQ(asked[0].Text.rfind("Schwerwiegender Fehler! Die Produktdaten sind ungültig.", 0), 0u);
    EXPECT_FALSE(app.Terminated);
    EXPECT_NE(app.OrderInterface, nullptr);
    ASSERT_NE(app.Products, nullptr);
    // The catalogue object exists but is empty, so code running after such a start may use
    // Products but must not expect entries in it.
    EXPECT_EQ(app.Products->GetCount(), 0);
}

}  // namespace
