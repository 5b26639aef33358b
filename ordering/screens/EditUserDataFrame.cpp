#include "ordering/screens/EditUserDataFrame.h"

#include "app/AddressRules.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "core/StringUtils.h"
#include "ordering/screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <algorithm>

using namespace screens;

namespace {

constexpr int Width = 560, Height = 560;
constexpr int LabelX = 20, EditX = 190, EditW = 220, RowH = 30, FirstRow = 88;
constexpr int FieldLength = 25;

QRect Row(int x, int row, int width) { return QRect(x, FirstRow + row * RowH, width, 24); }

}  // namespace

TEditUserDataFrame::TEditUserDataFrame(QWidget* parent) : TFrame(parent) {
    setObjectName("EditUserDataFrame");
    SetFormClassName(this, "TEditUserDataFrame");
    resize(Width, Height);
    EnableAlignment(this);

    ContentPanel = MakePanel(this, "ContentPanel", "ContentBox", rect());
    SetAlign(ContentPanel, TAlign::alClient);
    HeaderButton = MakeButton(ContentPanel, "HeaderButton", Text(513400, "Benutzerdaten"), "HeaderDesc",
                              QPoint(10, 9));
    HeaderButton->SetIndivImageID("MsgDlgInformation");
    HeaderButton->setEnabled(false);
    IntroLabel = MakeLabel(ContentPanel, "IntroLabel",
                           Text(513401, "Hier haben Sie die Möglichkeit, Ihre Benutzerdaten zu ändern."), "standard",
                           QRect(LabelX, 54, Width - 40, 22), true);

    auto label = [&](const char* name, const std::string& caption, int row) {
        return MakeLabel(ContentPanel, name, caption, "standard", Row(LabelX, row, 165).adjusted(0, 3, 0, -3));
    };
    label("SalutationLabel", Text(513302, "Anrede:"), 0);
    SalutationCombo = MakeCombo(ContentPanel, "SalutationCombo", Row(EditX, 0, 100));
    FillSalutations(SalutationCombo);
    label("FirstNameLabel", Text(513303, "Vorname: *"), 1);
    FirstNameEdit = MakeEdit(ContentPanel, "FirstNameEdit", Row(EditX, 1, EditW), FieldLength);
    label("LastNameLabel", Text(513304, "Nachname: *"), 2);
    LastNameEdit = MakeEdit(ContentPanel, "LastNameEdit", Row(EditX, 2, EditW), FieldLength);
    label("CompanyLabel", Text(513305, "Firma:"), 3);
    CompanyEdit = MakeEdit(ContentPanel, "CompanyEdit", Row(EditX, 3, EditW), FieldLength);
    label("StreetLabel", Text(513306, "Strasse: *"), 4);
    StreetEdit = MakeEdit(ContentPanel, "StreetEdit", Row(EditX, 4, EditW), FieldLength);
    HouseNumberEdit = MakeEdit(ContentPanel, "HouseNumberEdit", Row(EditX + EditW + 8, 4, 50), 10);
    HouseNumberEdit->hide();
    label("ZipLabel", Text(513308, "Postleitzahl: *"), 5);
    ZipEdit = MakeEdit(ContentPanel, "ZipEdit", Row(EditX, 5, 70), 5);
    InstallZipFilter(ZipEdit);
    DistrictLabel = MakeLabel(ContentPanel, "DistrictLabel", Text(513309, "Ortsteil:"), "standard",
                              Row(EditX + 80, 5, 60).adjusted(0, 3, 0, -3));
    DistrictEdit = MakeEdit(ContentPanel, "DistrictEdit", Row(EditX + 140, 5, EditW - 140), 50);
    DistrictLabel->hide();
    DistrictEdit->hide();
    label("CityLabel", Text(513310, "Ort: *"), 6);
    CityEdit = MakeEdit(ContentPanel, "CityEdit", Row(EditX, 6, EditW), FieldLength);
    label("CountryLabel", Text(513311, "Land: *"), 7);
    CountryCombo = MakeCombo(ContentPanel, "CountryCombo", Row(EditX, 7, EditW));
    label("PasswordLabel", Text(513313, "Passwort: *"), 8);
    PasswordEdit = MakeEdit(ContentPanel, "PasswordEdit", Row(EditX, 8, EditW), FieldLength);
    label("PasswordConfirmLabel", Text(513402, "Passwort-Bestätigung: *"), 9);
    PasswordConfirmEdit = MakeEdit(ContentPanel, "PasswordConfirmEdit", Row(EditX, 9, EditW), FieldLength);
    label("QuestionLabel", Text(513315, "Sicherheits-Frage: *"), 10);
    QuestionEdit = MakeEdit(ContentPanel, "QuestionEdit", Row(EditX, 10, EditW), FieldLength);
    label("AnswerLabel", Text(513316, "Sicherheits-Antwort: *"), 11);
    AnswerEdit = MakeEdit(ContentPanel, "AnswerEdit", Row(EditX, 11, EditW), FieldLength);
    // The answer is a secret like the password.
    for (TXVEdit* secret : {PasswordEdit, PasswordConfirmEdit, AnswerEdit})
        MaskAsPassword(secret);

    ErrorLabel = MakeLabel(ContentPanel, "ErrorLabel", Text(513106, "Fehlermeldung"), "Information",
                           QRect(LabelX, FirstRow + 12 * RowH + 4, Width - 40, 40), true);
    ErrorLabel->hide();

    HelpButton = MakeButton(ContentPanel, "HelpButton", Text(513209, "Hilfe"), "Footer", QPoint(0, 0));
    CancelButton = MakeButton(ContentPanel, "CancelButton", Text(513210, "Abbrechen"), "Footer", QPoint(0, 0));
    OKButton = MakeButton(ContentPanel, "OKButton", Text(513211, "OK"), "Footer", QPoint(0, 0));
    HelpButton->SetIndivImageID("Help");
    CancelButton->SetIndivImageID("Cancel");
    OKButton->SetIndivImageID("OKF");
    // Cancel closes the dialog without a change.
    CancelButton->ModalResult = 2;
    OKButton->move(Width - 10 - OKButton->width(), Height - 10 - OKButton->height());
    CancelButton->move(OKButton->x() - 10 - CancelButton->width(), OKButton->y());
    HelpButton->move(10, OKButton->y());
    for (TXVButton* button : {OKButton, CancelButton})
        SetAnchors(button, {false, false, true, true});
    SetAnchors(HelpButton, {true, false, false, true});
    for (TXVButton* button : {OKButton, CancelButton, HelpButton})
        SetControlBounds(button, button->geometry());

    OKButton->OnClick = [this](TXVButton*) { OKButtonClick(); };
    HelpButton->OnClick = [this](TXVButton*) { HelpButtonClick(); };

    LinkToResources(this);
}

void TEditUserDataFrame::Open(int32_t, const std::vector<std::string>& arguments) {
    if (arguments.empty() || SameText(arguments.front(), "Open"))
        Fill();
}

void TEditUserDataFrame::focusInEvent(QFocusEvent* event) {
    TFrame::focusInEvent(event);
    Fill();
}

intptr_t TEditUserDataFrame::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_FrameActivate:
                Fill();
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
        ExceptionToError(e, "FrmEditUserData.TEditUserDataFrame.WndProc", error);
    }
    return TFrame::WndProc(message, wParam, lParam);
}

void TEditUserDataFrame::Fill() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    ErrorLabel->hide();
    FillCountryCombo(ZipEdit, CountryCombo);
    const TUVOUser& user = app->User;
    const TUVOUserAddress address = user.Addresses.empty() ? TUVOUserAddress{} : user.Addresses.front();
    if (!SelectText(SalutationCombo, address.Salutation))
        SalutationCombo->setCurrentIndex(-1);
    SelectText(CountryCombo, address.Country);
    FirstNameEdit->setText(QString::fromStdString(address.Firstname));
    LastNameEdit->setText(QString::fromStdString(address.Lastname));
    CompanyEdit->setText(QString::fromStdString(address.CompanyName));
    StreetFromAddress(address, StreetEdit, HouseNumberEdit, this);
    ZipEdit->setText(QString::fromStdString(address.Zip));
    DistrictEdit->setText(QString::fromStdString(address.CityPart));
    CityEdit->setText(QString::fromStdString(address.City));
    QuestionEdit->setText(QString::fromStdString(user.SecurityQuestion));
    AnswerEdit->setText(QString::fromStdString(user.SecurityAnswer));
    // A longer password than the fields take would be cut and sent back as the new one.
    const int passwordLength = std::max<int>(FieldLength, int(QString::fromStdString(user.Password).size()));
    for (TXVEdit* edit : {PasswordEdit, PasswordConfirmEdit}) {
        edit->setMaxLength(passwordLength);
        edit->setText(QString::fromStdString(user.Password));
    }
}

void TEditUserDataFrame::OKButtonClick() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    // 1.
    if (CountryCombo->currentIndex() < 0 && CountryCombo->count() > 0)
        CountryCombo->setCurrentIndex(0);
    ErrorLabel->hide();
    // 2.
    if (PasswordEdit->text() != PasswordConfirmEdit->text()) {
        ShowInLabel(ErrorLabel, Text(513403, "Passwort stimmt nicht mit Passwort-Bestätigung überein."));
        return;
    }
    // 3.
    bool missing = false;
    for (TXVEdit* edit : {FirstNameEdit, LastNameEdit, StreetEdit, CityEdit, PasswordEdit, PasswordConfirmEdit,
                          QuestionEdit, AnswerEdit})
        missing = missing || edit->text().isEmpty();
    if (IsShownIn(HouseNumberEdit, this) && HouseNumberEdit->text().isEmpty())
        missing = true;
    if (missing || !CheckZipRegExp(TextOf(ZipEdit))) {
        ShowInLabel(ErrorLabel, Text(513317, "Die mit * gekennzeichneten Felder sind Pflichtfelder. Sie müssen "
                                             "diese bei der Registrierung ausfüllen."));
        return;
    }
    // 4.
    TUVOUser& user = app->User;
    if (user.Addresses.empty())
        user.Addresses.resize(1);
    TUVOUserAddress& address = user.Addresses.front();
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
    user.Password = TextOf(PasswordEdit);
    user.SecurityQuestion = TextOf(QuestionEdit);
    user.SecurityAnswer = TextOf(AnswerEdit);
    app->RequestUpdateUserData();
}

void TEditUserDataFrame::HelpButtonClick() { AppNavigation().Navigate(pages::Help); }
