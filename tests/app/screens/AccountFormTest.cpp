// The account form apart from its screens: which empty fields count on which
// screen when the form configuration hides one, and an address that the form's
// lists do not hold.
#include "app/screens/AccountForm.h"

#include "app/Application.h"
#include "core/UVOUser.h"
#include "tests/app/TestApp.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using F = TAccountField;

const TAccountGrid Grid{.LabelX = 10, .EditX = 150, .EditWidth = 200, .FirstRow = 10, .DistrictX = 80};

std::vector<std::string> Names(const std::vector<QWidget*>& controls) {
    std::vector<std::string> names;
    for (const QWidget* control : controls)
        names.push_back(control->objectName().toStdString());
    return names;
}

TEST(AccountForm, AHiddenFieldCountsAsEmptyOnlyWhereTheScreenSaysSo) {
    TTestApp app;
    QWidget screen;
    TAccountForm form;
    form.MakeAccountFields(&screen, &screen, TAccountTexts::Registration, Grid,
                           {F::Salutation, F::FirstName, F::LastName, F::Street, F::HouseNumber, F::City, F::Country});
    form.LastNameEdit->setText("Muster");
    form.StreetEdit->setText("Ring");
    form.CityEdit->setText("Berlin");
    form.FirstNameEdit->hide();  // as a form configuration may
    const auto required = {F::FirstName, F::LastName, F::Street, F::HouseNumber, F::City, F::Country};
    // The registration asks only for what it shows; the other screens for every edit
    // but a hidden house number. An empty list counts on both.
    EXPECT_EQ(Names(form.EmptyAccountFields(required, false)), (std::vector<std::string>{"CountryCombo"}));
    EXPECT_EQ(Names(form.EmptyAccountFields(required, true)),
              (std::vector<std::string>{"FirstNameEdit", "CountryCombo"}));
    form.HouseNumberEdit->show();
    EXPECT_EQ(Names(form.EmptyAccountFields(required, false)),
              (std::vector<std::string>{"HouseNumberEdit", "CountryCombo"}));
}

TEST(AccountForm, AnAddressTheListsDoNotHoldKeepsTheCountryAndSelectsNoSalutation) {
    TTestApp app;
    GetApp()->CountryList = {{"Deutschland", "DE"}, {"Österreich", "AT"}};
    QWidget screen;
    TAccountForm form;
    form.MakeAccountFields(&screen, &screen, TAccountTexts::UserData, Grid,
                           {F::Salutation, F::FirstName, F::Street, F::HouseNumber, F::Zip, F::District, F::City,
                            F::Country});
    form.FillCountries();
    form.HouseNumberEdit->show();
    TUVOUserAddress address;
    address.Salutation = "Dr.";
    address.Firstname = "Max";
    address.Street = "Ring 7";
    address.StreetName = "Ring";
    address.HouseNumber = "7";
    address.Country = "Schweiz";
    form.AddressToFields(address);
    EXPECT_EQ(form.SalutationCombo->currentIndex(), -1);
    EXPECT_EQ(form.CountryCombo->currentText().toStdString(), "Deutschland") << "the selection stays";
    EXPECT_EQ(form.StreetEdit->text().toStdString(), "Ring");
    EXPECT_EQ(form.HouseNumberEdit->text().toStdString(), "7");

    form.CountryCombo->setCurrentIndex(1);
    TUVOUserAddress copied;
    copied.Phone = "030 1";
    form.FieldsToAddress(copied);
    EXPECT_EQ(copied.Salutation, "");
    EXPECT_EQ(copied.Firstname, "Max");
    EXPECT_EQ(copied.Street, "Ring 7");
    EXPECT_EQ(copied.Country, "Österreich");
    EXPECT_EQ(copied.IsoCountry, "AT");
    EXPECT_EQ(copied.Phone, "030 1") << "a field the form lacks stays as it was";
}

}  // namespace
