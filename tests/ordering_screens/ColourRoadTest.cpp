// A camera's Adobe RGB photo ordered as a print, on a mug and in a photo book, through
// the order pages to the local lab: every file the lab receives shows the photo's colour
// in sRGB, the colours a lab prints a file in.
#include "labserver/xtci/XtciUploads.h"
#include "ordering/cart/CartItems.h"
#include "ordering/screens/LoginFrame.h"
#include "ordering/screens/OrderConfirmationFrame.h"
#include "ordering/screens/OrderMainFrame.h"
#include "ordering/screens/OrderOverviewFrame.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "platform/exif/Exif.h"
#include "platform/process/Process.h"
#include "tests/common/ColourProfiles.h"
#include "tests/ordering_screens/ProgramRoad.h"
#include "ui/XVButton.h"

#include <QImage>

#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;

class ColourRoadTest : public programroad::ProgramRoad {
protected:
    void SetUp() override {
        ProgramRoad::SetUp();
        // The photo: the green 0,161,107 of sRGB, turned by ImageMagick into Adobe RGB, whose profile it carries.
        const fs::path folder = testsupport::SandboxFolder() / "camera";
        fs::create_directories(folder);
        const std::string srgb = (folder / "srgb.icc").string(), wide = (folder / "wide.icc").string();
        colourtest::WriteProfileFile(srgb, colourtest::SrgbProfile());
        colourtest::WriteProfileFile(wide, wideProfile);
        photo = (folder / "IMG_0001.jpg").string();
        const int rc = platform::process::WaitForProgram(platform::process::StartProgram(
            "/usr/bin/convert", {"-size", "1200x900", "xc:rgb(0,161,107)", "-profile", srgb, "-profile", wide,
                                 "-quality", "95", photo}));
        ASSERT_EQ(rc, 0) << "ImageMagick";
        // What the photo shows: its numbers as stored, through its profile.
        const QColor stored = QImage(QString::fromStdString(photo)).pixelColor(600, 450);
        storedNumbers = {stored.red(), stored.green(), stored.blue()};
        shown = colourtest::ToSrgb(wideProfile, storedNumbers);
        server->OrderUploads().SetOnFinish([this](const std::string& ocsid) {
            std::lock_guard<std::mutex> lock(finishedLock);
            finished = ocsid;
        });
    }

    // From the cart page through the registration of a new customer to the overview, sent by
    // post and paid by invoice; then the confirmation.
    bool Order(const std::string& email) {
        form->CartButton->Click();
        auto* cartPage = WaitFor<TFrameOrderMain>();
        if (!cartPage)
            return false;
        for (size_t i = 0; i < app->Order.ShippingChoices.size(); ++i)
            if (app->Order.ShippingChoices[i].DeliveryType == TDeliveryType::dtPostalDelivery)
                cartPage->ShippingCombo->setCurrentIndex(int(i));
        cartPage->ShippingComboChange();
        cartPage->NextButton->Click();
        auto* login = WaitFor<TFrameLogin>();
        if (!login)
            return false;
        login->RegisterButton->Click();
        auto* registration = WaitFor<TFrameRegister>();
        if (!registration)
            return false;
        registration->SalutationCombo->setCurrentIndex(0);
        registration->FirstNameEdit->setText("Erika");
        registration->LastNameEdit->setText("Farbe");
        registration->StreetEdit->setText("Hauptstraße");
        registration->HouseNumberEdit->setText("5a");
        registration->ZipEdit->setText("10115");
        registration->CityEdit->setText("Berlin");
        registration->CountryCombo->setCurrentIndex(0);
        registration->EMailEdit->setText(QString::fromStdString(email));
        registration->PasswordEdit->setText("Farben-Pass-4471");
        registration->PasswordConfirmEdit->setText("Farben-Pass-4471");
        registration->QuestionEdit->setText("Lieblingsfarbe?");
        registration->AnswerEdit->setText("Grün");
        registration->NextButton->Click();
        auto* overview = WaitFor<TFrameOrderOverview>();
        if (!overview)
            return false;
        const int invoice = overview->PaymentTypeCombo->findText("Rechnung");
        EXPECT_GE(invoice, 0);
        overview->PaymentTypeCombo->setCurrentIndex(invoice);
        overview->PaymentTypeChange();
        overview->SellingTermsCheckBox->SetChecked(true);
        overview->ShippingOKButton->Click();
        return WaitFor<TFrameOrderConfirmation>() != nullptr;
    }

    // Every picture file the lab holds of the order, by the article it belongs to.
    std::multimap<int32_t, fs::path> ReceivedPictures() {
        std::string ocsid;
        {
            std::lock_guard<std::mutex> lock(finishedLock);
            ocsid = finished;
        }
        std::multimap<int32_t, fs::path> files;
        EXPECT_FALSE(ocsid.empty()) << "the order was not finished";
        const labserver::XtciDeclaration declaration = server->Orders().LastDeclaration();
        EXPECT_TRUE(declaration.Accepted()) << declaration.Error;
        for (const auto& position : declaration.Positions)
            for (const auto& part : position.Parts)
                if (part.Type == "file")
                    files.emplace(position.ArtId, server->OrderUploads().FileOf(ocsid, part.FileName));
        return files;
    }

    // The lab's file shows the photo's colour in sRGB, and says nothing else of its colours.
    void ExpectShownColour(const fs::path& file) {
        SCOPED_TRACE(file.filename().string());
        const QImage received(QString::fromStdString(file.string()));
        ASSERT_FALSE(received.isNull());
        const QColor c = received.pixelColor(received.width() / 2, received.height() / 2);
        const colourtest::Rgb got = {c.red(), c.green(), c.blue()};
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(got[size_t(i)] - shown[size_t(i)]), 3)
                << "the lab reads " << got[0] << "," << got[1] << "," << got[2] << " where the photo shows "
                << shown[0] << "," << shown[1] << "," << shown[2] << " (its numbers " << storedNumbers[0] << ","
                << storedNumbers[1] << "," << storedNumbers[2] << ")";
        EXPECT_TRUE(platform::exif::ReadEmbeddedProfile(file.string()).empty());
    }

    const std::string wideProfile = colourtest::WideRgbProfile();
    std::string photo;
    colourtest::Rgb storedNumbers{}, shown{};
    std::mutex finishedLock;
    std::string finished;  // the session of the order the lab finished
};

}  // namespace

TEST_F(ColourRoadTest, AnAdobeRgbPhotoAsAPrintAndOnAMugReachesTheLabInItsOwnColours) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // Off by the lab's reading of its numbers as sRGB: what the lab printed before.
    ASSERT_GT(std::abs(storedNumbers[0] - shown[0]), 20);
    auto print = std::make_unique<TPrintCartItemData>();
    print->SetProductItem(Product("prints.9x13"));
    print->Lines[0].Quantity = 1;
    print->GetPictureDef()->Photo->SetPhoto({photo, photo, false, "", paInsideDefault});
    app->Cart->AddItem(std::move(print));
    auto mug = std::make_unique<TProductCartItemData>(Product("products.mug"));
    mug->Lines[0].Quantity = 1;
    mug->GetPageDef()->Prints[0]->Pictures[0]->Photo->SetPhoto({photo, photo, false, "", paOutsideDefault});
    app->Cart->AddItem(std::move(mug));

    ASSERT_TRUE(Order("erika.farbe@example.org")) << Situation();
    const auto files = ReceivedPictures();
    std::set<int32_t> formats;
    for (const auto& [article, file] : files) {
        formats.insert(article / 100);
        ExpectShownColour(file);
    }
    EXPECT_TRUE(formats.count(101)) << "the print";
    EXPECT_TRUE(formats.count(201)) << "the mug";
}

TEST_F(ColourRoadTest, AnAdobeRgbPhotoOnEveryPageOfABookReachesTheLabInItsOwnColours) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // The sample book with the photo in every picture field.
    std::unique_ptr<TPhotoBookDef> book =
        LoadPhotoBookDef((programFolder / "Data" / "Samples" / "Fotobuch.pbf").string());
    ASSERT_TRUE(book);
    int fields = 0;
    for (int k = 0; k < book->Pages.Count(); ++k)
        for (const auto& print : book->Pages[k]->Prints)
            for (const auto& field : print->Pictures)
                if (field->Photo->HasPicture()) {
                    field->Photo->SetPhoto({photo, photo, false, "", paOutsideDefault});
                    ++fields;
                }
    ASSERT_GT(fields, 10);
    const std::string bookFile = (testsupport::SandboxFolder() / "Farben.pbf").string();
    SavePhotoBookDef(book.get(), bookFile);
    auto item = std::make_unique<TPhotoBookRefCartItemData>();
    item->SetProductItem(Product("books.a4.hardcover.s24"));
    item->BookFile = bookFile;
    item->PageCount = 24;
    app->Cart->AddItem(std::move(item));

    ASSERT_TRUE(Order("erika.buchfarbe@example.org")) << Situation();
    const auto files = ReceivedPictures();
    EXPECT_EQ(int(files.size()), fields);
    for (const auto& [article, file] : files)
        ExpectShownColour(file);
}
