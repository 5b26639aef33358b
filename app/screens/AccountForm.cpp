#include "app/screens/AccountForm.h"

#include "app/services/AddressRules.h"
#include "app/Application.h"
#include "app/screens/ScreenControls.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOUser.h"
#include "ui/XVImage.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>

using namespace screens;

namespace {

struct TText {
    int Id = 0;  // 0: none
    const char* German = "";
};

// What each field is called and how long it may be on each kind of screen.
struct TFieldTexts {
    TAccountField Field;
    const char* Name;     // "FirstName": the label "FirstNameLabel", the edit "FirstNameEdit"
    TText Caption;        // on the registration and the user data
    TText Hint;           // the field in the registration's messages
    TText DeliveryCaption;
    const char* SettingsName;  // the settings value it edits; null: not on the settings tab
    TText SettingsCaption;
    int Lengths[4];       // by TAccountTexts; 0: any length
};

using F = TAccountField;

const TFieldTexts FieldTexts[] = {
    {F::Salutation, "Salutation", {513302, "Anrede:"}, {}, {513302, "Anrede:"}, "SalutationEdit",
     {62523, "Anrede:"}, {0, 0, 0, 20}},
    {F::FirstName, "FirstName", {513303, "Vorname: *"}, {513320, "Vorname"}, {513502, "Vorname:"}, "FirstName",
     {62524, "Vorname:"}, {0, 25, 50, 50}},
    {F::LastName, "LastName", {513304, "Nachname: *"}, {513321, "Nachname"}, {513503, "Nachname:"}, "LastName",
     {62525, "Nachname:"}, {0, 25, 50, 50}},
    {F::Company, "Company", {513305, "Firma:"}, {513322, "Firma"}, {513305, "Firma:"}, "Company", {62526, "Firma:"},
     {0, 25, 50, 50}},
    {F::Street, "Street", {513306, "Strasse: *"}, {513323, "Strasse"}, {513504, "Strasse:"}, "Street",
     {62527, "Straße:"}, {0, 25, 60, 60}},
    {F::HouseNumber, "HouseNumber", {}, {513324, "Haus-Nr."}, {}, nullptr, {}, {0, 10, 10, 0}},
    {F::Zip, "Zip", {513308, "Postleitzahl: *"}, {513325, "Postleitzahl"}, {513505, "Postleitzahl:"}, "ZIP",
     {62528, "PLZ:"}, {5, 5, 5, 5}},
    {F::District, "District", {513309, "Ortsteil:"}, {513326, "Ortsteil"}, {513309, "Ortsteil:"}, nullptr, {},
     {50, 50, 50, 0}},
    {F::City, "City", {513310, "Ort: *"}, {513327, "Ort"}, {513506, "Ort:"}, "City", {62529, "Ort:"},
     {0, 25, 60, 50}},
    {F::Country, "Country", {513311, "Land: *"}, {513328, "Land"}, {513507, "Land:"}, "CountryEdit",
     {62530, "Land:"}, {0, 0, 0, 50}},
    {F::Phone, "Phone", {}, {}, {513508, "Telefon:"}, nullptr, {}, {0, 0, 32, 0}},
    {F::EMail, "EMail", {513312, "eMail-Adresse: *"}, {513329, "eMail-Adresse"}, {513509, "E-Mail-Adresse:"},
     nullptr, {}, {0, 0, 80, 0}},
    {F::Password, "Password", {513313, "Passwort: *"}, {513330, "Passwort"}, {}, nullptr, {}, {0, 25, 0, 0}},
    // The user data calls it "Passwort-Bestätigung: *" (513402).
    {F::PasswordConfirm, "PasswordConfirm", {513314, "Bestätigung: *"}, {513331, "Passwort-Bestätigung"}, {},
     nullptr, {}, {0, 25, 0, 0}},
    {F::Question, "Question", {513315, "Sicherheits-Frage: *"}, {513332, "Sicherheits-Frage"}, {}, nullptr, {},
     {0, 25, 0, 0}},
    {F::Answer, "Answer", {513316, "Sicherheits-Antwort: *"}, {513333, "Sicherheits-Antwort"}, {}, nullptr, {},
     {0, 25, 0, 0}},
};

const TFieldTexts& TextsOf(TAccountField field) { return FieldTexts[static_cast<size_t>(field)]; }

// A built-in text of the account screens, replaced by the installation's language pack.
std::string Text(int id, const char* german) { return ResString(id, german); }
std::string Text(const TText& text) { return text.Id ? Text(text.Id, text.German) : std::string(); }

// Swallows the typed characters that the zip mode refuses; shortcuts and
// editing keys pass (a paste is cleaned afterwards).
class TZipKeyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        if (text.isEmpty() || !text.at(0).isPrint())
            return false;
        for (QChar ch : text) {
            char16_t c = ch.unicode();
            FilterZipKey(c);
            if (c == 0)
                return true;
        }
        return false;
    }
};

// The region's zip rules on an edit: refused keys are swallowed, pasted text is cleaned.
void InstallZipFilter(QLineEdit* edit) {
    edit->installEventFilter(new TZipKeyFilter(edit));
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { FilterZipText(edit); });
}

// A house-number edit that the form configuration shows or hides after the form was
// filled (a screen is activated, and so filled, before its configuration first applies):
// the number moves between the street and its own edit, so that the street field never
// keeps the whole street beside an empty number, nor a hidden number gets lost.
class THouseNumberShown : public QObject {
public:
    THouseNumberShown(QLineEdit* houseNumber, QLineEdit* street) : QObject(houseNumber), number_(houseNumber), street_(street) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == number_ && street_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
            const std::string whole = TextOf(street_);
            const std::string number = TextOf(number_);
            if (event->type() == QEvent::ShowToParent && number.empty() && !ExtractHouseNumber(whole).empty()) {
                street_->setText(QString::fromStdString(ExtractStreetName(whole)));
                number_->setText(QString::fromStdString(ExtractHouseNumber(whole)));
            } else if (event->type() == QEvent::HideToParent && !number.empty()) {
                street_->setText(QString::fromStdString(::TrimRight(whole) + " " + Trim(number)));
                number_->clear();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QLineEdit> number_;
    QPointer<QLineEdit> street_;
};

// The salutations of every address form.
void FillSalutations(QComboBox* combo) {
    combo->clear();
    combo->addItem(QString::fromStdString(Text(513001, "Frau")));
    combo->addItem(QString::fromStdString(Text(513002, "Herr")));
    combo->setCurrentIndex(-1);
}

// The street rule: with the house-number edit shown, the street is the street
// text without trailing blanks, a blank and the trimmed house number, and the
// parts are kept; otherwise the street text alone and no parts.
void StreetToAddress(TUVOUserAddress& address, const QLineEdit* street, const QLineEdit* houseNumber,
                     const QWidget* screen) {
    const std::string streetText = TextOf(street);
    if (IsShownIn(houseNumber, screen)) {
        address.Street = ::TrimRight(streetText) + " " + Trim(TextOf(houseNumber));
        address.StreetName = streetText;
        address.HouseNumber = TextOf(houseNumber);
    } else {
        address.Street = streetText;
        address.StreetName.clear();
        address.HouseNumber.clear();
    }
}

// The other way: with the house-number edit shown, the street name (or the whole
// street when it has none) and the house number; otherwise the whole street.
void StreetFromAddress(const TUVOUserAddress& address, QLineEdit* street, QLineEdit* houseNumber,
                       const QWidget* screen) {
    if (IsShownIn(houseNumber, screen)) {
        street->setText(QString::fromStdString(address.StreetName.empty() ? address.Street : address.StreetName));
        houseNumber->setText(QString::fromStdString(address.HouseNumber));
    } else {
        street->setText(QString::fromStdString(address.Street));
    }
}

// The address's members the plain text fields stand for.
struct TFieldMember {
    TXVEdit* TAccountForm::*Edit;
    std::string TUVOUserAddress::*Member;
};
const TFieldMember TextMembers[] = {
    {&TAccountForm::SalutationEdit, &TUVOUserAddress::Salutation},
    {&TAccountForm::FirstNameEdit, &TUVOUserAddress::Firstname},
    {&TAccountForm::LastNameEdit, &TUVOUserAddress::Lastname},
    {&TAccountForm::CompanyEdit, &TUVOUserAddress::CompanyName},
    {&TAccountForm::ZipEdit, &TUVOUserAddress::Zip},
    {&TAccountForm::DistrictEdit, &TUVOUserAddress::CityPart},
    {&TAccountForm::CityEdit, &TUVOUserAddress::City},
    {&TAccountForm::CountryEdit, &TUVOUserAddress::Country},
    {&TAccountForm::PhoneEdit, &TUVOUserAddress::Phone},
    {&TAccountForm::EMailEdit, &TUVOUserAddress::Email},
};

// The form's edit of each field, in the order of TAccountField.
using TEditMember = TXVEdit* TAccountForm::*;
const TEditMember EditMembers[] = {
    &TAccountForm::SalutationEdit, &TAccountForm::FirstNameEdit,  &TAccountForm::LastNameEdit,
    &TAccountForm::CompanyEdit,    &TAccountForm::StreetEdit,     &TAccountForm::HouseNumberEdit,
    &TAccountForm::ZipEdit,        &TAccountForm::DistrictEdit,   &TAccountForm::CityEdit,
    &TAccountForm::CountryEdit,    &TAccountForm::PhoneEdit,      &TAccountForm::EMailEdit,
    &TAccountForm::PasswordEdit,   &TAccountForm::PasswordConfirmEdit, &TAccountForm::QuestionEdit,
    &TAccountForm::AnswerEdit,
};

TEditMember EditMember(TAccountField field) { return EditMembers[static_cast<size_t>(field)]; }

}  // namespace

void TAccountForm::MakeAccountFields(QWidget* screen, QWidget* panel, TAccountTexts texts, const TAccountGrid& grid,
                                     std::initializer_list<TAccountField> fields, int firstRow) {
    Screen = screen;
    const bool settings = texts == TAccountTexts::Settings;
    int next = 0;     // the fields placed on rows of their own
    int row = firstRow, shift = 0;  // where the last of them stands
    for (TAccountField field : fields) {
        const TFieldTexts& names = TextsOf(field);
        const TText caption = settings                            ? names.SettingsCaption
                              : texts == TAccountTexts::Delivery ? names.DeliveryCaption
                              : texts == TAccountTexts::UserData && field == F::PasswordConfirm
                                  ? TText{513402, "Passwort-Bestätigung: *"}
                                  : names.Caption;
        const std::string stem = settings && names.SettingsName ? names.SettingsName : names.Name;
        const std::string hint = texts == TAccountTexts::Registration ? Text(names.Hint) : std::string();
        const int length = names.Lengths[static_cast<size_t>(texts)];
        const auto label = [&](const QRect& bounds) -> TXVLabel* {
            if (!caption.Id)
                return nullptr;
            const std::string name = stem + "Label";
            return MakeLabel(panel, name.c_str(), Text(caption), "standard",
                             bounds.adjusted(0, grid.LabelInset, 0, -grid.LabelInset));
        };
        const auto edit = [&](const QRect& bounds) {
            const std::string name = settings ? stem : stem + "Edit";
            return MakeEdit(panel, name.c_str(), bounds, length, hint);
        };
        // Beside the field before it: the house number, and the district where the grid says so.
        if (field == F::HouseNumber) {
            HouseNumberEdit = edit(grid.Row(grid.EditX + shift + grid.HouseNumberX, row, grid.HouseNumberWidth));
            HouseNumberEdit->hide();
            HouseNumberEdit->installEventFilter(new THouseNumberShown(HouseNumberEdit, StreetEdit));
            continue;
        }
        if (field == F::District && grid.DistrictX > 0) {
            const int x = grid.EditX + shift + grid.DistrictX;
            DistrictLabel = label(grid.Row(x, row, 60));
            DistrictEdit = edit(grid.Row(x + 60, row, grid.EditWidth - grid.DistrictX - 60));
            DistrictLabel->hide();
            DistrictEdit->hide();
            continue;
        }
        const int column = grid.ColumnRows > 0 ? next / grid.ColumnRows : 0;
        row = firstRow + (grid.ColumnRows > 0 ? next % grid.ColumnRows : next);
        shift = column * grid.ColumnShift;
        ++next;
        TXVLabel* madeLabel = label(grid.Row(grid.LabelX + shift, row, grid.LabelWidth));
        const int width = field == F::Salutation ? 100 : field == F::Zip ? 70 : grid.EditWidth;
        const QRect bounds = grid.Row(grid.EditX + shift, row, width);
        const bool list = !settings && (field == F::Salutation ||
                                        (field == F::Country && texts != TAccountTexts::Delivery));
        if (list) {
            const std::string name = stem + "Combo";
            TXVComboBox* combo = MakeCombo(panel, name.c_str(), bounds, hint);
            (field == F::Salutation ? SalutationCombo : CountryCombo) = combo;
            if (field == F::Salutation)
                FillSalutations(combo);
            continue;
        }
        TXVEdit* madeEdit = edit(bounds);
        this->*EditMember(field) = madeEdit;
        if (field == F::Zip)
            InstallZipFilter(madeEdit);
        // On the user data the answer is a secret like the password.
        if (field == F::Password || field == F::PasswordConfirm ||
            (field == F::Answer && texts == TAccountTexts::UserData))
            MaskAsPassword(madeEdit);
        if (field == F::District) {
            DistrictLabel = madeLabel;
            DistrictLabel->hide();
            DistrictEdit->hide();
        }
    }
}

QWidget* TAccountForm::AccountControl(TAccountField field) const {
    if (field == F::Salutation && SalutationCombo)
        return SalutationCombo;
    if (field == F::Country && CountryCombo)
        return CountryCombo;
    return this->*EditMember(field);
}

std::vector<QWidget*> TAccountForm::EmptyAccountFields(std::initializer_list<TAccountField> fields,
                                                       bool hiddenToo) const {
    std::vector<QWidget*> empty;
    for (TAccountField field : fields) {
        QWidget* control = AccountControl(field);
        if (!control)
            continue;
        if (control == SalutationCombo || control == CountryCombo) {
            if (static_cast<QComboBox*>(control)->currentText().isEmpty())
                empty.push_back(control);
            continue;
        }
        const bool counts = IsShownIn(control, Screen) || (hiddenToo && field != F::HouseNumber);
        if (counts && static_cast<QLineEdit*>(control)->text().isEmpty())
            empty.push_back(control);
    }
    return empty;
}

bool TAccountForm::ZipMatches() const { return CheckZipRegExp(TextOf(ZipEdit)); }

bool TAccountForm::PasswordsMatch() const { return PasswordEdit->text() == PasswordConfirmEdit->text(); }

void TAccountForm::ClearAccountFields() {
    for (TEditMember member : EditMembers)
        if (TXVEdit* edit = this->*member)
            edit->clear();
}

void TAccountForm::FillCountries() { FillCountryCombo(ZipEdit, CountryCombo); }

void TAccountForm::AddressToFields(const TUVOUserAddress& address) {
    if (SalutationCombo && !SelectText(SalutationCombo, address.Salutation))
        SalutationCombo->setCurrentIndex(-1);
    if (CountryCombo)
        SelectText(CountryCombo, address.Country);
    for (const TFieldMember& member : TextMembers)
        if (TXVEdit* edit = this->*member.Edit)
            edit->setText(QString::fromStdString(address.*member.Member));
    if (StreetEdit)
        StreetFromAddress(address, StreetEdit, HouseNumberEdit, Screen);
}

void TAccountForm::FieldsToAddress(TUVOUserAddress& address) const {
    if (SalutationCombo)
        address.Salutation = TextOf(SalutationCombo);
    for (const TFieldMember& member : TextMembers)
        if (const TXVEdit* edit = this->*member.Edit)
            address.*member.Member = TextOf(edit);
    if (StreetEdit)
        StreetToAddress(address, StreetEdit, HouseNumberEdit, Screen);
    if (!CountryCombo)
        return;
    address.Country = TextOf(CountryCombo);
    const int countryIndex = CountryCombo->currentData().isValid() ? CountryCombo->currentData().toInt() : -1;
    const TUVOApp* app = GetApp();
    if (app && countryIndex >= 0 && countryIndex < int(app->CountryList.size()))
        address.IsoCountry = app->CountryList[size_t(countryIndex)].IsoCode;
}

// An at sign and a dot, none of "(", ")" and "\\"; and, so that two addresses run
// together or a stray blank never become a login: one at sign with text before it,
// a domain with a dot inside it, no blank or control character.
bool TAccountForm::IsValidEmail(const std::string& email) {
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

std::string TAccountForm::RequiredFieldsText() {
    return Text(513317, "Die mit * gekennzeichneten Felder sind Pflichtfelder. Sie müssen diese bei der "
                        "Registrierung ausfüllen.");
}
