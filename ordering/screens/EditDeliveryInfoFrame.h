#pragma once
// The address form of a CD order handed in at a store (page 42): who the order
// belongs to, kept for the next order when the user wishes, and the terms.
#include "app/Navigation.h"
#include "ui/XVStdCtrls.h"

class TXVButton;
class TXVHtmlCheckBox;
class TXVLabel;
class TXVPanel;

class TFrameEditDeliveryInfo : public TFrame {
public:
    explicit TFrameEditDeliveryInfo(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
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
    TXVEdit* CountryEdit = nullptr;
    TXVEdit* PhoneEdit = nullptr;
    TXVEdit* EMailEdit = nullptr;
    TXVLabel* FirstNameStarLabel = nullptr;
    TXVLabel* LastNameStarLabel = nullptr;
    TXVLabel* StreetStarLabel = nullptr;
    TXVLabel* ZipStarLabel = nullptr;
    TXVLabel* CityStarLabel = nullptr;
    TXVLabel* CountryStarLabel = nullptr;
    TXVCheckBox* SaveAddressCheckBox = nullptr;
    TXVHtmlCheckBox* TermsCheckBox = nullptr;
    TXVButton* NextButton = nullptr;
    TXVButton* BackButton = nullptr;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    void Activate();
    // Any change of a field: whether " Weiter " may be pressed.
    void FieldChanged();
    void NextButtonClick();
    void BackButtonClick();
};
