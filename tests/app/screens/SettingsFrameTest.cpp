// The settings screen: which controls a save writes (only the changed ones, by
// their kind), the account's login flag, the proxy password kept out of the
// hive in plain text, the port rules, the optional parts, and the dialog of page 10.
#include "app/screens/SettingsFrame.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/windows/DialogForm.h"
#include "app/MainWindow.h"
#include "core/AppSettings.h"
#include "core/RegConfiguration.h"
#include "ordering/HttpClient.h"
#include "photobook/ProductItem.h"
#include "platform/registry/Registry.h"
#include "tests/app/TestApp.h"
#include "tests/common/MemorySecrets.h"
#include "tests/common/TestSupport.h"
#include "tests/common/WidgetSearch.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

namespace reg = platform::registry;

namespace {

// Each test gets one dialog that holds one settings frame, on a configuration without a password
// store. The tests drive the controls, press OK or Cancel, and then compare what the hive holds,
// what the configuration returns and what the application's user record says.
class SettingsFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One group with two products is enough to have a choice. StdFormat lists both, and the
        // stored ID joins group and product, so 9x13 is saved as prints.9x13.
        testsupport::WriteFile(testsupport::SandboxFolder() / "Products.dat", R"(<productsdef version="1.0">
            <group id="prints" dispname="Abzüge" edit="prints">
              <subgroup name="Format" defchild="10x15"/>
              <product id="9x13" dispname="9x13"/>
              <product id="10x15" dispname="10x15"/>
            </group>
          </productsdef>)");
        catalogue = ReadProductsXML((testsupport::SandboxFolder() / "Products.dat").string());
        // The catalogue is handed over as a plain pointer while the fixture keeps ownership, so
        // TearDown has to set it back to null before the member is destroyed.
        SetProductCatalogue(catalogue.get());
        // The installation's scrambler key (the voucher codes need it).
        TUVOApp* application = GetApp();
        // Both keys are copied before the configuration is replaced, because MakeConfiguration
        // builds the new one on the same keys.
        mainKey = application->Configuration->MainKey;
        accKey = application->Configuration->AccKey;
        application->Configuration = MakeConfiguration();
        frame = std::make_unique<TSettingsFrame>(&dialog);
        dialog.SetFrame(frame.get());
    }
    void TearDown() override {
        // The frame goes first, while the catalogue is still registered and the dialog still
        // exists.
        frame.reset();
        SetProductCatalogue(nullptr);
    }
    std::unique_ptr<TRegConfiguration> MakeConfiguration() {
        // Secrets stays unset, so a configuration made here has nowhere to keep passwords. The
        // password safe test fills it in to get the other behaviour.
        TRegConfigurationOptions options;
        options.ScramblerKey = "Schl3ssel";
        return std::make_unique<TRegConfiguration>(mainKey, accKey, "", options);
    }
    TRegConfiguration& Config() { return *GetApp()->Configuration; }
    // What the hive holds under the main key, read past the configuration.
    std::unique_ptr<reg::RegistryKey> MainKey() { return reg::RegistryKey::Open(reg::Hive::CurrentUser, mainKey, true); }
    // Asks for existence and not for the value: a number that was not written reads as 0 and could
    // not be told from a stored 0.
    bool Stored(const std::string& name) { return MainKey()->ValueExists(name); }
    // Tests call this again after OK to reopen the screen. The frame is the same object, so a
    // control that Open leaves alone keeps its earlier state.
    void ShowAndLoad() {
        dialog.show();
        frame->Open(pages::Settings, {});
    }

    // Members are destroyed from the bottom up, so the application, declared first, outlives the
    // catalogue, the dialog and the frame.
    TTestApp app;
    std::unique_ptr<TProductItemList> catalogue;
    std::string mainKey, accKey;
    TDialogForm dialog;
    std::unique_ptr<TSettingsFrame> frame;
};

TEST_F(SettingsFrameTest, OKWithoutAChangeWritesNoValueButRereadsAndAppliesTheProxy) {
    MainKey()->WriteBool("UseProxyServer", true);
    MainKey()->WriteString("ProxyHostname", "proxy.old");
    MainKey()->WriteInteger("ProxyPort", 8080);
    MainKey()->WriteBool("SyncIEProxy", false);
    // The values above went straight into the hive, so the configuration has to read them before
    // it can return them.
    Config().ReadRegistry();
    ShowAndLoad();
    ASSERT_EQ(frame->StdFormat->count(), 2);
    EXPECT_EQ(frame->StdQuantity->count(), 10);
    EXPECT_EQ(frame->UndoLevels->currentText(), "5");
    EXPECT_EQ(frame->ProxyHostname->text(), "proxy.old");
    // Someone else changes the proxy while the dialog is open.
    MainKey()->WriteString("ProxyHostname", "proxy.lab");
    MainKey()->WriteInteger("ProxyPort", 3128);
    frame->OKButton->Click();
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_FALSE(dialog.isVisible());
    // A missing value is the proof here. Had OK written every control, each of these names would
    // now exist with its default.
    for (const char* name : {"StdFormat", "StdFormatID", "StdQuantity", "UndoLevels", "JPG2000", "ExtTypes",
                             "ShowUpselling", "ShowPhotobookWizard", "ShowTour", "ProxyLogin", "ProxyPassword",
                             "AutoDisconnect", "DD State"})
        EXPECT_FALSE(Stored(name)) << name;
    EXPECT_EQ(MainKey()->ReadString("ProxyHostname"), "proxy.lab") << "the edit's old text is not written back";
    EXPECT_EQ(Config().Values("ProxyHostname"), "proxy.lab") << "re-read";
    std::string host, user;
    int32_t port = 0;
    GetINA().GetProxy(host, port, user);
    EXPECT_EQ(host, "proxy.lab") << "applied";
    EXPECT_EQ(port, 3128);
    // The proxy was set on the object behind GetINA(), outside the fixture's members, so the test
    // takes it away itself.
    GetINA().ClearProxy();
}

TEST_F(SettingsFrameTest, AChangedFormatWritesNameAndIdOnceAndTheTagsFallBack) {
    ShowAndLoad();
    EXPECT_EQ(GetControlTag(frame->StdFormat), settingkind::FormatCombo);
    // findText matches the entry's whole text here and gives -1 when there is none, which would
    // clear the selection instead of choosing 9x13.
    frame->StdFormat->setCurrentIndex(frame->StdFormat->findText("9x13"));
    frame->StdQuantity->setCurrentIndex(frame->StdQuantity->findText("3"));
    frame->ShowTour->setChecked(false);
    // The tags are read between the change and the save, while they still carry the mark of a
    // change. After OK they must lie below settingkind::Changed again, or the next OK would write
    // the same controls a second time.
    EXPECT_EQ(GetControlTag(frame->StdFormat), 17);
    EXPECT_EQ(GetControlTag(frame->ShowTour), 16);
    frame->OKButton->Click();
    EXPECT_EQ(MainKey()->ReadString("StdFormat"), "9x13");
    EXPECT_EQ(MainKey()->ReadString("StdFormatID"), "prints.9x13");
    EXPECT_EQ(MainKey()->ReadInteger("StdQuantity"), 3);
    EXPECT_FALSE(MainKey()->ReadBool("ShowTour"));
    EXPECT_FALSE(Stored("UndoLevels"));
    for (QWidget* control : std::initializer_list<QWidget*>{frame->StdFormat, frame->StdQuantity, frame->ShowTour})
        EXPECT_LT(GetControlTag(control), settingkind::Changed) << control->objectName().toStdString();

    // Shown again, nothing changed: nothing is written over what the hive holds now.
    MainKey()->WriteString("StdFormat", "13x18");
    // These values bypass the configuration and the test does not call ReadRegistry, so the 7
    // shown below means that opening the screen reads the hive again.
    MainKey()->WriteInteger("StdQuantity", 7);
    ShowAndLoad();
    EXPECT_EQ(frame->StdFormat->currentText(), "9x13") << "no entry equals the value: the selection stays";
    EXPECT_EQ(frame->StdQuantity->currentText(), "7");
    // StdFormat still shows 9x13 while the hive says 13x18. Since the user changed nothing, OK
    // must leave 13x18 alone, although the control shows something else.
    frame->OKButton->Click();
    EXPECT_EQ(MainKey()->ReadString("StdFormat"), "13x18");
    EXPECT_EQ(MainKey()->ReadInteger("StdQuantity"), 7);
}

TEST_F(SettingsFrameTest, APortBelowZeroKeepsTheDialogOpenAndNoNumberBecomesZero) {
    ShowAndLoad();
    // The click switches the proxy on, so the save has a changed flag as well as a bad port.
    // Neither may reach the hive.
    frame->UseProxyServer->click();
    frame->ProxyPort->setText("-1");
    // OK is pressed without leaving the edit first, so the port is still -1 when the save checks
    // it. The dialog stays open and brings the connection page to the front.
    frame->OKButton->Click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(MainKey()->ReadInteger("ProxyPort"), 0) << "nothing saved";
    EXPECT_FALSE(MainKey()->ReadBool("UseProxyServer"));
    EXPECT_EQ(frame->PageControl->ActivePage(), frame->ConnectPage) << "the port is shown";
    // Leaving the edit is more lenient than OK: text that is no number, a negative number and an
    // empty edit all turn into 0, and the dialog is not involved.
    for (const char* text : {"abc", "-1", ""}) {
        frame->ProxyPort->setText(text);
        frame->ProxyPortExit();
        EXPECT_EQ(frame->ProxyPort->text(), "0") << text;
    }
    frame->ProxyPort->setText("8080");
    frame->ProxyPortExit();
    EXPECT_EQ(frame->ProxyPort->text(), "8080");
    // The same dialog can be saved once the port is valid, so the refused attempt left nothing
    // behind that blocks a second OK.
    frame->OKButton->Click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(MainKey()->ReadInteger("ProxyPort"), 8080);
    EXPECT_TRUE(MainKey()->ReadBool("UseProxyServer"));
    GetINA().ClearProxy();
}

TEST_F(SettingsFrameTest, TheLoginFlagDecidesWhetherTheLoginStaysStored) {
    TUVOApp* application = GetApp();
    application->User.Email = "kunde@example.org";
    application->User.Password = "Passw0rt";
    application->User.AutoLogin = true;
    // The login reaches the hive through the application's own save, and the configuration is then
    // re-read so that the screen loads what a later start would find.
    application->SaveUserData();
    Config().ReadRegistry();
    ASSERT_TRUE(Stored("LoginName"));

    // On: OK keeps the login as it is.
    ShowAndLoad();
    EXPECT_TRUE(frame->AutoLogin->isChecked());
    EXPECT_EQ(frame->LoginName->text(), "kunde@example.org");
    EXPECT_TRUE(frame->LoginName->isEnabled());
    frame->OKButton->Click();
    EXPECT_EQ(MainKey()->ReadString("LoginName"), "kunde@example.org");
    EXPECT_FALSE(Stored("Password"));  // no password safe here

    // Off: the login and the password go, and the flag stays off.
    ShowAndLoad();
    // Switching the flag off empties the login and disables the account edits at once. The stored
    // login goes only with the OK that follows.
    frame->AutoLogin->click();
    EXPECT_TRUE(frame->LoginName->text().isEmpty());
    EXPECT_FALSE(frame->AutoLoginPassword->isEnabled());
    EXPECT_FALSE(frame->EMailLabel->isEnabled());
    frame->OKButton->Click();
    EXPECT_FALSE(MainKey()->ReadBool("AutoLogin"));
    EXPECT_FALSE(Stored("LoginName"));
    EXPECT_FALSE(Stored("Password"));
    EXPECT_FALSE(application->User.AutoLogin);
    // Reopening checks that the flag is off in what was saved too, and that loading does not
    // switch it on again.
    ShowAndLoad();
    EXPECT_FALSE(frame->AutoLogin->isChecked());

    // On again with a login typed in: kept.
    frame->AutoLogin->click();
    // The edits are filled after the click, because switching the flag off had emptied and
    // disabled them.
    frame->LoginName->setText("neu@example.org");
    frame->AutoLoginPassword->setText("Neu-Passw0rt");
    frame->OKButton->Click();
    EXPECT_TRUE(MainKey()->ReadBool("AutoLogin"));
    EXPECT_EQ(MainKey()->ReadString("LoginName"), "neu@example.org");
    // Without a password safe the new password lives in the user record for this run, while the
    // login name goes into the hive.
    EXPECT_EQ(application->User.Password, "Neu-Passw0rt");
    EXPECT_FALSE(Stored("Password"));  // no password safe here
}

TEST_F(SettingsFrameTest, TheProxyPasswordNeverReachesTheHiveInPlainText) {
    ShowAndLoad();
    EXPECT_FALSE(frame->ProxyPassword->isEnabled()) << "no proxy: its edits are off";
    frame->UseProxyServer->click();
    EXPECT_TRUE(frame->ProxyPassword->isEnabled());
    frame->ProxyHostname->setText("proxy.lab");
    frame->ProxyPort->setText("3128");
    frame->ProxyLogin->setText("anna");
    frame->ProxyPassword->setText("Kl4rtext-Passwort");
    frame->OKButton->Click();
    // The hive file is searched as raw bytes, so the password would be found under any value name.
    // Finding proxy.lab in the same bytes shows that the save did reach the file, which gives the
    // missing password its meaning.
    const std::string hive = testsupport::ReadFile(reg::HiveFile(reg::Hive::CurrentUser));
    EXPECT_EQ(hive.find("Kl4rtext-Passwort"), std::string::npos);
    EXPECT_NE(hive.find("proxy.lab"), std::string::npos);
    EXPECT_EQ(Config().Values("ProxyPassword"), "Kl4rtext-Passwort") << "kept for this run";
    // A second configuration on the same keys knows just what was stored, so it stands for the
    // next start of the program.
    EXPECT_EQ(MakeConfiguration()->Values("ProxyPassword"), "") << "not remembered without a password safe";
    std::string host, user;
    int32_t port = 0;
    GetINA().GetProxy(host, port, user);
    EXPECT_EQ(user, "anna");
    GetINA().ClearProxy();
}

TEST_F(SettingsFrameTest, CancelWritesNothing) {
    ShowAndLoad();
    // One edit, one check box and one radio button are changed, since a save treats them as
    // different kinds of control.
    frame->FirstName->setText("Anna");
    frame->ExtTypes->setChecked(true);
    frame->ddNeverRadioButton->setChecked(true);
    frame->CancelButton->Click();
    EXPECT_EQ(dialog.result(), 2);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(Stored("FirstName"));
    EXPECT_FALSE(Stored("ExtTypes"));
    EXPECT_FALSE(Stored("DD State"));
}

TEST_F(SettingsFrameTest, TheDeviceChoiceIsWrittenWhenItChangesAndSwitchesTheDetection) {
    std::vector<int32_t> switched;
    // The callback refers to a local vector, and the application outlives the test body. It is
    // therefore set back to null at the end of the test.
    GetApp()->SwitchDeviceDetection = [&](int32_t mode) { switched.push_back(mode); };
    ShowAndLoad();
    EXPECT_TRUE(frame->ddAlwaysRadioButton->isChecked()) << "\"DD State\" is 2 by default";
    frame->ddNeverRadioButton->setChecked(true);
    frame->OKButton->Click();
    EXPECT_EQ(MainKey()->ReadInteger("DD State"), 0);
    EXPECT_EQ(switched, (std::vector<int32_t>{0}));
    ShowAndLoad();
    EXPECT_TRUE(frame->ddNeverRadioButton->isChecked());
    // The radio button is loaded as 0 and stays 0, so the list must still hold the single entry
    // from the first OK.
    frame->OKButton->Click();
    EXPECT_EQ(switched.size(), 1u) << "unchanged: not switched again";
    GetApp()->SwitchDeviceDetection = nullptr;
}

TEST_F(SettingsFrameTest, ChangedAccountEditsStayWhenTheAccountRecordIsSaved) {
    // The screen edits the first address of the user record, so one has to exist before it is
    // loaded.
    GetApp()->User.Addresses.resize(1);
    GetApp()->User.Addresses[0].Firstname = "Anna";
    GetApp()->User.Addresses[0].Country = "Deutschland";
    // StreetName is one of the separate street parts beside the full Street. If it survived the
    // save, the record would hold Alte Gasse next to Neue Straße 4.
    GetApp()->User.Addresses[0].StreetName = "Alte Gasse";
    ShowAndLoad();
    EXPECT_EQ(frame->FirstName->text(), "Anna");
    EXPECT_EQ(frame->Country->currentText(), "Deutschland");
    EXPECT_EQ(frame->ZIP->maxLength(), 5);
    frame->LastName->setText("Berg");
    frame->Street->setText("Neue Straße 4");
    frame->OKButton->Click();
    EXPECT_EQ(MainKey()->ReadString("LastName"), "Berg");
    const TUVOUserAddress& address = GetApp()->User.Addresses[0];
    EXPECT_EQ(address.Lastname, "Berg");
    EXPECT_EQ(address.Street, "Neue Straße 4");
    EXPECT_TRUE(address.StreetName.empty()) << "the old parts of the street go with it";
    // The first name was not edited, so saving the record must carry it over unchanged.
    EXPECT_EQ(address.Firstname, "Anna");
    ShowAndLoad();
    EXPECT_EQ(frame->LastName->text(), "Berg");
}

TEST(SettingsFrameParts, TheDeviceTabAndTheTourChoiceFollowTheSettings) {
    TTestApp app;
    // The device tab needs the word true in any letter case, so an empty value hides it. The tour
    // choice works the other way round: 0 hides it, while 1, 2 and an empty value show it.
    struct Case {
        const char* usedevcheck;
        const char* showTour;
        bool tab;
        bool tour;
    } cases[] = {
        {"true", "1", true, true},
        {"True", "", true, true},  // any case: as the start-up reads it
        {"", "0", false, false},
        {"false", "2", false, true},
    };
    for (const Case& c : cases) {
        // Both settings are in place before the frame is built. Open is not called here, so the
        // constructor alone has to apply them.
        app.SetSetting("usedevcheck", c.usedevcheck);
        app.SetSetting("show_tour", c.showTour);
        TSettingsFrame frame;
        // The frame is not shown, so isVisible would be false for every child. isVisibleTo asks
        // whether the child would appear if the frame did.
        EXPECT_EQ(frame.DevDetectionTabButton->isVisibleTo(&frame), c.tab) << c.usedevcheck;
        EXPECT_EQ(frame.ShowTour->isVisibleTo(&frame), c.tour) << c.showTour;
        EXPECT_TRUE(frame.OrderTabButton->Down());
        EXPECT_EQ(frame.PageControl->ActivePage(), frame.OrderPage);
    }
}

TEST(SettingsFrameParts, TheJPEG2000InformationIsTheResourcePageOrAClearNote) {
    TTestApp app;
    // The first call comes before the page is written, so it has to fall back to the note. The
    // second call must look for the file again.
    GetApp()->ShowJPEG2000Info();
    ASSERT_EQ(app.Boxes.size(), 1u);
    EXPECT_NE(app.Boxes[0].Text.find("nicht vorhanden"), std::string::npos) << "no page in this installation";
    testsupport::WriteFile(std::filesystem::path(GetApp()->DataFolder) / "Help" / "JPG2000.htm",
                           "<html><body>JPEG 2000 spart Zeit.</body></html>");
    GetApp()->ShowJPEG2000Info();
    ASSERT_EQ(app.Boxes.size(), 2u);
    EXPECT_NE(app.Boxes[1].Text.find("JPEG 2000 spart Zeit."), std::string::npos);
    EXPECT_EQ(app.Boxes[1].Title, "Informationen");
    EXPECT_EQ(app.Boxes[1].Kind, 2);
    EXPECT_EQ(app.Boxes[1].Width, 540);
    EXPECT_EQ(app.Boxes[1].Height, 530);
}

TEST(SettingsFrameParts, TheSettingsButtonShowsTheDialogModallyAndTheScreenHearsOfIt) {
    TTestApp app;
    RegisterDialogFrameFactory(pages::Settings, [](QWidget* owner) { return new TSettingsFrame(owner); });
    TAppNavigation nav;
    TMainForm form(&nav);
    bool shown = false;
    auto* timer = new QTimer;
    // The button's click blocks until the modal dialog is closed, so the checks have to run from a
    // timer inside the dialog's own event loop.
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        QWidget* modal = QApplication::activeModalWidget();
        // The dialog may not be up yet on the first ticks, and the timer simply tries again 10 ms
        // later.
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        auto* settings = testsupport::FindChildOfClass<TSettingsFrame>(modal);
        shown = settings && modal == form.PageDialog(pages::Settings);
        // An unexpected modal window is closed as well. Otherwise the click would not return, and
        // the test would hang instead of failing on shown.
        if (settings)
            settings->CancelButton->Click();
        else
            modal->close();
    });
    timer->start();
    form.SettingsButton->Click();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(form.PageDialog(pages::Settings)->isVisible());
    // The factory is registered outside the form, so it is taken back for the tests that follow.
    UnregisterDialogFrameFactory(pages::Settings);
}

}  // namespace

TEST_F(SettingsFrameTest, WithoutAPasswordSafeTheSettingsSayWhyPasswordsAreNotKept) {
    ShowAndLoad();
    // isHidden looks at the label's own flag and works while its page is in the background.
    // isVisible needs the page in front, which is why the tabs are clicked below.
    for (TXVLabel* label : {frame->NoPasswordSafeLabel, frame->NoProxyPasswordSafeLabel}) {
        EXPECT_FALSE(label->isHidden()) << label->objectName().toStdString();
        EXPECT_NE(label->Caption().find("keinen Passwort-Safe"), std::string::npos) << label->Caption();
    }
    frame->MyAccountTabButton->Click();
    EXPECT_TRUE(frame->NoPasswordSafeLabel->isVisible());
    frame->ConnectTabButton->Click();
    EXPECT_TRUE(frame->NoProxyPasswordSafeLabel->isVisible());

    // With a safe the passwords go there, as ever, and the note is not shown.
    testsupport::MemorySecrets safe;
    TRegConfigurationOptions options;
    options.ScramblerKey = "Schl3ssel";
    // The configuration gets a plain pointer to the local safe, so it has to be replaced before
    // the safe goes out of scope. The last line of the test does that.
    options.Secrets = &safe;
    GetApp()->Configuration = std::make_unique<TRegConfiguration>(mainKey, accKey, "", options);
    ShowAndLoad();
    EXPECT_TRUE(frame->NoPasswordSafeLabel->isHidden());
    EXPECT_TRUE(frame->NoProxyPasswordSafeLabel->isHidden());
    frame->UseProxyServer->click();
    frame->ProxyHostname->setText("proxy.lab");
    frame->ProxyPort->setText("3128");
    frame->ProxyPassword->setText("Im-Safe");
    frame->OKButton->Click();
    EXPECT_EQ(safe.secrets[mainKey + "|ProxyPassword"], "Im-Safe");
    EXPECT_FALSE(Stored("ProxyPassword"));
    // Built on the same safe, a new configuration finds the password again. This is the
    // counterpart to the empty result without a safe.
    EXPECT_EQ(std::make_unique<TRegConfiguration>(mainKey, accKey, "", options)->Values("ProxyPassword"), "Im-Safe");
    GetINA().ClearProxy();
    GetApp()->Configuration = MakeConfiguration();
}
