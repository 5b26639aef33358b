#pragma once
// The registration of a new customer (page 15): the account's e-mail address,
// password and security question, and the billing address.
#include "app/Navigation.h"
#include "ui/XVStdCtrls.h"

#include <string>

class TXVButton;
class TXVLabel;
class TXVPanel;

class TFrameRegister : public TFrame {
public:
    explicit TFrameRegister(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* IntroLabel = nullptr;
    TXVLabel* FootnoteLabel = nullptr;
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
    TXVEdit* EMailEdit = nullptr;
    TXVEdit* PasswordEdit = nullptr;
    TXVEdit* PasswordConfirmEdit = nullptr;
    TXVEdit* QuestionEdit = nullptr;
    TXVEdit* AnswerEdit = nullptr;
    TXVButton* NextButton = nullptr;
    TXVButton* CancelButton = nullptr;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // shown: the page is shown anew (not a refresh), and the form is emptied.
    void Activate(bool shown = true);
    void NextButtonClick();
    void CancelButtonClick();
};
