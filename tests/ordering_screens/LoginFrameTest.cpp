// The login screen driven offscreen against the lab server: its checks before
// anything is sent, what activation shows, the roads to the registration and
// the forgotten password, and what of the login is stored when.
#include "ordering/screens/LoginFrame.h"

#include "core/RegConfiguration.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/OrderInterface.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

namespace {

namespace reg = platform::registry;

// Drives the login screen through its fields and buttons and checks four places: the screen's
// label, the page requests in Pages, App().User in memory, and the registry hive, where a login is
// kept between runs. A click starts an action and returns; the server's answer comes later, so
// tests wait with RunUntil for a page or for the error label. What is checked before such a wait
// is therefore the effect of the click alone. Messages sent with SendMessage are handled before it
// returns and need no wait.
class LoginFrameTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        frame = std::make_unique<TFrameLogin>();
        // Records the address instead of starting a browser, and reports success for any address
        // that is not empty.
        frame->OpenUrl = [this](const std::string& url) {
            opened.push_back(url);
            return !url.empty();
        };
        MakeCurrent(frame.get());
    }

    // Looks into the hive itself, since the configuration object can also hand out values that it
    // holds only in memory. A key that does not exist counts as nothing stored.
    bool StoredInHive(const char* name) {
        auto key = reg::RegistryKey::Open(reg::Hive::CurrentUser, App().Configuration->MainKey, false);
        return key && key->ValueExists(name);
    }

    // Only fills the controls; the test clicks the button itself.
    void Type(const char* email, const char* password, bool keep) {
        frame->EMailEdit->setText(email);
        frame->PasswordEdit->setText(password);
        frame->AutoLoginCheckbox->setChecked(keep);
    }

    std::unique_ptr<TFrameLogin> frame;
    std::vector<std::string> opened;
};

TEST_F(LoginFrameTest, EmptyFieldsShowTheirTextAndNothingIsSent) {
    ConnectOrderInterface();
    struct Case {
        const char* email;
        const char* password;
        std::string text;
    } cases[] = {
        {"", "geheim", ErrorCodeToText(113)},
        {"a@example.org", "", "Bitte geben Sie Ihr Passwort ein."},
    };
    // Both cases use the same frame, so in the second the label is already visible from the first.
    // Only the caption then shows that the password was the field found empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        Type(c.email, c.password, true);
        frame->LoginButton->Click();
        EXPECT_FALSE(frame->LoginErrorLabel->isHidden());
        EXPECT_EQ(frame->LoginErrorLabel->Caption(), c.text);
        EXPECT_TRUE(Server().Xtci().Requests().empty());
        EXPECT_EQ(App().CurrentAction, 0);
    }
}

TEST_F(LoginFrameTest, ActivationShowsTheKeptLoginOnlyWhenKeptOrLoggedIn) {
    TUVOUser& user = App().User;
    user.Email = "kept@example.org";
    user.Password = "pw";
    struct Case {
        bool autoLogin;
        bool loggedIn;
        bool shown;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    // The login is shown when it is kept or the user is logged in: the third row has the box
    // unticked, yet both fields are filled because of the session.
    for (const auto& c : cases) {
        // Numbers the rows by their flags: 0, 2 and 1 in the order of the table.
        SCOPED_TRACE(c.autoLogin * 2 + c.loggedIn);
        // Emptying the fields and showing the label before each activation keeps one row's result
        // from passing as the next one's.
        frame->EMailEdit->clear();
        frame->PasswordEdit->clear();
        frame->LoginErrorLabel->show();
        user.AutoLogin = c.autoLogin;
        user.LoggedIn = c.loggedIn;
        platform::messages::SendMessage(frame->Handle(), WM_FrameActivate, 0);
        EXPECT_EQ(frame->AutoLoginCheckbox->isChecked(), c.autoLogin);
        EXPECT_EQ(frame->EMailEdit->text().toStdString(), c.shown ? "kept@example.org" : "");
        EXPECT_EQ(frame->PasswordEdit->text().toStdString(), c.shown ? "pw" : "");
        EXPECT_EQ(frame->ForgotButton->isEnabled(), c.shown);
        EXPECT_TRUE(frame->LoginErrorLabel->isHidden());
    }
    frame->EMailEdit->setText("x");
    EXPECT_TRUE(frame->ForgotButton->isEnabled());
    EXPECT_EQ(platform::messages::SendMessage(frame->Handle(), WM_FrameCanLeave, 0), 0);
}

TEST_F(LoginFrameTest, WithARegistrationAddressTheBrowserOpensInsteadOfTheRegistration) {
    // Connected before the first click, so that the missing requests are due to the address in the
    // settings.
    ConnectOrderInterface();
    App().Settings->SetValue("registeraccounturl", "https://lab.example/register");
    frame->RegisterButton->Click();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://lab.example/register"}));
    EXPECT_EQ(App().CurrentAction, 0);
    EXPECT_TRUE(Server().Xtci().Requests().empty());

    // Without one the registration starts: the country list, then page 15.
    App().Settings->SetValue("registeraccounturl", "");
    // The action number is set by the click itself, but page 15 is requested only after the server
    // has answered, hence the wait between the two checks.
    frame->RegisterButton->Click();
    EXPECT_EQ(App().CurrentAction, 100);
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty(); }));
    EXPECT_EQ(Pages, (std::vector<std::string>{"15"}));
    EXPECT_FALSE(App().CountryList.empty());
}

TEST_F(LoginFrameTest, TheForgottenPasswordAsksTheQuestionOfTheTypedAddress) {
    AddAccount("vergessen@example.org", "alt");
    frame->EMailEdit->setText("vergessen@example.org");
    frame->LoginErrorLabel->show();
    frame->ForgotButton->Click();
    // Checked before the wait: the click itself hides the old error. The second half relies on
    // this, because there the label's return signals the refusal.
    EXPECT_TRUE(frame->LoginErrorLabel->isHidden());
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty(); }));
    EXPECT_EQ(Pages, (std::vector<std::string>{"27 Open"}));
    // The typed address and the server's question are left in App().User, where the
    // forgotten-password screen picks them up when it opens.
    EXPECT_EQ(App().User.Email, "vergessen@example.org");
    EXPECT_EQ(App().User.SecurityQuestion, "Lieblingsfarbe?");

    // An unknown address: the server's refusal in the label, no page.
    Pages.clear();
    frame->EMailEdit->setText("nobody@example.org");
    frame->ForgotButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !frame->LoginErrorLabel->isHidden(); }));
    EXPECT_EQ(frame->LoginErrorLabel->Caption(), ErrorCodeToText(110));
    EXPECT_TRUE(Pages.empty());
}

TEST_F(LoginFrameTest, UntickedTheLoginLeavesNoPasswordBehind) {
    AddAccount("frei@example.org", "pw-frei");
    // A login kept from before.
    App().User.AutoLogin = true;
    App().User.Email = "frei@example.org";
    App().User.Password = "alt";
    App().SaveUserData();
    // Without this the later checks would prove nothing, as the hive might never have held a
    // login.
    ASSERT_TRUE(StoredInHive("LoginName"));

    Type("frei@example.org", "pw-frei", false);
    frame->LoginButton->Click();
    // No answer has been awaited yet: with the box unticked, the click already removes the stored
    // login, whatever the server says afterwards.
    EXPECT_FALSE(StoredInHive("Password"));
    EXPECT_FALSE(StoredInHive("LoginName"));
    // Waiting for either outcome lets a refused login end the wait at once and print its caption
    // below.
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty() || !frame->LoginErrorLabel->isHidden(); }));
    EXPECT_EQ(Pages, (std::vector<std::string>{"14 AfterLogin"})) << frame->LoginErrorLabel->Caption();
    EXPECT_TRUE(App().User.LoggedIn);
    EXPECT_EQ(App().User.Password, "pw-frei");  // in memory only
    // Asked again after the login was accepted, since saving the user's data at that point must
    // not bring the password back.
    EXPECT_FALSE(StoredInHive("Password"));
    EXPECT_TRUE(App().Configuration->Values("Password").empty());
    // The secret store is the desktop's, which a separate home never uses: the hive is the only place.
}

TEST_F(LoginFrameTest, TickedTheLoginIsStoredOnlyOnceTheServerAcceptedIt) {
    AddAccount("fest@example.org", "richtig");
    Type("fest@example.org", "falsch", true);
    frame->LoginButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !frame->LoginErrorLabel->isHidden(); }));
    EXPECT_EQ(frame->LoginErrorLabel->Caption(), ErrorCodeToText(103));
    // The box was ticked, but a refused login must leave neither name nor password in the hive.
    EXPECT_FALSE(StoredInHive("Password"));
    EXPECT_FALSE(StoredInHive("LoginName"));
    EXPECT_TRUE(Pages.empty());

    Type("fest@example.org", "richtig", true);
    frame->LoginButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty(); }));
    EXPECT_EQ(Pages, (std::vector<std::string>{"14 AfterLogin"}));
    TUVOUser stored;
    // The running configuration still knows the password, although the checks below find none in
    // the hive.
    App().Configuration->ReadUserData(stored);
    EXPECT_EQ(stored.Password, "richtig");  // for this run
    EXPECT_EQ(stored.Email, "fest@example.org");
    EXPECT_EQ(stored.Addresses[0].City, "Berlin");  // the account's data from the server
    // No password safe here (a separate home never uses the desktop's): the
    // e-mail address is kept, nothing of the password is written.
    EXPECT_TRUE(StoredInHive("LoginName"));
    EXPECT_FALSE(StoredInHive("Password"));
    // Searching the raw file also finds a password written under some other name, which
    // StoredInHive would miss.
    const std::string hive = testsupport::ReadFile(reg::HiveFile(reg::Hive::CurrentUser));
    EXPECT_EQ(hive.find("richtig"), std::string::npos);
    // The scrambled form is searched for separately, as the plain text would not match it.
    EXPECT_EQ(hive.find(XorScrambleString(App().Settings->Values("regscramblerkey"), "richtig", 0)),
              std::string::npos);
    // A second configuration on the same keys stands for the next start: it shares no memory with
    // the first, so what it reads was really stored. The address and the tick come back, the
    // password is empty.
    TRegConfiguration nextRun(App().Configuration->MainKey, App().Configuration->AccKey, "");
    TUVOUser next;
    nextRun.ReadUserData(next);
    EXPECT_EQ(next.Email, "fest@example.org");
    EXPECT_EQ(next.Password, "");
    EXPECT_TRUE(next.AutoLogin);
}

TEST_F(LoginFrameTest, ALogin49CountsAndTheUserDataFollow) {
    AddAccount("neun@example.org", "pw");
    labserver::XtciAnswer accepted;
    accepted.ErrorCode = "49";
    // The scripted answer takes the place of the server's own, so the login comes back with code
    // 49. The screen must treat it as accepted and still ask for user and address data, once each.
    Server().Xtci().Script("login_request", accepted);
    // The scripted login leaves the session logged out: the account answers come empty.
    Server().Xtci().SetResponder("userinfo_request", nullptr);
    Server().Xtci().SetResponder("addressinfo_request", nullptr);
    Type("neun@example.org", "pw", false);
    frame->LoginButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty() || !frame->LoginErrorLabel->isHidden(); }));
    EXPECT_EQ(Pages, (std::vector<std::string>{"14 AfterLogin"})) << frame->LoginErrorLabel->Caption();
    EXPECT_EQ(Sent("userinfo_request"), 1u);
    EXPECT_EQ(Sent("addressinfo_request"), 1u);
}

TEST_F(LoginFrameTest, AnErrorRequestShowsInTheLabelAndIsAnswered) {
    TErrorMsgParams params{{TAppMsgDlgBtn::bOK}, "Der Server ist nicht erreichbar."};
    // The parameters travel as a pointer to a local variable, which is valid because SendMessage
    // returns only after the screen has handled them. The answer 1 tells the sender that the error
    // has been shown; the price list screen answers 0 and leaves it to the application.
    EXPECT_EQ(platform::messages::SendMessage(frame->Handle(), WM_ShowErrorDialog, 40,
                                              reinterpret_cast<intptr_t>(&params)),
              1);
    EXPECT_FALSE(frame->LoginErrorLabel->isHidden());
    EXPECT_EQ(frame->LoginErrorLabel->Caption(), "Der Server ist nicht erreichbar.");
}

TEST_F(LoginFrameTest, TheBackButtonGoesToTheOrderPageAndTheTabOrderFollowsTheFields) {
    frame->LoginBackButton->Click();
    EXPECT_EQ(Pages, (std::vector<std::string>{"12"}));
    // The next control that the tab key reaches (controls have helpers of their own in the chain).
    auto next = [](QWidget* from) {
        // The focus chain is a ring, so the walk also stops when it is back at its start. Widgets
        // without an object name or without tab focus are passed over, which leaves the screen's
        // own controls.
        QWidget* w = from->nextInFocusChain();
        while (w != from && (w->objectName().isEmpty() || !(w->focusPolicy() & Qt::TabFocus)))
            w = w->nextInFocusChain();
        return w;
    };
    EXPECT_EQ(next(frame->EMailEdit), frame->PasswordEdit);
    EXPECT_EQ(next(frame->PasswordEdit), frame->RegisterButton);
    EXPECT_EQ(next(frame->RegisterButton), frame->AutoLoginCheckbox);
    EXPECT_EQ(frame->PasswordEdit->echoMode(), QLineEdit::Password);
}

}  // namespace
