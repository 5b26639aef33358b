#include "ordering/screens/RegisterFrame.h"

#include "app/AddressRules.h"
#include "app/FormUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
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

constexpr int LabelX = 24, EditX = 170, RightLabelX = 380, RightEditX = 530, EditW = 170, RowH = 30, FirstRow = 96;

QRect Row(int x, int row, int width) { return QRect(x, FirstRow + row * RowH, width, 24); }

// An at sign and a dot, none of "(", ")" and "\\"; and, so that two addresses run
// together or a stray blank never become a login: one at sign with text before it,
// a domain with a dot inside it, no blank or control character.
bool IsValidEmail(const std::string& email) {
    if (email.find('@') == std::string::npos || email.find('.') == std::string::npos ||
        email.find_first_of("()\\") != std::string::npos)
        return false;
    for (unsigned char c : email)
        if (c <= ' ' || c == 0x7f)
            return false;
    const size_t at = email.find('@');
    if (at == 0 || email.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = email.substr(at + 1);
    const size_t dot = domain.find('.');
    return dot != std::string::npos && dot > 0 && domain.back() != '.' && domain.find("..") == std::string::npos;
}

}  // namespace

TFrameRegister::TFrameRegister(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameRegister");
    SetFormClassName(this, "TFrameRegister");
    resize(1024, 660);
    EnableAlignment(this);

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "Background", rect());
    SetAlign(BackgroundPanel, TAlign::alClient);
    ContentPanel = MakePanel(BackgroundPanel, "ContentPanel", "ContentBoxF", QRect(140, 50, 740, 560));
    ContentPanel->SetFillCenter(true);

    TitleLabel = MakeLabel(ContentPanel, "TitleLabel", Text(513300, "Registrieren"), "title", QRect(24, 18, 690, 28));
    IntroLabel = MakeLabel(ContentPanel, "IntroLabel",
                           Text(513301, "Bitte füllen Sie alle Felder mit Ihren Benutzer-Daten aus."), "standard",
                           QRect(24, 58, 690, 22), true);

    // Left: the address; right: the account.
    auto label = [&](const char* name, const std::string& caption, int x, int row) {
        return MakeLabel(ContentPanel, name, caption, "standard", Row(x, row, 140).adjusted(0, 3, 0, -3));
    };
    label("SalutationLabel", Text(513302, "Anrede:"), LabelX, 0);
    SalutationCombo = MakeCombo(ContentPanel, "SalutationCombo", Row(EditX, 0, 100));
    FillSalutations(SalutationCombo);
    label("FirstNameLabel", Text(513303, "Vorname: *"), LabelX, 1);
    FirstNameEdit = MakeEdit(ContentPanel, "FirstNameEdit", Row(EditX, 1, EditW), 0, Text(513320, "Vorname"));
    label("LastNameLabel", Text(513304, "Nachname: *"), LabelX, 2);
    LastNameEdit = MakeEdit(ContentPanel, "LastNameEdit", Row(EditX, 2, EditW), 0, Text(513321, "Nachname"));
    label("CompanyLabel", Text(513305, "Firma:"), LabelX, 3);
    CompanyEdit = MakeEdit(ContentPanel, "CompanyEdit", Row(EditX, 3, EditW), 0, Text(513322, "Firma"));
    label("StreetLabel", Text(513306, "Strasse: *"), LabelX, 4);
    StreetEdit = MakeEdit(ContentPanel, "StreetEdit", Row(EditX, 4, EditW), 0, Text(513323, "Strasse"));
    HouseNumberEdit = MakeEdit(ContentPanel, "HouseNumberEdit", Row(EditX + EditW - 46, 4, 46), 0,
                               Text(513324, "Haus-Nr."));
    HouseNumberEdit->hide();
    label("ZipLabel", Text(513308, "Postleitzahl: *"), LabelX, 5);
    ZipEdit = MakeEdit(ContentPanel, "ZipEdit", Row(EditX, 5, 70), 5, Text(513325, "Postleitzahl"));
    InstallZipFilter(ZipEdit);
    DistrictLabel = MakeLabel(ContentPanel, "DistrictLabel", Text(513309, "Ortsteil:"), "standard",
                              Row(LabelX, 6, 140).adjusted(0, 3, 0, -3));
    DistrictEdit = MakeEdit(ContentPanel, "DistrictEdit", Row(EditX, 6, EditW), 50, Text(513326, "Ortsteil"));
    DistrictLabel->hide();
    DistrictEdit->hide();
    label("CityLabel", Text(513310, "Ort: *"), LabelX, 7);
    CityEdit = MakeEdit(ContentPanel, "CityEdit", Row(EditX, 7, EditW), 0, Text(513327, "Ort"));
    label("CountryLabel", Text(513311, "Land: *"), LabelX, 8);
    CountryCombo = MakeCombo(ContentPanel, "CountryCombo", Row(EditX, 8, EditW), Text(513328, "Land"));

    label("EMailLabel", Text(513312, "eMail-Adresse: *"), RightLabelX, 1);
    EMailEdit = MakeEdit(ContentPanel, "EMailEdit", Row(RightEditX, 1, EditW), 0, Text(513329, "eMail-Adresse"));
    label("PasswordLabel", Text(513313, "Passwort: *"), RightLabelX, 2);
    PasswordEdit = MakeEdit(ContentPanel, "PasswordEdit", Row(RightEditX, 2, EditW), 0, Text(513330, "Passwort"));
    MaskAsPassword(PasswordEdit);
    label("PasswordConfirmLabel", Text(513314, "Bestätigung: *"), RightLabelX, 3);
    PasswordConfirmEdit = MakeEdit(ContentPanel, "PasswordConfirmEdit", Row(RightEditX, 3, EditW), 0,
                                   Text(513331, "Passwort-Bestätigung"));
    MaskAsPassword(PasswordConfirmEdit);
    label("QuestionLabel", Text(513315, "Sicherheits-Frage: *"), RightLabelX, 5);
    QuestionEdit = MakeEdit(ContentPanel, "QuestionEdit", Row(RightEditX, 5, EditW), 0,
                            Text(513332, "Sicherheits-Frage"));
    label("AnswerLabel", Text(513316, "Sicherheits-Antwort: *"), RightLabelX, 6);
    AnswerEdit = MakeEdit(ContentPanel, "AnswerEdit", Row(RightEditX, 6, EditW), 0,
                          Text(513333, "Sicherheits-Antwort"));

    ErrorLabel = MakeLabel(ContentPanel, "ErrorLabel", Text(513106, "Fehlermeldung"), "Information",
                           QRect(24, FirstRow + 9 * RowH + 10, 690, 44), true);
    ErrorLabel->hide();
    FootnoteLabel = MakeLabel(ContentPanel, "FootnoteLabel",
                              Text(513317, "Die mit * gekennzeichneten Felder sind Pflichtfelder. Sie müssen diese "
                                           "bei der Registrierung ausfüllen."),
                              "small", QRect(24, FirstRow + 9 * RowH + 60, 690, 34), true);

    NextButton = MakeButton(ContentPanel, "NextButton", Text(513318, " Weiter "), "Footer", QPoint(0, 0));
    CancelButton = MakeButton(ContentPanel, "CancelButton", Text(513319, "Abbrechen"), "Footer", QPoint(0, 0));
    NextButton->SetIndivImageID("OKF");
    CancelButton->SetIndivImageID("Cancel");
    NextButton->move(ContentPanel->width() - 16 - NextButton->width(),
                     ContentPanel->height() - 16 - NextButton->height());
    CancelButton->move(NextButton->x() - 10 - CancelButton->width(), NextButton->y());
    for (TXVButton* button : {NextButton, CancelButton}) {
        SetControlBounds(button, button->geometry());
        SetAnchors(button, {false, false, true, true});
    }

    // In the order of the form, the account after the address.
    QWidget* order[] = {SalutationCombo, FirstNameEdit, LastNameEdit, CompanyEdit, StreetEdit, HouseNumberEdit,
                        ZipEdit, DistrictEdit, CityEdit, CountryCombo, EMailEdit, PasswordEdit,
                        PasswordConfirmEdit, QuestionEdit, AnswerEdit, CancelButton, NextButton};
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    NextButton->OnClick = [this](TXVButton*) { NextButtonClick(); };
    CancelButton->OnClick = [this](TXVButton*) { CancelButtonClick(); };
    CentreContentsOnResize(BackgroundPanel);

    LinkToResources(this);
}

intptr_t TFrameRegister::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_FrameActivate:
                Activate(wParam == 0);
                return 0;
            case WM_ShowErrorDialog:
                if (OffersChoices(lParam))
                    return 0;  // the message box with its choices
                ShowInLabel(ErrorLabel, ErrorRequestText(lParam));
                return 1;
            default:
                break;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmRegister.TFrameRegister.WndProc", error);
    }
    return TFrame::WndProc(message, wParam, lParam);
}

void TFrameRegister::Activate(bool shown) {
    ErrorLabel->hide();
    // A registration is a new customer's: the form starts empty each time the page is
    // shown (a refresh keeps what is typed). Changing a known customer's data is the
    // user-data page's job.
    if (shown) {
        for (QLineEdit* edit : {FirstNameEdit, LastNameEdit, CompanyEdit, StreetEdit, HouseNumberEdit, ZipEdit,
                                DistrictEdit, CityEdit, EMailEdit, PasswordEdit, PasswordConfirmEdit, QuestionEdit,
                                AnswerEdit})
            edit->clear();
        if (SalutationCombo->count() > 0)
            SalutationCombo->setCurrentIndex(0);
    }
    // The country list has just been fetched; the zip edit takes the region's length.
    const std::string country = TextOf(CountryCombo);
    FillCountryCombo(ZipEdit, CountryCombo);
    SelectText(CountryCombo, country);
}

void TFrameRegister::NextButtonClick() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    // 1.
    ErrorLabel->hide();
    // 2. The required fields, in the order of the message.
    std::vector<std::string> missing;
    QWidget* firstMissing = nullptr;
    QWidget* required[] = {FirstNameEdit, LastNameEdit, StreetEdit,  HouseNumberEdit, CityEdit,    EMailEdit,
                           PasswordEdit,  PasswordConfirmEdit, QuestionEdit, AnswerEdit, CountryCombo};
    for (QWidget* control : required) {
        const bool empty = control == CountryCombo ? CountryCombo->currentText().isEmpty()
                                                   : (IsShownIn(control, this) &&
                                                      static_cast<QLineEdit*>(control)->text().isEmpty());
        if (!empty)
            continue;
        missing.push_back(Hint(control));
        if (!firstMissing)
            firstMissing = control;
    }
    const std::string prefix = Text(513340, "Bitte geben Sie noch folgende Daten ein: ");
    if (!missing.empty()) {
        ShowInLabel(ErrorLabel, prefix + JoinNames(missing) + ".");
        firstMissing->setFocus();
        return;
    }
    // 3.
    if (!CheckZipRegExp(TextOf(ZipEdit))) {
        ShowInLabel(ErrorLabel, prefix + Hint(ZipEdit) + ".");
        return;
    }
    // 4.
    const std::string email = TextOf(EMailEdit);
    if (!IsValidEmail(email)) {
        ShowInLabel(ErrorLabel, ErrorCodeToText(113));
        return;
    }
    // 5.
    if (PasswordEdit->text() != PasswordConfirmEdit->text()) {
        ShowInLabel(ErrorLabel, Text(513341, "Passwort stimmt nicht mit Passwortbestätigung überein."));
        return;
    }
    // 6.
    TUVOUser& user = app->User;
    user.Email = email;
    user.Password = TextOf(PasswordEdit);
    user.SecurityQuestion = TextOf(QuestionEdit);
    user.SecurityAnswer = TextOf(AnswerEdit);
    TUVOUserAddress address;
    address.Salutation = TextOf(SalutationCombo);
    address.Firstname = TextOf(FirstNameEdit);
    address.Lastname = TextOf(LastNameEdit);
    address.CompanyName = TextOf(CompanyEdit);
    StreetToAddress(address, StreetEdit, HouseNumberEdit, this);
    address.Zip = TextOf(ZipEdit);
    address.CityPart = TextOf(DistrictEdit);
    address.City = TextOf(CityEdit);
    address.Country = TextOf(CountryCombo);
    const int countryIndex = CountryCombo->currentData().isValid() ? CountryCombo->currentData().toInt() : -1;
    if (countryIndex >= 0 && countryIndex < int(app->CountryList.size()))
        address.IsoCountry = app->CountryList[size_t(countryIndex)].IsoCode;
    address.Email = email;
    user.Addresses = {address};
    // The password is kept once the server has registered the account, and only
    // when the user keeps the login ("AutoLogin").
    user.StoreLogin = user.AutoLogin;
    // 7.
    app->RequestUserRegistration();
    // 8. The entered data, the password aside.
    if (TRegConfiguration* config = app->Configuration.get()) {
        const std::pair<const char*, std::string> values[] = {
            {"LoginName", email},
            {"Salutation", address.Salutation},
            {"FirstName", address.Firstname},
            {"LastName", address.Lastname},
            {"Company", address.CompanyName},
            {"Street", address.Street},
            {"Street_StreetPart", address.StreetName},
            {"Street_HouseNoPart", address.HouseNumber},
            {"Zip", address.Zip},
            {"CityPart", address.CityPart},
            {"City", address.City},
            {"Country", address.Country},
            {"EMail", address.Email},
        };
        for (const auto& [name, value] : values)
            config->WriteElement(name, value);
    }
}

void TFrameRegister::CancelButtonClick() { AppNavigation().Navigate(pages::Login); }
