/*
 * Takes a new customer's address and account data and requests the registration. The edits and
 * combos come from MakeAccountFields, so the constructor calls it before it sets the tab order.
 * NextButtonClick checks the entries in fixed steps; the first failing step shows its text in
 * ErrorLabel and ends the click. Once all have passed, the data go into the application's user
 * record, the registration is requested, and the entries other than the password and the security
 * question are written to the configuration.
 */
#include "ordering/screens/RegisterFrame.h"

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

using namespace screens;

namespace {

constexpr int EditW = 170, RowH = 30, FirstRow = 96;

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
    using F = TAccountField;
    // The house number's offset is 170 - 46 = 124; with its width of 46 it reaches 170, the full
    // edit width.
    TAccountGrid grid{.LabelX = 24, .EditX = 170, .EditWidth = EditW, .FirstRow = FirstRow, .RowHeight = RowH,
                      .HouseNumberX = EditW - 46, .HouseNumberWidth = 46};
    MakeAccountFields(this, ContentPanel, TAccountTexts::Registration, grid,
                      {F::Salutation, F::FirstName, F::LastName, F::Company, F::Street, F::HouseNumber, F::Zip,
                       F::District, F::City, F::Country});
    // The same grid serves the right column; only the two x positions change, so both columns
    // share row height and first row.
    grid.LabelX = 380;
    grid.EditX = 530;
    MakeAccountFields(this, ContentPanel, TAccountTexts::Registration, grid,
                      {F::EMail, F::Password, F::PasswordConfirm}, 1);
    MakeAccountFields(this, ContentPanel, TAccountTexts::Registration, grid, {F::Question, F::Answer}, 5);

    // Nine rows of 30 below 96 end at 366, so the label starts at 376. It is 44 high and ends at
    // 420, just above the footnote at 426.
    ErrorLabel = MakeLabel(ContentPanel, "ErrorLabel", Text(513106, "Fehlermeldung"), "Information",
                           QRect(24, FirstRow + 9 * RowH + 10, 690, 44), true);
    ErrorLabel->hide();
    FootnoteLabel = MakeLabel(ContentPanel, "FootnoteLabel", RequiredFieldsText(), "small",
                              QRect(24, FirstRow + 9 * RowH + 60, 690, 34), true);

    MakePageButtons(ContentPanel, "CancelButton", Text(513319, "Abbrechen"), NextButton, CancelButton);

    // In the order of the form, the account after the address.
    QWidget* order[] = {SalutationCombo, FirstNameEdit, LastNameEdit, CompanyEdit, StreetEdit, HouseNumberEdit,
                        ZipEdit, DistrictEdit, CityEdit, CountryCombo, EMailEdit, PasswordEdit,
                        PasswordConfirmEdit, QuestionEdit, AnswerEdit, CancelButton, NextButton};
    // Links each control to the one before it, so the loop starts at 1. All of them must exist by
    // now.
    for (size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    NextButton->OnClick = [this](TXVButton*) { NextButtonClick(); };
    CancelButton->OnClick = [this](TXVButton*) { CancelButtonClick(); };
    CentreContentsOnResize(BackgroundPanel);

    LinkToResources(this);
}

intptr_t TFrameRegister::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // A wParam of 0 means the page is being shown; another value is a refresh and keeps the typed
    // data.
    const TFormMessages form{ErrorLabel, [this](uintptr_t how) { Activate(how == 0); },
                             "FrmRegister.TFrameRegister.WndProc"};
    // The test is whether there is an answer, not its value: an answer of 0 also ends the handling
    // here.
    if (const auto answer = AnswerFormMessage(form, message, wParam, lParam))
        return *answer;
    return TFrame::WndProc(message, wParam, lParam);
}

void TFrameRegister::Activate(bool shown) {
    ErrorLabel->hide();
    // A registration is a new customer's: the form starts empty each time the page is
    // shown (a refresh keeps what is typed). Changing a known customer's data is the
    // user-data page's job.
    if (shown) {
        ClearAccountFields();
        // NextButtonClick does not ask for the salutation, so the first entry is preselected. The
        // check covers a combo without entries.
        if (SalutationCombo->count() > 0)
            SalutationCombo->setCurrentIndex(0);
    }
    // The country list has just been fetched; the zip edit takes the region's length.
    const std::string country = TextOf(CountryCombo);
    // Refilling the combo loses the selection, so the text read before is selected again.
    FillCountries();
    SelectText(CountryCombo, country);
}

void TFrameRegister::NextButtonClick() {
    using F = TAccountField;
    TUVOApp* app = GetApp();
    if (!app)
        return;
    // 1.
    ErrorLabel->hide();
    // 2. The required fields, in the order of the message.
    const std::vector<QWidget*> missing =
        EmptyAccountFields({F::FirstName, F::LastName, F::Street, F::HouseNumber, F::City, F::EMail, F::Password,
                            F::PasswordConfirm, F::Question, F::Answer, F::Country},
                           false);
    const std::string prefix = Text(513340, "Bitte geben Sie noch folgende Daten ein: ");
    // All empty fields are named in one message. The focus goes to the first in the order of the
    // check, which is not quite the form's: the country stands last, so an empty city comes before
    // it.
    if (!missing.empty()) {
        std::vector<std::string> names;
        for (const QWidget* control : missing)
            names.push_back(Hint(control));
        ShowInLabel(ErrorLabel, prefix + JoinNames(names) + ".");
        missing.front()->setFocus();
        return;
    }
    // 3.
    if (!ZipMatches()) {
        // The zip is not in the list above and is judged by ZipMatches alone. A refusal uses the
        // sentence for missing data with the zip's hint.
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
    if (!PasswordsMatch()) {
        // Both passwords are known to be filled in by now, so only their equality is left to
        // check.
        ShowInLabel(ErrorLabel, Text(513341, "Passwort stimmt nicht mit Passwortbestätigung überein."));
        return;
    }
    // 6.
    TUVOUser& user = app->User;
    // The user record is first touched here, so a refused entry leaves it as it was.
    user.Email = email;
    user.Password = TextOf(PasswordEdit);
    user.SecurityQuestion = TextOf(QuestionEdit);
    user.SecurityAnswer = TextOf(AnswerEdit);
    TUVOUserAddress address;
    FieldsToAddress(address);
    // Replaces the whole list: addresses held before are dropped and the entered one is the only
    // one left.
    user.Addresses = {address};
    // The password is kept once the server has registered the account, and only
    // when the user keeps the login ("AutoLogin").
    user.StoreLogin = user.AutoLogin;
    // 7.
    app->RequestUserRegistration();
    // 8. The entered data, the password aside.
    if (TRegConfiguration* config = app->Configuration.get()) {
        // Nearly all values come from the address record just filled, the street both whole and in
        // its two parts. Without a configuration this step is skipped, and the registration has
        // been requested all the same.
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

// The fields are not cleared here; Activate empties them the next time the page is shown.
void TFrameRegister::CancelButtonClick() { AppNavigation().Navigate(pages::Login); }
