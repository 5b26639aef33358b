#pragma once
// The fields every account and address screen shares (registration, user data,
// delivery address, the settings' account tab): the salutation, the names and
// company, the street with its house number, the zip with its district, city and
// country, phone, e-mail, and the login's password, question and answer. The
// form makes them in the screen's own grid with that screen's texts, fills them
// from an address and copies them back, and checks them the same way everywhere.
#include "ui/XVStdCtrls.h"

#include <QRect>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class QWidget;
class TXVLabel;
struct TUVOUserAddress;

enum class TAccountField : uint8_t {
    Salutation, FirstName, LastName, Company, Street, HouseNumber, Zip, District, City, Country, Phone, EMail,
    Password, PasswordConfirm, Question, Answer
};

// Which screen's texts, names and lengths the fields take.
enum class TAccountTexts : uint8_t {
    Registration,  // required fields marked " *", each field named in the messages
    UserData,      // as the registration; 25 characters a field, the answer masked
    Delivery,      // no marks in the captions, a free-text country
    Settings,      // the settings' names and captions; salutation and country as free text
};

// Where the fields stand: rows of a label column and an edit column.
struct TAccountGrid {
    int LabelX = 0;
    int EditX = 0;
    int EditWidth = 0;    // of the long edits; the salutation takes 100, the zip 70
    int LabelWidth = 140;
    int FirstRow = 0;     // the top of row 0
    int RowHeight = 30;
    int LabelInset = 3;   // a label's top below its edit's, and as much shorter
    int HouseNumberX = 0;  // from EditX, on the street's row
    int HouseNumberWidth = 50;
    int DistrictX = 0;    // from EditX, on the zip's row; 0: on a row of its own
    int ColumnRows = 0;   // above 0: after so many rows the fields go on in a column
    int ColumnShift = 0;  // this far to the right

    QRect Row(int x, int row, int width) const { return QRect(x, FirstRow + row * RowHeight, width, 24); }
};

class TAccountForm {
public:
    // Null where the screen has no such field. The salutation and the country are a
    // list (Combo) or free text (Edit).
    TXVComboBox* SalutationCombo = nullptr;
    TXVEdit* SalutationEdit = nullptr;
    TXVEdit* FirstNameEdit = nullptr;
    TXVEdit* LastNameEdit = nullptr;
    TXVEdit* CompanyEdit = nullptr;
    TXVEdit* StreetEdit = nullptr;
    TXVEdit* HouseNumberEdit = nullptr;  // hidden unless the form configuration shows it
    TXVEdit* ZipEdit = nullptr;
    TXVLabel* DistrictLabel = nullptr;   // hidden with its edit unless shown
    TXVEdit* DistrictEdit = nullptr;
    TXVEdit* CityEdit = nullptr;
    TXVComboBox* CountryCombo = nullptr;
    TXVEdit* CountryEdit = nullptr;
    TXVEdit* PhoneEdit = nullptr;
    TXVEdit* EMailEdit = nullptr;
    TXVEdit* PasswordEdit = nullptr;
    TXVEdit* PasswordConfirmEdit = nullptr;
    TXVEdit* QuestionEdit = nullptr;
    TXVEdit* AnswerEdit = nullptr;

    // Makes the fields on the panel, each with its label, one row after the other
    // from firstRow on (the house number beside the street, the district as the grid
    // says). screen is what "shown" is judged against.
    void MakeAccountFields(QWidget* screen, QWidget* panel, TAccountTexts texts, const TAccountGrid& grid,
                           std::initializer_list<TAccountField> fields, int firstRow = 0);

    QWidget* AccountControl(TAccountField field) const;
    // The listed fields left empty, in the list's order. A list counts when it shows
    // no text; a hidden house number never; another hidden edit when hiddenToo.
    std::vector<QWidget*> EmptyAccountFields(std::initializer_list<TAccountField> fields, bool hiddenToo) const;
    // The zip matches the region's pattern.
    bool ZipMatches() const;
    bool PasswordsMatch() const;
    // Empties every edit of the form.
    void ClearAccountFields();
    // The application's countries in the country list; the zip edit takes the region's length.
    void FillCountries();

    // The address's fields into the form: a salutation the list lacks selects none, a
    // country it lacks leaves the selection. A shown house number takes the street's parts.
    void AddressToFields(const TUVOUserAddress& address);
    // The form's fields into the address, the country's code with a listed country; the
    // street rule of StreetToAddress.
    void FieldsToAddress(TUVOUserAddress& address) const;

    // The check of an e-mail address before it becomes a login.
    static bool IsValidEmail(const std::string& email);
    // "Die mit * gekennzeichneten Felder sind Pflichtfelder. ..."
    static std::string RequiredFieldsText();

private:
    QWidget* Screen = nullptr;
};
