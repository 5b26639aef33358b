// The resume question and the order summary as a person sees them, drawn with
// the sample design; with ALBARO_SCREENSHOT_DIR set each picture is kept there.
#include "app/Application.h"
#include "app/windows/MessageBox.h"

#include "core/FileUtils.h"
#include "ordering/cart/CartItems.h"
#include "tests/common/TestSupport.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <set>

namespace fs = std::filesystem;

namespace {

// Each test gets its own program folder and a freshly built application.
class AppOrderScreenshots : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder = testsupport::SandboxFolder() / "program";
        fs::create_directories(programFolder);
        fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data", fs::copy_options::recursive);
        // The copy brings Resources along inside Data, but it has to lie beside Data, so it is
        // moved up one level before the application starts on this folder.
        fs::rename(programFolder / "Data" / "Resources", programFolder / "Resources");
        args.ShortName = "qmv";
        args.ProgramFolder = programFolder;
        app = std::make_unique<TUVOApp>(args);
        // A fatal failure here skips the test body, yet TearDown still runs.
        ASSERT_FALSE(app->Terminated);
    }
    void TearDown() override {
        // The application goes first, so that the placeholders are not cleared while it still
        // exists.
        app.reset();
        ClearPathPlaceholders();
    }
    // The assertion on the image leaves only this function; the calling test carries on.
    void Shoot(QWidget& widget, const char* name) {
        widget.show();
        QApplication::processEvents();
        const QImage image = widget.grab().toImage();
        ASSERT_FALSE(image.isNull()) << name;
        std::set<QRgb> colours;
        // Every fifth pixel in both directions is enough to spot a blank picture: 520 by 330
        // pixels give 104 times 66, or 6864 samples. Five different colours are needed to pass.
        for (int y = 0; y < image.height(); y += 5)
            for (int x = 0; x < image.width(); x += 5)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 4u) << name << " looks empty";
        if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
            image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
        widget.hide();
    }

    fs::path programFolder;
    TUVOAppArgs args;
    std::unique_ptr<TUVOApp> app;
};

TEST_F(AppOrderScreenshots, TheResumeQuestion) {
    std::string shown;
    // Fills and draws the box without running it modally, so the test never waits for a click. The
    // returned 7 is taken as No, which is why the order folder is gone at the end. The lambda
    // holds shown by reference and the application outlives the test body, so it may be called
    // only while the body runs.
    app->MessageBoxCallback = [&](const std::string& title, const std::string& text, uint8_t textMode, uint8_t kind,
                                  const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height, int32_t,
                                  bool scrollable) {
        TFormInfoBox box(nullptr, app->Settings.get());
        box.setWindowTitle(QString::fromStdString(title));
        box.Fill(text, textMode, kind, buttons, width, height, scrollable);
        Shoot(box, "issue-45-resume-question");
        shown = text;
        return 7;
    };
    const std::string folder = CreateOrderFolder(std::time(nullptr));
    TUVOOrderResume resume;
    resume.OrderFolder = folder;
    resume.SessionId = "S-1";
    resume.OrderDate = "16.12.2026 00:12";
    resume.OrderTotal = 23.4f;
    resume.ItemQuantity = 12;
    resume.Save();
    // The saved resume data and this remembered folder are both set up before the check that
    // raises the question.
    app->Configuration->WriteElement("LastTmpOrderDir", folder);
    app->CheckResumeOrder();
    EXPECT_NE(shown.find("Es wurde ein abgebrochener Auftrag entdeckt."), std::string::npos);
    EXPECT_NE(shown.find("Wenn Sie nicht fortsetzen, wird der abgebrochene Auftrag gelöscht und nicht an das Labor "
                         "übertragen."),
              std::string::npos)
        << "the question says what No does\n" << shown;
    EXPECT_FALSE(fs::exists(folder)) << "No deletes the folder";
}

TEST_F(AppOrderScreenshots, TheOrderSummaryInTheSkinnedHtmlView) {
    const char* formats[][2] = {{"prints.10x15", "24"}, {"prints.13x18", "6"}, {"products.mug", "1"}};
    const float prices[] = {0.19f, 0.45f, 12.99f};
    for (int i = 0; i < 3; ++i) {
        TProductItem* product = nullptr;
        // Stops the test before an unset product could reach the cart item.
        ASSERT_TRUE(app->Products->FindById(formats[i][0], product)) << formats[i][0];
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(product);
        item->Lines[0].Quantity = std::stoi(formats[i][1]);
        item->Lines[0].UnitPrice = prices[i];
        // Ownership passes to the cart and item is null afterwards, so quantity and price are set
        // before this.
        app->Cart->AddItem(std::move(item));
    }
    // The goods come to 4.56 + 2.70 + 12.99 = 20.25. The coupon is a negative amount, so 3.90
    // shipping and the coupon of 2.00 make it 22.15.
    app->Order.ShippingCharges.Price = 3.9f;
    app->Order.Coupon.CouponId = "WINTER";
    app->Order.Coupon.Value = -2.0f;
    std::string html;
    app->GetOrderSummaryHTML(true, html);
    TXVHtmlViewer view;
    view.SetStyle("standard");
    view.resize(520, 330);
    view.LoadFromString(html);
    Shoot(view, "issue-45-order-summary");
    // Compares the plain text, so markup inside the sentence does not matter.
    EXPECT_NE(view.toPlainText().toStdString().find("Ihre Bestellung umfasst:"), std::string::npos);
}

}  // namespace
