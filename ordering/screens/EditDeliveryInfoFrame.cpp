#include "ordering/screens/EditDeliveryInfoFrame.h"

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

constexpr int LabelX = 24, EditX = 170, EditW = 260, RowH = 30, FirstRow = 104;

QRect Row(int x, int row, int width) { return QRect(x, FirstRow + row * RowH, width, 24); }

bool CompulsoryNamesOnly() {
    const TUVOApp* app = GetApp();
    return app && app->Settings && app->Settings->Values("compulsory_regfields") == "1";
}

}  // namespace

TFrameEditDeliveryInfo::TFrameEditDeliveryInfo(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameEditDeliveryInfo");
    SetFormClassName(this, "TFrameEditDeliveryInfo");
    resize(1024, 660);
    EnableAlignment(this);

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "Background", rect());
    SetAlign(BackgroundPanel, TAlign::alClient);
    ContentPanel = MakePanel(BackgroundPanel, "ContentPanel", "ContentBoxF", QRect(200, 40, 620, 580));
    ContentPanel->SetFillCenter(true);

    TitleLabel = MakeLabel(ContentPanel, "TitleLabel", Text(513500, "Adressangaben"), "title", QRect(24, 18, 570, 28));
    IntroLabel = MakeLabel(ContentPanel, "IntroLabel",
                           Text(513501, "Bitte geben Sie Ihre persönliche Daten ein. Auf diese Weise können Sie "
                                        "Ihren Auftrag bei der Abholung in unserer Filiale leichter identifizieren."),
                           "standard", QRect(24, 54, 570, 40), true);

    auto label = [&](const char* name, const std::string& caption, int row) {
        return MakeLabel(ContentPanel, name, caption, "standard", Row(LabelX, row, 140).adjusted(0, 3, 0, -3));
    };
    auto star = [&](const char* name, int row, int x) {
        return MakeLabel(ContentPanel, name, "*", "standard", Row(x, row, 12).adjusted(0, 3, 0, -3));
    };
    label("SalutationLabel", Text(513302, "Anrede:"), 0);
    SalutationCombo = MakeCombo(ContentPanel, "SalutationCombo", Row(EditX, 0, 100));
    FillSalutations(SalutationCombo);
    label("FirstNameLabel", Text(513502, "Vorname:"), 1);
    FirstNameEdit = MakeEdit(ContentPanel, "FirstNameEdit", Row(EditX, 1, EditW), 50);
    FirstNameStarLabel = star("FirstNameStarLabel", 1, EditX + EditW + 6);
    label("LastNameLabel", Text(513503, "Nachname:"), 2);
    LastNameEdit = MakeEdit(ContentPanel, "LastNameEdit", Row(EditX, 2, EditW), 50);
    LastNameStarLabel = star("LastNameStarLabel", 2, EditX + EditW + 6);
    label("CompanyLabel", Text(513305, "Firma:"), 3);
    CompanyEdit = MakeEdit(ContentPanel, "CompanyEdit", Row(EditX, 3, EditW), 50);
    label("StreetLabel", Text(513504, "Strasse:"), 4);
    StreetEdit = MakeEdit(ContentPanel, "StreetEdit", Row(EditX, 4, EditW), 60);
    StreetStarLabel = star("StreetStarLabel", 4, EditX + EditW + 6);
    HouseNumberEdit = MakeEdit(ContentPanel, "HouseNumberEdit", Row(EditX + EditW + 20, 4, 50), 10);
    HouseNumberEdit->hide();
    label("ZipLabel", Text(513505, "Postleitzahl:"), 5);
    ZipEdit = MakeEdit(ContentPanel, "ZipEdit", Row(EditX, 5, 70), 5);
    InstallZipFilter(ZipEdit);
    ZipStarLabel = star("ZipStarLabel", 5, EditX + 76);
    DistrictLabel = MakeLabel(ContentPanel, "DistrictLabel", Text(513309, "Ortsteil:"), "standard",
                              Row(EditX + 100, 5, 60).adjusted(0, 3, 0, -3));
    DistrictEdit = MakeEdit(ContentPanel, "DistrictEdit", Row(EditX + 160, 5, EditW - 160), 50);
    DistrictLabel->hide();
    DistrictEdit->hide();
    label("CityLabel", Text(513506, "Ort:"), 6);
    CityEdit = MakeEdit(ContentPanel, "CityEdit", Row(EditX, 6, EditW), 60);
    CityStarLabel = star("CityStarLabel", 6, EditX + EditW + 6);
    label("CountryLabel", Text(513507, "Land:"), 7);
    CountryEdit = MakeEdit(ContentPanel, "CountryEdit", Row(EditX, 7, EditW));
    CountryStarLabel = star("CountryStarLabel", 7, EditX + EditW + 6);
    label("PhoneLabel", Text(513508, "Telefon:"), 8);
    PhoneEdit = MakeEdit(ContentPanel, "PhoneEdit", Row(EditX, 8, EditW), 32);
    label("EMailLabel", Text(513509, "E-Mail-Adresse:"), 9);
    EMailEdit = MakeEdit(ContentPanel, "EMailEdit", Row(EditX, 9, EditW), 80);

    SaveAddressCheckBox = MakeCheckBox(ContentPanel, "SaveAddressCheckBox",
                                       Text(513510, "Adress-Daten für nächste Bestellung speichern"),
                                       Row(EditX, 10, 400).adjusted(0, 4, 0, 0));
    TermsCheckBox = new TXVHtmlCheckBox(ContentPanel);
    TermsCheckBox->setObjectName("TermsCheckBox");
    TermsCheckBox->SetCaption(Text(513511, "Ich habe die <a href=\"click\">AGB</a> gelesen und akzeptiert."));
    SetControlBounds(TermsCheckBox, Row(EditX, 11, 400).adjusted(0, 4, 0, 4));
    TermsCheckBox->hide();
    ErrorLabel = MakeLabel(ContentPanel, "ErrorLabel", Text(513106, "Fehlermeldung"), "Information",
                           QRect(24, FirstRow + 12 * RowH + 8, 570, 40), true);
    ErrorLabel->hide();

    NextButton = MakeButton(ContentPanel, "NextButton", Text(513318, " Weiter "), "Footer", QPoint(0, 0));
    BackButton = MakeButton(ContentPanel, "BackButton", Text(513111, "Zurück"), "Footer", QPoint(0, 0));
    NextButton->SetIndivImageID("OKF");
    BackButton->SetIndivImageID("Cancel");
    NextButton->setEnabled(false);
    NextButton->move(ContentPanel->width() - 16 - NextButton->width(),
                     ContentPanel->height() - 16 - NextButton->height());
    BackButton->move(NextButton->x() - 10 - BackButton->width(), NextButton->y());
    for (TXVButton* button : {NextButton, BackButton}) {
        SetControlBounds(button, button->geometry());
        SetAnchors(button, {false, false, true, true});
    }

    for (TXVEdit* edit : {FirstNameEdit, LastNameEdit, CompanyEdit, StreetEdit, HouseNumberEdit, ZipEdit,
                          DistrictEdit, CityEdit, CountryEdit, PhoneEdit, EMailEdit})
        connect(edit, &QLineEdit::textChanged, this, [this] { FieldChanged(); });
    connect(SalutationCombo, &QComboBox::currentIndexChanged, this, [this] { FieldChanged(); });
    NextButton->OnClick = [this](TXVButton*) { NextButtonClick(); };
    BackButton->OnClick = [this](TXVButton*) { BackButtonClick(); };
    TermsCheckBox->OnLinkClicked = [](const std::string&) { AppNavigation().Navigate(pages::Terms); };
    CentreContentsOnResize(BackgroundPanel);

    LinkToResources(this);
}

intptr_t TFrameEditDeliveryInfo::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        if (message == WM_FrameActivate) {
            Activate();
            return 0;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmEditDeliveryInfo.TFrameEditDeliveryInfo.WndProc", error);
    }
    return TFrame::WndProc(message, wParam, lParam);
}

void TFrameEditDeliveryInfo::Activate() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    // 1. The stored user becomes the current one.
    if (app->Configuration)
        app->Configuration->ReadUserData(app->User);
    const TUVOUser& user = app->User;
    // 2.
    if (user.SaveAddressLocally) {
        SaveAddressCheckBox->setChecked(true);
        const TUVOUserAddress address = user.Addresses.empty() ? TUVOUserAddress{} : user.Addresses.front();
        if (!SelectText(SalutationCombo, address.Salutation))
            SalutationCombo->setCurrentIndex(-1);
        FirstNameEdit->setText(QString::fromStdString(address.Firstname));
        LastNameEdit->setText(QString::fromStdString(address.Lastname));
        CompanyEdit->setText(QString::fromStdString(address.CompanyName));
        StreetFromAddress(address, StreetEdit, HouseNumberEdit, this);
        ZipEdit->setText(QString::fromStdString(address.Zip));
        DistrictEdit->setText(QString::fromStdString(address.CityPart));
        CityEdit->setText(QString::fromStdString(address.City));
        CountryEdit->setText(QString::fromStdString(address.Country));
        PhoneEdit->setText(QString::fromStdString(address.Phone));
        EMailEdit->setText(QString::fromStdString(address.Email));
    } else {
        SaveAddressCheckBox->setChecked(false);
    }
    // 3.
    ErrorLabel->hide();
    if (SalutationCombo->currentIndex() < 0 && SalutationCombo->count() > 0)
        SalutationCombo->setCurrentIndex(0);
    ZipEdit->setMaxLength(GetZipLength());
    // 4.
    if (CompulsoryNamesOnly())
        for (TXVLabel* star : {StreetStarLabel, ZipStarLabel, CityStarLabel, CountryStarLabel})
            star->hide();
    FieldChanged();
}

void TFrameEditDeliveryInfo::FieldChanged() {
    bool complete = !FirstNameEdit->text().isEmpty() && !LastNameEdit->text().isEmpty();
    if (!CompulsoryNamesOnly())
        complete = complete && !StreetEdit->text().isEmpty() &&
                   (!IsShownIn(HouseNumberEdit, this) || !HouseNumberEdit->text().isEmpty()) &&
                   !CityEdit->text().isEmpty() && !CountryEdit->text().isEmpty() && CheckZipRegExp(TextOf(ZipEdit));
    NextButton->setEnabled(complete);
}

void TFrameEditDeliveryInfo::NextButtonClick() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    // 1.
    ErrorLabel->hide();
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
    address.Country = TextOf(CountryEdit);
    address.Phone = TextOf(PhoneEdit);
    address.Email = TextOf(EMailEdit);
    // 2.
    if (SaveAddressCheckBox->isChecked()) {
        user.SaveAddressLocally = true;
        if (app->Configuration)
            app->Configuration->WriteUserData(user);
    }
    // 3.
    if (!IsShownIn(TermsCheckBox, this) || TermsCheckBox->Checked())
        app->ShowCDBurnPage();
    else
        ShowInLabel(ErrorLabel, Text(513512, "Sie müssen die AGB akzeptieren."));
}

void TFrameEditDeliveryInfo::BackButtonClick() { AppNavigation().Navigate(pages::OrderMain); }
