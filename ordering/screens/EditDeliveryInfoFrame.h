#pragma once
// The address form of a CD order handed in at a store (page 42): who the order
// belongs to, kept for the next order when the user wishes, and the terms.
#include "app/Navigation.h"
#include "app/screens/AccountForm.h"
#include "ui/XVStdCtrls.h"

class TXVButton;
class TXVHtmlCheckBox;
class TXVLabel;
class TXVPanel;

class TFrameEditDeliveryInfo : public TFrame, public TAccountForm {
public:
    explicit TFrameEditDeliveryInfo(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* IntroLabel = nullptr;
    TXVLabel* ErrorLabel = nullptr;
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
