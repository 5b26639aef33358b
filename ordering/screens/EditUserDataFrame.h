#pragma once
// The change of the account data (page 30, in a dialog): the billing address,
// the password and the security question with its answer.
#include "app/screens/AccountForm.h"
#include "ordering/screens/ScreenSupport.h"
#include "ui/XVStdCtrls.h"

class TXVButton;
class TXVLabel;
class TXVPanel;

class TEditUserDataFrame : public TRefilledFrame, public TAccountForm {
public:
    explicit TEditUserDataFrame(QWidget* parent = nullptr);

    TXVPanel* ContentPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVLabel* IntroLabel = nullptr;
    TXVLabel* ErrorLabel = nullptr;
    TXVButton* OKButton = nullptr;
    TXVButton* CancelButton = nullptr;
    TXVButton* HelpButton = nullptr;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // On activation only: the fields from the current user.
    void Fill();
    void OKButtonClick();
    void HelpButtonClick();

protected:
    void Refill() override { Fill(); }
};
