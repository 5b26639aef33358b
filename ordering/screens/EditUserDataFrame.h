#pragma once
// The change of the account data (page 30, in a dialog): the billing address,
// the password and the security question with its answer.
#include "app/Navigation.h"
#include "ui/XVStdCtrls.h"

class TXVButton;
class TXVLabel;
class TXVPanel;

class TEditUserDataFrame : public TFrame {
public:
    explicit TEditUserDataFrame(QWidget* parent = nullptr);

    TXVPanel* ContentPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVLabel* IntroLabel = nullptr;
    TXVLabel* ErrorLabel = nullptr;
    TXVComboBox* SalutationCombo = nullptr;
    TXVEdit* FirstNameEdit = nullptr;
    TXVEdit* LastNameEdit = nullptr;
    TXVEdit* CompanyEdit = nullptr;
    TXVEdit* StreetEdit = nullptr;
    TXVEdit* HouseNumberEdit = nullptr;
    TXVEdit* ZipEdit = nullptr;
    TXVLabel* DistrictLabel = nullptr;
    TXVEdit* DistrictEdit = nullptr;
    TXVEdit* CityEdit = nullptr;
    TXVComboBox* CountryCombo = nullptr;
    TXVEdit* PasswordEdit = nullptr;
    TXVEdit* PasswordConfirmEdit = nullptr;
    TXVEdit* QuestionEdit = nullptr;
    TXVEdit* AnswerEdit = nullptr;
    TXVButton* OKButton = nullptr;
    TXVButton* CancelButton = nullptr;
    TXVButton* HelpButton = nullptr;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // The page switcher opens the dialog ("Open"): the screen is shown anew.
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;

protected:
    // The dialog's enter event, once it has taken its form configuration; a
    // control of the screen getting the focus (the OK button) fills nothing.
    void focusInEvent(QFocusEvent* event) override;

public:

    // On activation only: the fields from the current user.
    void Fill();
    void OKButtonClick();
    void HelpButtonClick();
};
