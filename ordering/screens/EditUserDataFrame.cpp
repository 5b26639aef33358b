/*
 * Builds the dialog in which a user changes the account data, and moves the values between
 * app->User and the input fields. A form message leads to Fill, which copies the first address,
 * the password and the security question with its answer into the fields. OKButtonClick goes the
 * other way: it checks the fields, writes them into the same user and then calls
 * RequestUpdateUserData. A failed check leaves the user as it was and shows its text in
 * ErrorLabel.
 */
#include "ordering/screens/EditUserDataFrame.h"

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

}  // namespace

TEditUserDataFrame::TEditUserDataFrame(QWidget* parent) : TRefilledFrame(parent) {
    setObjectName("EditUserDataFrame");
    SetFormClassName(this, "TEditUserDataFrame");
    resize(Width, Height);
    EnableAlignment(this);

    ContentPanel = MakePanel(this, "ContentPanel", "ContentBox", rect());
    SetAlign(ContentPanel, TAlign::alClient);
    HeaderButton = MakeDialogHeader(ContentPanel, Text(513400, "Benutzerdaten"));
    IntroLabel = MakeLabel(ContentPanel, "IntroLabel",
                           Text(513401, "Hier haben Sie die Möglichkeit, Ihre Benutzerdaten zu ändern."), "standard",
                           QRect(LabelX, 54, Width - 40, 22), true);

    using F = TAccountField;
    const TAccountGrid grid{.LabelX = LabelX, .EditX = EditX, .EditWidth = EditW, .LabelWidth = 165,
                            .FirstRow = FirstRow, .RowHeight = RowH, .HouseNumberX = EditW + 8, .DistrictX = 80};
    MakeAccountFields(this, ContentPanel, TAccountTexts::UserData, grid,
                      {F::Salutation, F::FirstName, F::LastName, F::Company, F::Street, F::HouseNumber, F::Zip,
                       F::District, F::City, F::Country, F::Password, F::PasswordConfirm, F::Question, F::Answer});

    // The label starts below twelve rows of fields: 88 + 12 * 30 + 4 = 452, and its 40 pixels end
    // at 492 of the dialog's 560.
    ErrorLabel = MakeLabel(ContentPanel, "ErrorLabel", Text(513106, "Fehlermeldung"), "Information",
                           QRect(LabelX, FirstRow + 12 * RowH + 4, Width - 40, 40), true);
    ErrorLabel->hide();

    // The three button members are null until this call sets them, so the handlers and the modal
    // result come after it.
    MakeDialogButtons(ContentPanel, size(),
                      {Text(513209, "Hilfe"), Text(513210, "Abbrechen"), Text(513211, "OK")}, HelpButton,
                      CancelButton, OKButton);
    // Cancel closes the dialog without a change.
    CancelButton->ModalResult = 2;

    OKButton->OnClick = [this](TXVButton*) { OKButtonClick(); };
    HelpButton->OnClick = [this](TXVButton*) { HelpButtonClick(); };

    LinkToResources(this);
}

intptr_t TEditUserDataFrame::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const TFormMessages form{ErrorLabel, [this](uintptr_t) { Fill(); }, "FrmEditUserData.TEditUserDataFrame.WndProc"};
    if (const auto answer = AnswerFormMessage(form, message, wParam, lParam))
        return *answer;
    return TRefilledFrame::WndProc(message, wParam, lParam);
}

void TEditUserDataFrame::Fill() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    ErrorLabel->hide();
    FillCountries();
    const TUVOUser& user = app->User;
    // A user without an address gets a default-constructed one, because front() must not be called
    // on an empty list.
    AddressToFields(user.Addresses.empty() ? TUVOUserAddress{} : user.Addresses.front());
    QuestionEdit->setText(QString::fromStdString(user.SecurityQuestion));
    AnswerEdit->setText(QString::fromStdString(user.SecurityAnswer));
    // A longer password than the fields take would be cut and sent back as the new one.
    const int passwordLength = std::max<int>(FieldLength, int(QString::fromStdString(user.Password).size()));
    // The limit is set before the text because QLineEdit cuts a text to the limit in force. A
    // password of 30 characters raises it to 30, one of 8 leaves it at 25. Both fields get the
    // password, so it need not be typed again to change something else.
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
    if (!PasswordsMatch()) {
        // Checked before the empty fields, so two differing passwords bring up this text even when
        // a required field is empty as well.
        ShowInLabel(ErrorLabel, Text(513403, "Passwort stimmt nicht mit Passwort-Bestätigung überein."));
        return;
    }
    // 3.
    using F = TAccountField;
    // The postcode is not in this list; ZipMatches judges it below, and both cases share one
    // message.
    const bool missing = !EmptyAccountFields({F::FirstName, F::LastName, F::Street, F::HouseNumber, F::City,
                                              F::Password, F::PasswordConfirm, F::Question, F::Answer},
                                             true)
                              .empty();
    if (missing || !ZipMatches()) {
        ShowInLabel(ErrorLabel, RequiredFieldsText());
        return;
    }
    // 4.
    TUVOUser& user = app->User;
    // front() below needs an element, so an empty list gets one; in a longer list the addresses
    // after the first stay as they are.
    if (user.Addresses.empty())
        user.Addresses.resize(1);
    TUVOUserAddress& address = user.Addresses.front();
    FieldsToAddress(address);
    user.Password = TextOf(PasswordEdit);
    user.SecurityQuestion = TextOf(QuestionEdit);
    user.SecurityAnswer = TextOf(AnswerEdit);
    // The request takes no arguments, so the user must hold the new values before it is made.
    app->RequestUpdateUserData();
}

void TEditUserDataFrame::HelpButtonClick() { AppNavigation().Navigate(pages::Help); }
