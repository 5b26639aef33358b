// The registration screen: the missing-data message, the zip and e-mail
// checks before anything is sent, the street rule, and the registration itself
// against the lab server with what it keeps in the configuration.
#include "ordering/screens/RegisterFrame.h"

#include "app/Navigation.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

namespace reg = platform::registry;

// Every test starts from a completely filled form whose frame is the current one. A test then
// spoils or changes single fields, clicks NextButton and reads the outcome from Error(), from the
// Pages and Errors recorded by the fixture, or from what App() and the lab server hold. Tests that
// need the server call ConnectOrderInterface() themselves.
class RegisterFrameTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        // The countries are in place before the frame is built and activated, so index 1 below
        // selects Österreich, which later tests read back as AT.
        App().CountryList = {{"Deutschland", "DE"}, {"Österreich", "AT"}};
        frame = std::make_unique<TFrameRegister>();
        MakeCurrent(frame.get());
        // Activation comes before the filling, because a page shown anew starts with empty fields.
        frame->Activate();
        frame->SalutationCombo->setCurrentIndex(0);
        frame->FirstNameEdit->setText("Erika");
        frame->LastNameEdit->setText("Muster");
        frame->StreetEdit->setText("Hauptstraße 5a");
        frame->ZipEdit->setText("10115");
        frame->CityEdit->setText("Berlin");
        frame->CountryCombo->setCurrentIndex(1);
        frame->EMailEdit->setText("erika@example.org");
        frame->PasswordEdit->setText("geheim");
        frame->PasswordConfirmEdit->setText("geheim");
        frame->QuestionEdit->setText("Lieblingsfarbe?");
        frame->AnswerEdit->setText("Blau");
        frame->show();  // the focus goes into the window
    }
    // The frame itself is destroyed later with this class's members, still before the
    // ScreenFixture base it works with.
    void TearDown() override { frame->hide(); }

    // A hidden label counts as no error, whatever caption it still carries. isHidden() asks about
    // the label's own state, so the result does not depend on its parents being shown.
    std::string Error() { return frame->ErrorLabel->isHidden() ? std::string() : frame->ErrorLabel->Caption(); }

    std::unique_ptr<TFrameRegister> frame;
};

TEST_F(RegisterFrameTest, MissingDataAreNamedInOrderAndTheFirstTakesTheFocus) {
    ConnectOrderInterface();
    struct Case {
        std::vector<TXVEdit*> empty;
        const char* text;
        TXVEdit* focus;
    } cases[] = {
        {{frame->FirstNameEdit, frame->CityEdit, frame->AnswerEdit},
         "Bitte geben Sie noch folgende Daten ein: Vorname, Ort und Sicherheits-Antwort.", frame->FirstNameEdit},
        {{frame->PasswordConfirmEdit}, "Bitte geben Sie noch folgende Daten ein: Passwort-Bestätigung.",
         frame->PasswordConfirmEdit},
        {{frame->QuestionEdit, frame->StreetEdit}, "Bitte geben Sie noch folgende Daten ein: Strasse und Sicherheits-Frage.",
         frame->StreetEdit},
    };
    // The expected order is that of the form, not of the clearing: the last case clears the
    // question before the street, yet the message names Strasse first and the focus goes there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<QString> kept;
        for (TXVEdit* edit : c.empty) {
            // The old text is put back after the checks, so each case starts from a full form and
            // only its own fields are missing.
            kept.push_back(edit->text());
            edit->clear();
        }
        frame->NextButton->Click();
        EXPECT_EQ(Error(), c.text);
        EXPECT_EQ(frame->focusWidget(), c.focus);
        for (size_t i = 0; i < c.empty.size(); ++i)
            c.empty[i]->setText(kept[i]);
    }
    // The check ends the click before any action is set or request sent, and this holds for all
    // the cases above.
    EXPECT_TRUE(Server().Xtci().Requests().empty());
    EXPECT_EQ(App().CurrentAction, 0);
}

TEST_F(RegisterFrameTest, ZipAndEMailAreCheckedBeforeAnythingIsSent) {
    ConnectOrderInterface();
    // The pattern wants exactly five digits. "1011" has four, so a filled but unfit zip is
    // reported with the same message as a missing one.
    App().Settings->SetValue("regexp", "^[0-9]{5}$");
    frame->ZipEdit->setText("1011");
    frame->NextButton->Click();
    EXPECT_EQ(Error(), "Bitte geben Sie noch folgende Daten ein: Postleitzahl.");
    frame->ZipEdit->setText("10115");
    // The zip is valid again by now, so the address is the only fault left and error 113 can come
    // from nothing else.
    for (const char* email : {"erika@example", "erika(at)example.org", "erika.example.org", "a\\b@example.org",
                              // two addresses run together, a blank, nothing before the at sign, a bad domain
                              "a@example.orgb@example.org.org", "erika @example.org", "@example.org",
                              "erika@.example.org", "erika@example.", "erika@example..org"}) {
        SCOPED_TRACE(email);
        frame->EMailEdit->setText(email);
        frame->NextButton->Click();
        EXPECT_EQ(Error(), ErrorCodeToText(113));
    }
    frame->EMailEdit->setText("erika@example.org");
    // With the address repaired, only the confirmation differs: "geheim!" against "geheim".
    frame->PasswordConfirmEdit->setText("geheim!");
    frame->NextButton->Click();
    EXPECT_EQ(Error(), "Passwort stimmt nicht mit Passwortbestätigung überein.");
    EXPECT_TRUE(Server().Xtci().Requests().empty());
}

TEST_F(RegisterFrameTest, TheFormStartsEmptyEachTimeThePageIsShownAndARefreshKeepsIt) {
    // The page switcher's refresh after a progress window (5) keeps what was typed.
    platform::messages::SendMessage(frame->Handle(), WM_FrameActivate, 5);
    EXPECT_EQ(frame->EMailEdit->text().toStdString(), "erika@example.org");
    // Shown again, for the next customer on this PC: nothing of the last one, typing starts afresh.
    platform::messages::SendMessage(frame->Handle(), WM_FrameActivate, 0);
    for (TXVEdit* edit : {frame->FirstNameEdit, frame->LastNameEdit, frame->StreetEdit, frame->ZipEdit,
                          frame->CityEdit, frame->EMailEdit, frame->PasswordEdit, frame->PasswordConfirmEdit,
                          frame->QuestionEdit, frame->AnswerEdit})
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    EXPECT_GT(frame->CountryCombo->count(), 0) << "the countries stay to choose from";
    // Key events add to what the field holds, while setText would replace it, so leftover text
    // would show up here.
    QTest::keyClicks(frame->EMailEdit, "b@example.org");
    EXPECT_EQ(frame->EMailEdit->text().toStdString(), "b@example.org");
}

TEST_F(RegisterFrameTest, AHiddenHouseNumberKeepsNoStreetPartsAndAShownOneMakesThem) {
    // The address is filled in from the form even though the request fails, which lets this test
    // read it without a server.
    frame->NextButton->Click();  // without an order interface the request fails at once
    const TUVOUserAddress& address = App().User.Addresses.at(0);
    EXPECT_EQ(address.Street, "Hauptstraße 5a");
    // The house number field is hidden at first, so the street stays whole and both parts stay
    // empty.
    EXPECT_TRUE(address.StreetName.empty());
    EXPECT_TRUE(address.HouseNumber.empty());
    EXPECT_EQ(address.IsoCountry, "AT");
    EXPECT_EQ(address.Country, "Österreich");
    EXPECT_EQ(address.Email, "erika@example.org");
    EXPECT_EQ(App().Configuration->Values("Street_StreetPart"), "");

    frame->HouseNumberEdit->show();
    frame->StreetEdit->setText("Hauptstraße  ");
    frame->HouseNumberEdit->setText(" 5a ");
    frame->NextButton->Click();
    const TUVOUserAddress& split = App().User.Addresses.at(0);
    // The joined street is trimmed while the parts keep their blanks: "Hauptstraße  " and " 5a "
    // give "Hauptstraße 5a".
    EXPECT_EQ(split.Street, "Hauptstraße 5a");
    EXPECT_EQ(split.StreetName, "Hauptstraße  ");
    EXPECT_EQ(split.HouseNumber, " 5a ");
    // A shown house number is required.
    frame->HouseNumberEdit->clear();
    frame->NextButton->Click();
    // The two full stops are right: one belongs to the abbreviation, the other ends the sentence.
    EXPECT_EQ(Error(), "Bitte geben Sie noch folgende Daten ein: Haus-Nr..");
}

TEST_F(RegisterFrameTest, TheRegistrationKeepsTheEnteredDataButNotThePasswordUntilTheServerAccepted) {
    ConnectOrderInterface();
    // Even with automatic login switched on, the password must stay out of the registry.
    App().User.AutoLogin = true;
    frame->NextButton->Click();
    // This is read straight after the click, before the wait below runs events, so the checks up
    // to there see the state before the server's answer is handled.
    EXPECT_EQ(App().CurrentAction, 103);
    // At once: the entered data, never the password.
    EXPECT_EQ(App().Configuration->Values("LoginName"), "erika@example.org");
    EXPECT_EQ(App().Configuration->Values("FirstName"), "Erika");
    EXPECT_EQ(App().Configuration->Values("Country"), "Österreich");
    auto key = reg::RegistryKey::Open(reg::Hive::CurrentUser, App().Configuration->MainKey, false);
    ASSERT_TRUE(key);
    EXPECT_FALSE(key->ValueExists("Password"));

    // A refusal or an error ends the wait as well, so a failed registration shows its text below
    // instead of running into the timeout.
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty() || !Errors.empty() || !Error().empty(); }));
    EXPECT_EQ(Pages, (std::vector<std::string>{"14 AfterLogin"})) << Error();
    EXPECT_TRUE(Server().Accounts().CheckPassword("erika@example.org", "geheim"));
    EXPECT_EQ(Server().Accounts().Field("erika@example.org", "iso_country"), "AT");
    // The key is opened anew to look at the registry as it stands after the server accepted.
    key = reg::RegistryKey::Open(reg::Hive::CurrentUser, App().Configuration->MainKey, false);
    EXPECT_FALSE(key->ValueExists("Password")) << "no password safe here: the password is not remembered";
    EXPECT_EQ(key->ReadString("LoginName"), "erika@example.org");

    // The same address again: the server's refusal in the label.
    Pages.clear();
    // The form still holds the same data, and Pages was emptied so that the last check speaks for
    // this second attempt alone.
    frame->NextButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !Error().empty(); }));
    EXPECT_EQ(Error(), ErrorCodeToText(104));
    EXPECT_TRUE(Pages.empty());
}

TEST_F(RegisterFrameTest, CancelGoesBackToTheLogin) {
    // The page change is recorded during the click itself, so neither a wait nor a server is
    // needed.
    frame->CancelButton->Click();
    EXPECT_EQ(Pages, (std::vector<std::string>{"13"}));
}

}  // namespace
