#pragma once
// The registration of a new customer (page 15): the account's e-mail address,
// password and security question, and the billing address.
#include "app/Navigation.h"
#include "app/screens/AccountForm.h"
#include "ui/XVStdCtrls.h"

#include <string>

class TXVButton;
class TXVLabel;
class TXVPanel;

class TFrameRegister : public TFrame, public TAccountForm {
public:
    explicit TFrameRegister(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* IntroLabel = nullptr;
    TXVLabel* FootnoteLabel = nullptr;
    TXVLabel* ErrorLabel = nullptr;
    TXVButton* NextButton = nullptr;
    TXVButton* CancelButton = nullptr;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // shown: the page is shown anew (not a refresh), and the form is emptied.
    void Activate(bool shown = true);
    void NextButtonClick();
    void CancelButtonClick();
};
