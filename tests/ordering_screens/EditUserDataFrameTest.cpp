// The account screen: filled on activation only, the password and answer
// masked, its checks, and the change sent to the lab server with a refusal
// shown in its label.
#include "ordering/screens/EditUserDataFrame.h"

#include "ordering/OrderInterface.h"
#include "platform/messages/Messages.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <QApplication>
#include <QFocusEvent>

#include <gtest/gtest.h>

namespace {

// Opens the account form on a prepared user, changes fields, presses OK and follows the result: an
// error in the label, an action started in the program, or a changed account on the lab server.
// The form loads its fields from the global user when it gets the "Open" message, so the user has
// to be complete before that, and a test that alters the user or shows the house number edit sends
// the message again. OK runs the form's own checks first and sends the change only when they pass;
// the answer arrives later, so tests wait for it.
class EditUserDataFrameTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        // Österreich is the second entry, so a combo left on its first entry would not match the
        // user's country.
        App().CountryList = {{"Deutschland", "DE"}, {"Österreich", "AT"}};
        TUVOUser& user = App().User;
        user.Email = "konto@example.org";
        user.Password = "geheim";
        user.SecurityQuestion = "Lieblingsfarbe?";
        user.SecurityAnswer = "Blau";
        TUVOUserAddress address;
        address.Salutation = "Herr";
        address.Firstname = "Max";
        address.Lastname = "Muster";
        // The address holds the street both joined and in parts: the form shows "Ring 7" while the
        // house number edit is hidden, and "Ring" and "7" while it is shown.
        address.Street = "Ring 7";
        address.StreetName = "Ring";
        address.HouseNumber = "7";
        address.Zip = "10115";
        address.City = "Berlin";
        address.Country = "Österreich";
        user.Addresses = {address, TUVOUserAddress{}};
        frame = std::make_unique<TEditUserDataFrame>();
        MakeCurrent(frame.get());
        frame->Open(30, {"Open"});
    }

    // A hidden label counts as no error, whatever text it still holds, so the result can also
    // serve as a wait condition.
    std::string Error() { return frame->ErrorLabel->isHidden() ? std::string() : frame->ErrorLabel->Caption(); }

    std::unique_ptr<TEditUserDataFrame> frame;
};

TEST_F(EditUserDataFrameTest, TheStoredPasswordStandsInBothEditsAndOKPasses) {
    ConnectOrderInterface();
    EXPECT_EQ(frame->PasswordEdit->text(), "geheim");
    EXPECT_EQ(frame->PasswordConfirmEdit->text(), "geheim");
    EXPECT_EQ(frame->AnswerEdit->text(), "Blau");
    for (TXVEdit* secret : {frame->PasswordEdit, frame->PasswordConfirmEdit, frame->AnswerEdit})
        EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    EXPECT_EQ(frame->SalutationCombo->currentText(), "Herr");
    EXPECT_EQ(frame->CountryCombo->currentText(), QString::fromUtf8("Österreich"));
    EXPECT_EQ(frame->StreetEdit->text(), "Ring 7");  // the house number edit is hidden
    frame->OKButton->Click();
    EXPECT_EQ(Error(), "");
    // Untouched fields pass the checks, and the click leaves 107 as the current and 108 as the
    // next action; a click stopped by the checks leaves the current action at 0.
    EXPECT_EQ(App().CurrentAction, 107);
    EXPECT_EQ(App().NextAction, 108);
}

TEST_F(EditUserDataFrameTest, AShownHouseNumberEditTakesTheStreetsParts) {
    frame->HouseNumberEdit->show();
    // The opening in SetUp ran with the edit hidden; the choice between joined street and parts is
    // made anew on each opening.
    frame->Open(30, {"Open"});
    EXPECT_EQ(frame->StreetEdit->text(), "Ring");
    EXPECT_EQ(frame->HouseNumberEdit->text(), "7");
}

TEST_F(EditUserDataFrameTest, TypedChangesSurviveTheOKButtonTakingTheFocus) {
    frame->CityEdit->setText("Potsdam");
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    // sendEvent delivers the event before it returns. A refill on focus would put "Berlin" back at
    // this point.
    QApplication::sendEvent(frame->OKButton, &focus);
    EXPECT_EQ(frame->CityEdit->text(), "Potsdam");
}

TEST_F(EditUserDataFrameTest, ItsChecksStopBeforeAnythingIsSent) {
    ConnectOrderInterface();
    struct Case {
        std::function<void()> change;
        const char* text;
    } cases[] = {
        {[&] { frame->PasswordConfirmEdit->setText("anders"); },
         "Passwort stimmt nicht mit Passwort-Bestätigung überein."},
        {[&] { frame->AnswerEdit->clear(); },
         "Die mit * gekennzeichneten Felder sind Pflichtfelder. Sie müssen diese bei der Registrierung ausfüllen."},
        {[&] { frame->ZipEdit->clear(); },
         "Die mit * gekennzeichneten Felder sind Pflichtfelder. Sie müssen diese bei der Registrierung ausfüllen."},
        {[&] {
             // Shown only after the form was opened, so the empty house number is the one thing
             // missing.
             frame->HouseNumberEdit->show();
             frame->HouseNumberEdit->clear();
         },
         "Die mit * gekennzeichneten Felder sind Pflichtfelder. Sie müssen diese bei der Registrierung ausfüllen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        frame->HouseNumberEdit->hide();
        // Reloads the stored values and so undoes the previous row: after the first one the
        // confirmation is "geheim" again, and the second fails on the empty answer alone.
        frame->Open(30, {"Open"});
        c.change();
        frame->OKButton->Click();
        EXPECT_EQ(Error(), c.text);
    }
    // Checked once after the loop, as an action or request from one of the four clicks would still
    // show here.
    EXPECT_EQ(App().CurrentAction, 0);
    EXPECT_TRUE(Server().Xtci().Requests().empty());
}

TEST_F(EditUserDataFrameTest, AChangeReachesTheServerAndARefusalTheLabel) {
    // Same e-mail and password as the user from SetUp; the second account only occupies the
    // address for the refusal further down.
    AddAccount("konto@example.org", "geheim");
    AddAccount("belegt@example.org", "x");
    App().OrderInterface->Protocol().UserLogin("konto@example.org", "geheim");
    frame->CityEdit->setText("Potsdam");
    frame->PasswordEdit->setText("neu-geheim");
    // Both edits have to change together, or the comparison of the two would stop the click before
    // anything is sent.
    frame->PasswordConfirmEdit->setText("neu-geheim");
    frame->OKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty() || !Error().empty(); }));
    EXPECT_EQ(Pages, (std::vector<std::string>{"30 Close"})) << Error();
    EXPECT_EQ(Server().Accounts().Field("konto@example.org", "city"), "Potsdam");
    EXPECT_TRUE(Server().Accounts().CheckPassword("konto@example.org", "neu-geheim"));

    // The server refuses an address in use: the screen stays and says why.
    Pages.clear();
    // The e-mail is changed in the user and the form is not reopened: the click takes the address
    // from there.
    App().User.Email = "belegt@example.org";
    frame->OKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !Error().empty(); }));
    EXPECT_EQ(Error(), ErrorCodeToText(104));
    EXPECT_TRUE(Pages.empty());
}

TEST_F(EditUserDataFrameTest, APasswordLongerThanTheFieldsIsNotCut) {
    // QLineEdit cuts a set text to its maxLength. With the 25 of the name field, both password
    // edits would hold the same shortened text, and their comparison would not notice it.
    App().User.Password = std::string(40, 'p');
    frame->Open(30, {"Open"});
    EXPECT_EQ(frame->PasswordEdit->text().size(), 40);
    EXPECT_EQ(frame->FirstNameEdit->maxLength(), 25);
}

}  // namespace
