// The delivery-address screen of a CD order: filled from the stored user, the
// rule for " Weiter " by "compulsory_regfields", the stored address and the terms.
#include "ordering/screens/EditDeliveryInfoFrame.h"

#include "ordering/screens/LoginFrame.h"
#include "platform/messages/Messages.h"
#include "tests/ordering/LabFixture.h"

#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

namespace {

// Works the delivery form through its edits, check boxes and buttons, and reads the outcome from
// the recorded page numbers, the global user and the button and label states. Each test starts
// with a fresh frame that is current but not yet activated, so it can first set a setting or a
// stored user. Activate then fills the form and sets the state of the Next button; a click on Next
// copies the fields into the user's first address, checks the terms and asks for page 16.
class EditDeliveryInfoFrameTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        frame = std::make_unique<TFrameEditDeliveryInfo>();
        MakeCurrent(frame.get());
    }

    // Salutation, phone and e-mail stay as they are; a test that needs them sets them itself.
    void Fill(const char* first, const char* last, const char* street, const char* zip, const char* city,
              const char* country) {
        frame->FirstNameEdit->setText(first);
        frame->LastNameEdit->setText(last);
        frame->StreetEdit->setText(street);
        frame->ZipEdit->setText(zip);
        frame->CityEdit->setText(city);
        frame->CountryEdit->setText(country);
    }

    // As a member of the derived class, the frame is destroyed before the fixture base it was made
    // current in.
    std::unique_ptr<TFrameEditDeliveryInfo> frame;
};

TEST_F(EditDeliveryInfoFrameTest, NextFollowsTheCompulsoryFieldsSetting) {
    // Only "1" lifts the demand for street and zip; "0", an empty value and "2" all keep it. In
    // the third row the street is there but the zip is empty, so the button stays disabled even
    // with both names filled in.
    struct Case {
        const char* setting;
        const char* street;
        const char* zip;
        bool enabled;
        bool stars;
    } cases[] = {
        {"1", "", "", true, false},
        {"0", "", "", false, true},
        {"", "Ring 7", "", false, true},
        {"", "Ring 7", "10115", true, true},
        {"2", "Ring 7", "10115", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + "/" + c.street + "/" + c.zip);
        App().Settings->SetValue("compulsory_regfields", c.setting);
        // All rows share one frame, and the "1" row leaves both stars hidden. Showing them again
        // keeps a row from passing or failing on the state of the one before.
        frame->StreetStarLabel->show();
        frame->ZipStarLabel->show();
        // The names are empty at this point, so even the "1" row must leave the button disabled
        // after Activate.
        Fill("", "", c.street, c.zip, "Berlin", "Deutschland");
        frame->Activate();
        EXPECT_FALSE(frame->NextButton->isEnabled()) << "no names";
        // There is no second Activate: the button has to follow the text change itself, and
        // setText emits textChanged but not textEdited.
        frame->FirstNameEdit->setText("Max");
        frame->LastNameEdit->setText("Muster");
        EXPECT_EQ(frame->NextButton->isEnabled(), c.enabled);
        // isHidden reports the label's own hide flag, while isVisible would also depend on the
        // parents being shown.
        EXPECT_EQ(!frame->StreetStarLabel->isHidden(), c.stars);
        EXPECT_EQ(!frame->ZipStarLabel->isHidden(), c.stars);
        EXPECT_FALSE(frame->FirstNameStarLabel->isHidden());
    }
}

TEST_F(EditDeliveryInfoFrameTest, AnUntickedVisibleTermsBoxBlocksAfterTheAddressWasCopied) {
    frame->Activate();
    Fill("Max", "Muster", "Ring 7", "10115", "Berlin", "Deutschland");
    frame->PhoneEdit->setText("030 1");
    // The box takes part in the check only while it is shown; left hidden, the click goes on
    // without it.
    frame->TermsCheckBox->show();
    frame->NextButton->Click();
    EXPECT_FALSE(frame->ErrorLabel->isHidden());
    EXPECT_EQ(frame->ErrorLabel->Caption(), "Sie müssen die AGB akzeptieren.");
    EXPECT_TRUE(Pages.empty());
    // The address is already in the user although no page was asked for, so the copy comes before
    // the terms check.
    const TUVOUserAddress& address = App().User.Addresses.at(0);
    EXPECT_EQ(address.Lastname, "Muster");
    EXPECT_EQ(address.Phone, "030 1");
    EXPECT_EQ(address.Country, "Deutschland");

    // The second click retries on the same screen: it must hide the earlier error and ask for page
    // 16 exactly once.
    frame->TermsCheckBox->SetChecked(true);
    frame->NextButton->Click();
    EXPECT_EQ(Pages, (std::vector<std::string>{"16"}));
    EXPECT_TRUE(frame->ErrorLabel->isHidden());
}

TEST_F(EditDeliveryInfoFrameTest, ATickedAddressIsKeptAndComesBackNextTime) {
    frame->Activate();
    EXPECT_FALSE(frame->SaveAddressCheckBox->isChecked());
    EXPECT_EQ(frame->SalutationCombo->currentIndex(), 0);
    Fill("Max", "Muster", "Ring 7", "10115", "Berlin", "Deutschland");
    frame->EMailEdit->setText("max@example.org");
    frame->SaveAddressCheckBox->setChecked(true);
    frame->NextButton->Click();  // hidden terms box: straight on
    EXPECT_EQ(Pages, (std::vector<std::string>{"16"}));

    // A second frame has none of the first one's widgets, so what it shows can only come from data
    // kept outside the frame.
    TFrameEditDeliveryInfo next;
    next.Activate();
    EXPECT_TRUE(next.SaveAddressCheckBox->isChecked());
    EXPECT_EQ(next.LastNameEdit->text(), "Muster");
    EXPECT_EQ(next.StreetEdit->text(), "Ring 7");
    EXPECT_EQ(next.EMailEdit->text(), "max@example.org");
    EXPECT_TRUE(next.NextButton->isEnabled());
}

// A customer who logged in at the lab (through the login page) and then chose the CD
// order: the form shows the account's address, and the account stays the current user.
TEST_F(EditDeliveryInfoFrameTest, ALoggedInCustomersAccountFillsTheFormAndStaysTheCurrentUser) {
    // Another customer's address was kept on this computer before.
    TUVOUser earlier = labtest::Customer("alt@example.org");
    // The surname differs from the account's "Muster", so a form filled from the kept address
    // would fail the checks below.
    earlier.Addresses[0].Lastname = "Vorher";
    earlier.SaveAddressLocally = false;
    App().Configuration->WriteUserData(earlier);

    AddAccount("erika@example.org", "Kennwort-1");
    TFrameLogin login;
    MakeCurrent(&login);
    login.EMailEdit->setText("erika@example.org");
    login.PasswordEdit->setText("Kennwort-1");
    login.LoginButton->Click();
    // Either outcome ends the wait, so a refused login is reported at once with the label's text
    // and not only after the time limit.
    ASSERT_TRUE(RunUntil([&] { return App().User.LoggedIn || !login.LoginErrorLabel->isHidden(); }));
    ASSERT_TRUE(App().User.LoggedIn) << login.LoginErrorLabel->Caption();
    // Drops whatever the login page asked for, so that the comparison at the end sees the delivery
    // form's page alone.
    Pages.clear();

    MakeCurrent(frame.get());
    platform::messages::SendMessage(frame->Handle(), WM_FrameActivate, 0);  // the page switcher shows it
    EXPECT_EQ(frame->SalutationCombo->currentText(), "Frau");
    EXPECT_EQ(frame->FirstNameEdit->text(), "Erika");
    EXPECT_EQ(frame->LastNameEdit->text(), "Muster");
    EXPECT_EQ(frame->StreetEdit->text(), QString::fromUtf8("Hauptstraße 5a"));
    EXPECT_EQ(frame->ZipEdit->text(), "10115");
    EXPECT_EQ(frame->CityEdit->text(), "Berlin");
    EXPECT_EQ(frame->CountryEdit->text(), "Deutschland");
    EXPECT_EQ(frame->EMailEdit->text(), "erika@example.org");
    EXPECT_TRUE(frame->NextButton->isEnabled()) << "nothing left to type";
    EXPECT_EQ(App().User.Email, "erika@example.org") << "the stored user does not replace the account";
    EXPECT_TRUE(App().User.LoggedIn);

    frame->NextButton->Click();
    EXPECT_EQ(Pages, (std::vector<std::string>{"16"}));
    EXPECT_EQ(App().User.Addresses.at(0).Lastname, "Muster");
}

TEST_F(EditDeliveryInfoFrameTest, TheTermsLinkAndBackLeadToTheirPages) {
    // Neither Back nor the link needs an activated or filled form; the pages are recorded in the
    // order of the two actions, 12 and then 28.
    frame->BackButton->Click();
    // Checked before the call, so a missing handler ends the test with a plain failure.
    ASSERT_TRUE(frame->TermsCheckBox->OnLinkClicked);
    frame->TermsCheckBox->OnLinkClicked("click");
    EXPECT_EQ(Pages, (std::vector<std::string>{"12", "28"}));
}

}  // namespace
