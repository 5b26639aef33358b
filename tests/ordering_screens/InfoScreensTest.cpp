// The price list, product information and terms screens on the sample data:
// what they show, the update button's guard, the topics, and their pictures.
#include "ordering/screens/PricesFrame.h"
#include "ordering/screens/ProductInfoFrame.h"
#include "ordering/screens/SellingTermsFrame.h"

#include "app/screens/ProductInfoTopics.h"
#include "ordering/OrderInterface.h"
#include "core/UVOErrors.h"
#include "platform/messages/Messages.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVTable.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

class InfoScreensTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void Shoot(QWidget* frame, const char* name) {
        frame->show();
        QApplication::processEvents();
        const QImage image = frame->grab().toImage();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 5)
            for (int x = 0; x < image.width(); x += 5) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u) << name << " looks empty";
        if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
            image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
    }
};

TEST_F(InfoScreensTest, ThePriceListShowsTheSamplePricesAndItsWidthComesFromTheSetting) {
    const struct {
        const char* value;
        int width;
    } cases[] = {{"0", 720}, {"", 720}, {"abc", 720}, {"800", 800}};
    for (const auto& c : cases) {
        App().Settings->SetValue("pricelist_width", c.value);
        TPricesFrame frame;
        EXPECT_EQ(frame.width(), c.width) << c.value;
    }
    App().Settings->SetValue("pricelist_width", "");
    App().Settings->SetValue("price_info_star", "*");
    ConnectOrderInterface();
    App().OrderInterface->UpdateProductsSync(*App().Products);
    TPricesFrame frame;
    frame.Activate();
    const std::string page = frame.PriceListView->toPlainText().toStdString();
    EXPECT_NE(page.find("10x15"), std::string::npos) << page;
    EXPECT_FALSE(frame.PriceConditionsLabel->isHidden());
    Shoot(&frame, "page11-price-list");
    // Every product the lab prices and the shipping, each price inside the view.
    for (const char* text : {"9x13", "20x30", "Fototasse", "12.99", "Wandkalender", "Poster", "Fotobuch A4",
                             "Fotobuch quadratisch", "24.95", "Versandkosten pro Auftrag (Post)", "4.95", "5.95"})
        EXPECT_NE(page.find(text), std::string::npos) << text;
    // A gift beside the prints' graduated prices costs its own price at every level, as in the cart.
    const size_t mug = page.find("Fototasse");
    ASSERT_NE(mug, std::string::npos);
    const std::string mugRow = page.substr(mug, page.find("Wandkalender", mug) - mug);
    EXPECT_EQ(mugRow.find("0.00"), std::string::npos) << mugRow;
    QApplication::processEvents();
    EXPECT_LE(frame.PriceListView->document()->size().width(), frame.PriceListView->viewport()->width())
        << "a price column beyond the view's right edge";
}

TEST_F(InfoScreensTest, TwoPressesOfUpdateStartOneUpdate) {
    QDialog host;
    TPricesFrame frame(&host);
    int started = 0;
    frame.CheckConnection = [] { return true; };
    frame.StartUpdate = [&](platform::WindowHandle window) {
        ++started;
        EXPECT_EQ(window, frame.Handle());
        EXPECT_FALSE(host.isEnabled());
        return true;
    };
    frame.UpdateButton->Click();
    frame.UpdateButton->Click();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(frame.Updating);
    // The end of the update activates the screen: the host takes input, the button works again.
    platform::messages::SendMessage(frame.Handle(), WM_FrameActivate, 0);
    EXPECT_TRUE(host.isEnabled());
    EXPECT_FALSE(frame.Updating);
    frame.UpdateButton->Click();
    EXPECT_EQ(started, 2);
    // An error request gives the input back and leaves the error to the application.
    EXPECT_EQ(platform::messages::SendMessage(frame.Handle(), WM_ShowErrorDialog, 40, 0), 0);
    EXPECT_TRUE(host.isEnabled());
    // Without a connection nothing starts.
    platform::messages::SendMessage(frame.Handle(), WM_FrameActivate, 0);
    frame.CheckConnection = [] { return false; };
    frame.UpdateButton->Click();
    EXPECT_EQ(started, 2);
    EXPECT_FALSE(frame.Updating);
}

TEST_F(InfoScreensTest, ProductInformationTopicsFollowTheCatalogue) {
    std::vector<std::string> files, ids, captions;
    // The products' children with their files; the calendar has none, so the group's own stands there.
    EXPECT_EQ(GetProductInfoTopics(App().Products.get(), {}, "products", 0, files, ids, captions), 1);
    EXPECT_EQ(ids, (std::vector<std::string>{"mug", "products", "poster"}));
    EXPECT_EQ(captions, (std::vector<std::string>{"Fototasse", "Fotoprodukte", "Poster"}));
    EXPECT_EQ(GetProductInfoTopics(App().Products.get(), {}, "nothing", 0, files, ids, captions), 0);
    EXPECT_TRUE(files.empty());

    TProductInfoFrame frame;
    // A topic key in another case selects that topic.
    frame.Open(17, {"products", "POSTER"});
    EXPECT_EQ(frame.TopicListBox->currentRow(), 2);
    EXPECT_NE(frame.Browser->toPlainText().toStdString().find("A3 und A2"), std::string::npos);
    EXPECT_FALSE(frame.TopicListBox->isHidden());
    // A click on another topic shows it; without a key the product's own is chosen.
    frame.TopicListBox->setCurrentRow(0);
    EXPECT_NE(frame.Browser->toPlainText().toStdString().find("Keramiktasse"), std::string::npos);
    frame.Open(17, {"products"});
    EXPECT_EQ(frame.TopicListBox->currentRow(), 1);
    Shoot(&frame, "page17-product-information");

    // One topic: only the page, over the whole frame.
    TProductInfoFrame single;
    single.Open(17, {"prints"});
    EXPECT_TRUE(single.TopicListBox->isHidden());
    EXPECT_TRUE(single.ProductTitleLabel->isHidden());
    EXPECT_TRUE(single.HeaderSeparator->isHidden());
    EXPECT_EQ(single.Browser->x(), 10);
    EXPECT_NE(single.Browser->toPlainText().toStdString().find("Fotopapier"), std::string::npos);
    // A topic whose file is missing leaves the page as it was.
    single.TopicFiles[0] = "{Data}\\Info\\Missing.html";
    single.ShowTopic();
    EXPECT_NE(single.Browser->toPlainText().toStdString().find("Fotopapier"), std::string::npos);
}

TEST_F(InfoScreensTest, TopicRowsAreDrawnInTheirColours) {
    QImage image(40, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    {
        QPainter painter(&image);
        DrawTopicListItem(painter, QRect(0, 0, 40, 16), 0, "", false);
        DrawTopicListItem(painter, QRect(0, 16, 40, 16), 1, "", false);
        DrawTopicListItem(painter, QRect(0, 32, 40, 16), 2, "", true);
    }
    EXPECT_EQ(image.pixel(20, 8), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(20, 24), qRgb(230, 230, 230));
    EXPECT_EQ(image.pixel(20, 40), qRgb(101, 153, 203));
}

TEST_F(InfoScreensTest, TheTermsComeFromTheResources) {
    TSellingTermsFrame frame;
    platform::messages::SendMessage(frame.Handle(), WM_FrameActivate, 0);
    EXPECT_NE(frame.TermsHTML->toPlainText().toStdString().find("Geltungsbereich"), std::string::npos);
    EXPECT_EQ(frame.CloseButton->ModalResult, 1);
    Shoot(&frame, "page28-terms");
}

}  // namespace
