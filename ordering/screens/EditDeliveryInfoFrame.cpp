/*
 * Runs the page where the customer enters the address for an order. Activate fills the fields from
 * the logged-in account or the locally stored user, and each edit then runs FieldChanged, which
 * opens the next button once the required fields are filled. NextButtonClick copies the fields
 * into the current user, stores them if wanted and goes on to the CD page. The setting read by
 * CompulsoryNamesOnly decides both which fields are required and which stars are shown, so the two
 * must be changed together.
 */
#include "ordering/screens/EditDeliveryInfoFrame.h"

#include "app/services/AddressRules.h"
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

constexpr int EditX = 170, EditW = 260, RowH = 30, FirstRow = 104;

// Row 0 lies at 104 and each further row 30 lower, so row 10 lies at 404.
QRect Row(int x, int row, int width) { return QRect(x, FirstRow + row * RowH, width, 24); }

// Without an application or settings this is false, and the full address is required.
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
                           Text(513501, "Bitte geben Sie Ihre persönlichen Daten ein. Auf diese Weise können Sie "
                                        "Ihren Auftrag bei der Abholung in unserer Filiale leichter identifizieren."),
                           "standard", QRect(24, 54, 570, 40), true);

    using F = TAccountField;
    const TAccountGrid grid{.LabelX = 24, .EditX = EditX, .EditWidth = EditW, .FirstRow = FirstRow, .RowHeight = RowH,
                            .HouseNumberX = EditW + 20, .DistrictX = 100};
    // Must come before the stars and the connections below, which use the edits created here.
    MakeAccountFields(this, ContentPanel, TAccountTexts::Delivery, grid,
                      {F::Salutation, F::FirstName, F::LastName, F::Company, F::Street, F::HouseNumber, F::Zip,
                       F::District, F::City, F::Country, F::Phone, F::EMail});
    // The required fields' marks, right of their edits.
    auto star = [&](const char* name, const QWidget* edit) {
        // QRect::right() is the last pixel inside: an edit at 170 that is 260 wide ends at 429,
        // and its star starts at 436.
        const QRect bounds = edit->geometry();
        return MakeLabel(ContentPanel, name, "*", "standard", QRect(bounds.right() + 7, bounds.y() + 3, 12, 18));
    };
    FirstNameStarLabel = star("FirstNameStarLabel", FirstNameEdit);
    LastNameStarLabel = star("LastNameStarLabel", LastNameEdit);
    StreetStarLabel = star("StreetStarLabel", StreetEdit);
    ZipStarLabel = star("ZipStarLabel", ZipEdit);
    CityStarLabel = star("CityStarLabel", CityEdit);
    CountryStarLabel = star("CountryStarLabel", CountryEdit);

    SaveAddressCheckBox = MakeCheckBox(ContentPanel, "SaveAddressCheckBox",
                                       Text(513510, "Adress-Daten für nächste Bestellung speichern"),
                                       Row(EditX, 10, 400).adjusted(0, 4, 0, 0));
    TermsCheckBox = new TXVHtmlCheckBox(ContentPanel);
    TermsCheckBox->setObjectName("TermsCheckBox");
    TermsCheckBox->SetCaption(Text(513511, "Ich habe die <a href=\"click\">AGB</a> gelesen und akzeptiert."));
    SetControlBounds(TermsCheckBox, Row(EditX, 11, 400).adjusted(0, 4, 0, 4));
    // While the box is hidden, NextButtonClick does not ask for the terms to be accepted.
    TermsCheckBox->hide();
    ErrorLabel = MakeLabel(ContentPanel, "ErrorLabel", Text(513106, "Fehlermeldung"), "Information",
                           QRect(24, FirstRow + 12 * RowH + 8, 570, 40), true);
    ErrorLabel->hide();

    MakePageButtons(ContentPanel, "BackButton", Text(513111, "Zurück"), NextButton, BackButton);
    NextButton->setEnabled(false);

    // textChanged also fires when code sets the text, so filling the form in Activate runs the
    // check too.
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

// AnswerFormMessage gives an empty result for a message it does not answer, and that goes to the
// base class.
intptr_t TFrameEditDeliveryInfo::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const TFormMessages form{nullptr, [this](uintptr_t) { Activate(); },
                             "FrmEditDeliveryInfo.TFrameEditDeliveryInfo.WndProc"};
    if (const auto answer = AnswerFormMessage(form, message, wParam, lParam))
        return *answer;
    return TFrame::WndProc(message, wParam, lParam);
}

// Prepares the page on entry. The source depends on the login: an account's address is used as it
// is, otherwise the stored user is read into the current one first.
void TFrameEditDeliveryInfo::Activate() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    if (app->User.LoggedIn) {
        // A logged-in customer's account is the current user and stays so (the stored
        // user would replace what the lab answered): the form takes its address.
        const TUVOUser& user = app->User;
        // A copy, so that filling in the account's e-mail for an address without one does not
        // change the user. No address at all gives empty fields.
        TUVOUserAddress address = user.Addresses.empty() ? TUVOUserAddress{} : user.Addresses.front();
        if (address.Email.empty())
            address.Email = user.Email;
        SaveAddressCheckBox->setChecked(user.SaveAddressLocally);
        AddressToFields(address);
    } else {
        // 1. The stored user becomes the current one.
        if (app->Configuration)
            app->Configuration->ReadUserData(app->User);
        const TUVOUser& user = app->User;
        // 2.
        if (user.SaveAddressLocally) {
            SaveAddressCheckBox->setChecked(true);
            AddressToFields(user.Addresses.empty() ? TUVOUserAddress{} : user.Addresses.front());
        } else {
            // The fields are not touched here, so text typed earlier on this page stays.
            SaveAddressCheckBox->setChecked(false);
        }
    }
    // 3.
    ErrorLabel->hide();
    if (SalutationCombo->currentIndex() < 0 && SalutationCombo->count() > 0)
        SalutationCombo->setCurrentIndex(0);
    // Set after the fields are filled; QLineEdit cuts a text that is longer than the new limit.
    ZipEdit->setMaxLength(GetZipLength());
    // 4.
    if (CompulsoryNamesOnly())
        for (TXVLabel* star : {StreetStarLabel, ZipStarLabel, CityStarLabel, CountryStarLabel})
            star->hide();
    // Needed even though the edits report changes: setting a text equal to the old one sends no
    // signal.
    FieldChanged();
}

// First and last name are always required. Unless names alone suffice, street, house number, city
// and country must be filled too and the zip must match, so an empty city keeps the button off.
void TFrameEditDeliveryInfo::FieldChanged() {
    using F = TAccountField;
    bool complete = EmptyAccountFields({F::FirstName, F::LastName}, true).empty();
    if (!CompulsoryNamesOnly())
        complete = complete && EmptyAccountFields({F::Street, F::HouseNumber, F::City, F::Country}, true).empty() &&
                   ZipMatches();
    NextButton->setEnabled(complete);
}

// Takes over the address and moves on. The current user gets the fields before the terms are
// checked, so a refusal there still leaves the entered address in place for the next try.
void TFrameEditDeliveryInfo::NextButtonClick() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    // 1.
    ErrorLabel->hide();
    TUVOUser& user = app->User;
    // front() needs at least one element, so a user without addresses gets an empty one first.
    if (user.Addresses.empty())
        user.Addresses.resize(1);
    TUVOUserAddress& address = user.Addresses.front();
    FieldsToAddress(address);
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
