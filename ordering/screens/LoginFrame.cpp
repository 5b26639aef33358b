/*
 * Collects the e-mail address and password, writes them into app->User and starts the login.
 * Activate puts known data into the fields; LoginButtonClick checks first the address, then the
 * password, and reports the first gap in LoginErrorLabel. The same label receives errors that
 * arrive as WM_ShowErrorDialog, through ShowError. Registration and forgotten password first try a
 * web address from the settings through OpenUrl and fall back to the application when that returns
 * false.
 */
#include "ordering/screens/LoginFrame.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "app/FormUtils.h"
#include "ordering/screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <QEvent>

using namespace screens;

namespace {

// Gives an empty text when there is no application or no settings object, so the callers need no
// check of their own.
std::string Setting(const char* name) {
    TUVOApp* app = GetApp();
    return app && app->Settings ? app->Settings->Values(name) : std::string();
}

}  // namespace

TFrameLogin::TFrameLogin(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameLogin");
    SetFormClassName(this, "TFrameLogin");
    resize(1024, 660);
    EnableAlignment(this);
    // A member and not a direct call, so the way of opening an address can be replaced. If it is
    // emptied, both callers skip it and use the application.
    OpenUrl = [](const std::string& url) { return OpenURL(url); };

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "Background", rect());
    SetAlign(BackgroundPanel, TAlign::alClient);
    ContentPanel = MakePanel(BackgroundPanel, "ContentPanel", "ContentBoxF", QRect(190, 110, 640, 440));
    ContentPanel->SetFillCenter(true);

    LoginLabel = MakeLabel(ContentPanel, "LoginLabel", Text(513100, "Anmeldung"), "caption", QRect(24, 20, 590, 22));
    LoginLabel2 = MakeLabel(ContentPanel, "LoginLabel2",
                            Text(513101, "Bitte geben Sie hier Ihre E-Mail-Adresse und Ihr Vantogo-Passwort an, um "
                                         "sich beim Vantogo anzumelden."),
                            "standard", QRect(24, 48, 590, 34), true);
    EMailLabel = MakeLabel(ContentPanel, "EMailLabel", Text(513102, "E-Mail-Adresse:"), "standard",
                           QRect(24, 98, 130, 20));
    EMailEdit = MakeEdit(ContentPanel, "EMailEdit", QRect(160, 94, 270, 24));
    PasswordLabel = MakeLabel(ContentPanel, "PasswordLabel", Text(513103, "Passwort:"), "standard",
                              QRect(24, 132, 130, 20));
    PasswordEdit = MakeEdit(ContentPanel, "PasswordEdit", QRect(160, 128, 270, 24));
    MaskAsPassword(PasswordEdit);
    ForgotButton = MakeButton(ContentPanel, "ForgotButton", Text(513104, "Passwort vergessen"), "Blank",
                              QPoint(440, 128));
    AutoLoginCheckbox = MakeCheckBox(ContentPanel, "AutoLoginCheckbox",
                                     Text(513105, "E-Mail-Adresse und Passwort speichern."),
                                     QRect(160, 162, 300, 22));
    LoginErrorLabel = MakeLabel(ContentPanel, "LoginErrorLabel", Text(513106, "Fehlermeldung"), "Information",
                                QRect(160, 190, 350, 50), true);
    LoginErrorLabel->hide();

    RegisterLabel = MakeLabel(ContentPanel, "RegisterLabel", Text(513107, "Registrierung"), "caption",
                              QRect(24, 256, 590, 22));
    LoginRegisterLabel = MakeLabel(ContentPanel, "LoginRegisterLabel",
                                   Text(513108, "Ich habe noch kein Benutzerkonto und möchte mich kostenlos "
                                                "registrieren, um den Vantogo nutzen zu können."),
                                   "standard", QRect(24, 284, 590, 34), true);
    RegisterButton = MakeButton(ContentPanel, "RegisterButton", Text(513109, "Registrieren"), "Blank",
                                QPoint(24, 324));

    LoginButton = MakeButton(ContentPanel, "LoginButton", Text(513110, "Login"), "Footer", QPoint(0, 0));
    LoginBackButton = MakeButton(ContentPanel, "LoginBackButton", Text(513111, "Zurück"), "Footer", QPoint(0, 0));
    LoginButton->SetIndivImageID("OKF");
    LoginBackButton->SetIndivImageID("Cancel");
    // The footer buttons at the bottom right, the one that goes on at the edge.
    LoginButton->move(ContentPanel->width() - 16 - LoginButton->width(),
                      ContentPanel->height() - 16 - LoginButton->height());
    // Measured from the login button, which must be placed first. In the 640 wide panel a login
    // button 100 wide stands at 640 - 16 - 100 = 524, and a back button as wide at 524 - 10 - 100
    // = 414.
    LoginBackButton->move(LoginButton->x() - 10 - LoginBackButton->width(), LoginButton->y());
    for (TXVButton* button : {LoginButton, LoginBackButton}) {
        SetControlBounds(button, button->geometry());
        SetAnchors(button, {false, false, true, true});
    }

    // Tab leads from the address to the password, then to the registration and last to the check
    // box.
    QWidget::setTabOrder(EMailEdit, PasswordEdit);
    QWidget::setTabOrder(PasswordEdit, RegisterButton);
    QWidget::setTabOrder(RegisterButton, AutoLoginCheckbox);

    LoginButton->OnClick = [this](TXVButton*) { LoginButtonClick(); };
    LoginBackButton->OnClick = [this](TXVButton*) { LoginBackButtonClick(); };
    RegisterButton->OnClick = [this](TXVButton*) { RegisterButtonClick(); };
    ForgotButton->OnClick = [this](TXVButton*) { ForgotButtonClick(); };
    // ForgotButtonClick sends the address from this field, so the button is off while the field is
    // empty.
    connect(EMailEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { ForgotButton->setEnabled(!text.isEmpty()); });
    connect(EMailEdit, &QLineEdit::returnPressed, this, [this] { PasswordEdit->setFocus(); });
    connect(PasswordEdit, &QLineEdit::returnPressed, this, [this] { LoginButtonClick(); });
    CentreContentsOnResize(BackgroundPanel);

    LinkToResources(this);
}

intptr_t TFrameLogin::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_FrameActivate:
                Activate();
                return 0;
            case WM_FrameCanLeave:
                return 0;
            case WM_ShowErrorDialog:
                // The two answers differ: 0 for an error with choices, 1 for one shown in the
                // form.
                if (OffersChoices(lParam))
                    return 0;  // the message box with its choices
                ShowError(ErrorRequestText(lParam));
                return 1;
            default:
                break;
        }
    } catch (const std::exception& e) {
        // After an exception the method goes on to the base class below, as for a message it does
        // not handle.
        TUVOError error;
        ExceptionToError(e, "FrmLogin.TFrameLogin.WndProc", error);
    }
    return TFrame::WndProc(message, wParam, lParam);
}

void TFrameLogin::Activate() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    const TUVOUser& user = app->User;
    AutoLoginCheckbox->setChecked(user.AutoLogin);
    // Without a kept login or a logged-in user the fields stay as they are, so what was typed
    // survives a new activation.
    if (AutoLoginCheckbox->isChecked() || user.LoggedIn) {
        EMailEdit->setText(QString::fromStdString(user.Email));
        PasswordEdit->setText(QString::fromStdString(user.Password));
    }
    // Needed besides the textChanged handler, which does not run when setText brings no change, as
    // with a field that was empty from the start.
    ForgotButton->setEnabled(!EMailEdit->text().isEmpty());
    LoginErrorLabel->hide();
}

void TFrameLogin::ShowError(const std::string& text) {
    LoginErrorLabel->SetCaption(text);
    NotifyApp(AppNotify::Done);
    LoginErrorLabel->show();
}

void TFrameLogin::LoginButtonClick() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    // Both checks come before the user is touched, so a rejected click leaves its data alone.
    if (EMailEdit->text().isEmpty()) {
        ShowInLabel(LoginErrorLabel, ErrorCodeToText(113));
        return;
    }
    if (PasswordEdit->text().isEmpty()) {
        ShowInLabel(LoginErrorLabel, Text(513112, "Bitte geben Sie Ihr Passwort ein."));
        return;
    }
    LoginErrorLabel->hide();
    TUVOUser& user = app->User;
    // Login() takes no arguments, so address, password and flags must be in the user before it is
    // called.
    user.Email = TextOf(EMailEdit);
    user.Password = TextOf(PasswordEdit);
    user.AutoLogin = AutoLoginCheckbox->isChecked();
    // Ticked, the login is stored once the server has accepted it; unticked,
    // what a former login stored goes now and the password stays in memory.
    user.StoreLogin = user.AutoLogin;
    // StoreLogin must be set before this call. With the box ticked nothing is saved at this point.
    if (!user.AutoLogin)
        app->SaveUserData();
    app->Login();
}

void TFrameLogin::LoginBackButtonClick() { AppNavigation().Navigate(pages::OrderMain); }

void TFrameLogin::RegisterButtonClick() {
    // A web address that opens ends the click here; StartRegistration is the way when OpenUrl is
    // unset or returns false.
    if (OpenUrl && OpenUrl(Setting("registeraccounturl")))
        return;
    if (TUVOApp* app = GetApp())
        app->StartRegistration();
}

void TFrameLogin::ForgotButtonClick() {
    LoginErrorLabel->hide();
    if (OpenUrl && OpenUrl(Setting("passwordforgottenurl")))
        return;
    // The address is taken from the field and not from the user, because it may have been typed
    // just now and LoginButtonClick is what copies it over.
    if (TUVOApp* app = GetApp())
        app->RequestSecurityQuestion(TextOf(EMailEdit));
}
