// The lab server's answers to order declarations, sent by the client's own
// declaration over real HTTP and HTTPS: positions and files as built, articles of
// the session's key account, card data only over https.
#include "labserver/xtci/XtciOrders.h"

#include "ordering/HttpClient.h"
#include "ordering/OrderRecords.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIRequest.h"
#include "ordering/xtci/XTCIResponse.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/ordering/LabFixture.h"

#include <QImage>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

class XtciOrdersTest : public ::testing::Test {
protected:
    void Start(bool https) {
        labserver::LabServerOptions options;
        options.Https = https;
        if (https)
            options.Identity = labtest::Pki().Server;
        options.PriceFolder = testsupport::SourceFolder() / "labserver" / "data";
        server = std::make_unique<labserver::LabServer>(options);
        server->Start();
        ina.SetTrustFile(labtest::TrustFile());
        base = server->BaseUrl() + "/xtci/dtd/";

        TXTCISessionRequest open(base);
        open.SetKeyaccId("1");
        open.SetClientName("Albaro");
        open.SetClientVersion("1.0");
        open.SetClientId(1001);
        open.SetServerProtocol("2.0");
        session = Send(open).GetSession();

        auto doc = XMLDocument::Parse("<product id=\"10x15\" dispname=\"10x15\"/>");
        product = std::make_unique<TProductItem>(nullptr, 0, doc.DocumentElement());
        article.Width = 102;
        article.Height = 152;
        article.DotsPerMM = 2;
        SetArtId(10101);
        product->Article = &article;
        shipping.AddPriceInfo({0, 1, 0, 20001, 4.95f, 0, 0});
        shipping.CurrentPriceInfo = shipping.PriceInfos[0];

        folder = (testsupport::TempFolder() / "tmp_order").string() + "/";
        fs::create_directories(folder);
        const std::string picture = (testsupport::TempFolder() / "beach.jpg").string();
        QImage image(120, 80, QImage::Format_RGB888);
        image.fill(QColor(200, 180, 90));
        ASSERT_TRUE(platform::graphics::SaveJpeg(image, picture, 90));

        cart = std::make_unique<TCart>([] { return nullptr; }, 1);
        auto item = std::make_unique<TPrintCartItemData>();
        item->Lines[0] = {2, 0, product.get()};
        item->GetPictureDef()->ClientHSize = 100;
        item->GetPictureDef()->ClientVSize = 100;
        item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paInsideDefault});
        cart->AddItem(std::move(item));

        order.OnlineOrder = true;
        order.DeliveryType = TDeliveryType::dtPostalDelivery;
        order.ShippingCharges.ShippingArticle = &shipping;
        order.Payment.PaymentType = 2;
        order.Cart = cart.get();
        order.OrderFolder = folder;
    }
    void SetArtId(int32_t id) {
        article.PriceInfos.clear();
        article.AddPriceInfo({0, 1, 0, id, 0.19f, 0, 0});
        article.CurrentPriceInfo = article.PriceInfos[0];
    }
    TXTCIResponse Send(const TXTCIRequest& request) {
        return TXTCIResponse(ina.SendHTTPRequest(server->BaseUrl() + labserver::XtciControllerPath,
                                                 request.GetText(), {}, XTCIMaxAnswerBytes));
    }
    TXTCIResponse Declare() {
        TXTCIOrderdeclarationRequest request(base);
        request.SetOcsid(session);
        request.SetOrderData(order, true, false);
        return Send(request);
    }

    std::unique_ptr<labserver::LabServer> server;
    TINA ina;
    std::string base;
    std::string session;
    std::unique_ptr<TProductItem> product;
    TXTCIArticle article;
    TXTCIArticle shipping;
    std::unique_ptr<TCart> cart;
    TUVOOrder order;
    std::string folder;
};

TEST_F(XtciOrdersTest, AcceptsTheDeclarationAndRemembersItsFiles) {
    Start(true);
    order.Payment.PaymentType = ptCreditCard;
    order.CardData.Number = "4111111111111111";
    EXPECT_EQ(Declare().GetError(), ErrorNone);
    EXPECT_EQ(server->Orders().DeclaredFiles(session), (std::set<std::string>{"File_1.jpg"}));
    const auto declaration = server->Orders().LastDeclaration();
    ASSERT_EQ(declaration.Positions.size(), 1u);
    EXPECT_EQ(declaration.Positions[0].ArtId, 10101);
    EXPECT_EQ(declaration.Positions[0].Quantity, 2);
    EXPECT_EQ(declaration.Positions[0].Parts[0].FileSize, static_cast<int64_t>(fs::file_size(folder + "File_1.jpg")));
}

TEST_F(XtciOrdersTest, RefusesForeignArticlesCardDataOverHttpAndUnknownSessions) {
    Start(false);
    EXPECT_EQ(Declare().GetError(), ErrorNone);

    SetArtId(99999);
    EXPECT_EQ(Declare().GetError().Detail, std::to_string(labserver::kDeclarationBadArticle));
    SetArtId(10101);

    order.Payment.PaymentType = ptDebit;
    EXPECT_EQ(Declare().GetError().Detail, std::to_string(labserver::kDeclarationCardOverHttp));
    order.Payment.PaymentType = 2;

    session = "4711";
    EXPECT_EQ(Declare().GetError().Detail, labserver::XtciUnknownSessionCode);
}

}  // namespace
