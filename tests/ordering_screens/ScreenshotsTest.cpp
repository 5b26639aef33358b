// Every screen of the order road drawn with the sample design: it paints, and
// with ALBARO_SCREENSHOT_DIR set each picture is kept there as a PNG (run under
// Xvfb with QT_QPA_PLATFORM=xcb to see them as a person would).
#include "ordering/screens/CVCInfoFrame.h"
#include "ordering/screens/EditDeliveryInfoFrame.h"
#include "ordering/screens/EditUserDataFrame.h"
#include "ordering/screens/ForgotPwdFrame.h"
#include "ordering/screens/LoginFrame.h"
#include "ordering/screens/RegisterFrame.h"

#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

class ScreenshotsTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    // Lays the screen out as the page switcher does, draws it and keeps the picture.
    void Shoot(TFrame* frame, const char* name, uint8_t boundsMode, QSize size = {}) {
        // The form configuration comes before the resize, so that an explicit size has the last
        // word. A default QSize is invalid and leaves the frame at the size it has after the
        // configuration.
        TFormConfig::ApplyFormConfig(frame, boundsMode);
        if (size.isValid())
            frame->resize(size);
        frame->show();
        // Pending layout and paint events are handled before the picture is grabbed.
        QApplication::processEvents();
        const QImage image = frame->grab().toImage();
        ASSERT_FALSE(image.isNull()) << name;
        // Every seventh pixel in both directions is sampled, which is enough to tell a drawn
        // screen from a blank one: a single background colour gives a set of 1, and more than 8
        // are asked for.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8u) << name << " looks empty";
        if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
            image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
        frame->hide();
    }

    void SetUp() override {
        App().CountryList = {{"Deutschland", "DE"}, {"Österreich", "AT"}};
        TUVOUser& user = App().User;
        user.Email = "erika@example.org";
        user.Password = "geheim";
        user.SecurityQuestion = "Name des ersten Haustiers?";
        user.SecurityAnswer = "Bello";
        // The street is given both whole and split into name and number, so that a screen finds
        // its value whichever form it reads.
        TUVOUserAddress address;
        address.Salutation = "Frau";
        address.Firstname = "Erika";
        address.Lastname = "Muster";
        address.Street = "Hauptstraße 5a";
        address.StreetName = "Hauptstraße";
        address.HouseNumber = "5a";
        address.Zip = "10115";
        address.City = "Berlin";
        address.Country = "Deutschland";
        // The second address is left empty, so the screens also meet a user whose address list has
        // an entry without data.
        user.Addresses = {address, TUVOUserAddress{}};
    }
};

// Each screen lives in its own block and is destroyed before the next is built, while the user
// data in App() is shared by them all.
TEST_F(ScreenshotsTest, TheOrderRoadsScreensPaintWithTheSampleDesign) {
    const QSize page(1024, 660);
    {
        TFrameLogin login;
        // The configuration is applied here as well as in Shoot, because the text is entered and
        // the button clicked before Shoot runs.
        TFormConfig::ApplyFormConfig(&login, 0);
        MakeCurrent(&login);
        login.EMailEdit->setText("erika@example.org");
        login.LoginButton->Click();  // no password: the label says so
        Shoot(&login, "page13-login", 0, page);
    }
    {
        TForgotPwdFrame forgot;
        forgot.Open(27, {"Open"});
        // An empty answer is confirmed, so the first picture shows the page as it stands after
        // that click.
        forgot.AnswerEdit->setText("");
        forgot.OKButton->Click();
        Shoot(&forgot, "page27-forgotten-password", 2);
        // The closing page is selected by hand, which gives its picture without a password request
        // having succeeded.
        forgot.PageControl->SetActivePage(forgot.Finished);
        Shoot(&forgot, "page27-forgotten-password-finished", 2);
    }
    {
        TFrameRegister registration;
        TFormConfig::ApplyFormConfig(&registration, 0);
        registration.Activate();
        registration.FirstNameEdit->setText("Erika");
        registration.NextButton->Click();  // the missing-data message
        Shoot(&registration, "page15-registration", 0, page);
    }
    {
        TEditUserDataFrame account;
        TFormConfig::ApplyFormConfig(&account, 2);
        account.Open(30, {"Open"});
        Shoot(&account, "page30-user-data", 2);
        // The security answer must be masked like a password, since it appears in a picture of the
        // user's data.
        EXPECT_EQ(account.AnswerEdit->echoMode(), QLineEdit::Password);
    }
    {
        // The user data is saved with the local address switched on before the delivery screen is
        // built and activated, so the stored state is in place by then.
        App().User.SaveAddressLocally = true;
        App().SaveUserData();
        TFrameEditDeliveryInfo delivery;
        TFormConfig::ApplyFormConfig(&delivery, 0);
        delivery.Activate();
        Shoot(&delivery, "page42-delivery-address", 0, page);
    }
    {
        TCVCInfoFrame cvc;
        Shoot(&cvc, "page29-card-code", 2);
    }
}

}  // namespace
