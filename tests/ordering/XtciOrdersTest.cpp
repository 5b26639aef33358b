// The lab server's answers to order declarations, sent by the client's own
// declaration over real HTTP and HTTPS and checked as a real lab checks them:
// only in a session where a customer logged in, for a key account the lab serves;
// every field against the lab's own data (stores, shipping prices, payments,
// articles, coupons, the card list), refused with the order server's codes; and a
// CD order's text that reads as the program's own order.txt.
#include "labserver/xtci/XtciOrders.h"

#include "ordering/AppHooks.h"
#include "ordering/HttpClient.h"
#include "ordering/OrderRecords.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/xtci/OrderTXT.h"
#include "ordering/xtci/XTCI.h"
#include "ordering/xtci/XTCIAccountRequests.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIRequest.h"
#include "ordering/xtci/XTCIResponse.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/ordering/LabFixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <regex>

namespace fs = std::filesystem;
using labserver::XtciDeclarationFault;

namespace {

// The same address and password serve AddCustomer, LogIn and the account lookup in the CD order
// test, so a change here reaches all of them.
const char* Email = "erika@example.org";
const char* Password = "Kennwort-1";

// Runs a lab server and the client's own request classes against each other. Each test calls Start
// first, because the choice of HTTP or HTTPS and the size bound differ per test; it then changes
// `order`, and Declare turns that order into text and posts it. A test reads both ends: the error
// the client parsed from the answer, and the server's LastDeclaration. Members are public because
// the refusal cases reach them through an XtciOrdersTest&, which protected access would not allow
// from a test's derived class.
class XtciOrdersTest : public ::testing::Test {
public:
    // Brings up the server, then a session, a customer and the login in that order, since each
    // step needs the one before. It can be called again in one test: server, session, product and
    // carts are then replaced by new ones. The ASSERT macros return from the function they stand
    // in, which is why this one returns void.
    void Start(bool https, int64_t maxFileSize = labserver::XtciDefaultMaxFileSize) {
        server = labtest::StartOrderLab({}, https, {}, maxFileSize);
        // Has to come before OpenSession, the first request sent, or an HTTPS connection would be
        // tried without the trust file.
        ina.SetTrustFile(labtest::TrustFile());
        base = server->BaseUrl() + "/xtci/dtd/";
        session = OpenSession("1");
        AddCustomer();
        ASSERT_EQ(LogIn(session), ErrorNone);

        auto doc = XMLDocument::Parse("<product id=\"9x13\" dispname=\"9x13\"/>");
        product = std::make_unique<TProductItem>(nullptr, 0, doc.DocumentElement());
        article.Width = 89;
        article.Height = 127;
        article.DotsPerMM = 2;
        article.Description = "Fotoabzug 9x13";
        article.OrderTxtInfo.Head = "Fotoabzüge 9x13";
        article.OrderTxtInfo.Lines = {"Format 9 x 13 cm", "Fotopapier"};
        article.KeyAccountId = "1";
        // The product points at the fixture's own article rather than a copy, so a later SetPrices
        // on `article` changes what the print in the cart is declared as, without building the
        // cart anew.
        product->Article = &article;
        shipping.KeyAccountId = "1";

        // The closing slash matters: tests form file names by plain joining, as in folder +
        // "File_1.jpg".
        folder = (testsupport::TempFolder() / "tmp_order").string() + "/";
        fs::create_directories(folder);
        picture = (testsupport::TempFolder() / "beach.jpg").string();
        // A real picture on disk, because the declaration carries the size of an actual order file
        // made for this order.
        QImage image(120, 80, QImage::Format_RGB888);
        image.fill(QColor(200, 180, 90));
        ASSERT_TRUE(platform::graphics::SaveJpeg(image, picture, 90));

        cart = std::make_unique<TCart>([] { return nullptr; }, 1);
        auto item = std::make_unique<TPrintCartItemData>();
        // Two copies of the one product. This is where the quantity="2" comes from that the tests
        // search for in the declaration's text, so changing the count breaks those replacements.
        item->Lines[0] = {2, 0, product.get(), {}};
        item->GetPictureDef()->ClientHSize = 100;
        item->GetPictureDef()->ClientVSize = 100;
        item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paInsideDefault});
        cart->AddItem(std::move(item));
        // Kept beside the filled cart so that the "no position" case only has to swap a pointer in
        // the order.
        emptyCart = std::make_unique<TCart>([] { return nullptr; }, 1);
        // Last, because the order takes the cart's address and the folder, both of which are made
        // above.
        Reset();
    }
    // The order every case starts from: prints by post on invoice, which the lab takes.
    void Reset() {
        // The lab's 9x13 print and shipping prices of key account 1 (labserver/data).
        SetPrices(article, {{0, 1, 0, 10101}, {0, 0, 0, 10100}, {1, 1, 0, 10111}, {1, 0, 0, 10110}});
        // Each row is {CD order, postal delivery, discount, id}. An online order by post therefore
        // goes with 9001 and one for pickup with 9000; the rows starting with 1 are for CD orders.
        // The article's rows above read the same way.
        SetPrices(shipping, {{0, 1, 0, 9001}, {0, 0, 0, 9000}, {1, 1, 0, 9011}, {1, 0, 0, 9010}});
        // Starts from an empty order so that card data, store, coupon and addresses of an earlier
        // case cannot leak into the next. The session, the customer and the key account ids of
        // article and shipping are left as they are; a test that changes those has to set them
        // back itself.
        order = TUVOOrder{};
        order.OnlineOrder = true;
        order.DeliveryType = TDeliveryType::dtPostalDelivery;
        order.ShippingCharges.ShippingArticle = &shipping;
        order.Payment.Id = "3";
        order.Payment.PaymentType = 2;
        order.Cart = cart.get();
        order.OrderFolder = folder;
        // UseCoupon adds a price to the coupon and then takes the first one, so the list must be
        // empty again before the next case or the old campaign would be used.
        coupon = TXTCIArticle{};
    }
    // Replaces the whole price list. The first row also becomes the current price, so the list
    // must not be empty. Refusal cases pass a single row to force one id or discount into the
    // declaration: {0, 1, 0, 30101} makes an online order by post declare article 30101.
    static void SetPrices(TXTCIArticle& target, std::vector<std::array<int32_t, 4>> prices) {
        target.PriceInfos.clear();
        for (const auto& p : prices)
            target.AddPriceInfo({p[0], p[1], p[2], p[3], 0.19f, 0, 0});
        target.CurrentPriceInfo = target.PriceInfos[0];
    }
    // Id and type change together, since the declaration carries the id while the client's own
    // handling goes by the type. The card order is accepted over HTTPS only.
    void PayByCard() {
        order.Payment.Id = "1";
        order.Payment.PaymentType = ptCreditCard;
        order.CardData = {"VISA", "Erika Muster", "4111111111111111", "12", "30", "123"};
    }
    // Payment moves along with the delivery, because the lab refuses an invoice with pickup. Thus
    // a test that passes an unknown store gets the store named as the reason and not the payment.
    void PickUpAt(const std::string& store) {
        order.DeliveryType = TDeliveryType::dtPickupAtStore;
        order.PickupStore.Id = store;
        order.Payment.Id = "0";
        order.Payment.PaymentType = 3;
    }
    // Relies on Reset having emptied the coupon, since it takes entry 0 after adding. The campaign
    // goes in the last field of the price and must be the one the lab holds for the id: GUTSCHEIN5
    // belongs to 4711 and is refused with 4712.
    void UseCoupon(const std::string& id, int32_t campaign, float value = 5) {
        coupon.AddPriceInfo({0, 0, 0, 0, value, 0, campaign});
        coupon.CurrentPriceInfo = coupon.PriceInfos[0];
        order.Coupon.CouponId = id;
        order.Coupon.CouponArticle = &coupon;
    }

    // Sends to the controller path of the current server, whatever the text holds, which lets
    // tests post declarations they have edited by hand. The answer is bounded by
    // XTCIMaxAnswerBytes.
    std::string Post(const std::string& body) {
        return ina.SendHTTPRequest(server->BaseUrl() + labserver::XtciControllerPath, body, {}, XTCIMaxAnswerBytes);
    }
    TXTCIResponse Send(const TXTCIRequest& request) { return TXTCIResponse(Post(request.GetText())); }
    // Gives back the session id, or an empty string when the lab refuses the key account. The new
    // session has nobody logged in; LogIn must follow before an order can be declared in it.
    std::string OpenSession(const std::string& account) {
        TXTCISessionRequest open(base);
        open.SetKeyaccId(account);
        open.SetClientName("Albaro");
        open.SetClientVersion("1.0");
        open.SetClientId(1001);
        open.SetServerProtocol("2.0");
        return Send(open).GetSession();
    }
    // Registers the customer through the session opened for key account 1. The same login is later
    // accepted in sessions of key account 2, so one registration per server is enough.
    void AddCustomer() {
        TXTCIUseraddRequest add(base);
        add.SetOcsid(session);
        // A table of setters with their values, run through by one loop. Optional fields are set
        // to empty text rather than skipped. The CD order test repeats the filled-in values in its
        // own address, so both places have to be changed together.
        const std::pair<void (TXTCIUseraddRequest::*)(const std::string&), const char*> values[] = {
            {&TXTCIUseraddRequest::SetEmail, Email},          {&TXTCIUseraddRequest::SetPwd, Password},
            {&TXTCIUseraddRequest::SetSecQuestion, "Farbe?"}, {&TXTCIUseraddRequest::SetSecAnswer, "Blau"},
            {&TXTCIUseraddRequest::SetSalutation, "Frau"},    {&TXTCIUseraddRequest::SetTitle, ""},
            {&TXTCIUseraddRequest::SetFirstname, "Erika"},    {&TXTCIUseraddRequest::SetLastname, "Muster"},
            {&TXTCIUseraddRequest::SetStreet, "Hauptstraße 5a"}, {&TXTCIUseraddRequest::SetZip, "10115"},
            {&TXTCIUseraddRequest::SetCity, "Berlin"},        {&TXTCIUseraddRequest::SetCityPart, ""},
            {&TXTCIUseraddRequest::SetCountry, "Deutschland"}, {&TXTCIUseraddRequest::SetIsoCountry, "DE"},
            {&TXTCIUseraddRequest::SetPhone, "030 123"},      {&TXTCIUseraddRequest::SetCellularphone, ""},
            {&TXTCIUseraddRequest::SetCompanyName, ""},       {&TXTCIUseraddRequest::SetStateProvince, ""},
            {&TXTCIUseraddRequest::SetCustomerCard, ""},      {&TXTCIUseraddRequest::SetFax, ""},
            {&TXTCIUseraddRequest::SetImei, ""},              {&TXTCIUseraddRequest::SetFavoriteLocId, ""}};
        for (const auto& [setter, value] : values)
            (add.*setter)(value);
        add.SetAcceptNewsLetter(false);
        ASSERT_EQ(Send(add).GetError(), ErrorNone);
    }
    // Takes the session id as a parameter and returns the error instead of asserting, so that the
    // caller decides what a failed login means.
    TUVOError LogIn(const std::string& id) {
        TXTCILoginRequest login(base);
        login.SetOcsid(id);
        login.SetLogin(Email);
        login.SetPwd(Password);
        return Send(login).GetError();
    }
    // Builds the text from the member `session` and the order as they stand at the moment of the
    // call. A test redirects the next declaration by assigning `session`, and must finish its
    // changes to the order before calling.
    std::string DeclarationText() {
        TXTCIOrderdeclarationRequest request(base);
        request.SetOcsid(session);
        // The last argument asks for a shipping address of its own; it is false here, and the one
        // test that needs it builds its request itself.
        request.SetOrderData(order, true, false);
        return request.GetText();
    }
    TXTCIResponse Declare() { return TXTCIResponse(Post(DeclarationText())); }
    // Unlike Declare, this and Finish take the session id as a parameter, so a test can ask about
    // an earlier session while `session` already names a newer one.
    TXTCIResponse Control(const std::string& id) {
        TXTCIUploadctrlRequest control(base);
        control.SetOcsid(id);
        control.SetAction("start");
        return Send(control);
    }
    TXTCIResponse Finish(const std::string& id) {
        TXTCIOrderfinishRequest finish(base);
        finish.SetOcsid(id);
        finish.SetMode("normal");
        return Send(finish);
    }

    std::unique_ptr<labserver::LabServer> server;
    TINA ina;
    std::string base;
    std::string session;
    std::unique_ptr<TProductItem> product;
    TXTCIArticle article;
    TXTCIArticle shipping;
    TXTCIArticle coupon;
    // Declared after `product`, whose raw pointer the cart's item holds: members are destroyed in
    // reverse order, so the cart goes before the product does.
    std::unique_ptr<TCart> cart;
    std::unique_ptr<TCart> emptyCart;
    TUVOOrder order;
    std::string folder;
    std::string picture;
};

// Changes the first occurrence only. If `from` is missing, the test is marked as failed but goes
// on with the unchanged text; the check before the replacement is needed because replacing at npos
// would throw.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(XtciOrdersTest, AcceptsTheDeclarationAndRemembersItsFiles) {
    // HTTPS is needed here, as the first order is paid by card and the lab takes card data over
    // nothing else.
    Start(true);
    PayByCard();
    EXPECT_EQ(Declare().GetError(), ErrorNone);
    // The lab names the files it now waits for. The single print gives a single file, and the size
    // declared for it below must equal that of the file in the order folder.
    EXPECT_EQ(server->Orders().DeclaredFiles(session), (std::set<std::string>{"File_1.jpg"}));
    const auto declaration = server->Orders().LastDeclaration();
    EXPECT_TRUE(declaration.Accepted()) << declaration.Error;
    ASSERT_EQ(declaration.Positions.size(), 1u);
    EXPECT_EQ(declaration.Positions[0].ArtId, 10101);
    EXPECT_EQ(declaration.Positions[0].Quantity, 2);
    EXPECT_EQ(declaration.Positions[0].Parts[0].FileSize, static_cast<int64_t>(fs::file_size(folder + "File_1.jpg")));
    EXPECT_EQ(declaration.TransferId, 9001);
    EXPECT_EQ(declaration.PaymentId, "1");

    // Pickup at one of the lab's stores, paid there, and with a coupon the lab knows.
    Reset();
    // Pickup picks another price row than post: the article is declared as 10100 instead of 10101,
    // though the current price set by SetPrices is still the first row.
    PickUpAt("1003");
    UseCoupon("GUTSCHEIN5", 4711);
    EXPECT_EQ(Declare().GetError(), ErrorNone) << server->Orders().LastDeclaration().Error;
    EXPECT_EQ(server->Orders().LastDeclaration().LocId, "1003");
    EXPECT_EQ(server->Orders().LastDeclaration().Positions[0].ArtId, 10100);

    // By post to a shipping address of its own.
    Reset();
    TUVOUserAddress home;
    home.Lastname = "Muster";
    TUVOUserAddress elsewhere;
    elsewhere.Firstname = "Max";
    elsewhere.Lastname = "Muster";
    elsewhere.Street = "Nebenweg 2";
    // Two addresses, the customer's own first and the one to ship to second. The customer
    // registered with the lab is not changed by this.
    order.Customer.Addresses = {home, elsewhere};
    TXTCIOrderdeclarationRequest request(base);
    request.SetOcsid(session);
    request.SetOrderData(order, true, true);
    // Without this check the test would also pass if the client left the address out, since a
    // declaration without one is accepted too.
    ASSERT_NE(request.GetText().find("<shipping_address"), std::string::npos);
    EXPECT_EQ(Send(request).GetError(), ErrorNone) << server->Orders().LastDeclaration().Error;
}

TEST_F(XtciOrdersTest, TheOrderRequestsNeedALoginAndAKeyAccountTheLabServes) {
    Start(true);
    // An accepted order in the first session, kept by its id below, shows later that refusals in
    // another session do not disturb it.
    ASSERT_EQ(Declare().GetError(), ErrorNone);
    const std::string loggedIn = session;

    // A session where nobody logged in: no declaration, upload control or finish.
    session = OpenSession("1");
    ASSERT_FALSE(session.empty());
    // A braced list is evaluated from left to right, so the three requests are really sent in the
    // order declaration, upload control, finish. Each must be refused for the missing login and
    // not because an earlier step is absent.
    for (const TUVOError& error : {Declare().GetError(), Control(session).GetError(), Finish(session).GetError()}) {
        EXPECT_EQ(error.Code, 103) << error.Extra;  // login failed
        EXPECT_EQ(error.Detail, labserver::XtciLoginFailedCode);
        EXPECT_EQ(error.Extra, "no customer logged in in this session");
    }
    // The refused declaration left nothing behind in the session.
    EXPECT_TRUE(server->Orders().DeclaredFiles(session).empty());
    // The declared order of the other session goes on.
    EXPECT_EQ(Control(loggedIn).GetError(), ErrorNone);
    // Logging in to the very same session is enough: the refusals above neither closed it nor
    // marked it.
    ASSERT_EQ(LogIn(session), ErrorNone);
    EXPECT_EQ(Declare().GetError(), ErrorNone);

    // A session whose key account the lab no longer serves (its price data changed).
    server->Sessions().SetServedKeyAccounts([] { return std::vector<std::string>{"2", "3"}; });
    for (const TUVOError& error : {Declare().GetError(), Control(session).GetError(), Finish(session).GetError()}) {
        EXPECT_EQ(error.Code, 1);
        EXPECT_EQ(error.Detail, labserver::XtciRefusedCode);
        EXPECT_EQ(error.Extra, "the lab does not serve the key account 1");
    }
    // The same list also governs new sessions: the lab hands out no id for account 1 any more.
    EXPECT_EQ(OpenSession("1"), "");

    // An unknown session.
    session = "4711";
    EXPECT_EQ(Declare().GetError().Extra, "unknown session");
}

// One refused declaration: what the case changes, the fault the lab names, its
// answer code and the program code the client reads from it.
struct Refusal {
    // Shown by SCOPED_TRACE with each failed check, so it should tell the cases apart.
    const char* name;
    // Left empty when the client can declare the order as it is and only the text is changed.
    std::function<void(XtciOrdersTest&)> order;            // changes the order before it is declared
    // For values the client itself would not write, such as a ninth input source or an unknown
    // element. It is applied after `order`, to the finished text.
    std::function<std::string(const std::string&)> body;  // changes the declaration's text
    // Read from the server's record of the declaration. It is finer than the answer code: most
    // cases answer "3", so only this value tells a refused store from a refused payment.
    XtciDeclarationFault fault;
    const char* code;
    int32_t programCode;
};

TEST_F(XtciOrdersTest, EveryFieldIsCheckedAgainstTheLabsDataAndRefusedWithItsCode) {
    Start(true);
    using F = XtciDeclarationFault;
    // The strings are captured by value because the returned function runs long after the
    // parameters of this one are gone.
    auto edit = [](std::string from, std::string to) {
        return [from, to](const std::string& text) { return Replaced(text, from, to); };
    };
    // Every case departs from Reset's accepted order in the one point it tests, with the rest kept
    // acceptable, so the reason named can be traced to that change. The code pairs to expect are
    // "3" with 1, "70" with 109, "72" with 115, "601" with 133 and "613" with 132.
    const Refusal cases[] = {
        // Values outside the ranges of the document type.
        {"input source 9", {}, edit("<input_source>0</input_source>", "<input_source>9</input_source>"),
         F::InputSource, "3", 1},
        {"a CD order's input source in an online order", {},
         edit("<input_source>0</input_source>", "<input_source>1</input_source>"), F::InputSource, "3", 1},
        {"no input source", {}, edit("<input_source>0</input_source>", ""), F::InputSource, "3", 1},
        {"delivery type 7", {}, edit("<delivery_type>1</delivery_type>", "<delivery_type>7</delivery_type>"),
         F::DeliveryType, "3", 1},
        {"transfer discount x", {}, edit("<transfer_discount>0</transfer_discount>",
                                         "<transfer_discount>x</transfer_discount>"),
         F::Transfer, "3", 1},
        {"payment id 7", {}, edit("<payment_id>3</payment_id>", "<payment_id>7</payment_id>"), F::Payment, "3", 1},
        {"an element the declaration does not have", {}, edit("</orderdeclaration_request>", "<lottery/></orderdeclaration_request>"),
         F::Shape, "3", 1},
        {"quantity 0", {}, edit("quantity=\"2\"", "quantity=\"0\""), F::Quantity, "3", 1},
        {"a position that does not count from 0", {}, edit("pos=\"0\"", "pos=\"1\""), F::Position, "3", 1},
        {"archive 2", {}, edit("archive=\"0\"", "archive=\"2\""), F::Archive, "3", 1},
        {"a file name that is no order file", {}, edit("File_1.jpg", "../x1.jpg!"), F::File, "3", 1},
        // Combinations the order server does not take.
        {"pickup without a store", [](auto& t) { t.PickUpAt("0"); }, {}, F::Store, "3", 1},
        {"pickup at a store the lab does not have", [](auto& t) { t.PickUpAt("4711"); }, {}, F::Store, "3", 1},
        {"postal delivery with a store", {}, edit("<loc_id>0</loc_id>", "<loc_id>1001</loc_id>"), F::Store, "3", 1},
        {"a transfer not on the lab's list",
         [](auto& t) { t.SetPrices(t.shipping, {{0, 1, 0, 20001}}); }, {}, F::Transfer, "3", 1},
        {"a transfer discount the shipping price does not have",
         [](auto& t) { t.SetPrices(t.shipping, {{0, 1, 3, 9001}}); }, {}, F::Transfer, "3", 1},
        {"the pickup's shipping price with postal delivery", {},
         edit("<transfer_id>9001</transfer_id>", "<transfer_id>9000</transfer_id>"), F::Transfer, "3", 1},
        {"pay at pickup with postal delivery",
         [](auto& t) {
             // Set by hand instead of through PickUpAt, which would change the delivery as well
             // and turn this into an accepted kind of order.
             t.order.Payment.Id = "0";
             t.order.Payment.PaymentType = 3;
         },
         {}, F::Payment, "3", 1},
        {"invoice with pickup",
         [](auto& t) {
             // PickUpAt comes first because it sets the payment too; the two lines after it put
             // the invoice back. Store 1001 is one the lab has, so only the payment is left to
             // refuse.
             t.PickUpAt("1001");
             t.order.Payment.Id = "3";
             t.order.Payment.PaymentType = 2;
         },
         {}, F::Payment, "3", 1},
        {"card data with invoice", {}, edit("</orderdeclaration_request>",
                                            "<cc_info><cc_brand>VISA</cc_brand></cc_info></orderdeclaration_request>"),
         F::Payment, "3", 1},
        {"no position", [](auto& t) { t.order.Cart = t.emptyCart.get(); }, {}, F::NoPosition, "3", 1},
        {"an article of another key account", [](auto& t) { t.SetPrices(t.article, {{0, 1, 0, 30101}}); }, {},
         F::Article, "3", 1},
        {"a CD order's article in an online order", [](auto& t) { t.SetPrices(t.article, {{0, 1, 0, 10111}}); },
         {}, F::Article, "3", 1},
        {"the pickup's article with postal delivery", [](auto& t) { t.SetPrices(t.article, {{0, 1, 0, 10100}}); },
         {}, F::Article, "3", 1},
        {"a discount level the article has no price for",
         [](auto& t) { t.SetPrices(t.article, {{0, 1, 5, 10101}}); }, {}, F::DiscountLevel, "3", 1},
        {"an unknown coupon", [](auto& t) { t.UseCoupon("SPRING", 4711); }, {}, F::Coupon, "70", 109},
        {"a coupon already used", [](auto& t) { t.UseCoupon("EINGELOEST", 4713); }, {}, F::CouponUsed, "72", 115},
        {"a coupon with another campaign", [](auto& t) { t.UseCoupon("GUTSCHEIN5", 4712); }, {}, F::CouponCampaign,
         "3", 1},
        {"a card type not on the card list",
         [](auto& t) {
             // PayByCard fills in complete card data, so it must run before the single field is
             // spoiled; the other way round it would overwrite the change.
             t.PayByCard();
             t.order.CardData.Brand = "AMEX";
         },
         {}, F::CardType, "601", 133},
        {"a card number not of its form",
         [](auto& t) {
             t.PayByCard();
             t.order.CardData.Number = "4111-1111";
         },
         {}, F::CardData, "613", 132},
        {"a card month 13",
         [](auto& t) {
             t.PayByCard();
             t.order.CardData.ValidMonth = "13";
         },
         {}, F::CardData, "613", 132},
        {"a card payment without card data",
         [](auto& t) {
             // The card fields stay empty after Reset, yet the client still writes a cc_info
             // element for a card payment. The text change below cuts that element out.
             t.order.Payment.Id = "1";
             t.order.Payment.PaymentType = ptCreditCard;
         },
         [](const std::string& text) {
             const auto from = text.find("<cc_info>");
             const auto to = text.find("</cc_info>");
             // 10 is the length of "</cc_info>", so the rest starts right behind the closing tag.
             // Both tags must be in the text, which the card payment set above provides for.
             return text.substr(0, from) + text.substr(to + 10);
         },
         F::CardData, "613", 132},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Comes before the case's own change, which is made on a fresh order each time.
        Reset();
        if (c.order)
            c.order(*this);
        const std::string text = c.body ? c.body(DeclarationText()) : DeclarationText();
        const TUVOError error = TXTCIResponse(Post(text)).GetError();
        const auto declaration = server->Orders().LastDeclaration();
        // Compared before the codes, and with the lab's message attached, so that a case refused
        // for another reason than its own shows up at once.
        EXPECT_EQ(declaration.Fault, c.fault) << declaration.Error;
        EXPECT_EQ(error.Detail, c.code);
        EXPECT_EQ(error.Code, c.programCode);
        // The client passes on the lab's message word for word.
        EXPECT_EQ(error.Extra, declaration.Error);
        // All cases share one session, so the list is empty only as long as no declaration has
        // been accepted in it. That is why the accepted order comes after the loop.
        EXPECT_TRUE(server->OrderUploads().Files(session).empty()) << "a refused order keeps no files";
    }
    // And the order every case started from is taken.
    Reset();
    // Proves that the starting order was acceptable, and that a session full of refusals still
    // takes a proper order.
    EXPECT_EQ(Declare().GetError(), ErrorNone);
}

// What one position may hold: the 9x13 print of key account 1 takes as many copies as
// the prints' product group lets a cart hold (999 in the lab's limits); nothing wider is
// ever narrowed into the 32 bits the lab keeps.
TEST_F(XtciOrdersTest, AQuantityAboveWhatAPositionMayHoldIsRefusedAndNeverNarrowed) {
    Start(true);
    struct Case {
        // Kept as text because some values fit no 64-bit integer and others, such as "+5" or "5 "
        // with its blank, differ from a number only in how they are written.
        const char* quantity;
        bool taken;
    } cases[] = {
        {"0", false},          {"1", true},           {"999", true},        {"1000", false},
        {"2147483648", false}, {"4294967298", false}, {"1000000000", false}, {"-2147483648", false},
        {"18446744073709551618", false},  // 2^64 + 2
        {"+5", false},         {"5 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quantity);
        Reset();
        // Written into the finished text, so the value reaches the lab without passing through the
        // client's own number types.
        const std::string text = Replaced(DeclarationText(), "quantity=\"2\"",
                                          std::string("quantity=\"") + c.quantity + "\"");
        const TUVOError error = TXTCIResponse(Post(text)).GetError();
        const auto declaration = server->Orders().LastDeclaration();
        if (c.taken) {
            EXPECT_EQ(error, ErrorNone) << declaration.Error;
            ASSERT_EQ(declaration.Positions.size(), 1u);
            // Compared as text with what was sent, so a quantity changed on the way into the
            // record would be noticed.
            EXPECT_EQ(std::to_string(declaration.Positions[0].Quantity), c.quantity);
        } else {
            EXPECT_EQ(declaration.Fault, XtciDeclarationFault::Quantity) << declaration.Error;
            EXPECT_EQ(error.Detail, labserver::XtciRefusedCode);
            EXPECT_EQ(error.Code, 1);
            // The message repeats the value as it was sent and not a converted one.
            EXPECT_NE(error.Extra.find(c.quantity), std::string::npos) << error.Extra;
        }
    }
}

// A picture may declare no more than the lab's bound (256 MiB unless its settings
// say otherwise): a larger size is refused with the order server's code before the
// lab waits for a single byte of it, and the receiver's bound is the declared size.
TEST_F(XtciOrdersTest, AFileLargerThanAPictureMayBeIsRefusedWithTheOrderServersCode) {
    struct Case {
        int64_t bound;  // the lab's setting
        // Text, since 9223372036854775808 is one more than an int64_t can hold.
        std::string size;
        bool taken;
    };
    const int64_t standard = labserver::XtciDefaultMaxFileSize;
    // Cases with the same bound stand together, because every change of bound starts a new server.
    // For each bound the largest size taken and the next one up are tried, such as 5000 and 5001.
    const std::vector<Case> cases = {
        {standard, std::to_string(standard), true},
        {standard, std::to_string(standard + 1), false},
        {standard, "9223372036854775807", false},  // 2^63 - 1
        {standard, "9223372036854775808", false},
        {standard, "0", false},
        {standard, "-5", false},
        {5000, "5000", true},
        {5000, "5001", false},
    };
    const std::regex declaredSize("filesize=\"[0-9]+\"");
    // No case has the bound 0, so the first pass always starts a server.
    int64_t bound = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bound) + ": " + c.size);
        if (c.bound != bound) {
            // The bound is fixed when the server starts, hence the restart. It also gives a new
            // session, with no files left from the cases before.
            Start(true, c.bound);
            bound = c.bound;
        }
        Reset();
        const std::string original = DeclarationText();
        // regex_replace returns the text unchanged when nothing matches, and the real size would
        // then be declared and tested unnoticed.
        ASSERT_TRUE(std::regex_search(original, declaredSize));
        const std::string text = std::regex_replace(original, declaredSize, "filesize=\"" + c.size + "\"");
        const TUVOError error = TXTCIResponse(Post(text)).GetError();
        const auto declaration = server->Orders().LastDeclaration();
        if (c.taken) {
            EXPECT_EQ(error, ErrorNone) << declaration.Error;
            ASSERT_EQ(server->OrderUploads().Files(session).size(), 1u);
            // The lab keeps the declared size, not that of the real picture: no byte of the file
            // has been sent at this point.
            EXPECT_EQ(std::to_string(server->OrderUploads().Files(session)[0].Size), c.size);
        } else {
            EXPECT_EQ(declaration.Fault, XtciDeclarationFault::File) << declaration.Error;
            EXPECT_EQ(error.Detail, labserver::XtciRefusedCode);
            EXPECT_EQ(error.Code, 1);
            // An accepted case earlier in the same session may have left its file in the list, so
            // the check is that none has the refused size rather than that the list is empty.
            for (const auto& file : server->OrderUploads().Files(session))
                EXPECT_NE(std::to_string(file.Size), c.size) << "the lab waits for no file of it";
        }
    }
}

// The positions an order of key account 1 may carry (5000, as many as its prints may be):
// one more, or ten thousand, and the order is refused whole.
TEST_F(XtciOrdersTest, AnOrderCarriesNoMorePositionsThanItsKeyAccountTakes) {
    Start(true);
    // Made once and used for every count; the order itself stays the same throughout, so no Reset
    // is needed between the cases.
    const std::string text = DeclarationText();
    const auto from = text.find("<orderposition");
    // One past the closing tag, so that the cut-out piece is a complete element and the rest of
    // the text follows without a gap.
    const auto to = text.find("</orderposition>") + std::string("</orderposition>").size();
    ASSERT_NE(from, std::string::npos);
    const std::string position = text.substr(from, to - from);
    // Puts `count` copies where the one position stood. Each gets its own number, because the lab
    // refuses positions that do not count up from 0: a count of 3 gives pos 0, 1 and 2. Everything
    // else in the copies is the same, including the file they name.
    auto withPositions = [&](int count) {
        std::string positions;
        for (int i = 0; i < count; ++i)
            positions += Replaced(position, "pos=\"0\"", "pos=\"" + std::to_string(i) + "\"");
        return text.substr(0, from) + positions + text.substr(to);
    };
    // 5000 and 5001 lie on either side of the limit; 10000 is far beyond it.
    struct Case {
        int positions;
        bool taken;
    } cases[] = {{1, true}, {5000, true}, {5001, false}, {10000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.positions);
        const TUVOError error = TXTCIResponse(Post(withPositions(c.positions))).GetError();
        const auto declaration = server->Orders().LastDeclaration();
        if (c.taken) {
            EXPECT_EQ(error, ErrorNone) << declaration.Error;
            EXPECT_EQ(declaration.Positions.size(), size_t(c.positions));
        } else {
            EXPECT_EQ(declaration.Fault, XtciDeclarationFault::Positions) << declaration.Error;
            EXPECT_EQ(error.Detail, labserver::XtciRefusedCode);
            // The message gives the full number sent, so the lab has counted all positions and not
            // stopped at the first one too many.
            EXPECT_EQ(error.Extra, std::to_string(c.positions) + " positions, more than the 5000 an order of key "
                                                                 "account 1 may carry");
        }
    }
}

// A book is made with the page count its position declares: the lab takes a
// count its article makes, keeps it in its record of the order, and refuses
// any other.
TEST_F(XtciOrdersTest, ABooksPageCountIsCheckedAgainstItsArticleAndKeptInTheRecord) {
    Start(true);
    // A session belongs to one key account, so books need a new one. The customer registered under
    // account 1 can log in here as well.
    session = OpenSession("2");
    ASSERT_EQ(LogIn(session), ErrorNone);
    // The lab's A4 hardcover book of 26 to 32 pages, in key account 2 (labserver/data).
    article.KeyAccountId = "2";
    // Both article and shipping must name the session's key account. Reset leaves these ids alone,
    // so they hold for all cases of the loop.
    shipping.KeyAccountId = "2";
    // The record lies beside the session's receipt, so the path has to be taken after `session`
    // has been changed.
    const fs::path record = server->OrderUploads().ReceiptOf(session).parent_path() / "positions.txt";
    struct Case {
        const char* name;
        // The element as it is put into the text right after the parts; empty text leaves the
        // position without one.
        const char* imprio;
        const char* pages;  // kept in the record; null: refused
    };
    // 26 and 32 are the ends of the range and are taken, 24 and 34 lie just outside it. 27 is
    // within the range and still refused, since the count must be one the article makes.
    const Case cases[] = {
        {"the step's largest count", R"(<imprio max_page="32"/>)", "32"},
        {"its smallest", R"(<imprio color="0000FF" max_page="26"/>)", "26"},
        {"below the step", R"(<imprio max_page="24"/>)", nullptr},
        {"above the step", R"(<imprio max_page="34"/>)", nullptr},
        {"an odd count", R"(<imprio max_page="27"/>)", nullptr},
        {"no number", R"(<imprio max_page="dreißig"/>)", nullptr},
        {"no page count", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Has to follow Reset, which puts the print's prices back; without it the book cases would
        // declare article 10101.
        SetPrices(article, {{0, 1, 0, 31201}, {0, 0, 0, 31200}, {1, 1, 0, 31211}, {1, 0, 0, 31210}});
        const std::string text = Replaced(DeclarationText(), "</parts>", std::string("</parts>") + c.imprio);
        const TUVOError error = TXTCIResponse(Post(text)).GetError();
        const auto declaration = server->Orders().LastDeclaration();
        if (c.pages) {
            EXPECT_EQ(error, ErrorNone) << declaration.Error;
            // The line breaks at both ends make this match a whole line: for 32 pages it is
            // "pages", position 0 and "32", separated by tabs. A longer number such as 320 would
            // not match.
            EXPECT_NE(testsupport::ReadFile(record).find(std::string("\npages\t0\t") + c.pages + "\n"),
                      std::string::npos)
                << testsupport::ReadFile(record);
        } else {
            EXPECT_EQ(declaration.Fault, XtciDeclarationFault::PageCount) << declaration.Error;
            EXPECT_EQ(error.Detail, labserver::XtciRefusedCode);
            EXPECT_EQ(error.Extra, declaration.Error);
        }
    }
    // A print declares no page count.
    Reset();
    // Back to the print's session and key account. Reset has already restored the prices, but not
    // these. The same declaration without a page count that was refused for the book is accepted
    // here.
    session = OpenSession("1");
    ASSERT_EQ(LogIn(session), ErrorNone);
    article.KeyAccountId = "1";
    shipping.KeyAccountId = "1";
    EXPECT_EQ(Declare().GetError(), ErrorNone);
}

// A book's text is kept in the lab's record as the lab prints it: each line a field of its
// own, a doubled backslash single.
TEST_F(XtciOrdersTest, ABooksTextIsKeptInTheRecordLineByLine) {
    Start(true);
    session = OpenSession("2");
    ASSERT_EQ(LogIn(session), ErrorNone);
    article.KeyAccountId = "2";
    shipping.KeyAccountId = "2";
    // Start has left the order as Reset makes it, so only the article's prices need to become
    // those of the book.
    SetPrices(article, {{0, 1, 0, 31201}, {0, 0, 0, 31200}, {1, 1, 0, 31211}, {1, 0, 0, 31210}});
    const fs::path record = server->OrderUploads().ReceiptOf(session).parent_path() / "positions.txt";
    // The new part goes in as the last one inside the parts, and the page count a book needs
    // follows behind them. In the raw string \n is a backslash and an n, as the declaration
    // carries it, and C:\\Fotos has two backslashes.
    const std::string text = Replaced(
        DeclarationText(), "</parts>",
        std::string(R"(<part order_part_id="9" type="text" position_page="1" text="Urlaub\nDonaudampfschiff\nfahrt C:\\Fotos"/>)") +
            "</parts><imprio max_page=\"32\"/>");
    const TUVOError error = TXTCIResponse(Post(text)).GetError();
    ASSERT_EQ(error, ErrorNone) << server->Orders().LastDeclaration().Error;
    EXPECT_NE(testsupport::ReadFile(record).find("\npart\t0\ttext\tUrlaub\tDonaudampfschiff\tfahrt C:\\Fotos\n"),
              std::string::npos)
        << testsupport::ReadFile(record);
}

TEST_F(XtciOrdersTest, PaymentDataGoOnlyOverHttps) {
    Start(false);
    // The invoice order is accepted over plain HTTP, so the refusal below can only come from the
    // card data.
    EXPECT_EQ(Declare().GetError(), ErrorNone);
    PayByCard();
    const TUVOError error = Declare().GetError();
    EXPECT_EQ(error.Detail, labserver::XtciRefusedCode);
    // The answer carries just the general refusal code; the reason itself is seen in the server's
    // record.
    EXPECT_EQ(server->Orders().LastDeclaration().Fault, XtciDeclarationFault::CardOverHttp);
}

TEST_F(XtciOrdersTest, ACDOrdersTextReadsAsTheProgramsOwnOrderTxt) {
    Start(true);
    // From here on the price rows that start with 1 apply, as they are the ones for CD orders.
    order.OnlineOrder = false;
    UseCoupon("GUTSCHEIN10", 4712, 10);
    TXTCICDOrderdeclarationRequest request(base);
    // Asks the lab to send the order text along with its answer; it comes encoded and is turned
    // into lines by DecodeCDOrderText.
    request.SetOrdertxt(true);
    request.SetOcsid(session);
    request.SetOrderData(order, true, false);
    const TXTCIResponse answer = Send(request);
    ASSERT_EQ(answer.GetError(), ErrorNone) << server->Orders().LastDeclaration().Error;
    std::vector<std::string> lab;
    ASSERT_TRUE(DecodeCDOrderText(answer.GetOrderText(), lab));

    // What the program writes itself for the same order and customer.
    order.PaymentNumber = answer.GetPaymentNumber();
    // The lab takes the customer from the login, whereas the program's text is written from the
    // order. The values must therefore repeat those of AddCustomer exactly.
    TUVOUserAddress address;
    address.Salutation = "Frau";
    address.Firstname = "Erika";
    address.Lastname = "Muster";
    address.Phone = "030 123";
    address.Email = Email;
    address.Street = "Hauptstraße 5a";
    address.Zip = "10115";
    address.City = "Berlin";
    address.Country = "Deutschland";
    address.IsoCountry = "DE";
    order.Customer.Addresses = {address};
    order.Customer.UserId = server->Accounts().Field(Email, "user_id");
    // Prices as the program shows them in German.
    SetFormatPriceHook([](bool, bool, float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
        std::string price = text;
        price[price.find('.')] = ',';
        return price;
    });
    TOrderTXTGenerator generator;
    double work = 0;
    generator.GenerateOrderTXT(order, work, 0.001f, false, true);
    // Cleared before the first check that can end the test early, so that no later test finds this
    // format still set.
    SetFormatPriceHook({});
    const std::vector<std::string>& own = order.OrderText;

    // Line for line, but for what only the lab knows: its customer number of the
    // mail-order location, the order id, its time, the original's name without folder.
    ASSERT_EQ(lab.size(), own.size());
    // The line counts are known to be equal here, so one index serves both texts.
    for (size_t i = 0; i < own.size(); ++i) {
        // A line without an equals sign gives npos, and substr then returns the whole line; it
        // matches none of the keys below and is compared in full.
        const std::string key = own[i].substr(0, own[i].find('='));
        if (key == "CUSTOMERID")
            EXPECT_EQ(lab[i], "CUSTOMERID=CM40815");
        else if (key == "ORDERID")
            EXPECT_EQ(lab[i], "ORDERID=" + answer.GetOrderId());
        else if (key == "DATETIME")
            EXPECT_TRUE(std::regex_match(lab[i], std::regex("DATETIME=20[0-9]{12}"))) << lab[i];
        else if (key == "ORGFILE")
            EXPECT_EQ(lab[i], "ORGFILE=beach.jpg");
        else
            EXPECT_EQ(lab[i], own[i]) << "line " << i;
    }
    // The loop only shows that both texts agree, which they also would if both left these lines
    // out. These two checks make sure the voucher and the payment number are really there.
    EXPECT_NE(std::find(lab.begin(), lab.end(), "VOUCHERID=GUTSCHEIN10"), lab.end());
    EXPECT_NE(std::find(lab.begin(), lab.end(), "PAYNO=" + answer.GetPaymentNumber()), lab.end());
}

}  // namespace
